#pragma once
// The plain Windows type names that the system's code is written in.

#include <cstdint>

#include "framework/core/platformapi.h"

#ifndef ZEM_PLATFORM_API
using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BYTE = unsigned char;
using LPVOID = void*;
using LPCTSTR = const char*;
using LPCSTR = const char*;
using LPTSTR = char*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
#endif
