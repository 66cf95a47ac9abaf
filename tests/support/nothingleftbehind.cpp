#include "tests/support/nothingleftbehind.h"

#include "tests/support/processcounts.h"
#include "tests/support/waituntil.h"

namespace zemtest {

namespace {

// googletest keeps a thread's traces (and a skip's report) in storage of that thread; on
// Windows the first use starts a thread of googletest's own, with its handle, that watches
// for the thread's end. Used once here, before the counts.
bool TestStorageMade() {
    SCOPED_TRACE("before the counts");
    return true;
}

}  // namespace

NothingLeftBehind::NothingLeftBehind()
    : m_threadsBefore((TestStorageMade(), CountThreads())), m_handlesBefore(CountOpenHandles()) {}

NothingLeftBehind::~NothingLeftBehind() {
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() <= m_threadsBefore; }))
        << CountThreads() << " threads, " << m_threadsBefore << " before";
    EXPECT_TRUE(WaitUntil([&] { return CountOpenHandles() <= m_handlesBefore; }))
        << CountOpenHandles() << " handles, " << m_handlesBefore << " before";
}

}  // namespace zemtest
