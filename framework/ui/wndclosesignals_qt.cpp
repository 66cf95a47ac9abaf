// SIGINT, SIGTERM and SIGHUP as close requests: the handler only writes a byte into a
// pipe, and the main thread's event loop, watching the pipe, asks the main window to close
// (or, without one, ends the application's event loop).
//
// A burst of signals must not kill the program half-way through the orderly close that the
// first one started, so a program on its way out keeps absorbing them (see
// AbsorbCloseSignals) instead of putting the default action back.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndmessagebox.h"
#include "framework/ui/wndprivate_qt.h"

namespace {

constexpr std::array<int, 3> kCloseSignals{SIGINT, SIGTERM, SIGHUP};

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
std::array<struct sigaction, kCloseSignals.size()> g_previous;
bool g_absorbing = false;

extern "C" void OnCloseSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The close has begun and the process is ending: there is nothing left to ask.
extern "C" void OnSignalWhileEnding(int) {}

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kCloseSignals) {
        ::sigaction(signal, &action, nullptr);
    }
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
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i) {
        ::sigaction(kCloseSignals[i], nullptr, &g_previous[i]);
    }
    SetHandler(OnCloseSignal);
    return true;
}

void AbsorbCloseSignals() {
    // Switched before the pipe goes, so that no handler writes into a closed descriptor.
    SetHandler(OnSignalWhileEnding);
    g_absorbing = true;
}

void RemoveCloseSignals() {
    if (g_notifier == nullptr) {
        return;
    }
    if (!g_absorbing) {
        for (std::size_t i = 0; i < kCloseSignals.size(); ++i) {
            ::sigaction(kCloseSignals[i], &g_previous[i], nullptr);
        }
    }
    delete g_notifier;
    g_notifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

}  // namespace zem::detail
