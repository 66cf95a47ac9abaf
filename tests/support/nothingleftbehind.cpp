#include "tests/support/nothingleftbehind.h"

#include "tests/support/processcounts.h"
#include "tests/support/waituntil.h"

namespace zemtest {

void MakeTestStorage() {
    SCOPED_TRACE("before the counts");
}

NothingLeftBehind::NothingLeftBehind()
    : m_threadsBefore((MakeTestStorage(), CountThreads())), m_handlesBefore(CountOpenHandles()) {}

NothingLeftBehind::~NothingLeftBehind() {
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() <= m_threadsBefore; }))
        << CountThreads() << " threads, " << m_threadsBefore << " before";
    EXPECT_TRUE(WaitUntil([&] { return CountOpenHandles() <= m_handlesBefore; }))
        << CountOpenHandles() << " handles, " << m_handlesBefore << " before";
}

}  // namespace zemtest
