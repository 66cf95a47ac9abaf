#include "util/tagparser_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zem::tagscan {

namespace {

// Texts are looked at 64 bytes at a time, one bit per byte for "this byte is first" and for
// "this byte is first and the next one second". Tags are classified with first '<' and
// second '/'; a pattern's candidates are the places of its first two bytes. Counting and
// selecting bits costs the same however densely the text is packed with candidates, which
// a memchr or memmem call per candidate would not.
constexpr std::size_t kBlock = 64;

struct BlockMarks {
    std::uint64_t first = 0;  // bit i: p[i] is first
    std::uint64_t pair = 0;   // bit i: p[i] is first and p[i + 1] is second
};

// Reads p[0] to p[kBlock]: the byte after the block completes a pair begun at its end.
BlockMarks MarksAt(const char* p, char first, char second) {
    BlockMarks marks;
    std::uint64_t secondAfter = 0;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi8(first);
    const __m128i seconds = _mm_set1_epi8(second);
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const auto firstBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, firsts)));
        const auto secondBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, seconds)));
        marks.first |= std::uint64_t{firstBits} << i;
        secondAfter |= std::uint64_t{secondBits} << i;
    }
#else
    for (std::size_t i = 0; i < kBlock; ++i) {
        marks.first |= std::uint64_t{p[i] == first} << i;
        secondAfter |= std::uint64_t{p[i + 1] == second} << i;
    }
#endif
    marks.pair = marks.first & secondAfter;
    return marks;
}

// Calls visit(blockStart, marks) for each block of text from position from on, in order,
// until visit returns false. Never reads outside text: the last, partial block is copied
// into a zero-filled buffer, and neither first nor second may be a zero byte.
template <class Visit>
void ForEachBlock(std::string_view text, std::size_t from, char first, char second, Visit visit) {
    std::size_t base = from;
    for (; base < text.size() && text.size() - base > kBlock; base += kBlock) {
        if (!visit(base, MarksAt(text.data() + base, first, second))) {
            return;
        }
    }
    if (base < text.size()) {
        char tail[kBlock + 1] = {};
        std::memcpy(tail, text.data() + base, text.size() - base);
        visit(base, MarksAt(tail, first, second));
    }
}

// Each candidate (a place of the pattern's first two bytes) is checked by comparing the
// rest of the pattern. When the first byte does not recur in the pattern, a check that
// matched k bytes leaves no other candidate among those k bytes, so no byte is compared
// twice and the whole search stays linear. This holds for every tag built from a name
// without "<".
template <class Visit>
void ForEachOccurrenceOfCandidates(std::string_view text, std::string_view pattern, std::size_t from, Visit visit) {
    ForEachBlock(text, from, pattern[0], pattern[1], [&](std::size_t base, BlockMarks marks) {
        for (std::uint64_t candidates = marks.pair; candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(candidates));
            // The last byte first: it turns most wrong candidates away without a call.
            if (text.size() - at >= pattern.size() && text[at + pattern.size() - 1] == pattern.back() &&
                std::memcmp(text.data() + at + 2, pattern.data() + 2, pattern.size() - 2) == 0 && !visit(at)) {
                return false;
            }
        }
        return true;
    });
}

// Knuth-Morris-Pratt, linear in text and pattern whatever they hold, for the patterns whose
// first byte recurs in them, where checking candidate after candidate could compare the same
// bytes over and over: a tag built from a name with "<", such as the child name that
// HasRepeatedChild reads out of the text itself. Its table takes 4 bytes per pattern byte;
// patterns are tags of CStrings, so their lengths fit.
template <class Visit>
void ForEachOccurrenceByBorders(std::string_view text, std::string_view pattern, std::size_t from, Visit visit) {
    // border[i]: the length of the longest proper prefix of pattern[0..i] that also ends it.
    std::vector<std::uint32_t> border(pattern.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k]) {
            k = border[k - 1];
        }
        k += pattern[i] == pattern[k] ? 1 : 0;
        border[i] = static_cast<std::uint32_t>(k);
    }
    for (std::size_t i = from, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != pattern[k]) {
            k = border[k - 1];
        }
        k += text[i] == pattern[k] ? 1 : 0;
        if (k == pattern.size()) {
            if (!visit(i + 1 - k)) {
                return;
            }
            k = border[k - 1];
        }
    }
}

