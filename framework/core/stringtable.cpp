/*
 * Maps ids to texts in one process-wide table, with registration and look-up both under one mutex.
 */
#include "framework/core/stringtable.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so strings can be registered even from another file's static initialiser.
std::map<UINT, std::string>& Table() {
    static std::map<UINT, std::string> table;
    return table;
}

}  // namespace

void AfxRegisterStrings(const std::vector<std::pair<UINT, const char*>>& entries) {
    std::lock_guard lock(TableMutex());
    for (const auto& [id, text] : entries) {
        // A null text is stored as an empty one, so its look-up still succeeds.
        Table()[id] = text ? text : "";
    }
}

bool AfxLoadString(UINT nID, CString& strOut) {
    std::lock_guard lock(TableMutex());
    const auto it = Table().find(nID);
    if (it == Table().end()) {
        return false;
    }
    strOut = CString(it->second);
    return true;
}
