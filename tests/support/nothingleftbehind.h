#pragma once
// A fixture base that fails a test which leaves threads or handles behind.

#include <gtest/gtest.h>

namespace zemtest {

// Counts this process's threads and open handles before anything of the test is made
// and, once the test and every member of the fixture have gone, expects no more than that
// (waiting a while for threads in their last steps). Checked in the destructor rather
// than in TearDown, so that what the fixture's own members hold (the kernel objects that
// a lock or a condition makes on Windows when first waited on) counts as gone.
class NothingLeftBehind : public ::testing::Test {
protected:
    NothingLeftBehind();
    ~NothingLeftBehind() override;

private:
    int m_threadsBefore = 0;
    int m_handlesBefore = 0;
};

}  // namespace zemtest
