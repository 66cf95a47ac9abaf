/*
 * Checks that zem::ErrorText turns an errno value into one fixed English sentence, so a log line
 * reads the same on every platform; the cases are a table of error and expected text run through a
 * single parameterized test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "framework/core/diagnosticlog.h"

namespace {

struct ErrorTextCase {
    const char* name;
    // Taken from the errno macros, because the numbers behind them differ between systems.
    int error;
    const char* text;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) {
    *os << c.name;
}

// The errors a connection's log line can end with, as every platform describes them.
class ErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorTextTest, DescribesTheErrorAsTheSystemsDo) {
    // The std::string makes EXPECT_EQ compare characters; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(zem::ErrorText(GetParam().error).GetString()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorTextTest,
    ::testing::Values(ErrorTextCase{"ECONNRESET", ECONNRESET, "Connection reset by peer"},
                      ErrorTextCase{"ECONNABORTED", ECONNABORTED, "Software caused connection abort"},
                      ErrorTextCase{"ETIMEDOUT", ETIMEDOUT, "Connection timed out"},
                      ErrorTextCase{"ENETUNREACH", ENETUNREACH, "Network is unreachable"},
                      ErrorTextCase{"EPIPE", EPIPE, "Broken pipe"},
                      ErrorTextCase{"EINVAL", EINVAL, "Invalid argument"}),
    [](const ::testing::TestParamInfo<ErrorTextCase>& error) { return std::string(error.param.name); });

}  // namespace
