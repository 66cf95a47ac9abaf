// The class factory and its objects on a private bus, served by this process's own event
// loop, with clients of their own connection (and so of their own unique name).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/guid.h"
#include "framework/ole/olebus.h"
#include "framework/ole/oleobjectfactory.h"
#include "tests/framework/ole/ole_testing.h"
#include "tests/support/busclient.h"
#include "tests/support/privatebus.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempdir.h"

namespace {

using zemtest::BusClient;
using zemtest::BusReply;
using zemtest::CTestThing;

// Drives the class factory through real D-Bus calls and judges it by the replies and by how many
// CTestThing objects are alive. A test publishes the class under its program id, which is also the
// bus name, has a BusClient create an object, then calls that object at the unique name and path
// the creation answered. One fixture publishes through COleObjectFactory, the other hands a
// zem::BusClass straight to zem::PublishClass to watch its callback. Counts are absolute, so a
// test sharing its process with earlier ones needs their objects gone.
const char* const kProgId = "ZemTest.Thing";
// The program id with its dot turned into a slash. Objects appear below it, as in
// /ZemTest/Thing/Object1.
const char* const kFactoryPath = "/ZemTest/Thing";

class AutomationBusTest : public ::testing::Test {
protected:
    zemtest::PrivateBus bus;

    // Runs before the fixture's members are destroyed, so the factory goes while the private bus
    // still stands. A test that never filled the pointer loses nothing by the reset.
    void TearDown() override { factory.reset(); }

    // The default publishes a factory that serves a single creation; pass FALSE to create more
    // than once. The ASSERT inside returns only from this helper, so after a failed registration
    // the test goes on and fails at its first call.
    void Publish(BOOL bMultiInstance = TRUE) {
        factory = std::make_unique<COleObjectFactory>(zemtest::CLSID_TestThing, &CTestThing::classCTestThing,
                                                      bMultiInstance, kProgId);
        ASSERT_TRUE(COleObjectFactory::RegisterAll());
    }

    // The destination is the program's well-known name unless a test passes a unique name, which
    // still reaches the program after it has given the other up.
    static BusReply Create(BusClient& client, const std::string& destination = kProgId) {
        return client.Call(destination, kFactoryPath, "ZemTest.ClassFactory", "CreateInstance");
    }

    // Addresses the object by the sender of the creation's reply, not by kProgId: a multi-instance
    // factory has released that name by now. The client passed in matters, because references are
    // counted for each connection.
    static BusReply Unknown(BusClient& client, const BusReply& created, const char* member,
                            const std::vector<zemtest::BusArg>& args = {}) {
        return client.Call(created.sender, created.Value(), "ZemTest.IUnknown", member, args);
    }

    static BusReply Dispatch(BusClient& client, const BusReply& created, const char* member,
                             const std::vector<zemtest::BusArg>& args = {}) {
        return client.Call(created.sender, created.Value(), "ZemTest.IDispatch", member, args);
    }

