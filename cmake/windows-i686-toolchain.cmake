# The 32-bit (x86) Windows program, the platform's original one: MinGW-w64's i686
# compiler; its tests run under Wine's WoW64 in a 64-bit prefix.
set(ZEM_WINDOWS_TARGET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/windows-toolchain.cmake)
