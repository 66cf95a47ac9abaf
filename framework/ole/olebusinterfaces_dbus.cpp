/*
 * Turns two constant method tables into D-Bus introspection XML and hands the same tables out as
 * spans. The text is built from the inside out: arguments into methods, methods into interfaces,
 * interfaces into a body that IntrospectionDocument wraps. Nothing here changes after
 * initialisation, so the functions can be called in any order.
 */
#include "framework/ole/olebusinterfaces_dbus.h"

namespace zem {

namespace {

// The argument lists are initializer_list members whose backing arrays live as long as this static
// table. A BusMethod whose list is assigned from a temporary would be left pointing at a dead
// array.
const BusMethod kObjectMethods[] = {
    {"IUnknown", "QueryInterface", {{"iid", "s"}}, {"supported", "b"}},
    {"IUnknown", "AddRef", {}, {"references", "u"}},
    {"IUnknown", "Release", {}, {"references", "u"}},
    {"IDispatch", "GetTypeInfoCount", {}, {"count", "u"}},
    {"IDispatch", "GetIDsOfNames", {{"names", "as"}}, {"dispIds", "ai"}},
    {"IDispatch", "Invoke", {{"dispIdMember", "i"}, {"flags", "u"}, {"arguments", "av"}}, {"result", "v"}},
};

const BusMethod kFactoryMethods[] = {
    {"ClassFactory", "CreateInstance", {}, {"object", "o"}},
};

// Leaves the node element open; IntrospectionDocument closes it after the body.
const char* const kIntrospectionHeader =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

std::string ArgumentXml(const BusArgument& argument, const char* direction) {
    return std::string("      <arg name=\"") + argument.name + "\" type=\"" + argument.type + "\" direction=\"" +
           direction + "\"/>\n";
}

std::string MethodXml(const BusMethod& method) {
    std::string xml = std::string("    <method name=\"") + method.member + "\">\n";
    for (const BusArgument& argument : method.in) {
        xml += ArgumentXml(argument, "in");
    }
    return xml + ArgumentXml(method.out, "out") + "    </method>\n";
}

std::string InterfaceXml(const BusNames& names, std::span<const BusMethod> methods, const std::string& shortName) {
    std::string xml = "  <interface name=\"" + names.Interface(shortName) + "\">\n";
    for (const BusMethod& method : methods) {
        // Compares the text, not the pointers, since shortName is a std::string. A name without
        // rows in the table still yields an interface element, an empty one.
        if (shortName == method.interface) {
            xml += MethodXml(method);
        }
    }
    return xml + "  </interface>\n";
}

}  // namespace

std::string BusMethod::InSignature() const {
    std::string signature;
    // The types are joined without separators: Invoke gives "iuav", AddRef an empty string.
    for (const BusArgument& argument : in) {
        signature += argument.type;
    }
    return signature;
}

std::span<const BusMethod> ObjectMethods() {
    return kObjectMethods;
}

std::span<const BusMethod> FactoryMethods() {
    return kFactoryMethods;
}

std::string ObjectIntrospection(const BusNames& names, const std::vector<std::string>& interfaceNames) {
    std::string xml;
    for (const std::string& name : interfaceNames) {
        xml += InterfaceXml(names, kObjectMethods, name);
    }
    return xml;
}

std::string FactoryIntrospection(const BusNames& names, const std::vector<std::string>& objectPaths) {
    std::string xml = InterfaceXml(names, kFactoryMethods, "ClassFactory");
    for (const std::string& path : objectPaths) {
        // A child node is named relative to its parent, so only the last segment is kept:
        // "/Zem/Thing/4" gives "4". A path without a slash is kept whole, as npos + 1 wraps to 0.
        xml += "  <node name=\"" + path.substr(path.rfind('/') + 1) + "\"/>\n";
    }
    return xml;
}

std::string IntrospectionDocument(const std::string& body) {
    return kIntrospectionHeader + body + "</node>\n";
}

}  // namespace zem
