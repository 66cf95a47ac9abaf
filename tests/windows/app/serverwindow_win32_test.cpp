// The real zemserver.exe under Wine, driven from this process through Win32 messages as
// the Linux window tests drive the toolkit's window: its states, its port setting in the
// real registry, its message boxes, and how it ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/windows/support/serverwindow_win32.h"
#include "tests/windows/support/wintest.h"

#include <oleacc.h>

namespace {

using zemtest::ServerWindow;
using zemtest::StoredPort;

constexpr int IDC_START_SERVER = 1000;
constexpr int IDC_STOP_SERVER = 1001;
constexpr int IDC_STATUS_TEXT = 1002;
constexpr int IDC_PORT = 1004;
constexpr int IDC_SAVE = 1005;
constexpr UINT IDB_RUNNING = 130;
constexpr UINT IDB_STOPPED = 131;

constexpr char kRunning[] = "Server is running";
constexpr char kStopped[] = "Server  stoped";
constexpr char kNotAnInteger[] = "Please enter an integer.";
constexpr char kOutOfRange[] = "Please enter an integer between 1000 and 15000.";

void ExpectRunning(const ServerWindow& window) {
    EXPECT_EQ(window.Text(IDC_STATUS_TEXT), kRunning);
    EXPECT_EQ(window.Picture(), IDB_RUNNING);
    EXPECT_FALSE(window.Enabled(IDC_START_SERVER));
    EXPECT_TRUE(window.Enabled(IDC_STOP_SERVER));
}

void ExpectStopped(const ServerWindow& window) {
    EXPECT_EQ(window.Text(IDC_STATUS_TEXT), kStopped);
    EXPECT_EQ(window.Picture(), IDB_STOPPED);
    EXPECT_TRUE(window.Enabled(IDC_START_SERVER));
    EXPECT_FALSE(window.Enabled(IDC_STOP_SERVER));
}

// The program started on a free port of the system's choice, stored beforehand.
class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = zemtest::FreePort();
        m_stored = std::make_unique<StoredPort>(std::to_string(m_port).c_str());
        ASSERT_TRUE(m_window.Start()) << m_window.Failure();
        ASSERT_TRUE(zemtest::AcceptsConnection(m_port)) << "nothing listens on port " << m_port;
    }

    int m_port = 0;
    std::unique_ptr<StoredPort> m_stored;
    ServerWindow m_window;
};

TEST_F(ServerWindowTest, OpensRunningOnTheStoredPort) {
    ExpectRunning(m_window);
    EXPECT_EQ(m_window.Text(IDC_PORT), std::to_string(m_port));
    EXPECT_FALSE(m_window.BoxOpen());
}

TEST_F(ServerWindowTest, StopFreesThePortAndStartListensAgain) {
    zemtest::WinLoopbackClient client(m_port);
    ASSERT_TRUE(client.Connected());

    EXPECT_TRUE(m_window.Click(IDC_STOP_SERVER).empty());
    ExpectStopped(m_window);
    EXPECT_TRUE(client.SeesClose());
    EXPECT_TRUE(zemtest::CanListenOn(m_port));
    // The focus was on Stop Server, which disabled itself: it went on to the next enabled
    // control in Tab order, so that Tab goes on working.
    EXPECT_EQ(m_window.FocusedId(), IDC_STATUS_TEXT);

    ASSERT_TRUE(m_window.Focus(IDC_START_SERVER));
    EXPECT_TRUE(m_window.Click(IDC_START_SERVER).empty());
    ExpectRunning(m_window);
    EXPECT_EQ(m_window.FocusedId(), IDC_STATUS_TEXT);
    EXPECT_TRUE(zemtest::AcceptsConnection(m_port));
}

