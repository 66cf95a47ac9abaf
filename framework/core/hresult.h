#pragma once
// HRESULT: the status codes that automation calls answer with. Clients on the bus see a
// failure as a D-Bus error named "<namespace>.Error.<code name>" whose message begins with
// the code in hex ("0x80020006: Unknown name.").

#include <cstdint>

#include "framework/core/platformapi.h"

#ifndef ZEM_PLATFORM_API
using HRESULT = std::int32_t;

inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT CO_E_SERVER_STOPPING = static_cast<HRESULT>(0x80004028);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
#endif
