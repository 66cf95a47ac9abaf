#include "zemreg/regfile.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "framework/core/hexdigit.h"
#include "zemreg/keyname.h"
#include "zemreg/valuedata.h"

namespace zemreg {

namespace {

constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kVersion4 = "REGEDIT4";

// --- Characters --------------------------------------------------------------------------

bool DecodeUtf16Le(std::string_view bytes, std::u32string& text) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        // The pair branch below consumes the low surrogate that follows a high one, so a low
        // surrogate met here has no partner.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The second half of the pair takes the bytes i + 2 and i + 3, and both must exist.
            if (i + 3 >= bytes.size()) {
                return false;
            }
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3])
                                                                                << 8;
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half carries ten bits. The bytes 3D D8 00 DE are the units D83D and DE00:
            // 0x10000 + (0x3D << 10) + 0x200 is U+1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        text += unit;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool DecodeUtf8(std::string_view bytes, std::u32string& text) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the length of the sequence. Zero marks a byte that
        // cannot start one, such as a stray continuation byte 10xxxxxx.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. C3 A9 starts as 3, and the loop makes it 3 << 6 | 0x29, which is U+00E9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        text += code;
        i += length;
    }
    return true;
}

enum class Encoding { Utf16Le, Utf8, Latin1 };

// The file's lines as its encoding gives them, one at a time, each without its line break
// (LF or CR LF). The encoding's own line break is one code unit, so a line decodes alone.
class Lines {
public:
    // The whole file is checked first, so that a file in no encoding is refused before any
    // of it is read.
    bool Open(std::string_view bytes, std::string& error) {
        if (bytes.substr(0, 2) == "\xFF\xFE") {
            m_encoding = Encoding::Utf16Le;
            m_whole = m_rest = bytes.substr(2);
            if (m_rest.size() % 2 != 0 || !AllDecode()) {
                error = "the file is not valid UTF-16LE";
                return false;
            }
            return true;
        }
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            bytes.remove_prefix(3);
        }
        m_encoding = Encoding::Utf8;
        m_whole = m_rest = bytes;
        if (AllDecode()) {
            return true;
        }
        // An old file is in its system's code page: taken as Latin-1, byte for character.
        if (bytes.substr(0, kVersion4.size()) == kVersion4) {
            m_encoding = Encoding::Latin1;
            return true;
        }
        error = "the file is neither UTF-16LE nor UTF-8";
        return false;
    }

    // The next line, false past the last one. A file that ends in a line break has an empty
    // line after it.
    bool Next(std::u32string& line) {
        if (m_done) {
            return false;
        }
        Advance(line);
        if (!line.empty() && line.back() == U'\r') {
            line.pop_back();
        }
        return true;
    }

    // Whether the file's last line ends in a line break.
    bool EndsInLineBreak() const {
        const std::size_t unit = m_encoding == Encoding::Utf16Le ? 2 : 1;
        return m_whole.size() >= unit && m_whole.substr(m_whole.size() - unit) == std::string_view("\n\0", unit);
    }

private:
    // Decodes the line at the start of what is left into line and moves past it and its line
    // break; false when it does not decode.
    bool Advance(std::u32string& line) {
        const std::size_t unit = m_encoding == Encoding::Utf16Le ? 2 : 1;
        std::size_t end = 0;
        while (end < m_rest.size() && !(m_rest[end] == '\n' && (unit == 1 || m_rest[end + 1] == '\0'))) {
            end += unit;
        }
        line.clear();
        const bool decoded = Decode(m_rest.substr(0, end), line);
        m_done = end >= m_rest.size();
        m_rest.remove_prefix(m_done ? end : end + unit);
        return decoded;
    }

    bool Decode(std::string_view bytes, std::u32string& text) const {
        switch (m_encoding) {
        case Encoding::Utf16Le:
            return DecodeUtf16Le(bytes, text);
        case Encoding::Utf8:
            return DecodeUtf8(bytes, text);
        case Encoding::Latin1:
            for (const char c : bytes) {
                text += static_cast<unsigned char>(c);
            }
            return true;
        }
        return false;
    }

    bool AllDecode() const {
        Lines all = *this;
        std::u32string line;
        while (!all.m_done) {
            if (!all.Advance(line)) {
                return false;
            }
        }
        return true;
    }

    Encoding m_encoding = Encoding::Utf8;
    std::string_view m_whole;  // the file's lines, past its byte-order mark
    std::string_view m_rest;   // the lines not read yet
    bool m_done = false;
};

