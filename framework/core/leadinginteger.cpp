/*
 * Parses a leading decimal integer by hand, so that an overlong number saturates instead of
 * overflowing. AtoiSaturating wraps the parser and turns both nullptr and "no integer" into 0.
 */
#include "framework/core/leadinginteger.h"

#include <climits>

namespace zem {

std::optional<int> ReadLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range reaches INT_MIN; once past it the
    // remaining digits change nothing.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Leaving at once also keeps value * 10 within long long, however many digits follow.
        if (value < static_cast<long long>(INT_MIN)) {
            return negative ? INT_MIN : INT_MAX;
        }
    }
    if (negative) {
        return static_cast<int>(value);
    }
    // An unsigned-looking "2147483648" passes the loop, since its negative is exactly INT_MIN, and
    // is capped here.
    return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

}  // namespace zem

int AtoiSaturating(const char* psz) {
    return zem::ReadLeadingInt(psz != nullptr ? std::string_view(psz) : std::string_view()).value_or(0);
}
