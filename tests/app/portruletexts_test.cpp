// The files the build fills in from the port rule (server/portsetting.h): each states the
// rule the window applies (a misspelt placeholder would be filled with nothing) and
// holds no placeholder left unfilled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace zemtest {
namespace {

struct FilledText {
    const char* name;
    const char* file;  // under the build folder
    std::vector<std::string> parts;
};

void PrintTo(const FilledText& c, std::ostream* os) {
    *os << c.file;
}

class PortRuleTextTest : public ::testing::TestWithParam<FilledText> {};

TEST_P(PortRuleTextTest, StatesTheRuleTheWindowApplies) {
    const std::string text = ReadText(std::string(ZEM_BUILD_DIR) + "/" + GetParam().file);
    ASSERT_FALSE(text.empty());
    for (const std::string& part : GetParam().parts) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(text.find("@ZEM_"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PortRuleTextTest,
    ::testing::Values(FilledText{"ManualPage",
                                 "data/man/zemserver.1",
                                 {"The port is an integer from 1000 to 15000; 9000 when none is stored.",
                                  "\"Please enter an integer between 1000 and 15000.\"", "nc localhost 9000"}},
                      FilledText{"Metadata",
                                 "data/org.zemserver.ZemServer.metainfo.xml",
                                 {"from 1000 to 15000 (9000 until another is saved)"}},
                      FilledText{
                          "PackageDescription", "CPackConfig.cmake", {"stored port (1000 to 15000, 9000 by default)"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zemtest
