# The installer of the Windows program (make windows-package), included by
# cmake/windows.cmake once the programs are defined: an NSIS installer, since its script
# can run the program's own registration on install and removal (ExecWait) and builds a
# 64-bit installer, the only kind the 64-bit Wine here runs. makensis is installed for that
# target alone, so it is looked for when the installer is built, not here.
set(ZEM_SETUP ${CMAKE_BINARY_DIR}/zemserver-${PROJECT_VERSION}-setup.exe)
add_custom_command(
  OUTPUT ${ZEM_SETUP}
  COMMAND makensis -V2 -DVERSION=${PROJECT_VERSION} -DBINDIR=${CMAKE_BINARY_DIR}
          -DICON=${ZEM_ROOT}/res/zemserver.ico -DOUTFILE=${ZEM_SETUP} ${ZEM_ROOT}/installer/zemserver.nsi
  DEPENDS zemserver zemclient ${ZEM_ROOT}/installer/zemserver.nsi ${ZEM_ROOT}/res/zemserver.ico
  COMMENT "Building the installer ${ZEM_SETUP}"
  VERBATIM)
add_custom_target(installer DEPENDS ${ZEM_SETUP})