    // Filled by Publish, or by the test itself where registering is meant to fail.
    std::unique_ptr<COleObjectFactory> factory;
};

// The creation itself gives the caller its reference, so a single Release with no AddRef before it
// answers 0 and ends the object before the reply is checked.
TEST_F(AutomationBusTest, CreationAnswersTheNewObjectsPathAndTheObjectLives) {
    Publish();
    BusClient client;
    const BusReply created = Create(client);
    ASSERT_TRUE(created.ok) << created.errorName << ": " << created.errorMessage;
    EXPECT_EQ(created.Value(), "/ZemTest/Thing/Object1");
    EXPECT_EQ(CTestThing::Alive(), 1);
    EXPECT_EQ(Unknown(client, created, "Release").Value(), "0");
    EXPECT_EQ(CTestThing::Alive(), 0);
}

// A wrong or malformed IID is an ordinary question with the answer "false", not an error reply,
// which is why the loop asserts reply.ok before it compares the text.
TEST_F(AutomationBusTest, TheObjectAnswersItsThreeInterfacesAndRefusesEveryOther) {
    Publish();
    BusClient client;
    const BusReply created = Create(client);
    ASSERT_TRUE(created.ok);
    // The answers fix how an IID is read: the braces are required, upper and lower case are equal,
    // and the object's own class identifier is no interface of it.
    const struct {
        std::string iid;
        const char* answer;
    } cases[] = {
        {zem::GuidToString(IID_IUnknown), "true"},
        {zem::GuidToString(IID_IDispatch), "true"},
        {zem::GuidToString(zemtest::CLSID_TestThing), "false"},
        {"{0E5A77C3-91B4-4D2F-A06E-138C5F21903B}", "true"},  // IID_ITestThing
        {"{0e5a77c3-91b4-4d2f-a06e-138c5f21903b}", "true"},
        {"{00020401-0000-0000-C000-000000000046}", "false"},  // ITypeInfo
        {"0E5A77C3-91B4-4D2F-A06E-138C5F21903B", "false"},
        {"", "false"},
    };
    for (const auto& c : cases) {
        const BusReply reply = Unknown(client, created, "QueryInterface", {c.iid});
        ASSERT_TRUE(reply.ok) << c.iid << " " << reply.errorName;
        EXPECT_EQ(reply.Value(), c.answer) << c.iid;
    }
    // Asking takes no reference: one Release ends the object.
    EXPECT_EQ(Unknown(client, created, "Release").Value(), "0");
    EXPECT_EQ(CTestThing::Alive(), 0);
}

TEST_F(AutomationBusTest, TheDispatchInterfaceHasNoMembersAndNoTypeInformation) {
    Publish();
    BusClient client;
    const BusReply created = Create(client);
    ASSERT_TRUE(created.ok);

    // Zero is a successful answer here: the object says it has no type information instead of
    // refusing the question.
    EXPECT_EQ(Dispatch(client, created, "GetTypeInfoCount").Value(), "0");

    const BusReply names = Dispatch(client, created, "GetIDsOfNames", {std::vector<std::string>{"Start", "Port"}});
    EXPECT_FALSE(names.ok);
    EXPECT_EQ(names.errorName, "ZemTest.Error.DISP_E_UNKNOWNNAME");
    EXPECT_NE(names.errorMessage.find("0x80020006"), std::string::npos) << names.errorMessage;

    // Zero, a positive and a negative id are refused alike, so no id is treated specially. The
    // arguments have the right types, which lets the call get as far as the member lookup.
    for (const std::int32_t dispId : {0, 1, -4}) {
        const BusReply invoked =
            Dispatch(client, created, "Invoke", {dispId, std::uint32_t{1}, zemtest::VariantArray{{"x"}}});
        EXPECT_FALSE(invoked.ok);
        EXPECT_EQ(invoked.errorName, "ZemTest.Error.DISP_E_MEMBERNOTFOUND");
        EXPECT_NE(invoked.errorMessage.find("0x80020003"), std::string::npos) << invoked.errorMessage;
    }

    // A lone string does not fit what Invoke takes, so the call fails on its arguments and no
    // member is looked up.
    const BusReply badArgs = Dispatch(client, created, "Invoke", {std::string("Start")});
    EXPECT_EQ(badArgs.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    // The interface of its own has no members.
    EXPECT_EQ(client.Call(created.sender, created.Value(), "ZemTest.ITestThing", "GetTypeInfoCount").errorName,
              "org.freedesktop.DBus.Error.UnknownMethod");
    // ZemTest.ITestThing exists but is empty, hence the unknown method above; ZemTest.IElse does
    // not exist, so the interface is what the error names, although AddRef is a real method
    // elsewhere.
    EXPECT_EQ(client.Call(created.sender, created.Value(), "ZemTest.IElse", "AddRef").errorName,
              "org.freedesktop.DBus.Error.UnknownInterface");
    // None of the refused calls cost the creator its reference.
    EXPECT_EQ(CTestThing::Alive(), 1);
}

TEST_F(AutomationBusTest, IntrospectionDescribesTheObjectsInterfaces) {
    Publish();
    BusClient client;
    const BusReply created = Create(client);
    ASSERT_TRUE(created.ok);
    const BusReply xml =
        client.Call(created.sender, created.Value(), "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_TRUE(xml.ok) << xml.errorName;
    for (const char* part : {"<interface name=\"ZemTest.IUnknown\">", "<method name=\"QueryInterface\">",
                             "<interface name=\"ZemTest.IDispatch\">", "<method name=\"GetIDsOfNames\">",
                             "<interface name=\"ZemTest.ITestThing\">"}) {
        EXPECT_NE(xml.Value().find(part), std::string::npos) << part << "\n" << xml.Value();
    }
    // The factory's path is asked through the unique name, since the creation gave up the
    // well-known one. It still answers there and lists the new object as a child node.
    const BusReply factoryXml =
        client.Call(created.sender, kFactoryPath, "org.freedesktop.DBus.Introspectable", "Introspect");
    EXPECT_NE(factoryXml.Value().find("<method name=\"CreateInstance\">"), std::string::npos) << factoryXml.Value();
    EXPECT_NE(factoryXml.Value().find("<node name=\"Object1\"/>"), std::string::npos) << factoryXml.Value();
}

TEST_F(AutomationBusTest, AMultiInstanceFactoryServesOneCreationAndGivesUpItsName) {
    Publish(TRUE);
    BusClient first;
    BusClient second;
    // Shows the name owned first, so that its absence after the creation is a change the creation
    // made.
    ASSERT_TRUE(second.NameHasOwner(kProgId));
    const BusReply created = Create(first);
    ASSERT_TRUE(created.ok);
    // Checked without pumping or waiting: once the creator has its answer the name must be free,
    // so that the next message to it can start another program instead of reaching this one.
    EXPECT_FALSE(second.NameHasOwner(kProgId));
    // A client that still reaches the program by its unique name is told to go elsewhere.
    const BusReply late = Create(second, created.sender);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.errorName, "ZemTest.Error.CO_E_SERVER_STOPPING");
    EXPECT_NE(late.errorMessage.find("0x80004028"), std::string::npos);
    // The late request made no second object and left the first one alone.
    EXPECT_EQ(CTestThing::Alive(), 1);
}

// With FALSE the name stays owned after a creation, so a second client reaches the same program
// and gets an object of its own under another path.
TEST_F(AutomationBusTest, ASingleInstanceFactoryKeepsServing) {
    Publish(FALSE);
    BusClient first;
    BusClient second;
    const BusReply a = Create(first);
    const BusReply b = Create(second);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_NE(a.Value(), b.Value());
    EXPECT_TRUE(first.NameHasOwner(kProgId));
    EXPECT_EQ(CTestThing::Alive(), 2);
}

// The number answered is the caller's own share, not the object's total. The object ends only when
// the shares of both callers are down to zero.
TEST_F(AutomationBusTest, EachCallerHoldsOnlyTheReferencesItTook) {
    Publish();
    BusClient owner;
    BusClient other;
    const BusReply created = Create(owner);
    ASSERT_TRUE(created.ok);

    // A caller that holds nothing cannot release what the creator holds.
    const BusReply stranger = Unknown(other, created, "Release");
    EXPECT_FALSE(stranger.ok);
    EXPECT_EQ(stranger.errorName, "ZemTest.Error.E_UNEXPECTED");
    EXPECT_EQ(CTestThing::Alive(), 1);

    EXPECT_EQ(Unknown(other, created, "AddRef").Value(), "1");
    EXPECT_EQ(Unknown(other, created, "AddRef").Value(), "2");
    // The owner's first AddRef answers 2 because the creation already counted as 1. The other
    // client's two references do not show in it, though four are held in all.
    EXPECT_EQ(Unknown(owner, created, "AddRef").Value(), "2");
    EXPECT_EQ(Unknown(other, created, "Release").Value(), "1");
    EXPECT_EQ(Unknown(other, created, "Release").Value(), "0");
    // Having given back both of its references, the client is a stranger again, and its extra
    // Release is an error that takes nothing from the owner.
    EXPECT_FALSE(Unknown(other, created, "Release").ok);
    EXPECT_EQ(CTestThing::Alive(), 1);

    EXPECT_EQ(Unknown(owner, created, "Release").Value(), "1");
    EXPECT_EQ(CTestThing::Alive(), 1);
    EXPECT_EQ(Unknown(owner, created, "Release").Value(), "0");
    EXPECT_EQ(CTestThing::Alive(), 0);
    // The object is gone from the bus with its last reference.
    EXPECT_EQ(Unknown(owner, created, "AddRef").errorName, "org.freedesktop.DBus.Error.UnknownObject");
}

// The owner leaves with two references, one from the creation and one from AddRef, and neither is
// released by a call. The other client holds one, so only its own departure may end the object.
TEST_F(AutomationBusTest, ACallerThatLeavesTheBusGivesBackEverythingItHeld) {
    Publish();
    BusClient owner;
    BusClient other;
    const BusReply created = Create(owner);
    ASSERT_TRUE(created.ok);
    ASSERT_TRUE(Unknown(owner, created, "AddRef").ok);
    ASSERT_TRUE(Unknown(other, created, "AddRef").ok);

    owner.Leave();
    // The other caller's reference keeps the object.
    EXPECT_FALSE(zemtest::PumpUntil([] { return CTestThing::Alive() == 0; }, 300));
    EXPECT_EQ(Unknown(other, created, "QueryInterface", {zem::GuidToString(IID_IUnknown)}).Value(), "true");

    other.Leave();
    // Leaving has no reply to wait for, so the loop is pumped until the program has heard of it
    // and let the object go.
    EXPECT_TRUE(zemtest::PumpUntil([] { return CTestThing::Alive() == 0; }));
}

// A desktop's session bus passes messages of up to a gigabyte; the program refuses what
// no call of its needs and goes on hearing its callers, whatever the size.
TEST_F(AutomationBusTest, OversizedArgumentsAreRefusedAndTheProgramKeepsHearing) {
    Publish();
    BusClient owner;
    const BusReply created = Create(owner);
    ASSERT_TRUE(created.ok);
    const std::string iid = zem::GuidToString(IID_IUnknown);
    // The last case is the subtle one: kMaxCallText names of one character hold exactly
    // kMaxCallText characters, a length that is accepted for a single text further down. A list is
    // therefore measured by more than its characters alone.
    const struct {
        const char* name;
        const char* member;
        std::vector<zemtest::BusArg> args;
    } cases[] = {
        {"one character past the bound", "QueryInterface", {std::string(zem::kMaxCallText + 1, 'A')}},
        {"64 MiB as an IID", "QueryInterface", {std::string(64 << 20, 'A')}},
        // (An array may hold 64 MiB at most.)
        {"32 MiB of names", "GetIDsOfNames", {std::vector<std::string>(32, std::string(1 << 20, 'n'))}},
        {"names past the bound", "GetIDsOfNames", {std::vector<std::string>(zem::kMaxCallText, "n")}},
    };
    // A connection of its own, so that the owner's questions between the refusals show that one
    // client's messages do not cost another its service.
    BusClient attacker;
    for (const auto& c : cases) {
        const char* interface = std::string(c.member) == "QueryInterface" ? "ZemTest.IUnknown" : "ZemTest.IDispatch";
        const BusReply refused = attacker.Call(created.sender, created.Value(), interface, c.member, c.args);
        EXPECT_FALSE(refused.ok) << c.name;
        EXPECT_EQ(refused.errorName, "org.freedesktop.DBus.Error.InvalidArgs") << c.name;
        // Still heard.
        const BusReply asked =
            owner.Call(created.sender, created.Value(), "ZemTest.IUnknown", "QueryInterface", {iid}, 10000);
        EXPECT_TRUE(asked.ok) << c.name << ": " << asked.errorName;
        EXPECT_EQ(asked.Value(), "true") << c.name;
    }
    // Exactly at the bound the text is let through and answered like any other text that is no
    // IID; one character more was an error above.
    EXPECT_EQ(Unknown(owner, created, "QueryInterface", {std::string(zem::kMaxCallText, 'A')}).Value(), "false");
    // And the holder's leaving is still seen.
    owner.Leave();
    EXPECT_TRUE(zemtest::PumpUntil([] { return CTestThing::Alive() == 0; }));
}

// Another connection takes the name from the bus first, so the program's own request for it has to
// fail.
TEST_F(AutomationBusTest, RegisteringFailsWhenTheNameIsTaken) {
    BusClient squatter;
    ASSERT_TRUE(squatter
                    .Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          {std::string(kProgId), std::uint32_t{4}})
                    .ok);
    // Built here and not through Publish, which asserts that registering succeeds.
    factory =
        std::make_unique<COleObjectFactory>(zemtest::CLSID_TestThing, &CTestThing::classCTestThing, TRUE, kProgId);
    EXPECT_FALSE(COleObjectFactory::RegisterAll());
    // The program did not queue for the name: it does not pass to the program when the
    // owner leaves.
    BusClient client;
    squatter.Leave();
    // Had the program queued, the bus would pass the name to it directly and the name would never
    // be without an owner.
    EXPECT_TRUE(zemtest::PumpUntil([&] { return !client.NameHasOwner(kProgId); }));
}

// Any message to the name starts a program on the bus, so a publication tells when it can
// expect no client: none came within the wait, or the bus went.
class NoClientTest : public ::testing::Test {
protected:
    zemtest::PrivateBus bus;
    // How often the publication has reported that it expects no client. The callback writes it
    // through this.
    int told = 0;

