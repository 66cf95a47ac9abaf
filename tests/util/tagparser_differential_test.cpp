// CTagParser against a plain transcription of its rules: every operation written as the
// rescanning loop of CString searches that defines it, quadratic and obviously right,
// run side by side with the real operations on many random texts and names.

#include "util/tagparser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The rules, step by step, on CString's Find, Mid and Trim.
namespace reference {

CString BuildStartTag(CString strTagID) {
    strTagID.Trim();
    return "<" + strTagID + ">";
}

CString BuildEndTag(CString strTagID) {
    return "</" + strTagID + ">";
}

int CountEndTags(const CString& strXML) {
    int count = 0;
    int start = 0;
    for (;;) {
        const int p = strXML.Find("</", start);
        if (p == -1) {
            return count;
        }
        ++count;
        start = p + 1;
    }
}

// Returns the position of the nIndex-th counted "<" in *pos, or counts them all when
// nIndex is 0.
int ScanStartTags(const CString& strXML, int nIndex, int* pos) {
    int count = 0;
    int start = 0;
    for (;;) {
        const int lt = strXML.Find("<", start);
        if (lt == -1) {
            return count;
        }
        const int sl = strXML.Find("</", lt);
        if (sl == -1) {
            return count;
        }
        if (sl == lt) {
            start = lt + 2;
            continue;
        }
        ++count;
        start = lt + 1;
        if (count == nIndex) {
            *pos = lt;
            return count;
        }
    }
}

int CountStartTags(const CString& strXML) {
    int unused = -1;
    return ScanStartTags(strXML, 0, &unused);
}

bool IsBalanced(const CString& strXML) {
    return CountStartTags(strXML) == CountEndTags(strXML);
}

CString GetTagValue(const CString& strXML, const CString& strTagID) {
    const CString strStart = BuildStartTag(strTagID);
    const int s = strXML.Find(strStart, 0);
    const int e = strXML.Find(BuildEndTag(strTagID), 0);
    if (s >= 0 && e >= 0 && s < e) {
        return strXML.Mid(s + strStart.GetLength(), e - (s + strStart.GetLength()));
    }
    return CString();
}

bool HasTag(const CString& strXML, const CString& strTagID) {
    const int s = strXML.Find(BuildStartTag(strTagID), 0);
    const int e = strXML.Find(BuildEndTag(strTagID), 0);
    return s >= 0 && e >= 0 && s < e;
}

CString GetTagID(const CString& strXML, int nIndex) {
    int lt = -1;
    if (nIndex < 1 || ScanStartTags(strXML, nIndex, &lt) != nIndex) {
        return CString();
    }
    const int g = strXML.Find(">", lt + 1);
    if (g == -1) {
        return CString();
    }
    return strXML.Mid(lt + 1, g - (lt + 1));
}

CString GetNthTagValue(const CString& strXML, const CString& strTagID, int nIndex) {
    const CString strStart = BuildStartTag(strTagID);
    const CString strEnd = BuildEndTag(strTagID);
    int count = 0;
    int start = 0;
    for (;;) {
        const int s = strXML.Find(strStart, start);
        if (s == -1) {
            return CString();
        }
        const int e = strXML.Find(strEnd, s);
        if (e == -1) {
            return CString();
        }
        ++count;
        start = s + 1;
        if (count == nIndex) {
            return strXML.Mid(s + strStart.GetLength(), e - (s + strStart.GetLength()));
        }
    }
}

int CountTagOccurrences(const CString& strXML, const CString& strTagID) {
    const CString strStart = BuildStartTag(strTagID);
    int count = 0;
    int start = 0;
    for (;;) {
        const int s = strXML.Find(strStart, start);
        if (s == -1) {
            return count;
        }
        ++count;
        start = s + 1;
    }
}

bool HasRepeatedChild(const CString& strXML, const CString& strTagID) {
    const CString strXMLContent = GetTagValue(strXML, strTagID);
    if (!IsBalanced(strXMLContent)) {
        return false;
    }
    const CString strIterTag = BuildStartTag(GetTagID(strXMLContent, 1));
    int p = strXMLContent.Find(strIterTag, 0);
    if (p == -1) {
        return false;
    }
    p = strXMLContent.Find(strIterTag, p + 1);
    return p != -1;
}

}  // namespace reference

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
            text = "<list>" + Pieces(Below(3)) + Pieces(kChildren, Below(5)) + Pieces(Below(2)) + "</list>" + Pieces(Below(3));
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
        "<a>", "</a>", "<b>", "</b>", "<a >", "</ a >", "<a/>", "<>", "</>", "<list>", "</list>", "<item>",
        "</item>", "<", "</", ">", "</</", "<a x=1>", "a", "1", " ",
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

    const int starts = reference::CountStartTags(text);
    const int ends = reference::CountEndTags(text);
    const bool balanced = reference::IsBalanced(text);
    reached.startTags += starts > 0;
    ASSERT_EQ(held.CountStartTags(), starts) << Where(text);
    ASSERT_EQ(other.CountStartTags(text), starts) << Where(text);
    ASSERT_EQ(held.CountEndTags(), ends) << Where(text);
    ASSERT_EQ(other.CountEndTags(text), ends) << Where(text);
    ASSERT_EQ(held.IsBalanced(), balanced) << Where(text);
    ASSERT_EQ(other.IsBalanced(text), balanced) << Where(text);
    for (int index = -1; index <= 5; ++index) {
        const std::string id = reference::GetTagID(text, index).str();
        ASSERT_EQ(held.GetTagID(index).str(), id) << Where(text, nullptr, index);
        ASSERT_EQ(other.GetTagID(text, index).str(), id) << Where(text, nullptr, index);
    }

    for (const CString& name : names) {
        const std::string value = reference::GetTagValue(text, name).str();
        const bool repeated = reference::HasRepeatedChild(text, name);
        reached.values += !value.empty();
        reached.repeatedChildren += repeated;
        ASSERT_EQ(held.GetTagValue(name).str(), value) << Where(text, &name);
        ASSERT_EQ(other.GetTagValue(text, name).str(), value) << Where(text, &name);
        ASSERT_EQ(held.HasTag(name), reference::HasTag(text, name)) << Where(text, &name);
        ASSERT_EQ(other.CountTagOccurrences(text, name), reference::CountTagOccurrences(text, name))
            << Where(text, &name);
        ASSERT_EQ(held.HasRepeatedChild(name), repeated) << Where(text, &name);
        ASSERT_EQ(other.HasRepeatedChild(text, name), repeated) << Where(text, &name);
        for (int index = -1; index <= 5; ++index) {
            const std::string nth = reference::GetNthTagValue(text, name, index).str();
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
