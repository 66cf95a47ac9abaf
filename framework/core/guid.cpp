/*
 * Converts GUIDs to and from their registry form. Reading first checks the length, braces and
 * dashes, then walks one position through the hex groups with ReadHex, which does no bounds check
 * of its own and relies on that first test.
 */
#include "framework/core/guid.h"

#include <cstdio>
#include <iterator>

#include "framework/core/hexdigit.h"

namespace zem {

namespace {

// Reads count hex digits from text at pos, advancing pos.
std::optional<std::uint32_t> ReadHex(std::string_view text, std::size_t& pos, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i, ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::string GuidToString(const GUID& guid) {
    // 38 characters and the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::optional<GUID> GuidFromString(std::string_view text) {
    // {8-4-4-4-12}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    GUID guid{};
    std::size_t pos = 1;
    const auto d1 = ReadHex(text, pos, 8);
    ++pos;
    const auto d2 = ReadHex(text, pos, 4);
    ++pos;
    const auto d3 = ReadHex(text, pos, 4);
    ++pos;
    // A failed read leaves pos short of its group's end, never beyond it, so the later reads
    // stayed inside the 38 characters and one check here is enough.
    if (!d1 || !d2 || !d3) {
        return std::nullopt;
    }
    guid.Data1 = *d1;
    guid.Data2 = static_cast<std::uint16_t>(*d2);
    guid.Data3 = static_cast<std::uint16_t>(*d3);
    for (std::size_t i = 0; i < std::size(guid.Data4); ++i) {
        // The first two bytes, at 20 and 22, form the fourth group; pos is then 24, the last dash,
        // and the other six bytes start at 25.
        if (i == 2) {
            ++pos;
        }
        const auto byte = ReadHex(text, pos, 2);
        if (!byte) {
            return std::nullopt;
        }
        guid.Data4[i] = static_cast<std::uint8_t>(*byte);
    }
    return guid;
}

}  // namespace zem
