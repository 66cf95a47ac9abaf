// The references the bus's callers hold, kept without a bus: each caller's own share, and
// the object's one reference that all of them hold together.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/ole/cmdtarget.h"
#include "framework/ole/referenceledger.h"

namespace {

// An object that says when it ends, and may do something as it ends.
class Counted : public CCmdTarget {
public:
    // The counter is held by reference and must outlive the object; atEnd may stay empty.
    explicit Counted(int& ended, std::function<void()> atEnd = {}) : m_ended(ended), m_atEnd(std::move(atEnd)) {}
    void OnFinalRelease() override {
        ++m_ended;
        if (m_atEnd) {
            m_atEnd();
        }
        // Comes last because the base call may end the object, and the members above must be used
        // before that.
        CCmdTarget::OnFinalRelease();
    }

private:
    int& m_ended;
    std::function<void()> m_atEnd;
};

const std::string kA = "/Obj/A";
const std::string kB = "/Obj/B";

TEST(ReferenceLedgerTest, EachCallerGivesBackOnlyWhatItTook) {
    int ended = 0;
    zem::ReferenceLedger ledger;
    // Adding hands the new object's reference to the ledger and counts as the first one of caller
    // :1.1.
    ASSERT_TRUE(ledger.Add(kA, new Counted(ended), ":1.1"));

    // An empty answer means the caller held nothing; 0 means it has just given back its last
    // reference.
    EXPECT_EQ(ledger.Release(kA, ":1.2"), std::nullopt) << "a stranger holds nothing";
    EXPECT_EQ(ledger.AddRef(kA, ":1.2"), 1u);
    EXPECT_EQ(ledger.AddRef(kA, ":1.2"), 2u);
    EXPECT_EQ(ledger.AddRef(kA, ":1.1"), 2u);
    EXPECT_EQ(ledger.Release(kA, ":1.2"), 1u);
    EXPECT_EQ(ledger.Release(kA, ":1.2"), 0u);
    EXPECT_EQ(ledger.Release(kA, ":1.2"), std::nullopt);
    EXPECT_FALSE(ledger.Holds(":1.2"));
    EXPECT_EQ(ended, 0);

    // Caller :1.1 is the only holder left, but with two references, so its next Release would not
    // end the object.
    EXPECT_FALSE(ledger.HoldsLast(kA, ":1.1")) << "two references left";
    EXPECT_EQ(ledger.Release(kA, ":1.1"), 1u);
    EXPECT_TRUE(ledger.HoldsLast(kA, ":1.1"));
    EXPECT_EQ(ledger.Release(kA, ":1.1"), 0u);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ledger.Find(kA), nullptr);
    EXPECT_EQ(ledger.AddRef(kA, ":1.1"), 0u) << "the object is gone";
}

// However many callers there are, the object itself is counted once. Here they hold six
// references, one from Add and five from AddRef, yet InternalAddRef inside the program answers 2.
TEST(ReferenceLedgerTest, TheBusHoldsOneReferenceOfTheObjectForAllItsCallers) {
    int ended = 0;
    zem::ReferenceLedger ledger;
    auto* object = new Counted(ended);
    ASSERT_TRUE(ledger.Add(kA, object, ":1.1"));
    for (int i = 0; i < 5; ++i) {
        ledger.AddRef(kA, ":1.2");
    }
    // A holder inside the program keeps the object past the bus's last reference.
    EXPECT_EQ(object->InternalAddRef(), 2u);
    ledger.ReleaseCaller(":1.1");
    ledger.ReleaseCaller(":1.2");
    EXPECT_EQ(ended, 0);
    // The ledger forgets the object as soon as no caller holds it, even though the program's own
    // reference keeps it alive.
    EXPECT_EQ(ledger.Objects(), std::vector<std::string>{});
    EXPECT_EQ(object->InternalRelease(), 0u);
    EXPECT_EQ(ended, 1);
}

TEST(ReferenceLedgerTest, ACallerLeavingGivesBackEverythingItHeldAndNothingElse) {
    int ended = 0;
    zem::ReferenceLedger ledger;
    ASSERT_TRUE(ledger.Add(kA, new Counted(ended), ":1.1"));
    ASSERT_TRUE(ledger.Add(kB, new Counted(ended), ":1.1"));
    ledger.AddRef(kA, ":1.1");
    // Now :1.1 holds two references to A and one to B, and :1.2 holds one to B. When :1.1 leaves,
    // A ends and B stays.
    ledger.AddRef(kB, ":1.2");

    ledger.ReleaseCaller(":1.1");
    EXPECT_EQ(ended, 1) << "A had no other holder";
    EXPECT_EQ(ledger.Objects(), std::vector<std::string>{kB});
    EXPECT_FALSE(ledger.Holds(":1.1"));
    EXPECT_TRUE(ledger.Holds(":1.2"));

    ledger.ReleaseAll();
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(ledger.Objects().empty());
}

TEST(ReferenceLedgerTest, AddRefusesWhatItCannotRecord) {
    int ended = 0;
    zem::ReferenceLedger ledger;
    EXPECT_FALSE(ledger.Add(kA, nullptr, ":1.1"));
    ASSERT_TRUE(ledger.Add(kA, new Counted(ended), ":1.1"));
    auto* second = new Counted(ended);
    // The path is already taken. A refused Add takes over no reference, so the maker must release
    // the object itself.
    EXPECT_FALSE(ledger.Add(kA, second, ":1.2"));
    EXPECT_EQ(ended, 0);
    second->InternalRelease();
    EXPECT_EQ(ended, 1) << "the refused object's reference stayed with its maker";
    EXPECT_EQ(ledger.Release(kA, ":1.2"), std::nullopt);
}

// An object's end may end the program's window and whatever that owns, calling back into
// the ledger: by then the ledger no longer records the object.
TEST(ReferenceLedgerTest, AnObjectsEndFindsTheLedgerSettled) {
    zem::ReferenceLedger ledger;
    int ended = 0;
    std::vector<std::vector<std::string>> seen;
    const auto look = [&] { seen.push_back(ledger.Objects()); };
    ASSERT_TRUE(ledger.Add(kA, new Counted(ended, look), ":1.1"));
    ASSERT_TRUE(ledger.Add(kB,
                           new Counted(ended,
                                       [&] {
                                           look();
                                           // Called from inside B's own end. B is no longer
                                           // recorded by then, so it is not released a second
                                           // time.
                                           ledger.ReleaseAll();
                                       }),
                           ":1.2"));

    EXPECT_EQ(ledger.Release(kA, ":1.1"), 0u);
    ledger.ReleaseCaller(":1.2");
    EXPECT_EQ(ended, 2);
    // A's end saw only B in the ledger, and B's end saw it empty.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{kB}, {}}));
}

// Two callers hold three references when the ledger is destroyed, and the object still ends
// exactly once.
TEST(ReferenceLedgerTest, TheLedgerGoingGivesBackWhatIsLeft) {
    int ended = 0;
    {
        zem::ReferenceLedger ledger;
        ASSERT_TRUE(ledger.Add(kA, new Counted(ended), ":1.1"));
        ledger.AddRef(kA, ":1.1");
        ledger.AddRef(kA, ":1.2");
    }
    EXPECT_EQ(ended, 1);
}

}  // namespace
