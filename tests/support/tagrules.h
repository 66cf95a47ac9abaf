/*
 * Finds, counts and cuts out tags by text search alone, so nesting and attributes mean nothing to
 * it. A tag name is turned into the literal texts "<id>" and "</id>", and the loops search again
 * from just behind each hit. ScanStartTags carries the counting of start tags, on which
 * IsBalanced, GetTagID and HasRepeatedChild rest.
 */
#pragma once
// CTagParser's rules as a plain transcription: every operation written as the rescanning
// loop of CString searches that defines it, quadratic and obviously right. Tests and fuzz
// targets run the real operations side by side with these.

#include "framework/core/cstring.h"

// The rules, step by step, on CString's Find, Mid and Trim.
namespace zemtest::tagrules {

// Trims its own copy of the name. BuildEndTag does not trim, so " a " gives "<a>" here but "</ a
// >" there.
inline CString BuildStartTag(CString strTagID) {
    strTagID.Trim();
    return "<" + strTagID + ">";
}

inline CString BuildEndTag(CString strTagID) {
    return "</" + strTagID + ">";
}

inline int CountEndTags(const CString& strXML) {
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
inline int ScanStartTags(const CString& strXML, int nIndex, int* pos) {
    int count = 0;
    int start = 0;
    for (;;) {
        const int lt = strXML.Find("<", start);
        if (lt == -1) {
            return count;
        }
        // A "<" counts only while some "</" follows it. In "<a>1</a><b>" the "<" at 0 counts, the
        // one at 4 is an end tag, and the one at 8 has no "</" after it, so the result is 1.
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
        // count is at least 1 here, so an nIndex of 0 never stops the scan.
        if (count == nIndex) {
            *pos = lt;
            return count;
        }
    }
}

inline int CountStartTags(const CString& strXML) {
    int unused = -1;
    return ScanStartTags(strXML, 0, &unused);
}

// Compares the two totals and not the names: "<a></b>" is balanced.
inline bool IsBalanced(const CString& strXML) {
    return CountStartTags(strXML) == CountEndTags(strXML);
}

// Both searches begin at 0, independently. "</a><a>x</a>" gives "" because the first end tag comes
// before the start tag, and "<a><a>x</a></a>" gives "<a>x".
inline CString GetTagValue(const CString& strXML, const CString& strTagID) {
    const CString strStart = BuildStartTag(strTagID);
    const int s = strXML.Find(strStart, 0);
    const int e = strXML.Find(BuildEndTag(strTagID), 0);
    if (s >= 0 && e >= 0 && s < e) {
        return strXML.Mid(s + strStart.GetLength(), e - (s + strStart.GetLength()));
    }
    return CString();
}

inline bool HasTag(const CString& strXML, const CString& strTagID) {
    const int s = strXML.Find(BuildStartTag(strTagID), 0);
    const int e = strXML.Find(BuildEndTag(strTagID), 0);
    return s >= 0 && e >= 0 && s < e;
}

inline CString GetTagID(const CString& strXML, int nIndex) {
    int lt = -1;
    // An index below 1 is turned away first, because ScanStartTags takes 0 as a request to count
    // them all.
    if (nIndex < 1 || ScanStartTags(strXML, nIndex, &lt) != nIndex) {
        return CString();
    }
    const int g = strXML.Find(">", lt + 1);
    if (g == -1) {
        return CString();
    }
    // Keeps whatever stands before the ">", so "<a x=1>" gives "a x=1".
    return strXML.Mid(lt + 1, g - (lt + 1));
}

inline CString GetNthTagValue(const CString& strXML, const CString& strTagID, int nIndex) {
    const CString strStart = BuildStartTag(strTagID);
    const CString strEnd = BuildEndTag(strTagID);
    int count = 0;
    int start = 0;
    for (;;) {
        const int s = strXML.Find(strStart, start);
        if (s == -1) {
            return CString();
        }
        // Unlike GetTagValue, looks for the end tag from the start tag on, so "</a><a>x</a>" with
        // index 1 gives "x". An index below 1 matches nothing and ends in an empty result.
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

// Counts start tags whether or not an end tag follows.
inline int CountTagOccurrences(const CString& strXML, const CString& strTagID) {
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

inline bool HasRepeatedChild(const CString& strXML, const CString& strTagID) {
    const CString strXMLContent = GetTagValue(strXML, strTagID);
    if (!IsBalanced(strXMLContent)) {
        return false;
    }
    // Only the first child's tag is looked for again, at any depth. "<i>1</i><i>2</i>" has it at 0
    // and 8, so the answer is true. Empty content gives the tag "<>", which is not found.
    const CString strIterTag = BuildStartTag(GetTagID(strXMLContent, 1));
    int p = strXMLContent.Find(strIterTag, 0);
    if (p == -1) {
        return false;
    }
    p = strXMLContent.Find(strIterTag, p + 1);
    return p != -1;
}

}  // namespace zemtest::tagrules
