#pragma once
// The identifiers of ZemServer's automation class, each generated once and never changed:
// the type library (res/zemserver.xml), the code and the registry all use these values.

#include "framework/core/guid.h"

// The type library ZemServer 1.0: {61EA03BB-43D5-4742-BB3F-AF58D2476A66}
inline constexpr GUID LIBID_ZemServer{0x61EA03BB, 0x43D5, 0x4742, {0xBB, 0x3F, 0xAF, 0x58, 0xD2, 0x47, 0x6A, 0x66}};

// The dispatch interface IZemServer: {B6844B52-30A4-4F27-AD38-5C856549894C}
inline constexpr IID IID_IZemServer{0xB6844B52, 0x30A4, 0x4F27, {0xAD, 0x38, 0x5C, 0x85, 0x65, 0x49, 0x89, 0x4C}};

// The coclass ZemServer, "ZemServer.Application": {4F8AE061-1CE7-44B5-BE79-E50870C4B34E}
inline constexpr CLSID CLSID_ZemServer{0x4F8AE061, 0x1CE7, 0x44B5, {0xBE, 0x79, 0xE5, 0x08, 0x70, 0xC4, 0xB3, 0x4E}};
