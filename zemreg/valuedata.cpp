/*
 * Converts registry types and data between command-line text and stored bytes. Text comes in
 * through TypeFromName and DataFromText, which picks a parser by type; stored values go out
 * through TypeName and DisplayData. The functions share only a constant table of names, so no call
 * order is needed. Bad input gives an empty optional, and DataFromText then also sets error, which
 * it leaves untouched on success.
 */
#include "zemreg/valuedata.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "framework/core/hexdigit.h"
#include "framework/sys/registry.h"

namespace zemreg {

namespace {

struct NamedType {
    const char* name;
    DWORD type;
};

// Names must be upper case here, because TypeFromName upper-cases its input before comparing.
// REG_NONE serves TypeName only; TypeFromName skips it.
constexpr NamedType kTypes[] = {{"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                                {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ}};

std::string Upper(std::string text) {
    for (char& c : text) {
        // toupper is undefined for negative values, which a plain char above 0x7F can have.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// A leading zero does not mean octal: "010" is 10. A bare "0x" is too short for the first test and
// fails at the "x"; signs and spaces are refused too.
std::optional<std::uint32_t> ParseDword(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return HexNumber(std::string_view(text).substr(2));
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::string UpperHex(const std::string& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// With separator ',', "a,b" becomes a, zero, b, zero, zero. Empty text skips the loop and gives a
// single zero, the empty list.
std::optional<std::string> MultiStringData(const std::string& text, char separator, std::string& error) {
    std::string data;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = separator != '\0' ? text.find(separator, begin) : text.find("\\0", begin);
        const std::string part = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // An empty string would end the list for every reader.
        if (part.empty()) {
            error = "REG_MULTI_SZ data cannot hold an empty string";
            return std::nullopt;
        }
        data += part + '\0';
        if (end == std::string::npos) {
            break;
        }
        begin = end + (separator != '\0' ? 1 : 2);
        // After a trailing separator, as in "a,", the loop would end and silently drop the empty
        // last string, so it is refused here.
        if (begin == text.size()) {
            error = "REG_MULTI_SZ data cannot hold an empty string";
            return std::nullopt;
        }
    }
    return data + '\0';
}

}  // namespace

std::optional<DWORD> TypeFromName(const std::string& name) {
    const std::string upper = Upper(name);
    for (const NamedType& named : kTypes) {
        if (named.type != REG_NONE && upper == named.name) {
            return named.type;
        }
    }
    return std::nullopt;
}

std::string TypeName(DWORD type) {
    for (const NamedType& named : kTypes) {
        if (named.type == type) {
            return named.name;
        }
    }
    char text[24];
    std::snprintf(text, sizeof text, "REG_0x%X", static_cast<unsigned>(type));
    return text;
}

std::optional<std::string> DataFromText(DWORD type, const std::string& text, char separator, std::string& error) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return text + '\0';
    case REG_MULTI_SZ:
        return MultiStringData(text, separator, error);
    case REG_DWORD: {
        const auto value = ParseDword(text);
        if (!value) {
            error =
                "REG_DWORD data must be a number from 0 to 4294967295 (decimal, or hexadecimal after 0x), not " + text;
            return std::nullopt;
        }
        return DwordData(*value);
    }
    default: {
        std::string data;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = zem::HexDigit(text[i]);
            // An unpaired last digit gets -1 and is refused like a wrong character. Empty text
            // gives empty data, not an error.
            const int low = i + 1 < text.size() ? zem::HexDigit(text[i + 1]) : -1;
            if (high < 0 || low < 0) {
                error = "REG_BINARY data must be pairs of hexadecimal digits, not " + text;
                return std::nullopt;
            }
            data += static_cast<char>(high << 4 | low);
        }
        return data;
    }
    }
}

std::string DisplayData(DWORD type, const std::string& data) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        // Without a zero, find returns npos and substr takes the whole data.
        return data.substr(0, data.find('\0'));
    case REG_MULTI_SZ: {
        std::string shown;
        // Stops at the first empty string, so bytes after the list's end are not shown. A last
        // string without its zero is still shown.
        for (std::size_t begin = 0; begin < data.size() && data[begin] != '\0';) {
            const std::size_t end = data.find('\0', begin);
            shown += (shown.empty() ? "" : "\\0") + data.substr(begin, end - begin);
            if (end == std::string::npos) {
                break;
            }
            begin = end + 1;
        }
        return shown;
    }
    case REG_DWORD:
        // Data that is not four bytes long falls through to plain hexadecimal.
        if (const auto value = DwordValue(data)) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(*value));
            return text;
        }
        return UpperHex(data);
    default:
        return UpperHex(data);
    }
}

std::optional<std::uint32_t> HexNumber(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = zem::HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<unsigned>(digit);
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::string DwordData(std::uint32_t value) {
    std::string data;
    // Shifting fixes the byte order whatever the machine's own: 0x12345678 is stored as 78 56 34
    // 12.
    for (int shift = 0; shift < 32; shift += 8) {
        data += static_cast<char>((value >> shift) & 0xFF);
    }
    return data;
}

std::optional<std::uint32_t> DwordValue(const std::string& data) {
    if (data.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // Reads from the last byte, the highest, down. The unsigned cast stops a byte such as 0xFF
    // from sign-extending over the higher bits.
    for (auto byte = data.rbegin(); byte != data.rend(); ++byte) {
        value = value << 8 | static_cast<unsigned char>(*byte);
    }
    return value;
}

}  // namespace zemreg
