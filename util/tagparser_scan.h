#pragma once
// Byte searches behind CTagParser.
//
// The reader's operations are defined as rescanning searches (a "</" looked up from every
// "<", an end tag looked up from every start tag), which take quadratic time on texts with
// many openers and few closers. These functions give the same answers in one forward pass
// each, in time linear in the lengths of the text and the pattern, whatever they hold. They
// see a text as plain bytes of a single-byte code page: every byte is a candidate for a
// match.

#include <cstddef>
#include <string_view>

#include "framework/core/cstring.h"

namespace zem::tagscan {

inline constexpr std::size_t npos = std::string_view::npos;

// The part of str that searches see: its bytes up to the first zero byte.
std::string_view Searchable(const CString& str);

// Patterns are what a search sees of a tag (Searchable of it): not empty, without a zero
// byte, and one byte long only for a tag whose name begins with a zero byte.

// The first occurrence of pattern in text that begins at or after from; npos when there is
// none or when from is past the end.
std::size_t FindFrom(std::string_view text, std::string_view pattern, std::size_t from);

// Occurrences are taken one after another, each search resuming one byte after the
// previous hit, so overlapping occurrences all count.
std::size_t CountOccurrences(std::string_view text, std::string_view pattern);

// The position of the n-th (from 1) occurrence, taken as CountOccurrences takes them; npos
// when there are fewer or n is 0.
std::size_t NthOccurrence(std::string_view text, std::string_view pattern, std::size_t n);

struct TagCounts {
    // Every "<" that does not open a "</" and has a "</" at or after it.
    std::size_t starts = 0;
    // Every "</".
    std::size_t ends = 0;
};

TagCounts CountTags(std::string_view text);

// The position of the n-th (from 1) "<" counted by TagCounts::starts; npos when fewer are
// counted or n is 0.
std::size_t NthStartTag(std::string_view text, std::size_t n);

}  // namespace zem::tagscan
