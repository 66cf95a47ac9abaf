// CTagParser against a plain transcription of its rules: every operation written as the
// rescanning loop of CString searches that defines it, quadratic and obviously right,
// run side by side with the real operations on many random texts and names.

#include "tests/support/tagrules.h"
#include "util/tagparser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Escaped(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(s.GetAt(i));
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Texts are strung together from tag-like pieces and single bytes, so that elements,
// stray openers and closers, blanks and zero bytes meet in every arrangement.
class RandomTexts {
public:
    explicit RandomTexts(unsigned seed) : m_random(seed) {}

    CString Text() {
        std::string text;
        if (Below(4) == 0) {
            // A list of children, damaged here and there, for the repeated-child rule.
            text = "<list>" + Pieces(Below(3)) + Pieces(kChildren, Below(5)) + Pieces(Below(2)) + "</list>" +
                   Pieces(Below(3));
        } else {
            // Now and then a long text, so that tags straddle the scanner's 64-byte blocks.
            text = Pieces(Below(8) == 0 ? 20 + Below(100) : Below(12));
        }
        return CString(text.data(), static_cast<int>(text.size()));
    }

    CString Name() {
        if (Below(3) != 0) {
            return CString(Pick(kNames));
        }
        std::string name;
        for (int length = Below(5); length > 0; --length) {
            name += Pick(kNameBytes);
        }
        return CString(name.data(), static_cast<int>(name.size()));
    }

private:
    template <std::size_t N>
    std::string Pieces(const char* const (&pieces)[N], int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += Pick(pieces);
        }
        return text;
    }

    std::string Pieces(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += Below(3) == 0 ? std::string(1, Pick(kBytes)) : std::string(Pick(kPieces));
        }
        return text;
    }

    static constexpr const char* kChildren[] = {
        "<item>1</item>", "<item>2</item>", "<item >3</item>", "<b>4</b>", "<x><item>5</item></x>", "<>",
    };
    static constexpr const char* kPieces[] = {
        "<a>",    "</a>",    "<b>", "</b>", "<a >", "</ a >", "<a/>",    "<>", "</>", "<list>", "</list>",
        "<item>", "</item>", "<",   "</",   ">",    "</</",   "<a x=1>", "a",  "1",   " ",
    };
    static constexpr char kBytes[] = {'<', '/', '>', 'a', 'b', ' ', '\t', '\0'};
    static constexpr const char* kNames[] = {
        "a", "b", " a ", "a ", "\ta", "", "list", "item", "A", "<", ">", "a>", "<a", "a></a", "><", "/a",
    };
    static constexpr char kNameBytes[] = {'a', 'b', ' ', '\t', '<', '>', '/', '\0'};

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    template <class T, std::size_t N>
    T Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

    std::mt19937 m_random;
};

// How often the random cases reached the interesting outcomes, so that a generator that
// stopped producing them would be noticed.
struct Reached {
    int startTags = 0;
    int values = 0;
    int nthValues = 0;
    int repeatedChildren = 0;
};

// Where a mismatch was found; built only when an assertion fails.
std::string Where(const CString& text, const CString* name = nullptr, std::optional<int> index = std::nullopt) {
    std::string where = "text \"" + Escaped(text) + "\"";
    if (name != nullptr) {
        where += ", name \"" + Escaped(*name) + "\"";
    }
    if (index) {
        where += ", index " + std::to_string(*index);
    }
    return where;
}

void CompareOnText(const CString& text, const std::vector<CString>& names, Reached& reached) {
    CTagParser held;
    held.SetXML(text);
    const CTagParser other;

    const int starts = zemtest::tagrules::CountStartTags(text);
    const int ends = zemtest::tagrules::CountEndTags(text);
    const bool balanced = zemtest::tagrules::IsBalanced(text);
    reached.startTags += starts > 0;
    ASSERT_EQ(held.CountStartTags(), starts) << Where(text);
    ASSERT_EQ(other.CountStartTags(text), starts) << Where(text);
    ASSERT_EQ(held.CountEndTags(), ends) << Where(text);
    ASSERT_EQ(other.CountEndTags(text), ends) << Where(text);
    ASSERT_EQ(held.IsBalanced(), balanced) << Where(text);
    ASSERT_EQ(other.IsBalanced(text), balanced) << Where(text);
    for (int index = -1; index <= 5; ++index) {
        const std::string id = zemtest::tagrules::GetTagID(text, index).str();
        ASSERT_EQ(held.GetTagID(index).str(), id) << Where(text, nullptr, index);
        ASSERT_EQ(other.GetTagID(text, index).str(), id) << Where(text, nullptr, index);
    }

    for (const CString& name : names) {
        const std::string value = zemtest::tagrules::GetTagValue(text, name).str();
        const bool repeated = zemtest::tagrules::HasRepeatedChild(text, name);
        reached.values += !value.empty();
        reached.repeatedChildren += repeated;
        ASSERT_EQ(held.GetTagValue(name).str(), value) << Where(text, &name);
        ASSERT_EQ(other.GetTagValue(text, name).str(), value) << Where(text, &name);
        ASSERT_EQ(held.HasTag(name), zemtest::tagrules::HasTag(text, name)) << Where(text, &name);
        ASSERT_EQ(other.CountTagOccurrences(text, name), zemtest::tagrules::CountTagOccurrences(text, name))
            << Where(text, &name);
        ASSERT_EQ(held.HasRepeatedChild(name), repeated) << Where(text, &name);
        ASSERT_EQ(other.HasRepeatedChild(text, name), repeated) << Where(text, &name);
        for (int index = -1; index <= 5; ++index) {
            const std::string nth = zemtest::tagrules::GetNthTagValue(text, name, index).str();
            reached.nthValues += index > 1 && !nth.empty();
            ASSERT_EQ(other.GetNthTagValue(text, name, index).str(), nth) << Where(text, &name, index);
        }
    }
    ASSERT_EQ(held.m_strXML.str(), text.str()) << Where(text);
}

TEST(TagParserDifferential, AgreesWithTheRulesOnRandomTexts) {
    RandomTexts random(20240607);
    Reached reached;
    for (int i = 0; i < 4000; ++i) {
        const CString text = random.Text();
        // "list" names the element that list-like texts wrap their children in.
        const std::vector<CString> names = {"list", random.Name(), random.Name()};
        CompareOnText(text, names, reached);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(reached.startTags, 1000);
    EXPECT_GT(reached.values, 600);
    EXPECT_GT(reached.nthValues, 150);
    EXPECT_GT(reached.repeatedChildren, 60);
}

}  // namespace
