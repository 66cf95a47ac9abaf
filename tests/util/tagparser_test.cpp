// CTagParser on the cases that pin its rules down. Where an operation exists on the held
// text and on a passed text, each case runs through both: the held form on a parser that
// holds the text, the passed form on a parser that holds an unrelated text.

#include "util/tagparser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Held by the parser that gets its text passed in. It has 3 start tags and 3 end tags, numbers
// that no row of the count table expects, so a passed form that looked at the held text by mistake
// would fail there.
const CString kUnrelated("<z><y>held</y><y>text</y></z>");

// Goes through std::string so that GoogleTest prints quoted, escaped text; for a plain char
// pointer it would print the address as well.
std::string Quoted(const char* text) {
    return ::testing::PrintToString(std::string(text));
}

CTagParser Holding(const CString& text) {
    CTagParser parser;
    parser.SetXML(text);
    return parser;
}

// Counts and balance -------------------------------------------------------------------

struct CountCase {
    const char* text;
    // Counts each "<" that is not followed by "/" and has a "</" somewhere after it.
    int starts;
    int ends;
    // True when both counts are equal. Names and nesting play no part, so "<a></b>" is balanced,
    // and so is "<a>1", where both counts are 0.
    bool balanced;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << Quoted(c.text);
}

class TagCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(TagCounts, HeldAndPassedFormsFollowTheScan) {
    const CountCase& c = GetParam();
    const CTagParser held = Holding(c.text);
    const CTagParser other = Holding(kUnrelated);
    EXPECT_EQ(held.CountStartTags(), c.starts);
    EXPECT_EQ(held.CountEndTags(), c.ends);
    EXPECT_EQ(held.IsBalanced(), c.balanced);
    EXPECT_EQ(other.CountStartTags(c.text), c.starts);
    EXPECT_EQ(other.CountEndTags(c.text), c.ends);
    EXPECT_EQ(other.IsBalanced(c.text), c.balanced);
}

INSTANTIATE_TEST_SUITE_P(Table, TagCounts,
                         ::testing::Values(CountCase{"", 0, 0, true}, CountCase{"<a>1</a>", 1, 1, true},
                                           CountCase{"<a>1</a><a>2</a>", 2, 2, true},
                                           CountCase{"<a><b>1</b></a>", 2, 2, true},
                                           // A "<" after the last "</" is never counted.
                                           CountCase{"<a>1</a><b>", 1, 1, true}, CountCase{"<a>1", 0, 0, true},
                                           CountCase{"1</a>", 0, 1, false}, CountCase{"<a></b>", 1, 1, true},
                                           CountCase{"</a><a>", 0, 1, false},
                                           // Anything opened by "<" counts when a "</" follows, a lone "<" too.
                                           CountCase{"<a/><b></b>", 2, 1, false}, CountCase{"x < y</a>", 1, 1, true},
                                           CountCase{"</</", 0, 2, false}, CountCase{"</a><a>1</a>", 1, 2, false},
                                           CountCase{"<</", 1, 1, true}, CountCase{"<<<<</", 4, 1, false}));

TEST(TagCountsZeroByte, NothingAfterTheFirstZeroByteIsSeen) {
    // The explicit length carries the zero byte into the string. Seen whole, the text would give 2
    // start tags and 3 end tags instead of 1 and 1.
    const CString text(std::string("<a>1</a>\0<b>2</b></c>", 21));
    const CTagParser held = Holding(text);
    EXPECT_EQ(held.CountStartTags(), 1);
    EXPECT_EQ(held.CountEndTags(), 1);
    EXPECT_EQ(CTagParser().CountStartTags(text), 1);
    // Seen whole, this text would hold 1 start tag and 2 end tags.
    EXPECT_TRUE(CTagParser().IsBalanced(CString(std::string("<b>\0</b></c>", 12))));
}