TEST_F(ServerWindowTest, SaveStoresOnlyAPortFrom1000To15000) {
    struct Case {
        const char* typed;
        const char* message;  // nullptr: saved without a message
        const char* stored;   // what the setting holds afterwards; nullptr: as before
    };
    const Case cases[] = {
        {"999", kOutOfRange, nullptr},   {"1000", nullptr, "1000"},    {"15000", nullptr, "15000"},
        {"15001", kOutOfRange, nullptr}, {"", kNotAnInteger, nullptr}, {"port", kNotAnInteger, nullptr},
        {"1200abc", nullptr, "1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        const std::string before = StoredPort::Read();
        m_window.SetText(IDC_PORT, c.typed);
        const std::vector<std::string> boxes = m_window.Click(IDC_SAVE);
        if (c.message != nullptr) {
            EXPECT_EQ(boxes, std::vector<std::string>{c.message});
            EXPECT_EQ(StoredPort::Read(), before);
            // The field shows the stored port again.
            EXPECT_EQ(m_window.Text(IDC_PORT), before);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(StoredPort::Read(), c.stored);
            // The field keeps the text as typed.
            EXPECT_EQ(m_window.Text(IDC_PORT), c.typed);
        }
        // A running listener keeps its port until the server starts again.
        ExpectRunning(m_window);
    }
    EXPECT_TRUE(zemtest::AcceptsConnection(m_port));
}

TEST_F(ServerWindowTest, MessageBoxesHaveTheProgramsNameAsCaption) {
    m_window.SetText(IDC_PORT, "2");
    // Posted: the box holds the click's handler up until it is answered.
    ::PostMessageA(m_window.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_SAVE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(m_window.Item(IDC_SAVE)));
    ASSERT_TRUE(zemtest::WaitUntil([&] { return m_window.BoxOpen(); }));
    EXPECT_EQ(m_window.BoxCaption(), "zemserver");
    EXPECT_EQ(m_window.AnswerBox(), kOutOfRange);
}

TEST_F(ServerWindowTest, F1ShowsOneHelpBoxThatNamesTheWindowsFiles) {
    ASSERT_TRUE(m_window.Focus(IDC_PORT));
    m_window.PressKey(VK_F1);
    ASSERT_TRUE(zemtest::WaitUntil([&] { return m_window.BoxOpen(); }));
    // F1 again, in the box and held down in the window behind it, opens no other box.
    const HWND box = m_window.FindBox();
    for (int i = 0; i < 5; ++i) {
        m_window.PressKey(VK_F1);
        ::PostMessageA(::GetWindow(box, GW_CHILD), WM_KEYDOWN, VK_F1, 1);
    }
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, m_window.ProcessId());
    ::WaitForInputIdle(process, 5000);
    ::CloseHandle(process);
    EXPECT_EQ(m_window.BoxCount(), 1);

    const std::string help = m_window.AnswerBox();
    EXPECT_NE(help.find("ZemServer accepts TCP connections"), std::string::npos) << help;
    // What a Windows user has, here the source tree's files for the program in the build
    // folder; never the Linux manual page.
    EXPECT_NE(help.find("README.md"), std::string::npos) << help;
    EXPECT_NE(help.find("docs\\windows.md"), std::string::npos) << help;
    EXPECT_EQ(help.find("zemserver(1)"), std::string::npos) << help;
    EXPECT_EQ(help.find("/README.md"), std::string::npos) << help;
    EXPECT_FALSE(m_window.BoxOpen());
    ExpectRunning(m_window);
}

// Enter right after the window opens clicks the button that has the focus, as on a button
// reached with Tab; the focus then goes on to the next enabled control.
TEST_F(ServerWindowTest, EnterOnOpeningClicksTheFocusedStopServer) {
    ASSERT_EQ(m_window.FocusedId(), IDC_STOP_SERVER);
    m_window.PressKey(VK_RETURN);
    EXPECT_TRUE(zemtest::WaitUntil([&] { return m_window.Text(IDC_STATUS_TEXT) == kStopped; }));
    ExpectStopped(m_window);
    EXPECT_EQ(m_window.WaitForExit(0), -1) << "the program ended";
    EXPECT_EQ(m_window.FocusedId(), IDC_STATUS_TEXT);
}

TEST_F(ServerWindowTest, AccessKeysPressButtonsAndReachThePortField) {
    // Alt+P: the label "&Port:" follows its field in the template, yet gives it the focus.
    ::PostMessageA(m_window.Dialog(), WM_SYSCHAR, 'p', 1 << 29);
    EXPECT_TRUE(zemtest::WaitUntil([&] { return m_window.FocusedId() == IDC_PORT; }))
        << "focus on " << m_window.FocusedId();
    // Alt+T: "S&top Server".
    ::PostMessageA(m_window.Dialog(), WM_SYSCHAR, 't', 1 << 29);
    EXPECT_TRUE(zemtest::WaitUntil([&] { return m_window.Text(IDC_STATUS_TEXT) == kStopped; }));
    ExpectStopped(m_window);
}

TEST_F(ServerWindowTest, EnterWithAnInvalidPortShowsTheMessageAndKeepsTheWindow) {
    m_window.SetText(IDC_PORT, "999");
    ASSERT_TRUE(m_window.Focus(IDC_PORT));
    m_window.PressKey(VK_RETURN);
    EXPECT_EQ(m_window.AnswerBox(), kOutOfRange);
    EXPECT_EQ(m_window.WaitForExit(0), -1);
    // Enter keeps what the user typed.
    EXPECT_EQ(m_window.Text(IDC_PORT), "999");
    ExpectRunning(m_window);
}

