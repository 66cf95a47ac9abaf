# The framework's sources, layer by layer, shared by the Linux build (framework/CMakeLists.txt)
# and the Windows one (cmake/windows.cmake): zem_<layer>_sources are written on the framework
# alone and built on both; zem_<layer>_linux and zem_<layer>_windows are each platform's
# backends (name_posix.cpp against name_win32.cpp) and what only that platform has. Paths are
# relative to framework/<layer>.

set(zem_core_sources
  cstring.cpp diagnosticlog.cpp guid.cpp initfailure.cpp leadinginteger.cpp messagebox.cpp object.cpp
  oledatetime.cpp ptrlist.cpp stringtable.cpp)
# The XDG base folders and the bus's files in the user's data folder are Linux's alone.
set(zem_core_linux
  errortext_posix.cpp executable_posix.cpp localclock_posix.cpp userdata_posix.cpp wholefile_posix.cpp xdgfolders_posix.cpp)
set(zem_core_windows errortext_win32.cpp executable_win32.cpp localclock_win32.cpp wholefile_win32.cpp)

# The registry strings and waits are written on the registry's API alone, and the change sets
# are what every store backend applies.
set(zem_sys_sources csocket.cpp registrychanges.cpp registrystrings.cpp registrywait.cpp threadpark.cpp winthread.cpp)
# Linux's store is an SQLite file; Windows has the registry itself.
set(zem_sys_linux
  acceptsharing_posix.cpp csocket_posix.cpp registryhandle_sqlite.cpp registryreads_sqlite.cpp registryrows_sqlite.cpp registrystore_sqlite.cpp
  threadstack_posix.cpp)
set(zem_sys_windows acceptsharing_win32.cpp csocket_win32.cpp registry_win32.cpp threadstack_win32.cpp)

set(zem_ui_sources dialogdataexchange.cpp winappbase.cpp wndhandlers.cpp wndresources.cpp)
set(zem_ui_linux
  controls_qt.cpp dialog_qt.cpp dialogcontrols_qt.cpp mainthread_qt.cpp toolkitstartup_qt.cpp winapp_qt.cpp wnd_qt.cpp
  wndaccessibility_qt.cpp wndclosesignals_qt.cpp wndmessagebox_qt.cpp)
set(zem_ui_windows
  controls_win32.cpp dialog_win32.cpp dialogtemplate_win32.cpp mainthread_win32.cpp standardstreams_win32.cpp
  winapp_win32.cpp wnd_win32.cpp)

set(zem_ole_sources classkeytrees.cpp cmdtarget.cpp commandline.cpp olelockapp.cpp oleobjectfactorylist.cpp)
# Linux's automation is the bus with its files (the activation file, the installed interface
# document, the per-caller references); Windows's is COM, which ends the program through its
# main window when the last client lets go.
set(zem_ole_linux
  olebus_dbus.cpp olebusinterfaces_dbus.cpp oleinit_dbus.cpp oleobjectfactory_dbus.cpp oleregistration_dbus.cpp referenceledger.cpp
  typelib_dbus.cpp typelibdocument_dbus.cpp)
set(zem_ole_windows
  comdispatch_win32.cpp oleinit_win32.cpp oleobjectfactory_win32.cpp oleregistration_win32.cpp
  oleshutdown_window_win32.cpp typelib_win32.cpp)