TEST(TagCountsAcrossTheText, TagsAtEveryOffsetAreCountedOnce) {
    // Moves a "<" and its "/" across every position of the first few hundred bytes, so a
    // pair split at any boundary of the scan is looked at.
    for (int pad = 0; pad < 200; ++pad) {
        // With pad 75 the "<a>" begins at 75, five y follow, and the "</a>" begins at 83. The
        // remainder by 70 varies the gap between the two tags separately from their offset, and
        // makes the value empty at 0, 70 and 140. The final "<b>" has no "</" after it, so it must
        // add neither a count nor a second name.
        const CString text = CString('x', pad) + "<a>" + CString('y', pad % 70) + "</a><b>";
        SCOPED_TRACE(pad);
        const CTagParser parser = Holding(text);
        EXPECT_EQ(parser.CountStartTags(), 1);
        EXPECT_EQ(parser.CountEndTags(), 1);
        EXPECT_EQ(parser.GetTagID(1), "a");
        EXPECT_EQ(parser.GetTagID(2), "");
        EXPECT_EQ(parser.GetTagValue("a"), CString('y', pad % 70));
    }
}

TEST(NewParser, AnswersOnTheEmptyText) {
    const CTagParser parser;
    EXPECT_EQ(parser.CountStartTags(), 0);
    EXPECT_EQ(parser.CountEndTags(), 0);
    EXPECT_TRUE(parser.IsBalanced());
    EXPECT_EQ(parser.GetTagValue("a"), "");
    EXPECT_FALSE(parser.HasTag("a"));
    EXPECT_EQ(parser.GetTagID(1), "");
    EXPECT_FALSE(parser.HasRepeatedChild("list"));
}

TEST(SetXML, ReplacesTheHeldText) {
    // The counts and a value are read before the text is replaced, so anything remembered from the
    // old text would show up in the later answers.
    CTagParser parser;
    parser.SetXML("<a>1</a>");
    EXPECT_EQ(parser.CountStartTags(), 1);
    EXPECT_EQ(parser.CountEndTags(), 1);
    EXPECT_EQ(parser.GetTagValue("a"), "1");
    parser.SetXML("<b>2</b><b>3</b>");
    EXPECT_EQ(parser.m_strXML, "<b>2</b><b>3</b>");
    EXPECT_EQ(parser.CountStartTags(), 2);
    EXPECT_EQ(parser.GetTagValue("a"), "");
    EXPECT_EQ(parser.GetTagValue("b"), "2");
    parser.SetXML("");
    EXPECT_EQ(parser.CountStartTags(), 0);
    EXPECT_EQ(parser.CountEndTags(), 0);
    EXPECT_TRUE(parser.IsBalanced());
}

// Tag construction ---------------------------------------------------------------------

struct BuildCase {
    const char* name;
    const char* start;
    const char* end;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << Quoted(c.name);
}

class BuildTags : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTags, TrimsOnlyTheStartTag) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(CTagParser::BuildStartTag(c.name), c.start);
    EXPECT_EQ(CTagParser::BuildEndTag(c.name), c.end);
}

// Blanks at both ends are dropped for the start tag but kept in the end tag, so " a " gives "<a>"
// and "</ a >". Inner blanks stay, the byte 0xA0 is not trimmed, and angle brackets in a name are
// taken as they are.
INSTANTIATE_TEST_SUITE_P(Table, BuildTags,
                         ::testing::Values(BuildCase{"a", "<a>", "</a>"}, BuildCase{" a ", "<a>", "</ a >"},
                                           BuildCase{"", "<>", "</>"}, BuildCase{"\ta\n", "<a>", "</\ta\n>"},
                                           BuildCase{"a b", "<a b>", "</a b>"}, BuildCase{"A", "<A>", "</A>"},
                                           BuildCase{"<a>", "<<a>>", "</<a>>"},
                                           BuildCase{"\xA0", "<\xA0>", "</\xA0>"}));

TEST(BuildTags, LeavesTheCallersNameAlone) {
    const CString name(" item ");
    EXPECT_EQ(CTagParser::BuildStartTag(name), "<item>");
    EXPECT_EQ(name, " item ");
}

// Values, presence and occurrences -----------------------------------------------------

struct ValueCase {
    const char* text;
    const char* name;
    const char* value;
    // Tells an empty element from an absent one, as GetTagValue returns "" for both: "<a></a>" has
    // the tag, "<a>1" does not, since its end tag is lacking.
    bool hasTag;
    const char* nth1;
    const char* nth2;
    // Start tags alone are counted, with or without an end tag.
    int occurrences;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << Quoted(c.text) << " " << Quoted(c.name);
}

class TagValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TagValues, FollowTheSearches) {
    const ValueCase& c = GetParam();
    const CTagParser held = Holding(c.text);
    const CTagParser other = Holding(kUnrelated);
    EXPECT_EQ(held.GetTagValue(c.name), c.value);
    EXPECT_EQ(other.GetTagValue(c.text, c.name), c.value);
    EXPECT_EQ(held.HasTag(c.name), c.hasTag);
    EXPECT_EQ(other.GetNthTagValue(c.text, c.name, 1), c.nth1);
    EXPECT_EQ(other.GetNthTagValue(c.text, c.name, 2), c.nth2);
    EXPECT_EQ(other.CountTagOccurrences(c.text, c.name), c.occurrences);
    // Indexes start at 1; lower ones give the empty string.
    for (int index : {0, -1}) {
        EXPECT_EQ(other.GetNthTagValue(c.text, c.name, index), "");
    }
}

// In the last row the name "><" builds the start tag "<><>" and the end tag "</><>". The start tag
// is found at 0 and again at 2, so the values begin at 4 and 6, and both run to the end tag at 7:
// "<>x" and "x".
INSTANTIATE_TEST_SUITE_P(
    Table, TagValues,
    ::testing::Values(ValueCase{"<a>1</a><a>2</a>", "a", "1", true, "1", "2", 2},
                      // The first end tag closes the first start tag.
                      ValueCase{"<a><a>x</a></a>", "a", "<a>x", true, "<a>x", "x", 2},
                      // GetTagValue looks for the end tag from the beginning, GetNthTagValue from its start tag.
                      ValueCase{"</a><a>1</a>", "a", "", false, "1", "", 1},
                      ValueCase{"<a></a>", "a", "", true, "", "", 1}, ValueCase{"<a>1", "a", "", false, "", "", 1},
                      ValueCase{"<a>1</a><a>2", "a", "1", true, "1", "", 2},
                      ValueCase{"<b><a>1</a></b>", "a", "1", true, "1", "", 1},
                      ValueCase{"<a> 1 </a>", "a", " 1 ", true, " 1 ", "", 1},
                      ValueCase{"<a x=1>v</a>", "a", "", false, "", "", 0},
                      ValueCase{"<a>1</a>", "A", "", false, "", "", 0},
                      // Only the start tag is built from the trimmed name.
                      ValueCase{"<a>1</a>", " a ", "", false, "", "", 1},
                      ValueCase{"<a>1</ a >", " a ", "1", true, "1", "", 1}, ValueCase{"", "a", "", false, "", "", 0},
                      // The empty name looks for "<>" and "</>".
                      ValueCase{"<>v</>", "", "v", true, "v", "", 1},
                      // Start tags are found one byte after the previous hit: overlapping ones all count.
                      ValueCase{"<><><>x</><>", "><", "<>x", true, "<>x", "x", 2}));

TEST(GetNthTagValue, EachValueRunsToTheFirstEndTagAfterItsStartTag) {
    const CTagParser parser;
    // The start tags lie at 0, 8 and 12, the end tags at 4 and 16. The second and third values
    // therefore share the end at 16 and begin at 11 and 15.
    const CString text("<a>1</a><a>2<a>3</a>");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 1), "1");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 2), "2<a>3");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 3), "3");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 4), "");
    EXPECT_EQ(parser.CountTagOccurrences(text, "a"), 3);
}

TEST(GetNthTagValue, AStartTagWithoutEndTagEndsTheScan) {
    const CTagParser parser;
    // The second start tag finds no end tag after it, which gives "" for index 2 and for every
    // later index. The count needs no end tags and still reaches 3.
    const CString text("<a>1</a><a>2<a>3");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 1), "1");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 2), "");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 3), "");
    EXPECT_EQ(parser.CountTagOccurrences(text, "a"), 3);
}

