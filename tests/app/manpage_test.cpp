// The manual page the build makes from data/man/zemserver.1.in: the port rule it states is
// the one the window applies, and no placeholder is left unfilled (a misspelt one would
// be filled with nothing).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace zemtest {
namespace {

TEST(ManualPageTest, StatesThePortRuleTheWindowApplies) {
    const std::string page = ReadText(std::string(ZEM_BUILD_DIR) + "/data/man/zemserver.1");
    ASSERT_FALSE(page.empty());
    for (const char* part : {"The port is an integer from 1000 to 15000; 9000 when none is stored.",
                             "\"Please enter an integer between 1000 and 15000.\"", "nc localhost 9000"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find('@'), std::string::npos);
}

}  // namespace
}  // namespace zemtest
