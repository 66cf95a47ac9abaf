/*
 * Starts the window layer once for the whole test program and supplies the message pump and the
 * automation object that the OLE tests use. A CTestThing locks the application while it lives, so
 * ending the last one can set off the shutdown rule. PumpUntil keeps handling messages between its
 * checks, so work posted to the main thread can make the condition true.
 */
#include "tests/framework/ole_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "framework/mainthread.h"
#include "framework/oleinit.h"
#include "framework/winapp.h"
#include "tests/support/tempdir.h"

namespace zemtest {

namespace {

char g_programName[] = "test_framework";
char* g_argv[] = {g_programName, nullptr};

class WindowLayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(AfxWinInit(1, g_argv));
    }
    void TearDown() override { AfxWinTerm(); }
};

// Registered during static initialisation, before any test runs; googletest takes ownership of the
// environment.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WindowLayerEnvironment);

int g_alive = 0;

const std::array<zem::InterfaceEntry, 1> kThingInterfaces{{{&IID_ITestThing, "ITestThing"}}};

}  // namespace

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
    return WaitUntil(
        [&cond] {
            AfxPumpMessage();
            return cond();
        },
        timeoutMs);
}

const zem::InterfaceMap CTestThing::interfaceMap{&CCmdTarget::interfaceMap, kThingInterfaces};

const CRuntimeClass CTestThing::classCTestThing =
    zem::DynamicClass<CTestThing>("CTestThing", &CCmdTarget::classCCmdTarget);

CTestThing::CTestThing() {
    EnableAutomation();
    AfxOleLockApp();
    ++g_alive;
}

CTestThing::~CTestThing() {
    // Counted down before the unlock, which may run the shutdown rule, so Alive no longer includes
    // this object by then.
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