TEST(TagValuesZeroByte, ValuesEndBeforeTheFirstZeroByte) {
    const CTagParser parser;
    // The second element's end tag lies behind the zero byte, so that element counts as an
    // occurrence but has no value.
    const CString text(std::string("<a>1</a><a>2\0</a>", 17));
    EXPECT_EQ(parser.GetTagValue(text, "a"), "1");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 2), "");
    EXPECT_EQ(parser.CountTagOccurrences(text, "a"), 2);
    // A zero byte in a name ends the tag that is looked for, but the whole tag is skipped.
    const CString name(std::string("a\0z", 3));
    // The built start tag is five bytes long, but only its "<a" is searched for. It is found at 0,
    // the value begins five bytes on at 5, and "</a" is found at 8, which leaves "345".
    EXPECT_EQ(parser.GetTagValue("<a>12345</a>", name), "345");
    EXPECT_EQ(parser.CountTagOccurrences("<a<a", name), 2);
    // A name that begins with a zero byte looks for "<" and "</" alone.
    const CString leading(std::string("\0a", 2));
    EXPECT_EQ(parser.CountTagOccurrences("<a>1</a>", leading), 2);
    // The start tag is four bytes long here, so the value runs from 4 to the "</" at 8.
    EXPECT_EQ(parser.GetNthTagValue("<a>12345</a>", leading, 1), "2345");
    // The second "<" is the one of "</a>" at 8; four bytes further the text is over, so nothing is
    // left for a value.
    EXPECT_EQ(parser.GetNthTagValue("<a>12345</a>", leading, 2), "");
}

TEST(NamesOutsideTheFormat, NeverFormANegativeLengthValue) {
    // The end tag "</a></a>" begins inside the start tag "<a></a>" that was found before it.
    const CTagParser parser = Holding("<a></a></a>");
    // The start tag is found at 0 and is 7 bytes long, the end tag is found at 3. The length would
    // be 3 - 7 = -4, which has to come out as the empty string, while HasTag still reports the tag
    // because its end tag lies after the beginning of its start tag.
    EXPECT_EQ(parser.GetTagValue("a></a"), "");
    EXPECT_TRUE(parser.HasTag("a></a"));
    EXPECT_EQ(parser.GetNthTagValue("<a></a></a>", "a></a", 1), "");
    EXPECT_FALSE(parser.HasRepeatedChild("a></a"));
}

// Names of start tags ------------------------------------------------------------------

struct TagIDCase {
    const char* text;
    // Expected names for indexes 1 to 3. An empty string stands for no such start tag, for a tag
    // without a name and for one that no ">" closes.
    const char* ids[3];
};

void PrintTo(const TagIDCase& c, std::ostream* os) {
    *os << Quoted(c.text);
}

class TagIDs : public ::testing::TestWithParam<TagIDCase> {};

TEST_P(TagIDs, ReadUpToTheNextGreaterThan) {
    const TagIDCase& c = GetParam();
    const CTagParser held = Holding(c.text);
    const CTagParser other = Holding(kUnrelated);
    for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(held.GetTagID(index), c.ids[index - 1]);
        EXPECT_EQ(other.GetTagID(c.text, index), c.ids[index - 1]);
    }
    for (int index : {0, -1, -1000}) {
        EXPECT_EQ(held.GetTagID(index), "");
        EXPECT_EQ(other.GetTagID(c.text, index), "");
    }
}

// The name is everything between the "<" and the next ">", attributes and a trailing slash
// included. In "x < y</a>" the lone "<" is counted because a "</" follows, and the next ">" is the
// one of the end tag, so the name is " y</a".
INSTANTIATE_TEST_SUITE_P(
    Table, TagIDs,
    ::testing::Values(TagIDCase{"<list><item>1</item><item>2</item></list>", {"list", "item", "item"}},
                      TagIDCase{"<a><b>1</b></a>", {"a", "b", ""}}, TagIDCase{"<a>1</a><b>", {"a", "", ""}},
                      TagIDCase{"<a x=1>v</a>", {"a x=1", "", ""}}, TagIDCase{"<a/><b></b>", {"a/", "b", ""}},
                      TagIDCase{"x < y</a>", {" y</a", "", ""}}, TagIDCase{"</a><a>1</a>", {"a", "", ""}},
                      TagIDCase{"", {"", "", ""}}, TagIDCase{"<></a>", {"", "", ""}},
                      // No ">" after the selected "<": the empty string.
                      TagIDCase{"<a</b", {"", "", ""}}, TagIDCase{"<a><b</b", {"a", "", ""}}));

// Repeated child -----------------------------------------------------------------------

struct RepeatedCase {
    const char* text;
    bool repeated;
};

