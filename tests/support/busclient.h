#pragma once
// A client on the session bus with a connection (and so a unique name) of its own, for
// driving automation objects from a test. The bus is the one DBUS_SESSION_BUS_ADDRESS names
// when the client is made.
//
// A call waits for its reply while the calling thread's event loop keeps running, so a
// server living in the test's own process is served meanwhile. The client makes the
// toolkit's core application object when none exists yet (a test that wants the window
// layer's application must make that first).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zemtest {

// An argument of D-Bus type "av", here holding strings.
struct VariantArray {
    std::vector<std::string> strings;
};

using BusArg = std::variant<std::string, bool, std::int32_t, std::uint32_t, std::vector<std::string>, VariantArray>;

struct BusReply {
    bool ok = false;
    std::string errorName;
    std::string errorMessage;
    // The unique name that answered.
    std::string sender;
    // Each returned value as text: "true"/"false", numbers in decimal, strings and object
    // paths as they are.
    std::vector<std::string> values;

    std::string Value() const { return values.empty() ? std::string() : values.front(); }
};

class BusClient {
public:
    BusClient();
    // Leaves the bus.
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    bool Connected() const;
    std::string UniqueName() const;

    BusReply Call(const std::string& destination, const std::string& path, const std::string& interface,
                  const std::string& member, const std::vector<BusArg>& args = {}, int timeoutMs = 30000);

    // The process behind a name on the bus; -1 when nobody owns it.
    int PidOf(const std::string& name);
    bool NameHasOwner(const std::string& name);

    // Leaves the bus now, as a client that ends does.
    void Leave();

private:
    std::string m_name;
    bool m_connected = false;
};

}  // namespace zemtest
