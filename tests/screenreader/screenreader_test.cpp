// The window as a screen reader follows it: on a desktop of its own (a private X server and
// session bus, with the desktop's accessibility bus launcher), the toolkit's accessibility
// bridge is on, and every announcement the window makes is recorded.

#include <QAccessible>
#include <QWidget>

#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dialog/zemserverdlg.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndwidget.h"
#include "res/resources.h"
#include "server/portsetting.h"
#include "tests/support/childprocess.h"
#include "tests/support/privatebus.h"
#include "tests/support/tempdir.h"
#include "tests/support/windowdriving.h"
#include "tests/support/windowlayer.h"
#include "tests/support/xserver.h"
#include "util/generalutility.h"

namespace zemtest {
namespace {

constexpr char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";

// One desktop for the whole binary: the bridge comes up once per application object.
class ScreenReaderDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        if (x.Display().empty() || !IsInstalled(kBusLauncher)) {
            return;
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ::setenv("DISPLAY", x.Display().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As if a screen reader ran: the bridge turns on without asking whether one does.
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        // The launcher and the accessibility bus it starts read their configuration from the
        // system's folders, whatever folders the calling environment names.
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_DIRS");
        bus = std::make_unique<PrivateBus>();
        launcher = std::make_unique<ChildProcess>(std::vector<std::string>{kBusLauncher, "--launch-immediately"});
        ASSERT_TRUE(AfxWinInit(1, m_argv));
        ready = PumpUntil([] { return QAccessible::isActive(); }, 30000);
    }

    void TearDown() override {
        AfxWinTerm();
        if (launcher) {
            launcher->Signal(SIGTERM);
            launcher->Wait();
        }
        // The accessibility bus and registry the launcher started, should they outlive it.
        for (const ProcessEntry& left : ChildrenOfThisProcess()) {
            if (left.pid != x.ServerPid()) {
                ::kill(left.pid, SIGTERM);
            }
        }
        launcher.reset();
        bus.reset();
    }

    XServer x;
    TempDir runtime;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<ChildProcess> launcher;
    bool ready = false;

private:
    std::string m_programName = "test_screenreader";
    char* m_argv[2] = {m_programName.data(), nullptr};
};

ScreenReaderDesktop* g_desktop = nullptr;

CWinApp& TestApp() {
    static CWinApp app;
    return app;
}

const bool g_registered = [] {
    TestApp();
    RegisterZemServerResources();
    g_desktop = new ScreenReaderDesktop;
    ::testing::AddGlobalTestEnvironment(g_desktop);
    return true;
}();

struct Announcement {
    QAccessible::Event type;
    QObject* object;
    std::string name;
};

std::vector<Announcement>& Announcements() {
    static std::vector<Announcement> announcements;
    return announcements;
}

void Record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    Announcements().push_back(
        Announcement{event->type(), event->object(), iface ? iface->text(QAccessible::Name).toStdString() : ""});
}

class ScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_desktop->x.Display().empty() && IsInstalled(kBusLauncher)) {
            ASSERT_TRUE(g_desktop->ready) << "the accessibility bridge did not come up";
        } else {
            GTEST_SKIP() << "no Xvfb or accessibility bus launcher";
        }
        CGeneralUtility utility;
        ASSERT_TRUE(utility.WriteRegistryString(kPortSettingKey, kPortSettingValue, "0"));
        m_dlg = std::make_unique<CZemServerDlg>();
        TestApp().m_pMainWnd = m_dlg.get();
        ASSERT_TRUE(m_dlg->Create(CZemServerDlg::IDD));
        ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_bRunning && m_dlg->IsWindowVisible(); }));
        m_previous = QAccessible::installUpdateHandler(Record);
    }

    void TearDown() override {
        QAccessible::installUpdateHandler(m_previous);
        m_dlg.reset();
        AfxPumpMessage();
    }

    // Whether an announcement of that type came for widget since the last look, and
    // what name it then had.
    static bool Announced(QAccessible::Event type, const CWnd& wnd, const std::string& name) {
        QObject* widget = zem::WidgetOf(&wnd);
        for (const Announcement& a : Announcements()) {
            if (a.type == type && a.object == widget && a.name == name) {
                return true;
            }
        }
        return false;
    }

    ScopedRegistry m_registry;
    std::unique_ptr<CZemServerDlg> m_dlg;
    QAccessible::UpdateHandler m_previous = nullptr;
};

TEST_F(ScreenReaderTest, ThePictureAndTheStatusTextAnnounceEachFlip) {
    CZemServerDlg& dlg = *m_dlg;
    CWnd& status = *dlg.GetDlgItem(IDC_STATUS_TEXT);

    Announcements().clear();
    Click(&dlg.m_btnStop);
    EXPECT_TRUE(Announced(QAccessible::NameChanged, dlg.m_staticStatus, "Server stopped"));
    EXPECT_TRUE(Announced(QAccessible::TextUpdated, status, "Server status"));

    Announcements().clear();
    Click(&dlg.m_btnStart);
    EXPECT_TRUE(Announced(QAccessible::NameChanged, dlg.m_staticStatus, "Server running"));
    EXPECT_TRUE(Announced(QAccessible::TextUpdated, status, "Server status"));
}

}  // namespace
}  // namespace zemtest
