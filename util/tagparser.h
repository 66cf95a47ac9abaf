#pragma once
// CTagParser: answers questions about texts made of elements "<name>value</name>".
//
// It is no XML parser: it builds no tree and knows no attributes, entities, comments or
// self-closing tags. Every answer follows from plain, exact, case-sensitive byte searches,
// also on texts that are not well formed, and the rules below say exactly what is found.
//
// Texts are 8-bit strings in a single-byte code page: every byte is a character and every
// byte may begin a match; positions, lengths and counts are in bytes. A search sees a text
// (and a tag built from a name) only up to its first zero byte, so nothing after a zero
// byte is ever found.
//
// Tags. The start tag of a name is "<" + the name with leading and trailing whitespace
// (blank, 0x09 to 0x0D) removed + ">"; the end tag is "</" + the name unchanged + ">". So
// the name " a " finds "<a>" ... "</ a >", not "<a>" ... "</a>". Names are not validated;
// a name holding "<" or ">" gives results that follow the same searches, and never makes
// an operation read outside its text.
//
// Forms. Most operations read either the held text (set by SetXML) or a text passed as
// their first argument; on equal texts both forms answer the same, and neither changes
// the held text. Every operation takes time linear in the lengths of the text it reads and
// of the name it is given, also on texts built to make searches rescan.
//
// Failure. Nothing is reported as an error: whatever is not found gives the empty string,
// 0 or false. Only allocation can fail (std::bad_alloc passes to the caller, the held text
// unchanged). One object is used by one thread at a time.

#include "framework/core/cstring.h"

class CTagParser {
public:
    CTagParser() = default;
    ~CTagParser() = default;

    // The held text becomes a copy of strXML.
    void SetXML(CString strXML);

    static CString BuildStartTag(CString strTagID);
    static CString BuildEndTag(CString strTagID);

    // The number of "</" in the text, wherever they stand ("</</" holds 2).
    int CountEndTags() const;
    int CountEndTags(CString strXML) const;

    // The number of start tags: every "<" that does not open a "</" and has some "</" at
    // or after it. A "<" after the text's last "</" never counts: "<a>1</a><b>" counts 1.
    int CountStartTags() const;
    int CountStartTags(CString strXML) const;

    // CountStartTags equals CountEndTags; names, order and nesting are not looked at.
    bool IsBalanced() const;
    bool IsBalanced(CString strXML) const;

    // The bytes between the first start tag and the first end tag of the name, both
    // searched from the beginning of the text; empty when either is missing or the end
    // tag comes first. A nested element of the same name cuts the value short:
    // "<a><a>x</a></a>" gives "<a>x".
    CString GetTagValue(CString strTagID) const;
    CString GetTagValue(CString strXML, CString strTagID) const;

    // GetTagValue on the held text would find a value (an empty one too).
    bool HasTag(CString strTagID) const;

    // The bytes from just after the nIndex-th (from 1) start tag counted by CountStartTags
    // up to the first ">" after it: "<a x=1>" gives "a x=1", "<a/>" gives "a/". Empty for
    // any other index, and when no ">" follows that "<".
    CString GetTagID(int nIndex) const;
    CString GetTagID(CString strXML, int nIndex) const;

    // Start tags of the name are taken one after another, each search beginning one byte
    // after the previous hit, without regard to nesting. The result is the bytes from the
    // nIndex-th (from 1) of them to the first end tag at or after it; empty when there is
    // no such start tag or no end tag after it, or nIndex is below 1.
    CString GetNthTagValue(CString strXML, CString strTagID, int nIndex) const;

    // The number of start tags of the name, found as GetNthTagValue finds them; end tags
    // are not looked at.
    int CountTagOccurrences(CString strXML, CString strTagID) const;

    // The value of the name (as GetTagValue) is balanced, and BuildStartTag of the name of
    // its first start tag (GetTagID 1 of the value) occurs in it at least twice, at any
    // depth. Otherwise false. A value without a counted start tag looks for "<>".
    bool HasRepeatedChild(CString strTagID) const;
    bool HasRepeatedChild(CString strXML, CString strTagID) const;

    // The held text: empty until SetXML. The operations only read it.
    CString m_strXML;
};