// Calls visit(position) for each occurrence of pattern (two bytes or more, no zero byte)
// that begins at or after from, in order, overlapping ones included, until visit returns
// false.
template <class Visit>
void ForEachOccurrence(std::string_view text, std::string_view pattern, std::size_t from, Visit visit) {
    if (pattern.find(pattern[0], 1) == std::string_view::npos) {
        ForEachOccurrenceOfCandidates(text, pattern, from, visit);
    } else {
        ForEachOccurrenceByBorders(text, pattern, from, visit);
    }
}

// Bits strictly below bit.
std::uint64_t BitsBelow(int bit) {
    return (std::uint64_t{1} << bit) - 1;
}

}  // namespace

std::string_view Searchable(const CString& str) {
    const char* bytes = str.GetString();
    return std::string_view(bytes, std::strlen(bytes));
}

std::size_t FindFrom(std::string_view text, std::string_view pattern, std::size_t from) {
    if (from >= text.size()) {
        return npos;
    }
    if (pattern.size() == 1) {
        const void* hit = std::memchr(text.data() + from, pattern[0], text.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
    }
    std::size_t found = npos;
    ForEachOccurrence(text, pattern, from, [&](std::size_t at) {
        found = at;
        return false;
    });
    return found;
}

std::size_t CountOccurrences(std::string_view text, std::string_view pattern) {
    if (pattern.size() == 1) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), pattern[0]));
    }
    std::size_t count = 0;
    ForEachOccurrence(text, pattern, 0, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::size_t NthOccurrence(std::string_view text, std::string_view pattern, std::size_t n) {
    if (n == 0) {
        return npos;
    }
    if (pattern.size() == 1) {
        std::size_t at = FindFrom(text, pattern, 0);
        for (; at != npos && n > 1; --n) {
            at = FindFrom(text, pattern, at + 1);
        }
        return at;
    }
    std::size_t found = npos;
    ForEachOccurrence(text, pattern, 0, [&](std::size_t at) {
        if (--n > 0) {
            return true;
        }
        found = at;
        return false;
    });
    return found;
}

TagCounts CountTags(std::string_view text) {
    TagCounts counts;
    // Start tags seen since the last "</": they count only once another "</" turns up.
    std::size_t pending = 0;
    ForEachBlock(text, 0, '<', '/', [&](std::size_t, BlockMarks marks) {
        const std::uint64_t ends = marks.pair;
        const std::uint64_t starts = marks.first & ~ends;
        if (ends != 0) {
            const std::uint64_t beforeLastEnd = BitsBelow(63 - std::countl_zero(ends));
            counts.ends += static_cast<std::size_t>(std::popcount(ends));
            counts.starts += pending + static_cast<std::size_t>(std::popcount(starts & beforeLastEnd));
            pending = static_cast<std::size_t>(std::popcount(starts & ~beforeLastEnd));
        } else {
            pending += static_cast<std::size_t>(std::popcount(starts));
        }
        return true;
    });
    return counts;
}

std::size_t NthStartTag(std::string_view text, std::size_t n) {
    if (n == 0) {
        return npos;
    }
    // First find the n-th '<' that does not open a "</"; it is counted, and so are all
    // before it, exactly when some "</" follows it.
    std::size_t remaining = n;
    std::size_t candidate = npos;
    bool endFollows = false;
    ForEachBlock(text, 0, '<', '/', [&](std::size_t base, BlockMarks marks) {
        std::uint64_t later = marks.pair;
        if (candidate == npos) {
            std::uint64_t starts = marks.first & ~marks.pair;
            const auto inBlock = static_cast<std::size_t>(std::popcount(starts));
            if (inBlock < remaining) {
                remaining -= inBlock;
                return true;
            }
            for (; remaining > 1; --remaining) {
                starts &= starts - 1;
            }
            const int bit = std::countr_zero(starts);
            candidate = base + static_cast<std::size_t>(bit);
            later &= ~BitsBelow(bit);
        }
        endFollows = later != 0;
        return !endFollows;
    });
    return endFollows ? candidate : npos;
}

}  // namespace zem::tagscan
