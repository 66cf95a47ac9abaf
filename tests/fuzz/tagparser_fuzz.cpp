// Every CTagParser operation, on the held text and on a passed text, against the rules
// written out step by step.

#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/tagrules.h"
#include "util/tagparser.h"

namespace rules = zemtest::tagrules;
using zemtest::FuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const CString name = zemtest::ConsumeText(input, 16);
    // The range starts at -1 so that GetTagID and GetNthTagValue also meet a negative index.
    const int index = input.ConsumeIntegralInRange(-1, 6);
    const CString text = zemtest::RemainingText(input);

    // The two parsers tell the two forms of each call apart. The first works on the text set here.
    // The second is never given one, so a passed-text call that looked at the member instead of
    // its argument would give a wrong result.
    CTagParser held;
    held.SetXML(text);
    const CTagParser other;

    FuzzCheck(held.CountEndTags() == rules::CountEndTags(text), "CountEndTags held");
    FuzzCheck(other.CountEndTags(text) == rules::CountEndTags(text), "CountEndTags passed");
    FuzzCheck(held.CountStartTags() == rules::CountStartTags(text), "CountStartTags held");
    FuzzCheck(other.CountStartTags(text) == rules::CountStartTags(text), "CountStartTags passed");
    FuzzCheck(held.IsBalanced() == rules::IsBalanced(text), "IsBalanced held");
    FuzzCheck(other.IsBalanced(text) == rules::IsBalanced(text), "IsBalanced passed");

    // The expected result is worked out once from the rules and compared with both forms, so held
    // and passed text must also agree with each other.
    const CString id = rules::GetTagID(text, index);
    FuzzCheck(held.GetTagID(index) == id, "GetTagID held");
    FuzzCheck(other.GetTagID(text, index) == id, "GetTagID passed");

    const CString value = rules::GetTagValue(text, name);
    FuzzCheck(held.GetTagValue(name) == value, "GetTagValue held");
    FuzzCheck(other.GetTagValue(text, name) == value, "GetTagValue passed");
    FuzzCheck(held.HasTag(name) == rules::HasTag(text, name), "HasTag");

    const bool repeated = rules::HasRepeatedChild(text, name);
    FuzzCheck(held.HasRepeatedChild(name) == repeated, "HasRepeatedChild held");
    FuzzCheck(other.HasRepeatedChild(text, name) == repeated, "HasRepeatedChild passed");

    // These two take the text as an argument, so they are asked of the parser that holds none.
    FuzzCheck(other.GetNthTagValue(text, name, index) == rules::GetNthTagValue(text, name, index), "GetNthTagValue");
    FuzzCheck(other.CountTagOccurrences(text, name) == rules::CountTagOccurrences(text, name), "CountTagOccurrences");

    // This comes last so that it covers every call made on the held text above.
    FuzzCheck(held.m_strXML == text, "the held text is only read");
    return 0;
}
