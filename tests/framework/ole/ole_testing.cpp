/*
 * Supplies the automation class the tests serve. Constructing an object switches automation on,
 * locks the program and raises a shared count; destroying it undoes the lock and the count, so
 * that Alive() tells whether the last reference really ended it.
 */
#include "tests/framework/ole/ole_testing.h"

#include <array>

#include "framework/ole/oleinit.h"

namespace zemtest {

namespace {

int g_alive = 0;

const std::array<zem::InterfaceEntry, 1> kThingInterfaces{{{&IID_ITestThing, "ITestThing"}}};

}  // namespace

// Chained to the base class's map, so a lookup can go on there.
const zem::InterfaceMap CTestThing::interfaceMap{&CCmdTarget::interfaceMap, kThingInterfaces};

const CRuntimeClass CTestThing::classCTestThing =
    zem::DynamicClass<CTestThing>("CTestThing", &CCmdTarget::classCCmdTarget);

CTestThing::CTestThing() {
    EnableAutomation();
    AfxOleLockApp();
    ++g_alive;
}

CTestThing::~CTestThing() {
    --g_alive;
    AfxOleUnlockApp();
}

const CRuntimeClass* CTestThing::GetRuntimeClass() const {
    return &classCTestThing;
}

const zem::InterfaceMap* CTestThing::GetInterfaceMap() const {
    return &interfaceMap;
}

int CTestThing::Alive() {
    return g_alive;
}

}  // namespace zemtest
