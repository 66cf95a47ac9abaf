// The window as a screen reader follows it: on a desktop of its own (a private X server and
// session bus, with the desktop's accessibility bus launcher), the toolkit's accessibility
// bridge is on, and every announcement the window makes is recorded.

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QWidget>

#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/zemserverdlg.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndwidget.h"
#include "res/resources.h"
#include "tests/support/childprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/privatebus.h"
#include "tests/support/procfs.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/windowdriving.h"
#include "tests/support/windowlayer.h"
#include "tests/support/xserver.h"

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
        m_port = FreePort();
        ASSERT_TRUE(StorePort(m_port));
        m_dlg = std::make_unique<CZemServerDlg>();
        TestApp().m_pMainWnd = m_dlg.get();
        ASSERT_TRUE(m_dlg->Create(CZemServerDlg::IDD));
        ASSERT_TRUE(PumpUntil([this] { return m_dlg->m_bRunning && m_dlg->IsWindowVisible(); }));
        // The running flag is set when Start is asked for; the listener binds on its own
        // thread a moment later, so a peer waits for the port itself.
        ASSERT_TRUE(PumpUntil([this] { return IsListening(m_port); })) << "port " << m_port;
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
    int m_port = 0;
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

// A screen reader's view of the desktop: a client of the accessibility bus, on a thread of
// its own, that walks the accessible objects of every application from the registry as a
// screen reader does. The window's own thread must go on serving events meanwhile, since it
// answers the questions.
class AccessibilityBusClient {
public:
    struct Reference {
        QString service;
        QString path;
    };

    // The description of the first accessible object named name, or nullopt when none is.
    static std::optional<std::string> DescriptionOf(const std::string& name) {
        const QString wanted = QString::fromStdString(name);
        auto done = std::async(std::launch::async, [wanted]() -> std::optional<std::string> {
            AccessibilityBusClient client;
            return client.Find(wanted);
        });
        if (!PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000)) {
            ADD_FAILURE() << "the accessibility bus did not answer";
        }
        return done.get();
    }

private:
    AccessibilityBusClient() {
        QDBusConnection session = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_sessionName);
        const QDBusReply<QString> address =
            session.call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
        if (address.isValid()) {
            m_bus = QDBusConnection::connectToBus(address.value(), m_busName);
        }
    }

    ~AccessibilityBusClient() {
        QDBusConnection::disconnectFromBus(m_busName);
        QDBusConnection::disconnectFromBus(m_sessionName);
    }

    std::optional<std::string> Find(const QString& wanted) {
        std::vector<Reference> pending = Children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
        // Bounded: a window of a few controls has a few dozen objects.
        for (int visited = 0; !pending.empty() && visited < 1000; ++visited) {
            const Reference at = pending.back();
            pending.pop_back();
            if (Property(at, "Name") == wanted) {
                return Property(at, "Description").toStdString();
            }
            for (Reference& child : Children(at)) {
                pending.push_back(std::move(child));
            }
        }
        return std::nullopt;
    }

    QString Property(const Reference& at, const char* name) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(at.service, at.path, "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.a11y.atspi.Accessible") << QString(name);
        const QDBusReply<QDBusVariant> reply = m_bus.call(call);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }

    std::vector<Reference> Children(const Reference& at) {
        std::vector<Reference> children;
        const QDBusMessage reply =
            m_bus.call(QDBusMessage::createMethodCall(at.service, at.path, "org.a11y.atspi.Accessible", "GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return children;
        }
        const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Reference child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            children.push_back(std::move(child));
        }
        list.endArray();
        return children;
    }

    const QString m_sessionName = QStringLiteral("screen-reader-session");
    const QString m_busName = QStringLiteral("screen-reader-accessibility");
    QDBusConnection m_bus{QString()};
};

TEST_F(ScreenReaderTest, AScreenReaderReadsTheCountsWithoutAPointerOnThePicture) {
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<LoopbackClient>(m_port));
        ASSERT_TRUE(peers.back()->SendAll("1234"));
    }
    const std::string expected = "Listening on port " + std::to_string(m_port) +
                                 "\n3 connections open\n12 bytes received since the server started"
                                 "\nCtrl+L or a double-click here lists the connections";
    std::optional<std::string> read;
    EXPECT_TRUE(PumpUntil(
        [&] {
            read = AccessibilityBusClient::DescriptionOf("Server running");
            return read == expected;
        },
        30000))
        << (read ? *read : "no object named \"Server running\"");
}

}  // namespace
}  // namespace zemtest
