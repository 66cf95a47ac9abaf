#include "framework/core/ptrlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Every allocation of this test binary is counted, so that a test can tell that a stretch
// of its own code made none.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Makes a list value from a number; the tests only compare such pointers and never dereference
// them.
void* P(std::intptr_t n) {
    return reinterpret_cast<void*>(n);
}

// The list's elements from head to tail, taken out and put back (so positions taken
// before no longer name them).
std::vector<std::intptr_t> Contents(CPtrList& list) {
    std::vector<std::intptr_t> out;
    CPtrList kept;
    while (!list.IsEmpty()) {
        void* head = list.RemoveHead();
        out.push_back(reinterpret_cast<std::intptr_t>(head));
        kept.AddTail(head);
    }
    // The elements went to the tail of kept one by one, so swapping restores the list in its old
    // order.
    list.Swap(kept);
    return out;
}

// Equal values: Find from the head gives the first of them, whichever way the list got its
// order and whichever of them left it.
TEST(CPtrListTest, FindGivesTheFirstOfEqualValues) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*build)(CPtrList&);
        std::vector<std::intptr_t> expected;  // the list afterwards; 7 is searched
        int firstSevenAt;                     // index of the first 7, -1 when none
    };
    const Case cases[] = {
        {"tail adds keep the earlier one first",
         [](CPtrList& l) {
             l.AddTail(P(7));
             l.AddTail(P(1));
             l.AddTail(P(7));
         },
         {7, 1, 7},
         0},
        {"a head add goes before the others",
         [](CPtrList& l) {
             l.AddTail(P(1));
             l.AddTail(P(7));
             l.AddHead(P(7));
         },
         {7, 1, 7},
         0},
        {"removing the first leaves the next one",
         [](CPtrList& l) {
             l.AddTail(P(7));
             l.AddTail(P(1));
             l.AddTail(P(2));
             l.AddTail(P(7));
             l.RemoveHead();
         },
         {1, 2, 7},
         2},
        {"removing the first by its position leaves the next one",
         [](CPtrList& l) {
             l.AddTail(P(1));
             l.AddTail(P(7));
             l.AddTail(P(7));
             // Find gives the 7 at index 1, so the one behind it moves up and becomes the first.
             l.RemoveAt(l.Find(P(7)));
         },
         {1, 7},
         1},
        {"removing a later one keeps the first",
         [](CPtrList& l) {
             l.AddTail(P(7));
             const POSITION second = l.AddTail(P(7));
             l.AddTail(P(1));
             l.RemoveAt(second);
         },
         {7, 1},
         0},
        {"removing the last one leaves none",
         [](CPtrList& l) {
             l.AddTail(P(1));
             l.AddTail(P(7));
             l.RemoveAt(l.Find(P(7)));
         },
         {1},
         -1},
        {"emptied and filled again",
         [](CPtrList& l) {
             l.AddTail(P(7));
             l.RemoveAll();
             l.AddTail(P(2));
             l.AddTail(P(7));
         },
         {2, 7},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPtrList list;
        c.build(list);
        // Contents has to run before Find, since it would make the found position stale.
        EXPECT_EQ(Contents(list), c.expected);
        const POSITION found = list.Find(P(7));
        EXPECT_EQ(static_cast<bool>(found), c.firstSevenAt >= 0);
        if (found) {
            // The position names that very element: removing it takes the 7 at that index.
            std::vector<std::intptr_t> without = c.expected;
            // For {7, 1, 7} with the first 7 at index 0 this leaves {1, 7}; had Find named the
            // last 7, the list would read {7, 1}.
            without.erase(without.begin() + c.firstSevenAt);
            list.RemoveAt(found);
            EXPECT_EQ(Contents(list), without);
        }
    }
}

TEST(CPtrListTest, FindAfterAPositionSearchesOnlyWhatFollows) {
    CPtrList list;
    const POSITION first = list.AddTail(P(7));
    list.AddTail(P(1));
    list.AddTail(P(7));
    // The search starts behind the given position, so it passes over the 7 at first and finds the
    // one at the tail.
    const POSITION next = list.Find(P(7), first);
    ASSERT_TRUE(next);
    // The element at next is itself a 7 but is not searched, and the 1 lies before it.
    EXPECT_FALSE(list.Find(P(7), next));
    EXPECT_FALSE(list.Find(P(1), next));
    list.RemoveAt(next);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{7, 1}));
}

