#pragma once
// A D-Bus session bus of a test's own: a dbus-daemon listening in a temporary folder, whose
// activation folder is the temporary data folder's "dbus-1/services".
//
// While it lives, DBUS_SESSION_BUS_ADDRESS names it and XDG_DATA_HOME points at its data
// folder, so a program registered from the test writes its activation file where this bus
// looks, and programs the bus starts inherit the test's environment as it was when the bus
// started (set ZEMSERVER_REGISTRY and the like before). Both variables are restored
// afterwards. When it goes, every program the bus started still running is killed, then
// the daemon.

#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace zemtest {

class PrivateBus {
public:
    // Throws std::runtime_error when the daemon does not start.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return m_address; }
    const std::string& DataHome() const { return m_dataHome; }
    std::string ServicesFolder() const { return m_dataHome + "/dbus-1/services"; }

    // What the daemon and the programs it started wrote to standard output and error.
    std::string Log() const;

    // The processes the bus started (and those they started in turn) that have not ended.
    std::vector<int> StartedPrograms() const;

    // Ends the daemon now, as a session that ends does, and leaves the programs it started
    // running (they are killed when the bus object goes).
    void EndDaemon();

private:
    TempDir m_dir;
    std::string m_address;
    std::string m_dataHome;
    int m_pid = -1;
    bool m_hadAddress = false;
    std::string m_oldAddress;
    bool m_hadDataHome = false;
    std::string m_oldDataHome;
};

// Whether process pid is gone (or a zombie nobody has reaped yet).
bool ProcessEnded(int pid);

}  // namespace zemtest
