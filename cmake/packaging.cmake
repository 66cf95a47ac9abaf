# `make package`: a Debian package of what `cmake --install` installs. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr (the Makefile's package target does): the activation file and
# the help text carry the prefix the build was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zemserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "ZemServer developers <developers@zemserver.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop TCP server with a start/stop window")
# The extended description: CPack puts the summary above it and indents every line. No
# semicolons or double quotes, which a CMake string would take apart.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZemServer opens one window, titled Server, that starts and stops a TCP
listener on a stored port (1000 to 15000, 9000 by default). Every accepted
connection gets a thread of its own that reads what the peer sends and drops
it. The port is kept in a small SQLite settings store.

The program is also an automation server on the D-Bus session bus, under the
name ZemServer.Application, and zemclient creates and holds its object from a
shell. Without a display it runs headless and prints its messages on standard
error.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the binaries' own links, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Stripping (CPack's, or `cmake --install --strip`) leaves the compiler's notes in .comment
# and .note, which Debian's own packaging removes too. Run after every program's install
# rule, as this file is included last.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program zemserver zemclient zemreg)
      set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${program}")
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note "${file}"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "cannot remove the notes from ${file}")
      endif()
    endforeach()
  endif()
]] zem_remove_notes @ONLY)
install(CODE "${zem_remove_notes}")
# Installed folders belong to the system: the package lists only its own files.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
