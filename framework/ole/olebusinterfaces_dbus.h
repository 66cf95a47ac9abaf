#pragma once
// The interfaces of an automation class on the bus as tables: the methods every object
// made by a factory answers, the factory's own, and their introspection documents built
// from the same tables, so that what is served and what is described cannot drift apart.

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "framework/ole/busnames.h"

namespace zem {

struct BusArgument {
    const char* name;
    const char* type;
};

// A method of one interface, named without its namespace ("IUnknown", "ClassFactory").
struct BusMethod {
    const char* interface;
    const char* member;
    std::initializer_list<BusArgument> in;
    BusArgument out;

    // The D-Bus signature of the arguments in, "s" for QueryInterface.
    std::string InSignature() const;
};

// IUnknown's QueryInterface(s iid) -> b, AddRef() -> u, Release() -> u, and IDispatch's
// GetTypeInfoCount() -> u, GetIDsOfNames(as names) -> ai, Invoke(i, u, av) -> v.
std::span<const BusMethod> ObjectMethods();
// ClassFactory's CreateInstance() -> o.
std::span<const BusMethod> FactoryMethods();

// The interfaces of an object answering interfaceNames (CCmdTarget::InterfaceNames), each
// with the methods the tables give it (none for an interface of the object's own map).
std::string ObjectIntrospection(const BusNames& names, const std::vector<std::string>& interfaceNames);
// The factory's interface and a child node for each of objectPaths (paths below it).
std::string FactoryIntrospection(const BusNames& names, const std::vector<std::string>& objectPaths);
// The whole document answering Introspect: body (one of the above) with the standard
// interfaces the bus library answers for every object.
std::string IntrospectionDocument(const std::string& body);

}  // namespace zem
