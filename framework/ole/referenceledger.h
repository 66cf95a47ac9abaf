#pragma once
// The references that the bus's callers hold on the objects a class factory made: who
// holds how many of which object. Plain bookkeeping, with no bus in it: a caller is a name
// (its unique bus name), an object is a name too (its path).
//
// Three counts meet in automation, each with one job:
//   - an object's own count (CCmdTarget) is the object's lifetime; the ledger holds one
//     reference of it for all the bus's callers together, the one the object was made
//     with, and gives it back when the last caller's last reference goes;
//   - a caller's count here only says how much of that one share the caller holds: AddRef
//     and Release from the bus change it and nothing else, and a caller that leaves the
//     bus gives back what it held without touching what others hold;
//   - the program's count of objects alive (AfxOleLockApp, oleinit.h) is the program's
//     lifetime, kept by the objects themselves.
//
// An entry is settled before the object's reference is given back, so that the object's
// end (which may end the program's main window, and with it what that window owns) finds
// the ledger consistent and may call it again. Used on one thread only.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/types.h"

class CCmdTarget;

namespace zem {

class ReferenceLedger {
public:
    ReferenceLedger() = default;
    // Gives back the reference of every object still recorded (ReleaseAll).
    ~ReferenceLedger();
    ReferenceLedger(const ReferenceLedger&) = delete;
    ReferenceLedger& operator=(const ReferenceLedger&) = delete;

    // Records target, which holds the reference it was made with, as object, held once by
    // caller; the ledger now owns that reference. False, with nothing recorded and the
    // reference left with the one who called, when target is null or object is recorded
    // already.
    bool Add(const std::string& object, CCmdTarget* target, const std::string& caller);

    // The object recorded under that name, or null.
    CCmdTarget* Find(const std::string& object) const;
    // The names of the objects recorded, in order.
    std::vector<std::string> Objects() const;
    // Whether caller holds a reference on any object.
    bool Holds(const std::string& caller) const;
    // Whether caller's next Release on object gives back the last reference anyone holds
    // there, and so ends the ledger's share of the object.
    bool HoldsLast(const std::string& object, const std::string& caller) const;

    // One more reference of caller on object: the caller's count there, 0 when no such
    // object is recorded (nothing changes then).
    DWORD AddRef(const std::string& object, const std::string& caller);
    // One reference of caller on object given back: the caller's count left there. Nothing
    // when caller holds none there (nor when there is no such object): no one else's
    // reference is touched.
    std::optional<DWORD> Release(const std::string& object, const std::string& caller);
    // Every reference caller holds, on every object, given back.
    void ReleaseCaller(const std::string& caller);
    // Every object forgotten and its reference given back.
    void ReleaseAll();

private:
    struct Entry {
        CCmdTarget* target = nullptr;
        std::map<std::string, DWORD> holders;
    };

    std::map<std::string, Entry> m_entries;
};

}  // namespace zem