    // Withdraws the class while the counter and the bus still exist, since the callback refers to
    // this fixture.
    void TearDown() override { zem::WithdrawClass(kProgId); }

    // The creator can be replaced to make creation fail. The wait is how long the publication
    // stays without a creation before it reports.
    void Publish(
        std::chrono::milliseconds wait, std::function<CCmdTarget*()> create = [] { return new CTestThing; }) {
        zem::BusClass busClass{kProgId, true, std::move(create), [this] { ++told; }, wait};
        ASSERT_TRUE(zem::PublishClass(std::move(busClass)));
    }
};

TEST_F(NoClientTest, NoCreationWithinTheWaitIsToldOnce) {
    Publish(std::chrono::milliseconds(50));
    EXPECT_TRUE(zemtest::PumpUntil([&] { return told != 0; }));
    // Pumping goes on after the first report, so a timer that kept firing would be noticed.
    EXPECT_FALSE(zemtest::PumpUntil([&] { return told > 1; }, 300));
    EXPECT_EQ(told, 1);
}

TEST_F(NoClientTest, ACreationWithinTheWaitIsAClient) {
    Publish(std::chrono::milliseconds(300));
    BusClient client;
    ASSERT_TRUE(client.Call(kProgId, kFactoryPath, "ZemTest.ClassFactory", "CreateInstance").ok);
    // Pumps for 900 against a wait of 300 ms: the creation must have called the report off, not
    // merely come before it.
    EXPECT_FALSE(zemtest::PumpUntil([&] { return told != 0; }, 900));
    EXPECT_EQ(CTestThing::Alive(), 1);
}

TEST_F(NoClientTest, AFailedSingleCreationIsToldAtOnce) {
    // With a wait of an hour the report cannot come from the timer. A null object fails the
    // creation, and as this publication serves just one, no client is left to expect.
    Publish(std::chrono::hours(1), [] { return nullptr; });
    BusClient client;
    EXPECT_EQ(client.Call(kProgId, kFactoryPath, "ZemTest.ClassFactory", "CreateInstance").errorName,
              "ZemTest.Error.E_OUTOFMEMORY");
    EXPECT_TRUE(zemtest::PumpUntil([&] { return told == 1; }));
}

TEST_F(NoClientTest, TheBusEndingGivesBackWhatItsCallersHeldAndIsTold) {
    Publish(std::chrono::hours(1));
    BusClient client;
    const BusReply created = client.Call(kProgId, kFactoryPath, "ZemTest.ClassFactory", "CreateInstance");
    ASSERT_TRUE(created.ok);
    ASSERT_TRUE(client.Call(created.sender, created.Value(), "ZemTest.IUnknown", "AddRef").ok);
    // The client holds two references, from the creation and from AddRef, and can release neither
    // once the daemon is gone. The program has to drop them itself and report, again long before
    // the hour is over.
    bus.EndDaemon();
    EXPECT_TRUE(zemtest::PumpUntil([&] { return told == 1 && CTestThing::Alive() == 0; }));
}

TEST(AutomationWithoutBusTest, RegisteringFailsWithoutASessionBus) {
    zemtest::TempDir dir;
    // Points the session bus at a socket path in a fresh, empty folder, where nothing listens.
    const zemtest::ScopedEnv nobody{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("nobody")).c_str()};
    COleObjectFactory factory(zemtest::CLSID_TestThing, &CTestThing::classCTestThing, TRUE, kProgId);
    EXPECT_FALSE(COleObjectFactory::RegisterAll());
}

}  // namespace