TEST(CPtrListTest, SwapExchangesElementsAndTheirPositions) {
    CPtrList a;
    CPtrList b;
    const POSITION inA = a.AddTail(P(1));
    a.AddTail(P(2));
    b.AddTail(P(3));
    a.Swap(b);
    EXPECT_EQ(Contents(a), (std::vector<std::intptr_t>{3}));
    EXPECT_FALSE(a.Find(P(1)));
    ASSERT_TRUE(b.Find(P(1)));
    // inA was taken from a, yet it is valid for b now because its element moved there. This must
    // come before Contents(b), which would take that element out and put it back.
    b.RemoveAt(inA);
    EXPECT_EQ(Contents(b), (std::vector<std::intptr_t>{2}));
}

// Distinct values, found and removed in any order: no look-up walks the list, however
// long it is.
TEST(CPtrListTest, FindingAndRemovingDistinctValuesWalksNoElements) {
    constexpr int kCount = 20000;
    CPtrList list;
    std::vector<std::intptr_t> values;
    for (int i = 1; i <= kCount; ++i) {
        // Odd numbers go to the tail and even ones to the head, giving 20000 ... 4, 2, 1, 3 ...
        // 19999, so the list order is not the order of insertion.
        values.push_back(i);
        (i % 2 == 0 ? list.AddHead(P(i)) : list.AddTail(P(i)));
    }
    // The fixed seed repeats the same removal order on each run.
    std::shuffle(values.begin(), values.end(), std::mt19937(42));
    for (std::intptr_t v : values) {
        const POSITION pos = list.Find(P(v));
        ASSERT_TRUE(pos) << v;
        list.RemoveAt(pos);
        ASSERT_FALSE(list.Find(P(v))) << v;
    }
    EXPECT_TRUE(list.IsEmpty());
    // The counter covers every Find above, those that hit and those that miss, and every RemoveAt.
    EXPECT_EQ(list.GetElementsWalked(), 0u);
}

// Within the room that Reserve made, adding and removing (at the head, at a place, equal
// values or not) allocates nothing, round after round; a Swap takes the index's room with
// the elements, and Reserve makes it again. Past the room the list grows as before.
TEST(CPtrListTest, WithinReservedRoomAddingAndRemovingAllocatesNothing) {
    constexpr int kRoom = 100;
    CPtrList list;
    list.AddHead(P(5000));
    for (int round = 0; round < 3; ++round) {
        list.Reserve(kRoom);
        const long before = g_allocations.load();
        for (int i = 1; i < kRoom; ++i) {
            // Every tenth value twice, so that the index holds fewer values than the list.
            const std::intptr_t v = i % 10 == 0 ? i - 1 : i;
            (i % 2 == 0 ? list.AddHead(P(v)) : list.AddTail(P(v)));
        }
        ASSERT_TRUE(list.Find(P(9)));
        for (int i = 3; i < kRoom; i += 3) {
            list.RemoveAt(list.Find(P(i % 10 == 0 ? i - 1 : i)));
        }
        while (list.GetHead() != P(5000)) {
            list.RemoveHead();
        }
        for (std::intptr_t v = 1; v < kRoom; ++v) {
            for (POSITION pos = list.Find(P(v)); pos; pos = list.Find(P(v))) {
                list.RemoveAt(pos);
            }
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << "round " << round;
        // Contents takes the elements out through a list of its own and swaps it in.
        ASSERT_EQ(Contents(list), (std::vector<std::intptr_t>{5000})) << "round " << round;
    }
    for (int i = 1; i <= 3 * kRoom; ++i) {
        list.AddTail(P(i));
    }
    EXPECT_EQ(list.GetCount(), 3 * kRoom + 1);
    EXPECT_TRUE(list.Find(P(3 * kRoom)));
}

}  // namespace
