/*
 * Implements CString's searching, cutting, trimming, case and formatting operations on one
 * std::string. The character Find ends in the text Find, and Right and the one-argument Mid end in
 * the two-argument Mid, so the range checks sit there. Cutting returns a new string, while
 * trimming, case changes and formatting alter the object in place. Cutting and trimming go by the
 * counted length, but the searches and CompareNoCase stop at the first zero byte.
 */
#include "framework/core/cstring.h"

#include <strings.h>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool IsTrimmedSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

char CString::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetLength()) {
        return '\0';
    }
    return m_str[static_cast<std::size_t>(nIndex)];
}

int CString::Find(const char* pszSub, int nStart) const {
    if (pszSub == nullptr || nStart < 0) {
        return -1;
    }
    // The text ends at its first zero byte, as the original's C-string search did.
    const std::size_t visible = std::strlen(m_str.c_str());
    // An nStart equal to the visible length passes, so an empty pszSub is found there: in "abc" 3
    // gives 3, while 4 gives -1.
    if (static_cast<std::size_t>(nStart) > visible) {
        return -1;
    }
    const std::string_view text(m_str.data(), visible);
    const std::size_t pos = text.find(std::string_view(pszSub), static_cast<std::size_t>(nStart));
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char ch, int nStart) const {
    const char sub[2] = {ch, '\0'};
    // For a zero byte sub is an empty text, which the other Find would report as found at nStart.
    if (ch == '\0') {
        return -1;
    }
    return Find(sub, nStart);
}

int CString::ReverseFind(char ch) const {
    const std::size_t visible = std::strlen(m_str.c_str());
    const std::size_t pos = std::string_view(m_str.data(), visible).rfind(ch);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(int nFirst, int nCount) const {
    const int length = GetLength();
    if (nFirst < 0) {
        nFirst = 0;
    }
    if (nCount < 0 || nFirst >= length) {
        return CString();
    }
    // Comparing with the difference avoids the int overflow that nFirst + nCount could cause. With
    // nine bytes, Mid(3, 100) is cut to 6.
    if (nCount > length - nFirst) {
        nCount = length - nFirst;
    }
    return CString(m_str.substr(static_cast<std::size_t>(nFirst), static_cast<std::size_t>(nCount)));
}

CString CString::Mid(int nFirst) const {
    return Mid(nFirst, GetLength());
}

CString CString::Right(int nCount) const {
    const int length = GetLength();
    if (nCount <= 0) {
        return CString();
    }
    if (nCount >= length) {
        return *this;
    }
    return Mid(length - nCount, nCount);
}

CString& CString::TrimRight() {
    std::size_t end = m_str.size();
    while (end > 0 && IsTrimmedSpace(static_cast<unsigned char>(m_str[end - 1]))) {
        --end;
    }
    m_str.erase(end);
    return *this;
}

CString& CString::TrimLeft() {
    std::size_t begin = 0;
    while (begin < m_str.size() && IsTrimmedSpace(static_cast<unsigned char>(m_str[begin]))) {
        ++begin;
    }
    m_str.erase(0, begin);
    return *this;
}

CString& CString::Trim() {
    TrimRight();
    return TrimLeft();
}

CString& CString::MakeUpper() {
    for (char& c : m_str) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_str) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return *this;
}

int CString::CompareNoCase(const char* psz) const {
    return strcasecmp(m_str.c_str(), psz ? psz : "");
}

void CString::FormatRaw(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    // Measuring uses up an argument list, so the first pass runs on a copy and args stays fresh
    // for the second.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        m_str.clear();
        return;
    }
    // The extra byte takes the terminator that vsnprintf writes; the resize below drops it.
    // Because m_str is replaced last, an argument may point into this same string, as in
    // s.Format("%s!", s).
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), pszFormat, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(needed));
    m_str = std::move(out);
}
