#include "util/tagparser.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "util/tagparser_scan.h"

namespace {

using zem::tagscan::npos;

// The bytes of text from first up to end; empty when end is not after first.
CString Slice(std::string_view text, std::size_t first, std::size_t end) {
    if (first >= end) {
        return CString();
    }
    return CString(text.substr(first, end - first));
}

// Where the first start tag and the first end tag of a name lie in a text.
struct FirstElement {
    bool found = false;     // a start tag comes before an end tag
    std::size_t value = 0;  // the value's first byte, just after the start tag
    std::size_t end = 0;    // where the end tag begins
};

FirstElement FindFirstElement(std::string_view text, const CString& strTagID) {
    // The whole length of the start tag is skipped, even where a zero byte in the name
    // shortened what the search looked for.
    const CString strStart = CTagParser::BuildStartTag(strTagID);
    const std::size_t start = zem::tagscan::FindFrom(text, zem::tagscan::Searchable(strStart), 0);
    const std::size_t end =
        zem::tagscan::FindFrom(text, zem::tagscan::Searchable(CTagParser::BuildEndTag(strTagID)), 0);
    FirstElement element;
    if (start != npos && end != npos && start < end) {
        element.found = true;
        element.value = start + static_cast<std::size_t>(strStart.GetLength());
        element.end = end;
    }
    return element;
}

CString TagValue(std::string_view text, const CString& strTagID) {
    const FirstElement element = FindFirstElement(text, strTagID);
    return element.found ? Slice(text, element.value, element.end) : CString();
}

CString TagID(std::string_view text, int nIndex) {
    if (nIndex < 1) {
        return CString();
    }
    const std::size_t lt = zem::tagscan::NthStartTag(text, static_cast<std::size_t>(nIndex));
    if (lt == npos) {
        return CString();
    }
    const std::size_t gt = zem::tagscan::FindFrom(text, ">", lt + 1);
    return gt == npos ? CString() : Slice(text, lt + 1, gt);
}

bool RepeatedChild(std::string_view text, const CString& strTagID) {
    const FirstElement element = FindFirstElement(text, strTagID);
    const std::string_view content = element.found && element.value < element.end
                                         ? text.substr(element.value, element.end - element.value)
                                         : std::string_view();
    const zem::tagscan::TagCounts counts = zem::tagscan::CountTags(content);
    if (counts.starts != counts.ends) {
        return false;
    }
    // A second hit searched from one byte after the first is a second occurrence.
    const CString strChildTag = CTagParser::BuildStartTag(TagID(content, 1));
    return zem::tagscan::NthOccurrence(content, zem::tagscan::Searchable(strChildTag), 2) != npos;
}

}  // namespace

void CTagParser::SetXML(CString strXML) {
    m_strXML = std::move(strXML);
}

CString CTagParser::BuildStartTag(CString strTagID) {
    strTagID.Trim();
    return "<" + strTagID + ">";
}

CString CTagParser::BuildEndTag(CString strTagID) {
    return "</" + strTagID + ">";
}

int CTagParser::CountEndTags() const {
    return static_cast<int>(zem::tagscan::CountTags(zem::tagscan::Searchable(m_strXML)).ends);
}

int CTagParser::CountEndTags(CString strXML) const {
    return static_cast<int>(zem::tagscan::CountTags(zem::tagscan::Searchable(strXML)).ends);
}

int CTagParser::CountStartTags() const {
    return static_cast<int>(zem::tagscan::CountTags(zem::tagscan::Searchable(m_strXML)).starts);
}

int CTagParser::CountStartTags(CString strXML) const {
    return static_cast<int>(zem::tagscan::CountTags(zem::tagscan::Searchable(strXML)).starts);
}

bool CTagParser::IsBalanced() const {
    const zem::tagscan::TagCounts counts = zem::tagscan::CountTags(zem::tagscan::Searchable(m_strXML));
    return counts.starts == counts.ends;
}

bool CTagParser::IsBalanced(CString strXML) const {
    const zem::tagscan::TagCounts counts = zem::tagscan::CountTags(zem::tagscan::Searchable(strXML));
    return counts.starts == counts.ends;
}

CString CTagParser::GetTagValue(CString strTagID) const {
    return TagValue(zem::tagscan::Searchable(m_strXML), strTagID);
}

CString CTagParser::GetTagValue(CString strXML, CString strTagID) const {
    return TagValue(zem::tagscan::Searchable(strXML), strTagID);
}

bool CTagParser::HasTag(CString strTagID) const {
    return FindFirstElement(zem::tagscan::Searchable(m_strXML), strTagID).found;
}

CString CTagParser::GetTagID(int nIndex) const {
    return TagID(zem::tagscan::Searchable(m_strXML), nIndex);
}

CString CTagParser::GetTagID(CString strXML, int nIndex) const {
    return TagID(zem::tagscan::Searchable(strXML), nIndex);
}

CString CTagParser::GetNthTagValue(CString strXML, CString strTagID, int nIndex) const {
    if (nIndex < 1) {
        return CString();
    }
    const std::string_view text = zem::tagscan::Searchable(strXML);
    const CString strStart = BuildStartTag(strTagID);
    const std::string_view start = zem::tagscan::Searchable(strStart);
    // An end tag at or after the nIndex-th start tag also lies after every earlier one, so
    // only that start tag needs its end tag looked up.
    const std::size_t at = zem::tagscan::NthOccurrence(text, start, static_cast<std::size_t>(nIndex));
    if (at == npos) {
        return CString();
    }
    const std::size_t end = zem::tagscan::FindFrom(text, zem::tagscan::Searchable(BuildEndTag(strTagID)), at);
    if (end == npos) {
        return CString();
    }
    return Slice(text, at + static_cast<std::size_t>(strStart.GetLength()), end);
}

int CTagParser::CountTagOccurrences(CString strXML, CString strTagID) const {
    const CString strStart = BuildStartTag(strTagID);
    return static_cast<int>(
        zem::tagscan::CountOccurrences(zem::tagscan::Searchable(strXML), zem::tagscan::Searchable(strStart)));
}

bool CTagParser::HasRepeatedChild(CString strTagID) const {
    return RepeatedChild(zem::tagscan::Searchable(m_strXML), strTagID);
}

bool CTagParser::HasRepeatedChild(CString strXML, CString strTagID) const {
    return RepeatedChild(zem::tagscan::Searchable(strXML), strTagID);
}