// Pads to four digits but does not cut longer codes: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
std::string Hex4(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// --- Reading ------------------------------------------------------------------------------

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

class Parser {
public:
    Parser(const ChangeSink& sink, std::string& error) : m_sink(sink), m_error(error) {}

    // Reads every line; the changes go to the sink in batches as they are read, the last
    // (perhaps smaller) one when the file is read whole.
    bool Run(Lines& lines) {
        std::u32string wide;
        if (!lines.Next(wide) || !ReadHeader(wide)) {
            return Fail(1, "the file does not start with \"" + std::string(kVersion5) + "\" or \"" +
                               std::string(kVersion4) + "\"");
        }
        std::size_t number = 1;
        while (lines.Next(wide)) {
            const std::size_t first = ++number;
            std::string line;
            if (!Narrow(wide, number, line)) {
                return false;
            }
            // A hex list goes on while its line ends in "\".
            while (IsHexValue(line) && !Trim(line).empty() && Trim(line).back() == '\\' && lines.Next(wide)) {
                line = std::string(Trim(line));
                line.pop_back();
                std::string next;
                if (!Narrow(wide, ++number, next)) {
                    return false;
                }
                line += Trim(next);
            }
            if (!ReadLine(Trim(line), first) || !Pass(kBatch)) {
                return false;
            }
        }
        m_lines = number;
        return Pass(1);
    }

    // How many lines the file has.
    std::size_t LineCount() const { return m_lines; }

private:
    // Returns false so that callers can set the message and leave in one statement.
    bool Fail(std::size_t line, const std::string& what) {
        m_error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Also sets m_version5, which ReadHex depends on, so it has to run before any value is read.
    bool ReadHeader(const std::u32string& line) {
        std::string text;
        for (const char32_t c : line) {
            // No valid header contains a question mark, so a character outside ASCII makes the
            // comparison fail.
            text += c <= 0x7F ? static_cast<char>(c) : '?';
        }
        const std::string_view header = Trim(text);
        m_version5 = header == kVersion5;
        return m_version5 || header == kVersion4;
    }

    // The line as stored text; a comment, which may hold any character, reads as empty.
    bool Narrow(const std::u32string& line, std::size_t number, std::string& out) {
        out.clear();
        // The test for a comment has to come before the characters are checked, or a comment in
        // another script would make the file fail.
        const std::size_t first = line.find_first_not_of(U" \t");
        if (first != std::u32string::npos && line[first] == U';') {
            return true;
        }
        for (const char32_t c : line) {
            if (c > 0xFF) {
                return Fail(number, "the character " + Hex4(c) +
                                        " cannot be stored: stored text is single-byte, U+0000 to U+00FF");
            }
            // Codes up to U+00FF become the byte of the same number, so U+00E9 is stored as E9.
            out += static_cast<char>(c);
        }
        return true;
    }

    static bool IsHexValue(std::string_view line) {
        const std::size_t equals = ValueDataStart(line);
        return equals != std::string_view::npos && Trim(line.substr(equals)).substr(0, 3) == "hex";
    }

    // Where a value line's data begins (just after its "="); npos for other lines.
    static std::size_t ValueDataStart(std::string_view line) {
        line = Trim(line);
        std::size_t at = 0;
        if (line.empty()) {
            return std::string_view::npos;
        }
        if (line[0] == '"') {
            // Steps over the character after a \, so an escaped quote does not end the name. In
            // "a"=- the closing quote is at 2, the = at 3, and the result is 4.
            for (at = 1; at < line.size() && line[at] != '"'; ++at) {
                at += line[at] == '\\' ? 1 : 0;
            }
            ++at;
        } else if (line[0] == '@') {
            at = 1;
        } else {
            return std::string_view::npos;
        }
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        return at < line.size() && line[at] == '=' ? at + 1 : std::string_view::npos;
    }

    bool ReadLine(std::string_view line, std::size_t number) {
        if (line.empty() || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            return ReadKey(line, number);
        }
        if (line.front() == '"' || line.front() == '@') {
            return ReadValue(line, number);
        }
        return Fail(number, "expected a [key], a value or a comment");
    }

    bool ReadKey(std::string_view line, std::size_t number) {
        if (line.back() != ']') {
            return Fail(number, "the key name has no closing ]");
        }
        std::string_view name = line.substr(1, line.size() - 2);
        const bool remove = !name.empty() && name.front() == '-';
        if (remove) {
            name.remove_prefix(1);
        }
        std::string why;
        const auto path = ParseKeyName(std::string(name), true, why);
        if (!path) {
            return Fail(number, why);
        }
        if (remove && path->empty()) {
            return Fail(number, "HKEY_CLASSES_ROOT itself cannot be removed");
        }
        m_key = *path;
        m_keyRemoved = remove;
        if (remove) {
            Changes().DeleteTree(*path);
        } else {
            Changes().CreateKey(*path);
        }
        return true;
    }

    // A quoted text starting at line[at] (the opening quote); at ends just past the closing one.
    bool ReadQuoted(std::string_view line, std::size_t& at, std::size_t number, std::string& out) {
        out.clear();
        for (++at; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c == '\\') {
                if (at + 1 >= line.size() || (line[at + 1] != '\\' && line[at + 1] != '"')) {
                    return Fail(number, "a \\ in a quoted text must be followed by \\ or \"");
                }
                ++at;
            }
            out += line[at];
        }
        return Fail(number, "unterminated string");
    }

    bool ReadValue(std::string_view line, std::size_t number) {
        if (!m_key) {
            return Fail(number, "a value before the first [key]");
        }
        if (m_keyRemoved) {
            return Fail(number, "a value under a removed [-key]");
        }
        std::string name;
        std::size_t at = 0;
        if (line.front() == '@') {
            at = 1;
        } else if (!ReadQuoted(line, at, number, name)) {
            return false;
        }
        if (name.find('\0') != std::string::npos) {
            return Fail(number, "a value name cannot hold a zero character");
        }
        const std::size_t dataStart = ValueDataStart(line);
        if (dataStart == std::string_view::npos) {
            return Fail(number, "the value name is not followed by =");
        }
        const std::string_view data = Trim(line.substr(dataStart));
        if (data == "-") {
            Changes().DeleteValue(*m_key, name);
            return true;
        }
        if (!data.empty() && data.front() == '"') {
            std::string text;
            std::size_t end = 0;
            if (!ReadQuoted(data, end, number, text)) {
                return false;
            }
            if (end != data.size()) {
                return Fail(number, "text after the closing quote");
            }
            Changes().SetValue(*m_key, name, REG_SZ, text + '\0');
            return true;
        }
        if (data.substr(0, 6) == "dword:") {
            return ReadDword(data.substr(6), number, name);
        }
        return ReadHex(data, number, name);
    }

    bool ReadDword(std::string_view digits, std::size_t number, const std::string& name) {
        if (digits.empty() || digits.size() > 8) {
            return Fail(number, "dword: needs 1 to 8 hexadecimal digits");
        }
        const std::optional<std::uint32_t> value = HexNumber(digits);
        if (!value) {
            return Fail(number, "dword: needs 1 to 8 hexadecimal digits");
        }
        Changes().SetValue(*m_key, name, REG_DWORD, DwordData(*value));
        return true;
    }

    bool ReadHex(std::string_view data, std::size_t number, const std::string& name) {
        DWORD type = REG_BINARY;
        if (data.substr(0, 4) == "hex(") {
            const std::size_t close = data.find("):");
            if (close == std::string_view::npos || close == 4 || close > 12) {
                return Fail(number, "hex( needs a type in hexadecimal and \"):\"");
            }
            const std::optional<std::uint32_t> typeNumber = HexNumber(data.substr(4, close - 4));
            if (!typeNumber) {
                return Fail(number, "hex( needs a type in hexadecimal and \"):\"");
            }
            type = *typeNumber;
            data.remove_prefix(close + 2);
        } else if (data.substr(0, 4) == "hex:") {
            data.remove_prefix(4);
        } else {
            return Fail(number, "unknown value data: expected \"text\", -, dword:, hex: or hex(type):");
        }
        std::string bytes;
        data = Trim(data);
        while (!data.empty()) {
            const std::size_t comma = data.find(',');
            const std::string_view item = Trim(data.substr(0, comma));
            if (item.size() != 2 || zem::HexDigit(item[0]) < 0 || zem::HexDigit(item[1]) < 0) {
                return Fail(number, "bad hex byte \"" + std::string(item) + "\": expected two hexadecimal digits");
            }
            bytes += static_cast<char>(zem::HexDigit(item[0]) << 4 | zem::HexDigit(item[1]));
            if (comma == std::string_view::npos) {
                break;
            }
            data.remove_prefix(comma + 1);
            if (Trim(data).empty()) {
                return Fail(number, "a hex list ends in a comma");
            }
        }
        const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
        if (m_version5 && text && !NarrowUtf16(bytes, number)) {
            return false;
        }
        Changes().SetValue(*m_key, name, type, bytes);
        return true;
    }

    // Version 5.00 files hold the string types as UTF-16LE.
    bool NarrowUtf16(std::string& bytes, std::size_t number) {
        if (bytes.size() % 2 != 0) {
            return Fail(number, "string data in a version 5.00 file must be UTF-16LE, two bytes a character");
        }
        std::string narrow;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // Each pair is low byte, high byte, and only a zero high byte fits stored text: 41 00
            // 00 00 becomes 41 00, while 3A 04 is refused as U+043A.
            if (bytes[i + 1] != '\0') {
                const char32_t code = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                                 << 8;
                return Fail(number, "the character " + Hex4(code) +
                                        " cannot be stored: stored text is single-byte, U+0000 to U+00FF");
            }
            narrow += bytes[i];
        }
        bytes = narrow;
        return true;
    }

    // Hands the changes read so far to the sink once there are at least size of them.
    bool Pass(std::size_t size) {
        if (m_count < size || m_count == 0) {
            return true;
        }
        m_count = 0;
        const bool taken = m_sink(m_batch);
        m_batch = zem::RegistryChanges();
        return taken;
    }

    zem::RegistryChanges& Changes() {
        ++m_count;
        return m_batch;
    }

    static constexpr std::size_t kBatch = 4096;
    const ChangeSink& m_sink;
    std::string& m_error;
    zem::RegistryChanges m_batch;
    std::size_t m_count = 0;
    std::size_t m_lines = 0;
    // Set from the header line; decides whether string data in hex lists is UTF-16LE.
    bool m_version5 = false;
    // The path from the last [key] line. It is optional because an empty path is the root, which
    // must stay distinct from having met no key yet.
    std::optional<std::string> m_key;
    bool m_keyRemoved = false;
};

