#pragma once
// The test server comsrv.exe (comsrv.cpp): an automation server of its own class, built
// on the framework's COM backend without a window, as the program is without its dialog.
//   comsrv /Regserver     writes the class's registration and the type library's; status 1
//                         and a line on standard error when that fails
//   comsrv /Unregserver   removes them; the same failure rule
//   comsrv -Embedding     serves one client until it lets go (or ends by itself when no
//                         client asks within the creation wait)

#include "framework/core/platformapi.h"

// {4FA059D8-032B-4258-A6C0-96A54A8BE768}
inline constexpr CLSID CLSID_ZemServerTest{
    0x4FA059D8, 0x032B, 0x4258, {0xA6, 0xC0, 0x96, 0xA5, 0x4A, 0x8B, 0xE7, 0x68}};
inline constexpr char kZemServerTestProgId[] = "ZemServerTest.Application";
inline constexpr char kZemServerTestExe[] = "comsrv.exe";
