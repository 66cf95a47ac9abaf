// The search, substring and trim rules of CString that the tagged-text reader relies on.

#include "framework/core/cstring.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Builds a CString that may hold zero bytes.
CString Bytes(const std::string& bytes) {
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

struct FindCase {
    std::string text;
    std::string sub;
    int start;
    int expected;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text) << ".Find(" << ::testing::PrintToString(c.sub) << ", " << c.start << ")";
}

class CStringFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(CStringFind, FollowsTheSearchRules) {
    const FindCase& c = GetParam();
    EXPECT_EQ(Bytes(c.text).Find(c.sub.c_str(), c.start), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, CStringFind,
                         ::testing::Values(
                             // Positions count from the beginning of the whole text, not from start.
                             FindCase{"<a>1</a>", "</", 0, 4}, FindCase{"<a>1</a>", "</", 4, 4},
                             FindCase{"<a>1</a>", "</", 5, -1}, FindCase{"<a><a>", "<a>", 1, 3},
                             // A start at the end finds nothing; past the end or negative gives -1.
                             FindCase{"<a>", ">", 3, -1}, FindCase{"<a>", ">", 4, -1}, FindCase{"<a>", ">", 100, -1},
                             FindCase{"<a>", "<", -1, -1},
                             // Exact and case-sensitive; no whitespace inside a tag is ignored.
                             FindCase{"<A>", "<a>", 0, -1}, FindCase{"< a>", "<a>", 0, -1},
                             FindCase{"<a >", "<a>", 0, -1},
                             // Overlapping occurrences are found one byte on.
                             FindCase{"aaa", "aa", 1, 1},
                             // The text ends at its first zero byte ...
                             FindCase{std::string("<a>\0</a>", 8), "</", 0, -1},
                             FindCase{std::string("x\0<", 3), "<", 0, -1}, FindCase{std::string("<\0<", 3), "<", 0, 0},
                             // ... and so does the substring.
                             FindCase{"<ab>", std::string("<a\0z", 4), 0, 0},
                             // Every byte is a candidate, bytes of 0x80 and above too.
                             FindCase{"\x81<a>", "<a>", 0, 1}, FindCase{"\xE4\xE4", "\xE4", 1, 1}));

TEST(CStringFind, ByteFormMatchesTheStringForm) {
    const CString text("<a>1</a>");
    EXPECT_EQ(text.Find('>', 3), 7);
    EXPECT_EQ(text.Find('>', 8), -1);
    EXPECT_EQ(text.Find('>', 9), -1);
}

struct MidCase {
    std::string text;
    int first;
    int count;
    std::string expected;
};

void PrintTo(const MidCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text) << ".Mid(" << c.first << ", " << c.count << ")";
}

class CStringMid : public ::testing::TestWithParam<MidCase> {};

TEST_P(CStringMid, ClampsToTheText) {
    const MidCase& c = GetParam();
    EXPECT_EQ(Bytes(c.text).Mid(c.first, c.count).str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, CStringMid,
                         ::testing::Values(MidCase{"<a>1</a>", 3, 1, "1"}, MidCase{"<a>1</a>", 3, 0, ""},
                                           // A count reaching past the end is cut at the end.
                                           MidCase{"<a>1</a>", 4, 100, "</a>"}, MidCase{"abc", 0, 3, "abc"},
                                           // A first at or past the end gives the empty string.
                                           MidCase{"abc", 3, 1, ""}, MidCase{"abc", 4, 1, ""},
                                           // Negative values read as 0, so no substring of negative length forms.
                                           MidCase{"abc", 1, -1, ""}, MidCase{"abc", -2, 2, "ab"},
                                           // Unlike the searches, Mid counts the bytes after a zero byte.
                                           MidCase{std::string("a\0bc", 4), 1, 3, std::string("\0bc", 3)}));

struct TrimCase {
    std::string text;
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class CStringTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(CStringTrim, RemovesOnlyBlankAndTabToCarriageReturn) {
    const TrimCase& c = GetParam();
    CString s = Bytes(c.text);
    s.Trim();
    EXPECT_EQ(s.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, CStringTrim,
                         ::testing::Values(TrimCase{" a ", "a"}, TrimCase{"\t\n\v\f\ra\r\f\v\n\t", "a"},
                                           TrimCase{"a b", "a b"}, TrimCase{"   ", ""}, TrimCase{"", ""},
                                           // Neighbours of the whitespace range and high bytes stay.
                                           TrimCase{"\x08"
                                                    "a\x0E",
                                                    "\x08"
                                                    "a\x0E"},
                                           TrimCase{"\xA0"
                                                    "a\xA0",
                                                    "\xA0"
                                                    "a\xA0"},
                                           TrimCase{"\x85"
                                                    "a\xFF",
                                                    "\x85"
                                                    "a\xFF"},
                                           TrimCase{std::string("\0a\0", 3), std::string("\0a\0", 3)},
                                           TrimCase{" \x1F ", "\x1F"}));

}  // namespace
