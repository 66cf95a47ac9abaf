#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "framework/core/diagnosticlog.h"

namespace {

struct ErrorTextCase {
    int error;
    const char* text;
};

// The errors a connection's log line can end with, as every platform describes them.
class ErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorTextTest, DescribesTheErrorAsTheSystemsDo) {
    EXPECT_EQ(std::string(zem::ErrorText(GetParam().error).GetString()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorTextTest,
                         ::testing::Values(ErrorTextCase{ECONNRESET, "Connection reset by peer"},
                                           ErrorTextCase{ECONNABORTED, "Software caused connection abort"},
                                           ErrorTextCase{ETIMEDOUT, "Connection timed out"},
                                           ErrorTextCase{ENETUNREACH, "Network is unreachable"},
                                           ErrorTextCase{EPIPE, "Broken pipe"},
                                           ErrorTextCase{EINVAL, "Invalid argument"}));

}  // namespace
