#include "framework/ui/winapp.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/diagnosticlog.h"
#include "framework/core/messagebox.h"
#include "framework/core/stringtable.h"
#include "framework/ui/wndmessagebox.h"
#include "framework/ui/wndprivate_qt.h"
#include "framework/ui/wndresources.h"

namespace {

struct Toolkit {
    // Qt keeps a reference to the count and may strip its own options from the list, so
    // it gets a copy of the arguments that lives as long as it does.
    int argc = 0;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> app;
    bool headless = false;
    bool ownBoxes = false;
    // The program's start (AfxWinMain) found no display and has not said so yet.
    std::atomic<bool> noticePending{false};
};

Toolkit& TheToolkit() {
    static Toolkit toolkit;
    return toolkit;
}

}  // namespace

int CWinApp::Run() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::exec();
    }
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    if (AfxFindIcon(nIDResource).empty()) {
        return nullptr;
    }
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<HICON__>> icons;
    std::lock_guard lock(mutex);
    auto& icon = icons[nIDResource];
    if (!icon) {
        icon = std::make_unique<HICON__>(HICON__{nIDResource});
    }
    return icon.get();
}

BOOL AfxWinInit(int argc, char** argv) {
    Toolkit& toolkit = TheToolkit();
    if (toolkit.app) {
        return TRUE;
    }
    if (QCoreApplication::instance() != nullptr) {
        return FALSE;
    }
    toolkit.argv.assign(argv, argv + argc);
    toolkit.argv.push_back(nullptr);
    toolkit.argc = argc;
    toolkit.app = zem::detail::StartToolkit(toolkit.argc, toolkit.argv.data());
    // Hiding the last window (the automation rule hides the main window) must not end
    // the event loops; the program ends when its modal loop does.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString platform = QGuiApplication::platformName();
    toolkit.headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    zem::detail::StartMainThreadCalls();
    toolkit.ownBoxes = !toolkit.headless;
    if (toolkit.ownBoxes) {
        zem::UseWindowMessageBoxes(true);
    }
    zem::detail::InstallCloseSignals();
    return TRUE;
}

void AfxWinTerm() {
    Toolkit& toolkit = TheToolkit();
    if (!toolkit.app) {
        return;
    }
    zem::detail::RemoveCloseSignals();
    if (toolkit.ownBoxes) {
        zem::UseWindowMessageBoxes(false);
        toolkit.ownBoxes = false;
    }
    zem::detail::StopMainThreadCalls();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window has gone by now: a working clipboard manager answers well within this, and
    // waiting longer for one that does not would only keep the process from ending.
    zem::detail::HandClipboardToManager(std::chrono::milliseconds(100));
    toolkit.app.reset();
}

void zem::detail::TopLevelWindowShown() {
    if (TheToolkit().noticePending.exchange(false)) {
        zem::LogLine(
            "no display, running without a window: messages are printed here, SIGINT, SIGTERM or "
            "SIGHUP closes the window");
    }
}

BOOL AfxIsHeadless() {
    return TheToolkit().headless ? TRUE : FALSE;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr || !AfxWinInit(argc, argv)) {
        return 1;
    }
    // A message line written into a pipe whose reader has gone is dropped (LogLine) rather
    // than ending the program; sockets send without the signal anyway.
    ::signal(SIGPIPE, SIG_IGN);
    pApp->m_argc = argc;
    pApp->m_argv = argv;
    // Told when the first window shows, so that a run that shows none (registration) says
    // nothing about windows.
    TheToolkit().noticePending = AfxIsHeadless() != FALSE;
    const int nExitCode = pApp->InitInstance() ? pApp->Run() : pApp->ExitInstance();
    zem::detail::AbsorbCloseSignals();
    AfxWinTerm();
    return nExitCode;
}
