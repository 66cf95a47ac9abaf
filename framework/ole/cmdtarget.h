#pragma once
// CCmdTarget: the framework's base for objects with automation support.
//
// An automation object is reference counted: it is born with one reference (its creator's),
// InternalAddRef adds one, InternalRelease gives one back, and the release of the last
// calls OnFinalRelease, which by default deletes the object. Objects are created on the
// heap and never deleted directly once handed out. The count is the object's lifetime
// and counts holders inside the program; the bus's callers together are one of them, and
// how much of that share each caller holds is kept apart (referenceledger.h).
//
// Interfaces. Every object answers IUnknown. Once EnableAutomation has been called it also
// answers IDispatch and each interface of its interface map (GetInterfaceMap, walked from
// the class's own map down through its bases); each of these is served by the object's
// one dispatch implementation. Every other interface is refused. The dispatch
// implementation has no members: name look-ups fail with DISP_E_UNKNOWNNAME, invocations
// with DISP_E_MEMBERNOTFOUND, and it reports no type information (count 0).
//
// Automation objects live on the main thread, which serves their callers.

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/core/object.h"

namespace zem {

// One interface of an object's interface map: its identifier and the name under which
// clients on the bus find it (qualified there with the class's namespace, "IZemServer" ->
// "ZemServer.IZemServer").
struct InterfaceEntry {
    const IID* iid;
    const char* name;
};

// A class's interface map: its own entries, then its base class's map.
struct InterfaceMap {
    const InterfaceMap* base;
    std::span<const InterfaceEntry> entries;
};

}  // namespace zem

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCCmdTarget;

    // Gives the object its dispatch implementation (see above).
    void EnableAutomation() { m_bAutomation = true; }

    // The new count of references.
    DWORD InternalAddRef();
    // The new count of references; at 0 the object has been handed to OnFinalRelease and
    // must not be touched again. Releasing an object that holds no reference does nothing
    // and answers 0.
    DWORD InternalRelease();

    // Whether the object answers iid. Asking takes no reference.
    bool InternalQueryInterface(REFIID iid) const;

    // The names of the interfaces the object answers, "IUnknown" first, then "IDispatch" and
    // the interface map's names once automation is enabled.
    std::vector<std::string> InterfaceNames() const;

    // Called when the last reference goes; deletes the object.
    virtual void OnFinalRelease();

    // The class's interface map. CCmdTarget's own, interfaceMap, is empty: a derived
    // class's map names it as its base.
    virtual const zem::InterfaceMap* GetInterfaceMap() const;
    static const zem::InterfaceMap interfaceMap;

private:
    std::atomic<DWORD> m_dwRef{1};
    bool m_bAutomation = false;
};
