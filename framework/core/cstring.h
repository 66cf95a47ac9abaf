#pragma once
// CString: the framework's counted 8-bit string.
//
// The text is a sequence of bytes in a single-byte code page: every byte is one character,
// positions and lengths are byte indices, and no byte is ever treated as the lead byte of a
// multi-byte character. A CString may hold zero bytes (when built from a pointer and a
// count), but the searching operations see the text only up to its first zero byte, as the
// original framework's C-string based searches did.
//
// Failure: only allocation can fail, with std::bad_alloc, which passes to the caller.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/core/types.h"

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(const char* pch, int nLength) : m_str(pch, nLength > 0 ? static_cast<std::size_t>(nLength) : 0) {}
    CString(char ch, int nRepeat = 1) : m_str(nRepeat > 0 ? static_cast<std::size_t>(nRepeat) : 0, ch) {}
    explicit CString(std::string str) : m_str(std::move(str)) {}
    explicit CString(std::string_view str) : m_str(str) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // The bytes, zero-terminated; valid until the string is next changed.
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    // Position 0..GetLength()-1; any other index gives the zero byte.
    char GetAt(int nIndex) const;

    // The position of the first occurrence of pszSub (or ch) that begins at or after nStart,
    // counted from the beginning of the text; -1 when there is none, when nStart is past the
    // end or negative. Both the text and pszSub end at their first zero byte. An empty pszSub
    // is found at nStart.
    int Find(const char* pszSub, int nStart = 0) const;
    int Find(char ch, int nStart = 0) const;
    int ReverseFind(char ch) const;

    // nCount bytes from nFirst, clamped to the text: a negative nFirst or nCount counts as 0,
    // a count reaching past the end is cut at the end, nFirst past the end gives "".
    CString Mid(int nFirst, int nCount) const;
    CString Mid(int nFirst) const;
    CString Left(int nCount) const { return Mid(0, nCount); }
    CString Right(int nCount) const;

    // Whitespace is the blank and the bytes 0x09 to 0x0D; bytes of 0x80 and above never are.
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();

    CString& MakeUpper();
    CString& MakeLower();
    int CompareNoCase(const char* psz) const;

    // printf-style formatting; CString arguments may be passed directly for %s.
    template <class... Args>
    void Format(const char* pszFormat, const Args&... args) {
        FormatRaw(pszFormat, Pass(args)...);
    }

    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* psz) {
        if (psz) {
            m_str += psz;
        }
        return *this;
    }
    CString& operator+=(char ch) {
        m_str += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char* a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char b) {
        CString r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

private:
    template <class T>
    static auto Pass(const T& value) {
        if constexpr (std::is_same_v<T, CString>) {
            return value.GetString();
        } else if constexpr (std::is_same_v<T, std::string>) {
            return value.c_str();
        } else {
            return value;
        }
    }
    void FormatRaw(const char* pszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    std::string m_str;
};
