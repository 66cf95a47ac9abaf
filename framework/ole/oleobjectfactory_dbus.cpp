#include "framework/ole/oleobjectfactory.h"

#include <vector>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/olebus.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactorylist_private.h"

COleObjectFactory::~COleObjectFactory() {
    zem::WithdrawClass(m_progId);
    std::erase(zem::ObjectFactories(), this);
}

BOOL COleObjectFactory::RegisterAll() {
    bool ok = true;
    for (const COleObjectFactory* factory : zem::ObjectFactories()) {
        zem::BusClass busClass{factory->m_progId, factory->m_bMultiInstance,
                               [factory] { return factory->CreateObject(); }, zem::ShutDownForAbsentClient};
        ok = zem::PublishClass(std::move(busClass)) && ok;
    }
    return ok ? TRUE : FALSE;
}