// --- Writing ------------------------------------------------------------------------------

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // These are the two characters that ReadQuoted expects after a \, so it gets the same text
        // back.
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// A hex list after prefix, wrapped as the registry's own export wraps it.
std::string HexLine(std::string prefix, const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = std::move(prefix);
    std::size_t column = line.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
        column += 2;
        // No comma follows the last byte, because ReadHex refuses a list that ends in one.
        if (i + 1 < bytes.size()) {
            line += ',';
            ++column;
            // Breaks come only after a comma, never inside a byte. Each byte takes three columns:
            // after @=hex: (6 columns) the 24th byte reaches 78 and wraps, and later lines start
            // at 2 for the indentation and hold 25 bytes.
            if (column > 76) {
                line += "\\\r\n  ";
                column = 2;
            }
        }
    }
    return line + "\r\n";
}

// The reverse of NarrowUtf16: a byte is the code of its character, so a zero high byte after it
// makes UTF-16LE, and E9 becomes E9 00.
std::string Widened(const std::string& bytes) {
    std::string wide;
    for (const char c : bytes) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// Text that "..." holds exactly: one terminating zero and no zero or line break before it.
bool IsPlainString(const std::string& data) {
    // The length 3 is needed because the set itself starts with a zero, which would otherwise end
    // it. "ab\0" passes, with its first match at 2, the last index; "a\0b\0" fails, with a match
    // at 1 and the last index 3.
    return !data.empty() && data.back() == '\0' && data.find_first_of(std::string("\0\r\n", 3)) == data.size() - 1;
}

// Uses the readable form where it loses nothing and hex otherwise, so a value keeps its type and
// bytes even when they do not fit together.
std::string ValueLine(const zem::RegistryValue& value) {
    const std::string name = value.name.empty() ? "@=" : Quoted(value.name) + "=";
    if (value.type == REG_SZ && IsPlainString(value.data)) {
        return name + Quoted(value.data.substr(0, value.data.size() - 1)) + "\r\n";
    }
    // A REG_DWORD whose data gives no number falls through to the typed hex list below, which
    // writes its bytes unchanged.
    if (const auto number = value.type == REG_DWORD ? DwordValue(value.data) : std::nullopt) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(*number));
        return name + text + "\r\n";
    }
    if (value.type == REG_BINARY) {
        return HexLine(name + "hex:", value.data);
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    // These must be the same types that ReadHex narrows in a version 5.00 file, or data would come
    // back with zeros added or be refused.
    const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    return HexLine(name + prefix, text ? Widened(value.data) : value.data);
}

