#pragma once
// A private X server (Xvfb) for tests that need real windows: it picks a free display
// number itself (-displayfd), so tests running at the same time never meet, and it is
// stopped when the object goes.

#include <string>

namespace zemtest {

class VirtualDisplay {
public:
    // Throws std::runtime_error when Xvfb cannot be started or names no display in time.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", the value for DISPLAY.
    const std::string& Name() const { return m_name; }
    // Whether a window with exactly this title exists on the display now (read with
    // xwininfo); false also when it cannot be asked.
    bool HasWindowTitled(const std::string& title) const;

private:
    void Stop();

    int m_pid = -1;
    std::string m_name;
};

}  // namespace zemtest
