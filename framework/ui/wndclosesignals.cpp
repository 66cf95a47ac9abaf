// SIGINT and SIGTERM as close requests: the handler only writes a byte into a pipe, and
// the main thread's event loop, watching the pipe, asks the main window to close (or,
// without one, ends the application's event loop).

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndmessagebox.h"
#include "framework/ui/wndprivate.h"

namespace {

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

extern "C" void OnCloseSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void HandleCloseRequest() {
    char buffer[64];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // An open box would keep the window from closing, as it does the close button.
    zem::DismissMessageBoxes();
    AfxPostToMainThread([] {
        if (CWnd* pMainWnd = AfxGetMainWnd()) {
            pMainWnd->SendMessage(WM_CLOSE);
        } else {
            QCoreApplication::quit();
        }
    });
}

}  // namespace

namespace zem::detail {

bool InstallCloseSignals() {
    if (g_notifier != nullptr) {
        return true;
    }
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    g_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, HandleCloseRequest);
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    return true;
}

void RemoveCloseSignals() {
    if (g_notifier == nullptr) {
        return;
    }
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    delete g_notifier;
    g_notifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

}  // namespace zem::detail
