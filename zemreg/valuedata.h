#pragma once
// Value types by name and value data as the command line gives and shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/types.h"

namespace zemreg {

// REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD or REG_BINARY (any case); nothing for
// another name.
std::optional<DWORD> TypeFromName(const std::string& name);

// The type's name; "REG_NONE", and "REG_0x<hex>" for a type without a name here.
std::string TypeName(DWORD type);

// The stored bytes for data of type given on the command line: strings with their
// terminating zero; REG_MULTI_SZ split at separator (when not '\0') or else at the two
// characters "\0", each string with its zero and one zero after the last; REG_DWORD from
// decimal or 0x-hexadecimal text, 0 to 4294967295, as four bytes low first; REG_BINARY
// from pairs of hexadecimal digits. Nothing, with a message in error, for data that the
// type cannot hold.
std::optional<std::string> DataFromText(DWORD type, const std::string& text, char separator, std::string& error);

// The data as query shows it: strings up to their zero, REG_MULTI_SZ strings joined by
// "\0", REG_DWORD as 0x<hex>, anything else as upper-case hexadecimal.
std::string DisplayData(DWORD type, const std::string& data);

// digits read as a hexadecimal number (either case); nothing when digits is empty, holds
// another character or the number passes 0xFFFFFFFF.
std::optional<std::uint32_t> HexNumber(std::string_view digits);

// A REG_DWORD's four bytes, low first, and back; nothing for data of another size.
std::string DwordData(std::uint32_t value);
std::optional<std::uint32_t> DwordValue(const std::string& data);

}  // namespace zemreg
