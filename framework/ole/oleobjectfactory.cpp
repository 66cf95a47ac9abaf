/*
 * Keeps a list of factories, which join it on construction and leave it on destruction, and walks
 * it to publish the classes or to write their registration. A published class carries a callback
 * into its factory's CreateObject, so the factory must outlive the publication.
 */
#include "framework/ole/oleobjectfactory.h"

#include <algorithm>
#include <vector>

#include "framework/core/executable.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/olebus.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleregistration.h"

namespace {

// Built on first use, so that factories built during static initialisation find it
// whatever the order of initialisation.
std::vector<COleObjectFactory*>& Factories() {
    // Constructed inside the first factory's constructor, so it is destroyed after the static
    // factories, whose destructors still erase from it.
    static std::vector<COleObjectFactory*> factories;
    return factories;
}

}  // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, const CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                                     LPCTSTR lpszProgID)
    : m_clsid(clsid),
      m_pRuntimeClass(pRuntimeClass),
      m_bMultiInstance(bMultiInstance != FALSE),
      m_progId(lpszProgID ? lpszProgID : "") {
    Factories().push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
    zem::WithdrawClass(m_progId);
    std::erase(Factories(), this);
}

CCmdTarget* COleObjectFactory::CreateObject() const {
    if (m_pRuntimeClass == nullptr) {
        return nullptr;
    }
    CObject* object = m_pRuntimeClass->CreateObject();
    // The cast gives null for an object of another class, which is then deleted because the caller
    // gets no pointer to it.
    auto* target = dynamic_cast<CCmdTarget*>(object);
    if (target == nullptr) {
        delete object;
    }
    return target;
}

BOOL COleObjectFactory::RegisterAll() {
    bool ok = true;
    for (const COleObjectFactory* factory : Factories()) {
        zem::BusClass busClass{factory->m_progId, factory->m_bMultiInstance,
                               [factory] { return factory->CreateObject(); }, zem::ShutDownForAbsentClient};
        // The call stands to the left of ok, so an earlier failure does not short-circuit it and
        // the remaining classes are still published.
        ok = zem::PublishClass(std::move(busClass)) && ok;
    }
    return ok ? TRUE : FALSE;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    const std::string server = zem::ExecutablePath();
    bool ok = true;
    for (const COleObjectFactory* factory : Factories()) {
        // Evaluated before ok for the same reason: one failed entry does not stop the rest.
        ok = (bRegister ? zem::RegisterServerClass(factory->m_clsid, factory->m_progId, server)
                        : zem::UnregisterServerClass(factory->m_clsid, factory->m_progId)) &&
             ok;
    }
    return ok ? TRUE : FALSE;
}
