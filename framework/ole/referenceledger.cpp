/*
 * Keeps one entry per object name, holding the object and a count for each caller that has
 * references on it. A caller stays in an entry only while its count is at least 1, and an entry
 * stays only while it has a holder. The releasing methods rely on this: an empty holder map is
 * their sign to drop the entry and call InternalRelease once.
 */
#include "framework/ole/referenceledger.h"

#include <utility>

#include "framework/ole/cmdtarget.h"

namespace zem {

ReferenceLedger::~ReferenceLedger() {
    ReleaseAll();
}

bool ReferenceLedger::Add(const std::string& object, CCmdTarget* target, const std::string& caller) {
    if (target == nullptr || m_entries.count(object) != 0) {
        return false;
    }
    m_entries[object] = Entry{target, {{caller, 1}}};
    return true;
}

CCmdTarget* ReferenceLedger::Find(const std::string& object) const {
    const auto it = m_entries.find(object);
    return it == m_entries.end() ? nullptr : it->second.target;
}

std::vector<std::string> ReferenceLedger::Objects() const {
    std::vector<std::string> objects;
    for (const auto& entry : m_entries) {
        objects.push_back(entry.first);
    }
    return objects;
}

bool ReferenceLedger::Holds(const std::string& caller) const {
    for (const auto& entry : m_entries) {
        if (entry.second.holders.count(caller) != 0) {
            return true;
        }
    }
    return false;
}

bool ReferenceLedger::HoldsLast(const std::string& object, const std::string& caller) const {
    const auto it = m_entries.find(object);
    if (it == m_entries.end() || it->second.holders.size() != 1) {
        return false;
    }
    // With one holder left, it must be this caller and its count must be 1; a count of 2 survives
    // one more Release.
    const auto held = it->second.holders.find(caller);
    return held != it->second.holders.end() && held->second == 1;
}

DWORD ReferenceLedger::AddRef(const std::string& object, const std::string& caller) {
    const auto it = m_entries.find(object);
    // A caller new to the object starts at 0 through operator[], so its first AddRef gives 1.
    return it == m_entries.end() ? 0 : ++it->second.holders[caller];
}

std::optional<DWORD> ReferenceLedger::Release(const std::string& object, const std::string& caller) {
    const auto it = m_entries.find(object);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    const auto held = it->second.holders.find(caller);
    if (held == it->second.holders.end()) {
        return std::nullopt;
    }
    // With counts a=2 and b=1, a release by b returns 0 and erases b, but the entry stays for a.
    const DWORD left = --held->second;
    if (left == 0) {
        it->second.holders.erase(held);
    }
    if (it->second.holders.empty()) {
        // Taken out first, because erasing the entry destroys the holder map along with it.
        CCmdTarget* target = it->second.target;
        m_entries.erase(it);
        target->InternalRelease();
    }
    return left;
}

void ReferenceLedger::ReleaseCaller(const std::string& caller) {
    // The objects are released only after the walk, since an InternalRelease that came back into
    // the ledger could invalidate the iterator.
    std::vector<CCmdTarget*> ended;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it->second.holders.erase(caller);
        if (it->second.holders.empty()) {
            ended.push_back(it->second.target);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (CCmdTarget* target : ended) {
        target->InternalRelease();
    }
}

void ReferenceLedger::ReleaseAll() {
    // The map is emptied before the first release, so a call back into the ledger finds no entry
    // to release twice.
    const std::map<std::string, Entry> entries = std::exchange(m_entries, {});
    for (const auto& entry : entries) {
        entry.second.target->InternalRelease();
    }
}

}  // namespace zem
