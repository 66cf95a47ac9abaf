# The Windows program's automation, included by cmake/windows-program.cmake after the
# window layer: the ole layer's COM backend, the type library compiled from res/guids.h and zemclient.exe.
enable_language(RC)

# COM in place of the bus; when the last client lets go, the main window ends the program.
zem_windows_layer(ole)
target_link_libraries(zemfw_ole PUBLIC zemfw_sys zemfw_ui ole32 oleaut32 uuid)

# The type library ZemServer 1.0, from an IDL file written from res/guids.h, as the
# resource TYPELIB 1 (US English) of every program that links zemtypelib.
set(typelib_dir ${CMAKE_BINARY_DIR}/typelib)
file(MAKE_DIRECTORY ${typelib_dir})
add_custom_command(
  OUTPUT ${typelib_dir}/zemserver.idl
  COMMAND ${CMAKE_COMMAND} -DGUIDS=${ZEM_ROOT}/res/guids.h -DOUTPUT=${typelib_dir}/zemserver.idl
          -P ${ZEM_ROOT}/cmake/typelibidl.cmake
  DEPENDS ${ZEM_ROOT}/res/guids.h ${ZEM_ROOT}/cmake/typelibidl.cmake
  COMMENT "Writing the type library's IDL from res/guids.h"
  VERBATIM)
# widl writes into the folder it runs in; oaidl.idl and stdole2.tlb come from Wine's
# development files.
find_program(ZEM_WIDL x86_64-w64-mingw32-widl REQUIRED)
add_custom_command(
  OUTPUT ${typelib_dir}/zemserver.tlb
  COMMAND ${ZEM_WIDL} --win64 -I/usr/include/wine/wine/windows -L/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
          -t -o zemserver.tlb zemserver.idl
  WORKING_DIRECTORY ${typelib_dir}
  DEPENDS ${typelib_dir}/zemserver.idl
  COMMENT "Compiling the type library"
  VERBATIM)
file(WRITE ${typelib_dir}/zemtypelib.rc.in "LANGUAGE 0x09, 0x01\n1 TYPELIB \"${typelib_dir}/zemserver.tlb\"\n")
configure_file(${typelib_dir}/zemtypelib.rc.in ${typelib_dir}/zemtypelib.rc COPYONLY)
set_source_files_properties(${typelib_dir}/zemtypelib.rc PROPERTIES OBJECT_DEPENDS ${typelib_dir}/zemserver.tlb)
add_library(zemtypelib OBJECT ${typelib_dir}/zemtypelib.rc)

# zemclient.exe: the automation client, over COM; it links no framework code.
add_executable(zemclient ${ZEM_ROOT}/client/zemclient_win32.cpp)
target_include_directories(zemclient PRIVATE ${ZEM_ROOT})
target_link_libraries(zemclient PRIVATE ole32 oleaut32 uuid)
set_target_properties(zemclient PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
