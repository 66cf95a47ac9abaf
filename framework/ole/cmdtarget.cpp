/*
 * Counts an object's references and decides which interfaces it answers. The yes-or-no query and
 * the list of names pass the same automation test and walk the same chain of maps, so they must
 * change together. The release that takes the count from 1 to 0 runs OnFinalRelease.
 */
#include "framework/ole/cmdtarget.h"

const CRuntimeClass CCmdTarget::classCCmdTarget{"CCmdTarget", &CObject::classCObject, nullptr};
const zem::InterfaceMap CCmdTarget::interfaceMap{nullptr, {}};

const CRuntimeClass* CCmdTarget::GetRuntimeClass() const {
    return &classCCmdTarget;
}

DWORD CCmdTarget::InternalAddRef() {
    return ++m_dwRef;
}

DWORD CCmdTarget::InternalRelease() {
    DWORD count = m_dwRef.load();
    // A failed exchange reloads count, so the zero test runs again on the fresh value and the
    // unsigned count cannot wrap below 0.
    do {
        if (count == 0) {
            return 0;
        }
    } while (!m_dwRef.compare_exchange_weak(count, count - 1));
    // count is the value before the subtraction. From here on only this local is read, as the
    // object may be gone.
    if (count == 1) {
        OnFinalRelease();
    }
    return count - 1;
}

bool CCmdTarget::InternalQueryInterface(REFIID iid) const {
    if (iid == IID_IUnknown) {
        return true;
    }
    if (!m_bAutomation) {
        return false;
    }
    if (iid == IID_IDispatch) {
        return true;
    }
    for (const zem::InterfaceMap* map = GetInterfaceMap(); map != nullptr; map = map->base) {
        for (const zem::InterfaceEntry& entry : map->entries) {
            if (*entry.iid == iid) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> CCmdTarget::InterfaceNames() const {
    std::vector<std::string> names{"IUnknown"};
    if (!m_bAutomation) {
        return names;
    }
    names.emplace_back("IDispatch");
    for (const zem::InterfaceMap* map = GetInterfaceMap(); map != nullptr; map = map->base) {
        for (const zem::InterfaceEntry& entry : map->entries) {
            names.emplace_back(entry.name);
        }
    }
    return names;
}

void CCmdTarget::OnFinalRelease() {
    delete this;
}

const zem::InterfaceMap* CCmdTarget::GetInterfaceMap() const {
    return &interfaceMap;
}
