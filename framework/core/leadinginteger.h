#pragma once
// Reading the decimal integer that begins a text, the one rule behind both the C library's
// atoi as the settings use it and "%d" as a dialog field is read: leading white space
// (blank, tab, line feed, vertical tab, form feed, carriage return) is skipped, one optional
// sign is taken, then decimal digits up to the first other character; whatever follows is
// ignored. Defined for every input: a number beyond int saturates at INT_MIN or INT_MAX.

#include <optional>
#include <string_view>

namespace zem {

// The integer that begins text; nullopt when no digit follows the white space and sign.
std::optional<int> ReadLeadingInt(std::string_view text);

}  // namespace zem

// The atoi rule: ReadLeadingInt of the zero-terminated psz (nullptr reads as ""), with 0
// where no integer begins it.
int AtoiSaturating(const char* psz);
