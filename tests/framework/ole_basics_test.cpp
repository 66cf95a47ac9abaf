// Identifiers, reference counts and interface maps of automation objects, and the
// initialisation steps of automation.

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "framework/core/guid.h"
#include "framework/core/initfailure.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/oleinit.h"
#include "framework/sys/csocket.h"
#include "tests/framework/ole_testing.h"

namespace {

// Writing gives upper case alone, while reading takes either case: both spellings below yield the
// same identifier.
TEST(GuidTest, TheRegistryFormIsBracedUpperCaseHex) {
    EXPECT_EQ(zem::GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(zem::GuidToString(zemtest::IID_ITestThing), "{0E5A77C3-91B4-4D2F-A06E-138C5F21903B}");
    EXPECT_EQ(zem::GuidFromString("{0E5A77C3-91B4-4D2F-A06E-138C5F21903B}"), zemtest::IID_ITestThing);
    EXPECT_EQ(zem::GuidFromString("{0e5a77c3-91b4-4d2f-a06e-138c5f21903b}"), zemtest::IID_ITestThing);
}

// The texts lack a brace, misplace or replace a dash, hold a G, or run on past the end. The last
// two put a space and a plus sign where a digit belongs, which the C number parsers would accept.
TEST(GuidTest, AnyOtherTextIsNoGuid) {
    for (const char* text : {"", "{}", "0E5A77C3-91B4-4D2F-A06E-138C5F21903B", "{0E5A77C3-91B4-4D2F-A06E-138C5F21903B",
                             "{0E5A77C3_91B4-4D2F-A06E-138C5F21903B}", "{0E5A77C3-91B4-4D2F-A06E138C-5F21903B}",
                             "{0E5A77CG-91B4-4D2F-A06E-138C5F21903B}", "{0E5A77C3-91B4-4D2F-A06E-138C5F21903B}x",
                             "{ E5A77C3-91B4-4D2F-A06E-138C5F21903B}", "{+E5A77C3-91B4-4D2F-A06E-138C5F21903B}"}) {
        EXPECT_FALSE(zem::GuidFromString(text).has_value()) << text;
    }
}

// Counts the final releases in a variable of the test, since the object itself is gone by the time
// the count is read.
class CCounted : public CCmdTarget {
public:
    explicit CCounted(int& finalReleases) : m_finalReleases(finalReleases) {}
    void OnFinalRelease() override {
        ++m_finalReleases;
        // Comes after the counting because the base class ends the object here; no member may be
        // touched afterwards.
        CCmdTarget::OnFinalRelease();
    }

private:
    int& m_finalReleases;
};

// A new object already holds one reference, its creator's, so the first InternalAddRef answers 2
// and two releases are needed to end it.
TEST(CmdTargetTest, TheLastReleaseEndsTheObjectOnce) {
    int finalReleases = 0;
    auto* object = new CCounted(finalReleases);
    EXPECT_EQ(object->InternalAddRef(), 2u);
    EXPECT_EQ(object->InternalRelease(), 1u);
    EXPECT_EQ(finalReleases, 0);
    EXPECT_EQ(object->InternalRelease(), 0u);
    EXPECT_EQ(finalReleases, 1);
}

TEST(CmdTargetTest, AutomationOpensTheDispatchInterfaceAndTheInterfaceMap) {
    zemtest::CTestThing* thing = new zemtest::CTestThing;
    EXPECT_TRUE(thing->InternalQueryInterface(IID_IUnknown));
    EXPECT_TRUE(thing->InternalQueryInterface(IID_IDispatch));
    EXPECT_TRUE(thing->InternalQueryInterface(zemtest::IID_ITestThing));
    // A class identifier is no interface, even that of the object's own class.
    EXPECT_FALSE(thing->InternalQueryInterface(zemtest::CLSID_TestThing));
    EXPECT_EQ(thing->InterfaceNames(), (std::vector<std::string>{"IUnknown", "IDispatch", "ITestThing"}));
    thing->InternalRelease();

    // Without EnableAutomation only IUnknown answers, whatever the map says.
    class CQuiet : public CCmdTarget {
    public:
        const zem::InterfaceMap* GetInterfaceMap() const override { return &zemtest::CTestThing::interfaceMap; }
    };
    // Lives on the stack and so is never released: the last release would try to delete it.
    CQuiet quiet;
    EXPECT_TRUE(quiet.InternalQueryInterface(IID_IUnknown));
    EXPECT_FALSE(quiet.InternalQueryInterface(IID_IDispatch));
    EXPECT_FALSE(quiet.InternalQueryInterface(zemtest::IID_ITestThing));
    EXPECT_EQ(quiet.InterfaceNames(), std::vector<std::string>{"IUnknown"});
}

TEST(OleInitTest, ReadiesTheMainThreadOnly) {
    EXPECT_TRUE(AfxOleInit());
    // Starts as TRUE, so a FALSE can come from nowhere but the call. The join makes the result
    // ready to read.
    BOOL onWorker = TRUE;
    std::thread([&] { onWorker = AfxOleInit(); }).join();
    EXPECT_FALSE(onWorker);
}

// The names are separated by commas, trimmed of spaces, compared in any case and matched whole: "
// Sockets ,x" fails the sockets, while "oles,socket" fails nothing.
TEST(OleInitTest, ATestCanMakeEitherInitialisationFail) {
    const struct {
        const char* value;
        BOOL sockets;
        BOOL ole;
    } cases[] = {
        {nullptr, TRUE, TRUE},         {"", TRUE, TRUE},
        {"sockets", FALSE, TRUE},      {"ole", TRUE, FALSE},
        {"ole,sockets", FALSE, FALSE}, {"oles,socket", TRUE, TRUE},
        {",ole,", TRUE, FALSE},        {" Sockets ,x", FALSE, TRUE},
    };
    for (const auto& c : cases) {
        zem::SetInitFailures(c.value);
        EXPECT_EQ(AfxSocketInit(), c.sockets) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(AfxOleInit(), c.ole) << (c.value ? c.value : "(unset)");
    }
    // The setting belongs to the process, so it is cleared for the tests that follow.
    zem::SetInitFailures(nullptr);
}

}  // namespace