// Each way of ending the window ends the program, with every connection closed first.
struct Ending {
    const char* name;
    bool toField;  // a key pressed in the port field, else the message to the dialog
    UINT message;
    WPARAM wParam;
};

class ServerWindowEndingTest : public ServerWindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ServerWindowEndingTest, EndsTheProgramWithEveryConnectionClosed) {
    const Ending& ending = GetParam();
    zemtest::WinLoopbackClient first(m_port);
    zemtest::WinLoopbackClient second(m_port);
    ASSERT_TRUE(first.Connected() && second.Connected());
    ASSERT_TRUE(first.SendAll("hello") && second.SendAll("world"));
    // A valid port in the field, which Enter does not save.
    m_window.SetText(IDC_PORT, "1000");

    if (ending.toField) {
        ASSERT_TRUE(m_window.Focus(IDC_PORT));
        m_window.PressKey(static_cast<UINT>(ending.wParam));
    } else {
        ::PostMessageA(m_window.Dialog(), ending.message, ending.wParam, 1);
    }

    EXPECT_EQ(m_window.WaitForExit(), 0);
    EXPECT_TRUE(first.SeesClose());
    EXPECT_TRUE(second.SeesClose());
    EXPECT_EQ(StoredPort::Read(), std::to_string(m_port));
    EXPECT_TRUE(zemtest::CanListenOn(m_port));
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerWindowEndingTest,
                         ::testing::Values(Ending{"Enter", true, WM_KEYDOWN, VK_RETURN},
                                           Ending{"Escape", true, WM_KEYDOWN, VK_ESCAPE},
                                           Ending{"CloseBox", false, WM_SYSCOMMAND, SC_CLOSE}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ServerWindowPortInUse, ShowsTheMessageOnceAndTheStoppedState) {
    zemtest::PortTaker taker;
    const StoredPort stored(std::to_string(taker.Port()).c_str());
    ServerWindow window;
    ASSERT_TRUE(window.Start()) << window.Failure();

    const std::string message = window.AnswerBox();
    EXPECT_NE(message.find("Unable to open requested port " + std::to_string(taker.Port())), std::string::npos)
        << message;
    ExpectStopped(window);
    // Whatever the program had queued has run once it waits for input again.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, window.ProcessId());
    ::WaitForInputIdle(process, 5000);
    ::CloseHandle(process);
    EXPECT_FALSE(window.BoxOpen());
}

TEST(ServerWindowAccessibility, FieldsAndPicturesHaveNames) {
    const StoredPort stored(std::to_string(zemtest::FreePort()).c_str());
    ServerWindow window;
    ASSERT_TRUE(window.Start()) << window.Failure();
    ::CoInitialize(nullptr);
    IAccessible* accessible = nullptr;
    const HRESULT hr = ::AccessibleObjectFromWindow(window.Item(IDC_PORT), static_cast<DWORD>(OBJID_CLIENT),
                                                    IID_IAccessible, reinterpret_cast<void**>(&accessible));
    if (FAILED(hr)) {
        ::CoUninitialize();
        GTEST_SKIP() << "this Wine answers no accessible object for a standard edit control (0x" << std::hex << hr
                     << ")";
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT named = accessible->get_accName(self, &name);
    const std::wstring text = name != nullptr ? std::wstring(name) : std::wstring();
    ::SysFreeString(name);
    accessible->Release();
    ::CoUninitialize();
    ASSERT_TRUE(SUCCEEDED(named));
    // The annotation, or the standard answer of the label before the field.
    EXPECT_TRUE(text == L"Port" || text == L"Port:");
}

// Started from the desktop, the program has no standard handles and no console to reach:
// its lines show in a message box. (This process gives up its console for that; its own
// output goes to the pipe of the test run.)
TEST(ServerProgramLines, ShowInAMessageBoxWithoutStandardHandles) {
    ::FreeConsole();
    struct Case {
        const char* arguments;
        const char* expected;
        long exitCode;
    };
    const Case cases[] = {
        {"--help", "Usage: zemserver", 0},
        {"--version", "zemserver 1.0.0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        long exitCode = -1;
        const std::vector<std::string> boxes = zemtest::RunWithoutStandardHandles(c.arguments, exitCode);
        ASSERT_FALSE(boxes.empty()) << "exit code " << exitCode;
        EXPECT_NE(boxes.front().find(c.expected), std::string::npos) << boxes.front();
        EXPECT_EQ(exitCode, c.exitCode);
    }
}

}  // namespace
