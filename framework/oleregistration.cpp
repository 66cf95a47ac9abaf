#include "framework/oleregistration.h"

#include "framework/registry.h"
#include "framework/userdata.h"

namespace zem {

namespace {

// One word of the Exec line. The bus reads the line in two layers: the key file's, where a
// backslash escapes the next character ("\\" is one backslash), and then a shell-like one,
// where everything inside single quotes is literal. So the word goes in single quotes,
// each single quote of its own written as '"'"', and then every backslash is doubled.
std::string QuoteForExec(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The bus refuses a key file that is not UTF-8, and checks strictly: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

bool IsValidProgId(const std::string& progId) {
    if (progId.empty() || progId.size() > 255) {
        return false;
    }
    int elements = 0;
    std::size_t begin = 0;
    while (begin <= progId.size()) {
        std::size_t end = progId.find('.', begin);
        if (end == std::string::npos) {
            end = progId.size();
        }
        if (end == begin || (progId[begin] >= '0' && progId[begin] <= '9')) {
            return false;
        }
        for (std::size_t i = begin; i < end; ++i) {
            const char c = progId[i];
            const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!word) {
                return false;
            }
        }
        ++elements;
        begin = end + 1;
    }
    return elements >= 2;
}

std::string ActivationFileName(const std::string& progId) {
    return "dbus-1/services/" + progId + ".service";
}

std::string ActivationFileText(const std::string& progId, const std::string& serverPath) {
    if (serverPath.empty() || serverPath.find_first_of(std::string("\n\r\0", 3)) != std::string::npos ||
        !IsUtf8(serverPath)) {
        return {};
    }
    return "[D-BUS Service]\nName=" + progId + "\nExec=" + QuoteForExec(serverPath) + " -Embedding\n";
}

bool RegisterServerClass(REFCLSID clsid, const std::string& progId, const std::string& serverPath) {
    const std::string activation = ActivationFileText(progId, serverPath);
    if (!IsValidProgId(progId) || activation.empty()) {
        return false;
    }
    const std::string classId = GuidToString(clsid);
    const std::string clsidKey = "CLSID\\" + classId;
    RegistryChanges changes;
    changes.SetStringIfKeyAbsent(progId, "", progId)
        .SetStringIfKeyAbsent(clsidKey, "", progId)
        .SetString(progId + "\\CLSID", "", classId)
        .SetString(clsidKey + "\\ProgID", "", progId)
        .SetString(clsidKey + "\\InprocHandler32", "", "ole32.dll")
        .SetString(clsidKey + "\\LocalServer32", "", serverPath);
    // The file goes first and comes back when the store refuses, so that the store and the
    // file never name different servers.
    return ChangeUserDataFileAlong(ActivationFileName(progId), activation,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

bool UnregisterServerClass(REFCLSID clsid, const std::string& progId) {
    if (!IsValidProgId(progId)) {
        return false;
    }
    RegistryChanges changes;
    changes.DeleteTree(progId).DeleteTree("CLSID\\" + GuidToString(clsid));
    return ChangeUserDataFileAlong(ActivationFileName(progId), std::nullopt,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

}  // namespace zem
