# The installer of the Windows program (make windows-package), included by the top-level
# CMakeLists.txt once the programs are defined: an NSIS installer, since its script can run
# the program's own registration on install and removal (ExecWait), of the programs' own
# architecture. The 64-bit one keeps the plain name; the 32-bit one says x86. makensis is
# installed for that target alone, so it is looked for when the installer is built, not
# here.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZEM_SETUP ${CMAKE_BINARY_DIR}/zemserver-${PROJECT_VERSION}-x86-setup.exe)
  set(installer_target x86-unicode)
else()
  set(ZEM_SETUP ${CMAKE_BINARY_DIR}/zemserver-${PROJECT_VERSION}-setup.exe)
  set(installer_target amd64-unicode)
endif()
add_custom_command(
  OUTPUT ${ZEM_SETUP}
  COMMAND makensis -V2 -DVERSION=${PROJECT_VERSION} -DBINDIR=${CMAKE_BINARY_DIR} -DTARGET=${installer_target}
          -DICON=${ZEM_ROOT}/res/zemserver.ico -DOUTFILE=${ZEM_SETUP} ${ZEM_ROOT}/installer/zemserver.nsi
  DEPENDS zemserver zemclient ${ZEM_ROOT}/installer/zemserver.nsi ${ZEM_ROOT}/res/zemserver.ico
  COMMENT "Building the installer ${ZEM_SETUP}"
  VERBATIM)
add_custom_target(installer DEPENDS ${ZEM_SETUP})
