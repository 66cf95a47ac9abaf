#pragma once
// Where the platform's own names come from, decided here once for every framework header.
//
// On Windows the names that the system's code is written in (BOOL, DWORD, TRUE, GUID,
// HRESULT and its codes, HKEY and the registry calls, SOCKET and its constants, the thread
// and message-box constants) are the platform's: this header brings in <windows.h> with
// Winsock 2 and COM, lean (WIN32_LEAN_AND_MEAN) and without the min and max macros
// (NOMINMAX), in the 8-bit forms (RegOpenKeyEx is RegOpenKeyExA). It defines
// ZEM_PLATFORM_API then, and the framework's headers leave out their own declarations of
// those names. Elsewhere it declares nothing, and the framework's headers declare the names
// themselves: those declarations are the Linux backend's.
//
// The Windows macros that come with it follow every file that includes a framework header
// (PostThreadMessage reads PostThreadMessageA everywhere, consistently).

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock 2 before <windows.h>, which would otherwise bring the old Winsock's names.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <ole2.h>
#define ZEM_PLATFORM_API 1
#endif
