// What a class factory makes: objects of automation classes only.

#include <gtest/gtest.h>

#include "framework/core/object.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/oleobjectfactory.h"
#include "tests/framework/ole/ole_testing.h"

namespace {

using zemtest::CTestThing;

// Checks that CreateObject hands out an object holding one reference, which the caller gives back,
// and answers null for a class that cannot be made as an automation object.
TEST(AutomationFactoryTest, CreatesObjectsOnlyOfAutomationClasses) {
    COleObjectFactory things(zemtest::CLSID_TestThing, &CTestThing::classCTestThing, TRUE, "ZemTest.Thing");
    CCmdTarget* thing = things.CreateObject();
    ASSERT_NE(thing, nullptr);
    EXPECT_TRUE(thing->IsKindOf(&CTestThing::classCTestThing));
    EXPECT_EQ(thing->InternalRelease(), 0u);

    // CObject lies outside CCmdTarget, so the factory must refuse it; CCmdTarget itself, tried
    // next, is refused too.
    static const CRuntimeClass plain = zem::DynamicClass<CObject>("CObject", nullptr);
    COleObjectFactory notAutomation(zemtest::CLSID_TestThing, &plain, TRUE, "ZemTest.Plain");
    EXPECT_EQ(notAutomation.CreateObject(), nullptr);
    COleObjectFactory abstract(zemtest::CLSID_TestThing, &CCmdTarget::classCCmdTarget, TRUE, "ZemTest.Abstract");
    EXPECT_EQ(abstract.CreateObject(), nullptr);
}

}  // namespace
