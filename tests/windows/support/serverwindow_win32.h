#pragma once
// Drives the real zemserver.exe from another process, as a user's tools would: its window
// found by its title among the program's own, its controls through Win32 messages (a
// click is WM_COMMAND with BN_CLICKED to the dialog, since BM_CLICK needs an active window
// and nothing is active on a desktop without a window manager), its message boxes read
// and answered, and its port setting in the real registry.

#include <string>
#include <vector>

#include "framework/core/platformapi.h"
#include "tests/support/loopback.h"

namespace zemtest {

// The port setting (HKEY_CLASSES_ROOT\ZEMSERVER, value PORT_ID) for the object's lifetime:
// the value found is put back (or removed again) when it goes. The program reads the key
// itself, so tests that use it run one at a time (the build gives them one lock).
class StoredPort {
public:
    // nullptr: no value stored.
    explicit StoredPort(const char* value);
    ~StoredPort();
    StoredPort(const StoredPort&) = delete;
    StoredPort& operator=(const StoredPort&) = delete;

    // The value stored now; "(none)" when there is none.
    static std::string Read();

private:
    bool m_hadValue = false;
    std::string m_previous;
};

// A listening socket on a port of the system's choice, closed when it goes; it is not
// inherited by the programs the test starts.
class PortTaker {
public:
    PortTaker();
    ~PortTaker();
    PortTaker(const PortTaker&) = delete;
    PortTaker& operator=(const PortTaker&) = delete;
    int Port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_port = 0;
};

// Whether this process can listen on port now (on all addresses, as the server does).
bool CanListenOn(int port);

// Whether a connection to port on the loopback address is accepted within timeoutMs.
bool AcceptsConnection(int port, int timeoutMs = 10000);

class ServerWindow {
public:
    ServerWindow() = default;
    // A program still running is ended.
    ~ServerWindow();
    ServerWindow(const ServerWindow&) = delete;
    ServerWindow& operator=(const ServerWindow&) = delete;

    // Starts the program with arguments (added to its path) and waits for its window "Server"
    // to show; false, with the reason in Failure(), when it does not within timeoutMs. A
    // start whose process ends at once without a window is made again, twice at most.
    bool Start(const std::string& arguments = "", int timeoutMs = 30000);
    const std::string& Failure() const { return m_failure; }

    HWND Dialog() const { return m_dialog; }
    HWND Item(int nID) const;
    DWORD ProcessId() const { return m_processId; }

    std::string Text(int nID) const;
    void SetText(int nID, const std::string& text) const;
    bool Enabled(int nID) const;
    // The resource id of the bitmap the status picture shows (the property the window
    // layer sets on a picture static); 0 for none.
    UINT Picture() const;
    // The control that has the keyboard focus in the program, 0 for none.
    int FocusedId() const;
    // Moves the focus to control nID as Tab would (WM_NEXTDLGCTL) and waits until it has
    // it; false when it never does.
    bool Focus(int nID) const;
    // Posts a key's press and release to the control that has the focus, as the desktop
    // delivers a user's key (the program's loop hands it to the dialog manager).
    void PressKey(UINT vk) const;

    // Clicks push button nID and returns once its handler has: the texts of the message
    // boxes it showed on the way, each answered with OK.
    std::vector<std::string> Click(int nID);
    // Sends message to hwnd as Click does, answering boxes on the way.
    std::vector<std::string> SendAnsweringBoxes(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Waits for a message box of the program and answers it with OK; its text, or "" when
    // none showed within timeoutMs.
    std::string AnswerBox(int timeoutMs = 10000);
    // The caption of the open message box; "" when none is open.
    std::string BoxCaption() const;
    // Whether a message box of the program is open.
    bool BoxOpen() const;
    // How many message boxes of the program show now.
    int BoxCount() const;

    // Waits for the program to end; its exit code, or -1 when it still runs after timeoutMs.
    long WaitForExit(int timeoutMs = 20000);

    // A message box of the program that shows now; nullptr for none.
    HWND FindBox() const;

private:
    // One start: false when CreateProcess fails or nothing happens within timeoutMs; true
    // once the window shows (Dialog() set) or the process has ended (Dialog() null).
    bool StartOnce(const std::string& arguments, int timeoutMs);

    PROCESS_INFORMATION m_process{};
    DWORD m_processId = 0;
    HWND m_dialog = nullptr;
    std::string m_failure;
};

// Runs the program with arguments and no standard handles (as the desktop starts it) and
// answers each message box it shows on the way; the boxes' texts. exitCode receives its
// exit code.
std::vector<std::string> RunWithoutStandardHandles(const std::string& arguments, long& exitCode);

// The program's path as Wine's Windows side names it.
std::string ServerExecutable();

}  // namespace zemtest
