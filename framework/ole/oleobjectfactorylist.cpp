// What a class factory is on every platform: a member of the program's list that creates
// objects of its class and writes or removes its class's registration. Publishing the
// factories to clients (RegisterAll) and what leaving the list takes with it (the
// destructor) are the platform's.
#include "framework/ole/oleobjectfactory.h"

#include "framework/core/executable.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/oleobjectfactorylist_private.h"
#include "framework/ole/oleregistration.h"

namespace zem {

std::vector<COleObjectFactory*>& ObjectFactories() {
    static std::vector<COleObjectFactory*> factories;
    return factories;
}

}  // namespace zem

COleObjectFactory::COleObjectFactory(REFCLSID clsid, const CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                                     LPCTSTR lpszProgID)
    : m_clsid(clsid),
      m_pRuntimeClass(pRuntimeClass),
      m_bMultiInstance(bMultiInstance != FALSE),
      m_progId(lpszProgID ? lpszProgID : "") {
    zem::ObjectFactories().push_back(this);
}

CCmdTarget* COleObjectFactory::CreateObject() const {
    if (m_pRuntimeClass == nullptr) {
        return nullptr;
    }
    CObject* object = m_pRuntimeClass->CreateObject();
    auto* target = dynamic_cast<CCmdTarget*>(object);
    if (target == nullptr) {
        delete object;
    }
    return target;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    const std::string server = zem::ExecutablePath();
    bool ok = true;
    for (const COleObjectFactory* factory : zem::ObjectFactories()) {
        ok = (bRegister ? zem::RegisterServerClass(factory->m_clsid, factory->m_progId, server)
                        : zem::UnregisterServerClass(factory->m_clsid, factory->m_progId)) &&
             ok;
    }
    return ok ? TRUE : FALSE;
}
