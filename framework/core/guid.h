#pragma once
// GUID: the 128-bit identifiers of automation classes, interfaces and type libraries, and
// their registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces, upper-case hex).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/types.h"

#ifndef ZEM_PLATFORM_API
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::array<std::uint8_t, 8> Data4;

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// The interfaces every automation object knows.
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#endif

namespace zem {

// The registry form of guid.
std::string GuidToString(const GUID& guid);

// Reads the registry form; hex digits of either case are accepted. Nothing for any other
// text (missing braces or dashes, wrong length, a non-hex digit).
std::optional<GUID> GuidFromString(std::string_view text);

}  // namespace zem
