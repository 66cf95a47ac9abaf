# Cross-builds the Windows program with MinGW-w64 (POSIX threads, so std::thread and
# std::mutex work) and runs its tests under Wine. This file makes the x86_64 program;
# windows-i686-toolchain.cmake sets ZEM_WINDOWS_TARGET and CMAKE_SYSTEM_PROCESSOR before
# reading it, for the 32-bit one.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ZEM_WINDOWS_TARGET)
  set(ZEM_WINDOWS_TARGET x86_64-w64-mingw32)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
set(CMAKE_C_COMPILER ${ZEM_WINDOWS_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEM_WINDOWS_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEM_WINDOWS_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZEM_WINDOWS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Static: a program that needs the compiler's runtime DLLs does not start under Wine
# (status 53, no message) unless they are copied beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests run through scripts/wine-run.sh, which starts again a Wine process that ended
# before its program started.
get_filename_component(ZEM_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEM_WINE_RUN})
