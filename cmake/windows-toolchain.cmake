# Cross-builds the Windows program with MinGW-w64 (x86_64, POSIX threads, so std::thread
# and std::mutex work) and runs its tests under Wine. Only the 64-bit Wine is packaged
# here, so the program is a 64-bit one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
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
