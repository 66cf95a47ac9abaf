#pragma once
// A type library as this platform keeps it: the D-Bus introspection document of the
// library's one interface, whose annotations, named "<namespace>.TypeLib.<field>" after the
// interface's own namespace, describe the library:
//
//   <node>
//     <interface name="Namespace.IThing">
//       <annotation name="Namespace.TypeLib.Library" value="Namespace"/>
//       <annotation name="Namespace.TypeLib.LibraryId" value="{...}"/>
//       <annotation name="Namespace.TypeLib.Version" value="1.0"/>
//       <annotation name="Namespace.TypeLib.InterfaceId" value="{...}"/>
//       ... (locale, imports, the coclass and its identifier: read by clients, not here)
//     </interface>
//   </node>

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/guid.h"

namespace zem {

struct TypeLibDocument {
    std::string libraryName;
    GUID libraryId{};
    unsigned short majorVersion = 0;
    unsigned short minorVersion = 0;
    std::string interfaceName;  // as on the bus: "Namespace.IThing"
    GUID interfaceId{};

    // "IThing": the interface's name without its namespace.
    std::string InterfaceShortName() const;
};

// Nothing when text is no well-formed document of the form above: not exactly one
// interface, an interface name that is no D-Bus interface name (IsValidProgId,
// oleregistration.h), or the library's name, either identifier or a "major.minor" version
// missing or malformed.
std::optional<TypeLibDocument> ParseTypeLibDocument(std::string_view text);

}  // namespace zem
