#pragma once
// The names an automation class has on the bus, all made from its ProgID
// "Namespace.Name", and the time a caller waits for an answer there: what the server and
// its clients must agree on. Header-only and plain C++, so that a client that links no
// framework code (zemclient) builds its names from the same rule.
//
// The ProgID is taken as given: a name that is no valid bus name (see IsValidProgId in
// oleregistration.h) gives names the bus refuses.

#include <chrono>
#include <string>
#include <utility>

namespace zem {

// How long the bus lets a caller wait for a reply (the daemon's and the bus library's
// default): a client gives up on a creation after it, and an instance that the bus
// started gives up on its client after it.
inline constexpr std::chrono::milliseconds kBusReplyTimeout{25000};

class BusNames {
public:
    explicit BusNames(std::string progId)
        : m_service(std::move(progId)), m_namespace(m_service.substr(0, m_service.find('.'))) {
        m_factoryPath = '/' + m_service;
        for (char& c : m_factoryPath) {
            c = c == '.' ? '/' : c;
        }
    }

    // The well-known name the class factory owns: the ProgID itself.
    const std::string& Service() const { return m_service; }
    // The factory's object: "/Namespace/Name".
    const std::string& FactoryPath() const { return m_factoryPath; }
    // The number-th object the factory made (from 1): "/Namespace/Name/Object<number>".
    std::string ObjectPath(unsigned number) const { return m_factoryPath + "/Object" + std::to_string(number); }
    // An interface of the class's namespace: "Namespace.<name>", "Namespace.ClassFactory".
    std::string Interface(const std::string& name) const { return m_namespace + '.' + name; }
    // The D-Bus error name of a failure code: "Namespace.Error.<code>".
    std::string ErrorName(const std::string& code) const { return m_namespace + ".Error." + code; }

private:
    std::string m_service;
    std::string m_namespace;
    std::string m_factoryPath;
};

}  // namespace zem