// Names stand on a single line and the format has no escape for a break. Value data needs no such
// test, since it can be written in hex.
bool HasLineBreak(const std::string& name) {
    return name.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool ParseRegFile(std::string_view bytes, const ChangeSink& sink, std::string& error) {
    Lines lines;
    if (!lines.Open(bytes, error)) {
        return false;
    }
    Parser parser(sink, error);
    if (!parser.Run(lines)) {
        return false;
    }
    // Every line of the format ends, the last one too: a file without that end was cut short,
    // perhaps inside a value, and would be read as a shorter one.
    if (!lines.EndsInLineBreak()) {
        error = "line " + std::to_string(parser.LineCount()) + ": the last line does not end: the file was cut short";
        return false;
    }
    return true;
}

// The text is collected apart and file is assigned only once all keys have passed, so a failure
// leaves file as it was.
bool FormatRegFile(const std::vector<zem::RegistryKeyContents>& keys, std::string& file, std::string& error) {
    std::string text = std::string(kVersion5) + "\r\n\r\n";
    for (const zem::RegistryKeyContents& key : keys) {
        if (HasLineBreak(key.path)) {
            error = "the key name " + FullKeyName(key.path) + " holds a line break, which a registry file cannot hold";
            return false;
        }
        text += '[';
        text += FullKeyName(key.path);
        text += "]\r\n";
        for (const zem::RegistryValue& value : key.values) {
            if (HasLineBreak(value.name)) {
                error = "a value name of " + FullKeyName(key.path) +
                        " holds a line break, which a registry file cannot hold";
                return false;
            }
            text += ValueLine(value);
        }
        text += "\r\n";
    }
    // The byte order mark is already two bytes of UTF-16LE and is added apart, since Widened would
    // put zeros into it. Decode recognizes the encoding by it.
    file = "\xFF\xFE";
    file += Widened(text);
    return true;
}

}  // namespace zemreg
