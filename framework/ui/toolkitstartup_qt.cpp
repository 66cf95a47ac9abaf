// Making the toolkit's application object: which desktop to show the window on, what the
// toolkit may start on its way, and what it may print while it looks for a desktop.

#include <QApplication>
#include <QByteArray>
#include <QMessageLogContext>
#include <QString>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/wndprivate_qt.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The toolkit's accessibility bridge asks for the session bus as soon as the first window
// changes. With no bus address the bus library then "autolaunches" one (dbus-launch
// --autolaunch on X11), and that daemon runs on after the program has ended. The program
// itself needs no bus for a plain start, so where there is no bus to find (no address,
// and no bus socket in the user's runtime folder, which the library would use) it names
// an address that fails at once: nothing is started, and the bridge stays off as it would
// on any desktop without a bus.
void KeepTheToolkitFromStartingABus() {
    if (IsSet("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::string bus = runtime;
        bus += "/bus";
        struct stat info {};
        if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return;
        }
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// What the toolkit printed while it made its application object, held back until it is
// known whether the desktop it was asked for could be reached.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

std::vector<HeldMessage>& HeldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}

QtMessageHandler g_passOn = nullptr;

// Without XDG_RUNTIME_DIR (an ssh session, a service's environment) the toolkit says which
// folder it takes instead. The program keeps nothing there and the user can do nothing
// about it: only the program's own lines belong on standard error.
bool IsRuntimeFolderNotice(const HeldMessage& message) {
    return message.type == QtWarningMsg && message.text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"));
}

// Passes the held messages on, without those that dropPlatformProbe leaves out.
void PassOnHeldMessages(bool dropPlatformProbe) {
    for (const HeldMessage& message : HeldMessages()) {
        if ((dropPlatformProbe && message.category.startsWith("qt.qpa")) || IsRuntimeFolderNotice(message)) {
            continue;
        }
        const QMessageLogContext context(message.file.constData(), message.line, message.function.constData(),
                                         message.category.constData());
        if (g_passOn != nullptr) {
            g_passOn(message.type, context, message.text);
        } else {
            qt_message_output(message.type, context, message.text);
        }
    }
    HeldMessages().clear();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    HeldMessages().push_back(HeldMessage{type, QByteArray(context.category), QByteArray(context.file),
                                         QByteArray(context.function), context.line, text});
    // The toolkit ends the program after a fatal message: everything must be seen first.
    if (type == QtFatalMsg) {
        qInstallMessageHandler(g_passOn);
        PassOnHeldMessages(false);
    }
}

}  // namespace

namespace zem::detail {

std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
    bool mayFallBack = false;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!IsSet("QT_QPA_PLATFORM")) {
        // A display that is named but cannot be reached (a stale DISPLAY in an ssh
        // session) would otherwise abort the toolkit; run without a window instead.
        ::setenv("QT_QPA_PLATFORM", IsSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
        mayFallBack = true;
    }
    KeepTheToolkitFromStartingABus();

    g_passOn = qInstallMessageHandler(HoldMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_passOn);
    // Running without a window because the display could not be reached says so in the
    // program's own notice; the toolkit's account of each platform it tried on the way
    // would only alarm. Anything else it said is passed on.
    PassOnHeldMessages(mayFallBack && QGuiApplication::platformName() == QLatin1String("offscreen"));
    return app;
}

}  // namespace zem::detail
