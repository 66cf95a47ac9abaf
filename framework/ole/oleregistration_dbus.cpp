#include "framework/ole/oleregistration.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "framework/core/userdata.h"
#include "framework/core/wholefile.h"
#include "framework/core/xdgfolders.h"
#include "framework/ole/activationfile.h"
#include "framework/ole/classkeytrees_private.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrylock_posix.h"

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

// The bus refuses a key file that is not UTF-8 by its own strict rule (no overlong forms,
// no surrogates, nothing past U+10FFFF), so the bus's own check decides. Its check reads a
// C string, so a zero byte is refused first.
bool IsUtf8(const std::string& text) {
    return text.find('\0') == std::string::npos && dbus_validate_utf8(text.c_str(), nullptr);
}

// Whether the system's own activation file for progId (one a package installed, in the
// first data folder that has one, which is the one the bus reads after the user's) starts
// the server at serverPath, written either as a registration writes it or as the package
// writes a plain path.
bool SystemFileStarts(const std::string& progId, const std::string& serverPath) {
    const bool plainPath = serverPath.find_first_not_of(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._+-") == std::string::npos;
    for (const std::string& folder : XdgDataDirs()) {
        const WholeFile file = ReadWholeFile(folder + "/" + ActivationFileName(progId));
        if (!file) {
            continue;
        }
        std::string text = file.bytes;
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        return text == ActivationFileText(progId, serverPath) ||
               (plainPath && text == "[D-BUS Service]\nName=" + progId + "\nExec=" + serverPath + " -Embedding\n");
    }
    return false;
}

thread_local RegistrationRecord* t_record = nullptr;

}  // namespace

struct RegistrationRecord::Kept {
    struct File {
        std::string relativePath;
        std::optional<std::string> contents;  // nothing when there was no file
    };
    std::vector<KeptKeyTree> trees;
    std::vector<File> files;
    // The outermost record of a thread holds the store for the records inside it too, so
    // that another registering process neither sees nor changes half of this one's work.
    std::optional<RegistryStoreLock> lock;
    bool locked = false;

    bool HasFile(const std::string& relativePath) const {
        return std::any_of(files.begin(), files.end(),
                           [&](const File& file) { return file.relativePath == relativePath; });
    }
};

RegistrationRecord::RegistrationRecord() : m_kept(std::make_unique<Kept>()), m_outer(t_record) {
    if (m_outer == nullptr) {
        m_kept->lock.emplace();
        m_kept->locked = m_kept->lock->Held();
    } else {
        m_kept->locked = m_outer->m_kept->locked;
    }
    t_record = this;
}

RegistrationRecord::~RegistrationRecord() {
    t_record = m_outer;
}

// Keeps the state of the class's keys and activation file in the innermost record of this
// thread, unless it holds them already; true when there is no record.
bool KeepBeforeChange(const std::string& progId, const std::string& classKey) {
    if (t_record == nullptr) {
        return true;
    }
    RegistrationRecord::Kept& kept = *t_record->m_kept;
    if (!kept.locked) {
        return false;
    }
    const std::string file = ActivationFileName(progId);
    std::optional<RegistrationRecord::Kept::File> keptFile;
    if (!kept.HasFile(file)) {
        const std::string path = UserDataPath(file);
        WholeFile contents = path.empty() ? WholeFile{{}, ENOENT} : ReadWholeFile(path);
        if (!contents && contents.error != ENOENT) {
            return false;
        }
        keptFile = RegistrationRecord::Kept::File{
            file, contents ? std::optional<std::string>(std::move(contents.bytes)) : std::nullopt};
    }
    if (!KeepKeyTrees(kept.trees, progId, classKey)) {
        return false;
    }
    if (keptFile) {
        kept.files.push_back(std::move(*keptFile));
    }
    return true;
}

bool RegistrationRecord::PutBack() {
    RegistryChanges changes;
    AddPutBack(m_kept->trees, changes);
    // Each file is put back along the next, the last along the store, so that a failure
    // anywhere leaves all of them as they are now.
    std::function<bool(std::size_t)> putBack = [&](std::size_t i) {
        if (i == m_kept->files.size()) {
            return ApplyRegistryChanges(changes) == ERROR_SUCCESS;
        }
        const Kept::File& file = m_kept->files[i];
        return ChangeUserDataFileAlong(file.relativePath, file.contents, [&] { return putBack(i + 1); });
    };
    if (!putBack(0)) {
        return false;
    }
    m_kept->trees.clear();
    m_kept->files.clear();
    return true;
}

bool IsValidProgId(const std::string& progId) {
    // An interface name is the stricter of the two (no "-"), and its elements are then also
    // object-path elements; the bus's own checks decide both.
    return progId.find('\0') == std::string::npos && dbus_validate_interface(progId.c_str(), nullptr) &&
           dbus_validate_bus_name(progId.c_str(), nullptr);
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
    if (!KeepBeforeChange(progId, "CLSID\\" + GuidToString(clsid))) {
        return false;
    }
    const RegistryChanges changes = ClassRegistrationChanges(clsid, progId, serverPath);
    // The file goes first and comes back when the store refuses, so that the store and the
    // file never name different servers. Where the system's file starts this server
    // already, the user's copy would only outlive the package: there is none, and one left
    // from before goes, so that the bus reads the system's.
    const std::optional<std::string> userFile =
        SystemFileStarts(progId, serverPath) ? std::nullopt : std::optional<std::string>(activation);
    return ChangeUserDataFileAlong(ActivationFileName(progId), userFile,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

bool UnregisterServerClass(REFCLSID clsid, const std::string& progId) {
    if (!IsValidProgId(progId)) {
        return false;
    }
    const std::string clsidKey = "CLSID\\" + GuidToString(clsid);
    if (!KeepBeforeChange(progId, clsidKey)) {
        return false;
    }
    RegistryChanges changes;
    changes.DeleteTree(progId).DeleteTree(clsidKey);
    return ChangeUserDataFileAlong(ActivationFileName(progId), std::nullopt,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

}  // namespace zem
