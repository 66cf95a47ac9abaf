/*
 * Registers and removes type libraries by keeping two places in step: the registry store and an
 * introspection document installed in the user's data folder. Documents come from a table of
 * program resources, filled through AfxRegisterTypeLibResource, or from a file. Both operations
 * parse the document first to learn its identifiers, gather the registry edits, and hand these to
 * ChangeUserDataFileAlong as the step that must succeed for the file change to stand. A resource
 * has to be added before a registration without a file name can find it.
 */
#include "framework/ole/typelib.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/core/userdata.h"
#include "framework/core/wholefile.h"
#include "framework/ole/typelibdocument.h"
#include "framework/ole/typelibresource.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"

namespace {

// The mutex guards the map alone; the views point at text owned by whoever added it.
struct Resources {
    std::mutex mutex;
    std::map<UINT, std::string_view> documents;
};

// Built on first use, so a resource may be added from another file's static initialiser whatever
// the initialisation order.
Resources& TypeLibResources() {
    static Resources resources;
    return resources;
}

std::optional<std::string_view> FindResource(UINT nID) {
    Resources& resources = TypeLibResources();
    std::lock_guard lock(resources.mutex);
    const auto it = resources.documents.find(nID);
    if (it == resources.documents.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Hexadecimal, unlike the decimal version in the document: 1.10 becomes "1.a". Callers pass 16-bit
// parts, so the longest text, "ffff.ffff", fits the buffer.
std::string VersionText(unsigned major, unsigned minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

std::string VersionKey(REFGUID tlid, unsigned major, unsigned minor) {
    return "TypeLib\\" + zem::GuidToString(tlid) + "\\" + VersionText(major, minor);
}

bool IsVersion(const std::optional<zem::TypeLibDocument>& doc, REFGUID tlid, unsigned major, unsigned minor) {
    return doc && doc->libraryId == tlid && doc->majorVersion == major && doc->minorVersion == minor;
}

// Named after the interface alone, so two versions describing the same interface share one file
// and the later registration replaces it. Removal therefore checks whose document is there.
std::string InstalledName(const zem::TypeLibDocument& doc) {
    return "dbus-1/interfaces/" + doc.interfaceName + ".xml";
}

// The document of version major.minor of tlid: the program's own when one of its
// resources is that library, else the one that its registration names.
std::optional<zem::TypeLibDocument> FindDocument(REFGUID tlid, unsigned major, unsigned minor) {
    {
        Resources& resources = TypeLibResources();
        std::lock_guard lock(resources.mutex);
        // Searches every resource, whereas registration without a file name reads only number 1.
        // The enclosing block drops the lock before the registry and the disk are read.
        for (const auto& entry : resources.documents) {
            if (auto doc = zem::ParseTypeLibDocument(entry.second); IsVersion(doc, tlid, major, minor)) {
                return doc;
            }
        }
    }
    const auto path = zem::GetRegistryString(VersionKey(tlid, major, minor) + "\\0\\dbus");
    const zem::WholeFile file = path ? zem::ReadWholeFile(*path) : zem::WholeFile{{}, ENOENT};
    // The version is checked again because the file at the registered path may since have been
    // replaced by another version's document.
    if (auto doc = file ? zem::ParseTypeLibDocument(file.bytes) : std::nullopt; IsVersion(doc, tlid, major, minor)) {
        return doc;
    }
    return std::nullopt;
}

}  // namespace

// The program is one module; its handle only has to name it.
struct HINSTANCE__ {};

HINSTANCE AfxGetInstanceHandle() {
    static HINSTANCE__ module;
    return &module;
}

// A second document under the same nID replaces the first.
void AfxRegisterTypeLibResource(UINT nID, std::string_view document) {
    Resources& resources = TypeLibResources();
    std::lock_guard lock(resources.mutex);
    resources.documents[nID] = document;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE /*hInstance*/, REFGUID tlid, const char* pszFileName) {
    std::optional<std::string> text;
    if (pszFileName != nullptr) {
        if (zem::WholeFile file = zem::ReadWholeFile(pszFileName)) {
            text = std::move(file.bytes);
        }
    } else if (const auto resource = FindResource(1)) {
        text = std::string(*resource);
    }
    const auto doc = text ? zem::ParseTypeLibDocument(*text) : std::nullopt;
    if (!doc || doc->libraryId != tlid) {
        return FALSE;
    }
    const std::string libid = zem::GuidToString(doc->libraryId);
    const std::string versionKey = VersionKey(tlid, doc->majorVersion, doc->minorVersion);
    const std::string interfaceKey = "Interface\\" + zem::GuidToString(doc->interfaceId);
    const std::string installed = InstalledName(*doc);
    zem::RegistryChanges changes;
    // The interface's "Version" value and the version key both come from VersionText, since
    // removal compares that value with the same text to decide whether the interface still belongs
    // to this version.
    changes.SetString(versionKey, "", doc->libraryName)
        .SetString(versionKey + "\\0\\dbus", "", zem::UserDataPath(installed))
        .SetString(interfaceKey, "", doc->InterfaceShortName())
        .SetString(interfaceKey + "\\TypeLib", "", libid)
        .SetString(interfaceKey + "\\TypeLib", "Version", VersionText(doc->majorVersion, doc->minorVersion));
    // The document goes first and comes back when the store refuses: the registration
    // names a document that is there, and a failure leaves the previous one as it was.
    return zem::ChangeUserDataFileAlong(installed, *text,
                                        [&] { return zem::ApplyRegistryChanges(changes) == ERROR_SUCCESS; })
               ? TRUE
               : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid) {
    const std::string versionKey = VersionKey(tlid, wVerMajor, wVerMinor);
    if (lcid != 0 || !zem::IsTypeLibRegistered(tlid, wVerMajor, wVerMinor)) {
        return FALSE;
    }
    zem::RegistryChanges changes;
    std::optional<std::string> ownDocument;
    // With no document found the interface is unknown, so only the version's own key and perhaps
    // its parent are removed.
    if (const auto doc = FindDocument(tlid, wVerMajor, wVerMinor)) {
        const std::string interfaceKey = "Interface\\" + zem::GuidToString(doc->interfaceId);
        // An interface registered by another library (or another version) is not ours to
        // remove.
        if (zem::GetRegistryString(interfaceKey + "\\TypeLib") == zem::GuidToString(tlid) &&
            zem::GetRegistryString(interfaceKey + "\\TypeLib", "Version") == VersionText(wVerMajor, wVerMinor)) {
            changes.DeleteTree(interfaceKey);
        }
        const std::string installed = InstalledName(*doc);
        // Read again even when FindDocument succeeded, as its answer may have come from a resource
        // and says nothing about the file now installed.
        const zem::WholeFile file = zem::ReadWholeFile(zem::UserDataPath(installed));
        // Something in the document's place that cannot be read (a folder, a FIFO) is
        // neither removed nor left named by a half-removed library: nothing changes.
        if (!file && file.error != ENOENT) {
            return FALSE;
        }
        // If 1.0 and then 2.0 were registered for one interface, the file is 2.0's: removing 1.0
        // leaves it in place.
        if (IsVersion(file ? zem::ParseTypeLibDocument(file.bytes) : std::nullopt, tlid, wVerMajor, wVerMinor)) {
            ownDocument = installed;
        }
    }
    // The version's key is queued before its parent, which can be empty only once that key is
    // gone.
    changes.DeleteTree(versionKey).DeleteKeyIfEmpty("TypeLib\\" + zem::GuidToString(tlid));
    const auto removeKeys = [&] { return zem::ApplyRegistryChanges(changes) == ERROR_SUCCESS; };
    // Passing no contents asks for the file's removal; it is put back if removeKeys fails. Without
    // a file of this version, the registry edits run alone.
    const bool ok = ownDocument ? zem::ChangeUserDataFileAlong(*ownDocument, std::nullopt, removeKeys) : removeKeys();
    return ok ? TRUE : FALSE;
}

namespace zem {

bool IsTypeLibRegistered(REFGUID tlid, WORD major, WORD minor) {
    return RegistryKeyExists(VersionKey(tlid, major, minor));
}

}  // namespace zem
