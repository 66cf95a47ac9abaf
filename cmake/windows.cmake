# The Windows program's build, included by the top-level CMakeLists.txt when cross-building
# with cmake/windows-toolchain.cmake. The same sources as the Linux build, with the
# framework's backends chosen per file: name_win32.cpp in place of name_posix.cpp. No Qt,
# SQLite or D-Bus exists for this target: the store is the real registry.
#
# Built here: framework core and sys, util (zemutil), server (zemcore), the program
# (cmake/windows-program.cmake, with automation from cmake/windowscom.cmake), its
# installer (cmake/windowspackage.cmake), and their tests under Wine
# (tests/windows/CMakeLists.txt).

# Windows Vista's API (RegDeleteTree, WSAPoll) and later.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

function(zem_windows_sources out folder)
  file(GLOB sources CONFIGURE_DEPENDS ${ZEM_ROOT}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  # Besides the named backends, what is Linux's alone: the base folders of the XDG rules
  # and the bus's files in the user's data folder, and the SQLite store (the registry*.cpp
  # files) that the registry replaces here.
  list(FILTER sources EXCLUDE REGEX "/core/(xdgfolders|userdata)\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/sys/registry[a-z]*\\.cpp$")
  list(APPEND sources ${ARGN})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

zem_windows_sources(core_sources framework/core)
add_library(zemfw_core STATIC ${core_sources})
target_include_directories(zemfw_core PUBLIC ${ZEM_ROOT})
target_link_libraries(zemfw_core PUBLIC Threads::Threads ole32 oleaut32 uuid)

# registrystrings.cpp and registrywait.cpp are written on the registry's API alone, and
# registrychanges.cpp builds the change sets that every backend applies.
zem_windows_sources(sys_sources framework/sys ${ZEM_ROOT}/framework/sys/registrystrings.cpp
                    ${ZEM_ROOT}/framework/sys/registrywait.cpp ${ZEM_ROOT}/framework/sys/registrychanges.cpp)
list(REMOVE_DUPLICATES sys_sources)
add_library(zemfw_sys STATIC ${sys_sources})
target_link_libraries(zemfw_sys PUBLIC zemfw_core ws2_32 advapi32)

foreach(dir util server)
  add_subdirectory(${dir})
endforeach()

include(cmake/windows-program.cmake)
include(${ZEM_ROOT}/cmake/windowspackage.cmake)

if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
