# The Windows program itself, included by cmake/windows.cmake: the window layer over Win32
# dialogs and controls, the automation layer's Windows form, the resources as a generated
# .rc, the dialog, and zemserver.exe, a window program (-mwindows) whose main() the
# runtime calls.
enable_language(RC)

# ui: the Win32 backend beside the files written on the framework alone.
zem_windows_layer(ui)
target_link_libraries(zemfw_ui PUBLIC zemfw_core comctl32 oleacc ole32 uuid)

# ole: COM automation, the type library and zemclient.exe.
include(${ZEM_ROOT}/cmake/windowscom.cmake)

# res: the dialog template and the string table as data; the help text names the files
# that would lie beside the installed program.
set(ZEM_HELP_MANPAGE zemserver.1)
set(ZEM_HELP_README README.md)
configure_file(${ZEM_ROOT}/res/helptext.h.in ${CMAKE_BINARY_DIR}/res-generated/res/helptext.h @ONLY)
add_library(zemresources STATIC ${ZEM_ROOT}/res/connectionsdialog.cpp ${ZEM_ROOT}/res/serverdialog.cpp
            ${ZEM_ROOT}/res/stringtable.cpp ${ZEM_ROOT}/res/zemserverhelp.cpp ${ZEM_ROOT}/res/windows/resources_win32.cpp)
target_include_directories(zemresources PUBLIC ${ZEM_ROOT} PRIVATE ${CMAKE_BINARY_DIR}/res-generated)
target_link_libraries(zemresources PUBLIC zemfw_ole)

# The executable's resources, from res/'s own data (windres cannot read its C++): the
# string table's fixed texts, the version record's fields, the pictures and the manifest.
function(zem_rc_string text out)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${ZEM_ROOT}/res/stringtable.cpp ${ZEM_ROOT}/res/resource.h ${ZEM_ROOT}/res/version.h
             ${ZEM_ROOT}/res/windows/zemserver.rc.in ${ZEM_ROOT}/res/windows/zemserver.manifest.in)
file(STRINGS ${ZEM_ROOT}/res/resource.h id_lines REGEX "constexpr UINT IDP_[A-Z_]+ = [0-9]+;")
file(STRINGS ${ZEM_ROOT}/res/stringtable.cpp string_lines REGEX "{IDP_[A-Z_]+, \".*\"},")
set(ZEM_RC_STRINGS "")
foreach(line IN LISTS string_lines)
  string(REGEX MATCH "{(IDP_[A-Z_]+), \"(.*)\"}," _ "${line}")
  set(name ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  foreach(id_line IN LISTS id_lines)
    if(id_line MATCHES "UINT ${name} = ([0-9]+);")
      zem_rc_string("${text}" quoted)
      string(APPEND ZEM_RC_STRINGS "  ${CMAKE_MATCH_1} ${quoted}\n")
    endif()
  endforeach()
endforeach()
file(STRINGS ${ZEM_ROOT}/res/version.h version_lines REGEX "^ *\"[A-Za-z]+=.*\\\\n\"")
set(ZEM_RC_VERSION_VALUES "")
foreach(line IN LISTS version_lines)
  string(REGEX MATCH "\"([A-Za-z]+)=(.*)\\\\n\"" _ "${line}")
  set(ZEM_VERSION_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  zem_rc_string("${CMAKE_MATCH_2}" quoted)
  string(APPEND ZEM_RC_VERSION_VALUES "      VALUE \"${CMAKE_MATCH_1}\", ${quoted}\n")
endforeach()
string(REPLACE "." "," ZEM_RC_FILEVERSION "${ZEM_VERSION_FileVersion}")
string(REPLACE "." "," ZEM_RC_PRODUCTVERSION "${ZEM_VERSION_ProductVersion}")
set(ZEM_RC_MANIFEST ${CMAKE_BINARY_DIR}/res-generated/zemserver.manifest)
configure_file(${ZEM_ROOT}/res/windows/zemserver.manifest.in ${ZEM_RC_MANIFEST} @ONLY)
configure_file(${ZEM_ROOT}/res/windows/zemserver.rc.in ${CMAKE_BINARY_DIR}/res-generated/zemserver.rc @ONLY)

add_subdirectory(${ZEM_ROOT}/dialog ${CMAKE_BINARY_DIR}/dialog)

# The application object as a library, as on Linux, with the Windows usage text.
add_library(zemapp STATIC ${ZEM_ROOT}/app/zemserverapp.cpp ${ZEM_ROOT}/app/usage.cpp
            ${ZEM_ROOT}/app/usagetext_win32.cpp)
target_include_directories(zemapp PUBLIC ${ZEM_ROOT})
target_link_libraries(zemapp PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,zemdialog>")

add_executable(zemserver WIN32 ${ZEM_ROOT}/app/main.cpp ${CMAKE_BINARY_DIR}/res-generated/zemserver.rc)
target_link_libraries(zemserver PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zemapp>" zemtypelib)
set_source_files_properties(${CMAKE_BINARY_DIR}/res-generated/zemserver.rc PROPERTIES
                            OBJECT_DEPENDS "${ZEM_ROOT}/res/running.bmp;${ZEM_ROOT}/res/stopped.bmp;${ZEM_ROOT}/res/banner.bmp;${ZEM_ROOT}/res/zemserver.ico;${ZEM_RC_MANIFEST}")
set_target_properties(zemserver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
