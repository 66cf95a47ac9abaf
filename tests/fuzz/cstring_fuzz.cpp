// CString's searches, Mid, Trim and Format against byte-by-byte versions of their rules.

#include <climits>
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzzcheck.h"

using zemtest::FuzzCheck;

namespace {

// Space and the five control characters from tab to carriage return.
bool IsBlank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The bytes up to the first zero: what the searches see.
std::string Visible(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// The start may equal the length: an empty sub is then found there, so "abc" with start 3 gives 3,
// while start 4 gives -1. Both texts end at their first zero byte.
int NaiveFind(const std::string& text, const std::string& sub, int start) {
    const std::string t = Visible(text);
    const std::string s = Visible(sub);
    if (start < 0 || static_cast<std::size_t>(start) > t.size()) {
        return -1;
    }
    for (std::size_t p = static_cast<std::size_t>(start); p + s.size() <= t.size(); ++p) {
        std::size_t i = 0;
        while (i < s.size() && t[p + i] == s[i]) {
            ++i;
        }
        if (i == s.size()) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

// A negative first counts as 0 and doesn't shorten the count: "hello" with -2 and 3 gives "hel".
// Unlike the searches, this runs over the full length, zero bytes included.
std::string NaiveMid(const std::string& text, int first, int count) {
    std::string out;
    if (count < 0) {
        return out;
    }
    // begin + count can pass INT_MAX when both are large, so the sum is done in long long.
    const long long begin = first < 0 ? 0 : first;
    for (long long i = begin; i < begin + count && i < static_cast<long long>(text.size()); ++i) {
        out += text[static_cast<std::size_t>(i)];
    }
    return out;
}

std::string NaiveTrim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    // Stopping at begin keeps a text of nothing but blanks from running past its front; it comes
    // out empty.
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

void CheckFind(const CString& text, const std::string& sub, int start) {
    FuzzCheck(text.Find(sub.c_str(), start) == NaiveFind(text.str(), sub, start), "Find of a text");
    const char ch = sub.empty() ? 'a' : sub[0];
    // A zero byte is never found. NaiveFind can't be asked, because it would see the byte as an
    // empty text and report a match at start.
    const int expected = ch == '\0' ? -1 : NaiveFind(text.str(), std::string(1, ch), start);
    FuzzCheck(text.Find(ch, start) == expected, "Find of a byte");
}

// Builds the expected text by hand: cut to the precision, then padded on the left. Width 5 and
// precision 2 turn "abc" into three spaces and "ab". The width must not be negative, as printf
// would then pad on the right.
void CheckFormat(const CString& text, int width, int precision, int number) {
    char buffer[64];
    // The longest result, "|-2147483648|80000000|", has 22 characters, so the buffer never cuts it
    // short.
    std::snprintf(buffer, sizeof buffer, "|%d|%x|", number, static_cast<unsigned>(number));
    std::string shown = Visible(text.str());
    // A negative precision counts as none given, and the whole visible text is shown.
    if (precision >= 0 && shown.size() > static_cast<std::size_t>(precision)) {
        shown.resize(static_cast<std::size_t>(precision));
    }
    // Compared before subtracting, because the unsigned difference would wrap round for a text
    // wider than the field.
    const std::size_t pad = static_cast<std::size_t>(width) > shown.size() ? width - shown.size() : 0;
    const std::string expected = std::string(pad, ' ') + shown + buffer;
    CString formatted;
    formatted.Format("%*.*s|%d|%x|", width, precision, text, number, static_cast<unsigned>(number));
    FuzzCheck(formatted.str() == expected, "Format of a text and a number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string sub = input.ConsumeRandomLengthString(8);
    const int start = input.ConsumeIntegral<int>();
    const int first = input.ConsumeIntegral<int>();
    const int count = input.ConsumeIntegral<int>();
    const int width = input.ConsumeIntegralInRange(0, 256);
    const int precision = input.ConsumeIntegralInRange(-1, 256);
    const int number = input.ConsumeIntegral<int>();
    // Read last because it takes all the input that is left.
    const CString text = zemtest::RemainingText(input);

    CheckFind(text, sub, start);
    // An arbitrary int seldom falls inside a short text. Keeping the low 8 bits gives a start from
    // 0 to 255, which reaches the matching itself; the second Mid check does the same.
    CheckFind(text, sub, start & 0xFF);
    FuzzCheck(text.Mid(first, count).str() == NaiveMid(text.str(), first, count), "Mid with a count");
    FuzzCheck(text.Mid(first & 0xFF, count & 0xFF).str() == NaiveMid(text.str(), first & 0xFF, count & 0xFF),
              "Mid with small numbers");
    FuzzCheck(text.Mid(first).str() == NaiveMid(text.str(), first, INT_MAX), "Mid to the end");

    // Trimming a copy leaves text as it was read for CheckFormat.
    CString trimmed = text;
    FuzzCheck(trimmed.Trim().str() == NaiveTrim(text.str()), "Trim");
    CheckFormat(text, width, precision, number);
    return 0;
}
