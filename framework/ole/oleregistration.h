#pragma once
// The registration of an automation class: what lets a client find it and have the bus
// start the program for it.
//
// Under HKEY_CLASSES_ROOT of the registry store, each entry being the key's default value
// (REG_SZ), with %1 the class identifier in registry form and %2 the ProgID:
//   "%2"                          the ProgID             only if the key does not exist yet
//   "CLSID\%1"                    the ProgID             only if the key does not exist yet
//   "%2\CLSID"                    the class identifier
//   "CLSID\%1\ProgID"             the ProgID
//   "CLSID\%1\InprocHandler32"    "ole32.dll"
//   "CLSID\%1\LocalServer32"      the server's full path, no switch
// and the D-Bus activation file "dbus-1/services/%2.service" in the user's data folder
// (userdata.h, activationfile.h), which starts the server with the switch "-Embedding"
// when a client asks for the name %2. Where a system data folder (XDG_DATA_DIRS) holds an
// activation file for %2 that starts this same server (one a package installed), the
// user's file is removed instead of written: the bus then reads the system's, and nothing
// of the registration's outlives the package in the user's folder but the store's entries.
//
// Unregistration removes the keys "%2" and "CLSID\%1" with everything below them (both
// belong to the class alone; "CLSID" itself stays) and the activation file.
//
// All or nothing: the store's entries change in one transaction, and the activation file
// is changed first and put back as it was when the store refuses, so a call that fails
// (false) leaves the previous registration, store and file, as it was. It fails for a
// store or a data folder that cannot be written and for a server path that the activation
// file cannot express; a ProgID that IsValidProgId refuses is neither registered nor
// unregistered. Nothing is thrown.
//
// On Windows (oleregistration_win32.cpp) there is no activation file: COM starts the server
// from LocalServer32, which holds the short form of its path (the long form in quotes when
// the volume gives no short one and the path has a blank). The keys change through the
// registry's ordered set (registry_win32.h), so a failure leaves the previous registration;
// unregistration removes "CLSID\%1" before "%2".

#include <memory>
#include <string>

#include "framework/core/guid.h"

namespace zem {

// Whether progId can name a class here: two or more elements joined by ".", each made of
// ASCII letters, digits and "_" and not beginning with a digit, 255 characters at most. Such
// a name is a D-Bus name, its elements are object-path elements, and it is one registry key.
bool IsValidProgId(const std::string& progId);

bool RegisterServerClass(REFCLSID clsid, const std::string& progId, const std::string& serverPath);
bool UnregisterServerClass(REFCLSID clsid, const std::string& progId);

// A registration made of several parts (the class, then its type library) is all or
// nothing only when a part that fails takes the parts before it back. While a record lives,
// RegisterServerClass and UnregisterServerClass on its thread first keep what they are
// about to change (the class's two key trees and its activation file), as they were before
// the first such call; a call whose state cannot be kept (an unreadable store, something
// that is no regular file at the activation file's path) changes nothing and fails. The
// record keeps the changes when it goes, unless PutBack is called. Records on one thread
// nest: the innermost one keeps. A process killed between two parts still leaves the
// parts it finished.
//
// On Linux the outermost record of a thread also holds the store (registrylock_posix.h)
// until it goes, so that registrations in several processes at once run one after another
// and end as some order of them would; a record that could not get the hold within the
// store's lock wait lets no call change anything (they fail).
class RegistrationRecord {
public:
    RegistrationRecord();
    ~RegistrationRecord();
    RegistrationRecord(const RegistrationRecord&) = delete;
    RegistrationRecord& operator=(const RegistrationRecord&) = delete;

    // Puts every kept key tree and file back as it was, in one transaction with the files
    // changed alongside; false (and the store and files as they are now) when that fails.
    bool PutBack();

private:
    struct Kept;
    friend bool KeepBeforeChange(const std::string& progId, const std::string& classKey);
    std::unique_ptr<Kept> m_kept;
    RegistrationRecord* m_outer;
};

}  // namespace zem