void PrintTo(const RepeatedCase& c, std::ostream* os) {
    *os << Quoted(c.text);
}

class RepeatedChild : public ::testing::TestWithParam<RepeatedCase> {};

// The value of "list" must be balanced; then the name of its first start tag is built into a start
// tag again, and that has to occur twice in the value.
TEST_P(RepeatedChild, LooksForTheFirstChildsStartTagTwice) {
    const RepeatedCase& c = GetParam();
    EXPECT_EQ(Holding(c.text).HasRepeatedChild("list"), c.repeated);
    EXPECT_EQ(Holding(kUnrelated).HasRepeatedChild(c.text, "list"), c.repeated);
}

// The second occurrence may lie deeper, as inside "<x>", because the search looks at text and not
// at levels. For "<list><><></list>" the value "<><>" has no "</", so both counts are 0, the name
// is empty and "<>" is found twice.
INSTANTIATE_TEST_SUITE_P(Table, RepeatedChild,
                         ::testing::Values(RepeatedCase{"<list><item>1</item><item>2</item></list>", true},
                                           RepeatedCase{"<list><item>1</item></list>", false},
                                           RepeatedCase{"<list><item>1</item><other>2</other></list>", false},
                                           RepeatedCase{"<list><item>1</item><x><item>2</item></x></list>", true},
                                           RepeatedCase{"<list>1</list>", false}, RepeatedCase{"<list></list>", false},
                                           RepeatedCase{"", false},
                                           // Not balanced: 2 start tags, 3 end tags.
                                           RepeatedCase{"<list><item>1</item>2</b><item>3</item></list>", false},
                                           // The trailing "<b>" is not counted, so the value is balanced.
                                           RepeatedCase{"<list><item>1</item><item>2</item><b></list>", true},
                                           // The child name "item " builds "<item>", which does not occur.
                                           RepeatedCase{"<list><item >1</item><item >2</item></list>", false},
                                           // Without a counted start tag in the value, "<>" is looked for.
                                           RepeatedCase{"<list><><></list>", true},
                                           RepeatedCase{"<list><></list>", false}));

// The held text and the caller's strings ---------------------------------------------

TEST(HeldText, IsUntouchedByEveryFormThatTakesAText) {
    // Chosen to answer differently from the passed text: 3 start tags against 2, first name "list"
    // against "a", a repeated child against none. A form that replaced the held text, or mixed the
    // two up, would be noticed.
    const CString held("<list><item>1</item><item>2</item></list>");
    CTagParser parser = Holding(held);
    const CString text("<a>1</a><a>2</a>");
    const CString name(" a ");

    EXPECT_EQ(parser.CountStartTags(text), 2);
    EXPECT_EQ(parser.CountEndTags(text), 2);
    EXPECT_TRUE(parser.IsBalanced(text));
    EXPECT_EQ(parser.GetTagValue(text, "a"), "1");
    EXPECT_EQ(parser.GetTagID(text, 1), "a");
    EXPECT_EQ(parser.GetNthTagValue(text, "a", 2), "2");
    EXPECT_EQ(parser.CountTagOccurrences(text, name), 2);
    EXPECT_FALSE(parser.HasRepeatedChild(text, "a"));

    EXPECT_EQ(parser.m_strXML, held);
    EXPECT_EQ(text, "<a>1</a><a>2</a>");
    EXPECT_EQ(name, " a ");
    // Asked again after the passed forms, to show that the held text still gives its own answers
    // and not those of the last text passed in.
    EXPECT_EQ(parser.GetTagID(1), "list");
    EXPECT_EQ(parser.CountStartTags(), 3);
    EXPECT_TRUE(parser.HasRepeatedChild("list"));
}

TEST(HeldText, IsUntouchedByTheHeldForms) {
    const CString held("<list><item>1</item><item>2</item></list>");
    CTagParser parser = Holding(held);
    // The results are dropped on purpose, since only the held text is compared afterwards. The
    // name " list " has blanks to trim, which must not reach the held text either.
    parser.CountStartTags();
    parser.CountEndTags();
    parser.IsBalanced();
    parser.GetTagValue(" list ");
    parser.HasTag("item");
    parser.GetTagID(2);
    parser.HasRepeatedChild("list");
    EXPECT_EQ(parser.m_strXML, held);
}

}  // namespace
