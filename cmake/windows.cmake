# The Windows program's build, included by the top-level CMakeLists.txt when cross-building
# with cmake/windows-toolchain.cmake. The same sources as the Linux build, with the
# framework's backends chosen per file: name_win32.cpp in place of name_posix.cpp. No Qt,
# SQLite or D-Bus exists for this target: the store is the real registry.
#
# Built here: framework core and sys, util (zemutil), server (zemcore), the program
# (cmake/windows-program.cmake, with automation from cmake/windowscom.cmake), its
# installer (cmake/windowspackage.cmake), and their tests under Wine
# (tests/CMakeLists.txt).

# Windows Vista's API (RegDeleteTree, WSAPoll) and later.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

# zem_windows_layer(<layer>): framework/<layer> as the library zemfw_<layer>, from the
# lists of framework/sources.cmake that the Linux build reads too, with this platform's
# backends.
include(${ZEM_ROOT}/framework/sources.cmake)
function(zem_windows_layer layer)
  set(sources ${zem_${layer}_sources} ${zem_${layer}_windows})
  list(TRANSFORM sources PREPEND ${ZEM_ROOT}/framework/${layer}/)
  add_library(zemfw_${layer} STATIC ${sources})
  target_include_directories(zemfw_${layer} PUBLIC ${ZEM_ROOT})
endfunction()

zem_windows_layer(core)
target_link_libraries(zemfw_core PUBLIC Threads::Threads ole32 oleaut32 uuid)

zem_windows_layer(sys)
target_link_libraries(zemfw_sys PUBLIC zemfw_core ws2_32 advapi32)

foreach(dir util server)
  add_subdirectory(${dir})
endforeach()

include(cmake/windows-program.cmake)
include(${ZEM_ROOT}/cmake/windowspackage.cmake)

if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
