#pragma once
// Type libraries: the description of a program's automation interfaces and classes that
// clients read. Here a type library is the D-Bus introspection document described in
// typelibdocument.h, compiled into the executable as a resource.
//
// Registering one (AfxOleRegisterTypeLib) writes, under HKEY_CLASSES_ROOT of the registry
// store, with %L the library identifier and %I the interface identifier in registry form:
//   "TypeLib\%L\<major>.<minor>"          the library's name
//   "TypeLib\%L\<major>.<minor>\0\dbus"   the installed document's full path
//   "Interface\%I"                        the interface's name ("IThing")
//   "Interface\%I\TypeLib"                %L, with the value "Version" = "<major>.<minor>"
// (versions in hex, as the registry writes them) and installs the document as
// "dbus-1/interfaces/<interface's bus name>.xml" in the user's data folder (userdata.h),
// where D-Bus tools look for interface descriptions.
//
// Failure: calls answer FALSE and throw nothing. Registering and removing are all or
// nothing: the store's part is one transaction, and the installed document is changed
// first and put back as it was when the store refuses.
//
// On Windows a type library is the platform's compiled one, resource "TYPELIB" 1 of the
// executable, and the platform's type library services register it (RegisterTypeLib, or
// RegisterTypeLibForUser where the registry's writes go to the user's classes, see
// registry_win32.h) and remove it (UnRegisterTypeLib, UnRegisterTypeLibForUser): their
// keys are the platform's, and a failure may leave part of them (typelib_win32.cpp).

#include "framework/core/guid.h"
#include "framework/core/types.h"

#ifndef ZEM_PLATFORM_API
using WORD = std::uint16_t;
using LCID = DWORD;

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
#endif

// The program's module: its resources hold its type libraries.
HINSTANCE AfxGetInstanceHandle();

// Registers the type library read from the file pszFileName, or when it is null from
// type library resource 1 of hInstance's module. FALSE when there is no such library, it
// is no valid document, its library identifier is not tlid, or a part of the registration
// could not be written.
BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, const char* pszFileName = nullptr);

// Removes the registration of version wVerMajor.wVerMinor of library tlid: its TypeLib
// key, the keys of its interface that name this version of this library, and its installed
// document. Which interface that is comes from the program's own type library resources,
// else from the installed document the version's key names (which another version
// describing the same interface may have replaced: its interface keys then stay).
// "TypeLib\%L" itself goes when no other version is left in it. Libraries are registered
// for locale 0 only, so lcid must be 0. FALSE when that version was not registered (or
// lcid is not 0), or a part could not be removed.
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid = 0);

namespace zem {

// Whether version major.minor of library tlid is registered (false also when the store
// cannot be read).
bool IsTypeLibRegistered(REFGUID tlid, WORD major, WORD minor);

}  // namespace zem
