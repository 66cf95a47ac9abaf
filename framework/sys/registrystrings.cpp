/*
 * Each call opens the key afresh under HKEY_CLASSES_ROOT, and ScopedRegKey holds it for that call
 * alone. Reading asks for type and size first, then for the bytes; writing goes through
 * RegistryChanges as a batch of one. The only state shared between calls is TellOnce's set of
 * subjects, kept under its own mutex.
 */
#include "framework/sys/registrystrings.h"

#include <mutex>
#include <set>

#include "framework/core/cstring.h"
#include "framework/core/diagnosticlog.h"
#include "framework/sys/registry.h"
#include "framework/sys/tellonce_private.h"

namespace zem {

void store::TellOnce(const std::string& subject, const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    // insert reports true only for a subject not yet in the set, so a repeated one is dropped
    // whatever its line says.
    if (told.insert(subject).second) {
        LogLine(CString(line.c_str()));
    }
}

std::optional<std::string> GetRegistryString(const std::string& key, const std::string& name) {
    ScopedRegKey k;
    if (k.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(k.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    std::string text(size, '\0');
    if (RegQueryValueEx(k.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second query sets size to the bytes it wrote, which may be fewer than the first
    // reported.
    text.resize(size);
    // "abc" stored with its zero arrives as 4 bytes and leaves as 3; a value stored without one
    // stays whole.
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

bool SetRegistryString(const std::string& key, const std::string& name, const std::string& text) {
    return ApplyRegistryChanges(RegistryChanges().SetString(key, name, text)) == ERROR_SUCCESS;
}

bool RegistryKeyExists(const std::string& key) {
    ScopedRegKey k;
    return k.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ) == ERROR_SUCCESS;
}

void TellUnreadableValue(const std::string& key, const std::string& name, const std::string& why) {
    const std::string store = RegistryStorePath();
    const std::string value = (name.empty() ? std::string("the default value") : "the value " + name) + " of " +
                              (key.empty() ? std::string("HKEY_CLASSES_ROOT") : "HKEY_CLASSES_ROOT\\" + key);
    store::TellOnce(store + '\n' + key + '\n' + name,
                    value + " in the settings store " + store + " cannot be read (" + why + "): its default is used");
}

}  // namespace zem
