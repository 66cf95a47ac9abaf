#pragma once
// What the window layer's own .cpp files share. Nothing outside framework/ includes this.

#include <chrono>
#include <memory>

#include "framework/ui/wndaccess.h"

class QApplication;
class QWidget;

struct HICON__ {
    UINT nID;
};

// The parts of CWnd that the rest of the window layer works on: the shared ones, and the
// widgets.
struct WndAccess : WndAccessBase {
    // The widget of pWnd's window; nullptr when it has none.
    static QWidget* Widget(const CWnd* pWnd);

    // Makes widget the top-level window of wnd, which owns it from now on.
    static void SetTopLevel(CWnd& wnd, QWidget* widget);
    // Records control as the control nID of parent's window, with wrapper as the object
    // that answers for it until DDX_Control attaches another.
    static void AddControl(CWnd& parent, int nID, QWidget* control, std::unique_ptr<CWnd> wrapper);
    // Attaches control to the control nID of parent's window; false when there is none.
    static bool AttachControl(CWnd& parent, int nID, CWnd& control);

    // The object that answers for widget (or for the nearest widget above it that has one).
    static CWnd* FromWidget(const QWidget* widget);

    // A message box owned by wnd opened or closed.
    static void BoxOpened(CWnd& wnd);
    static void BoxClosed(CWnd& wnd);
};

namespace zem::detail {

// The toolkit's application object, made by AfxWinInit (toolkitstartup_qt.cpp explains the
// choices it makes on the way). argc must outlive it.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv);

// The dispatcher of AfxPostToMainThread: started by AfxWinInit once the toolkit's
// application object exists, stopped by AfxWinTerm before it goes.
void StartMainThreadCalls();
void StopMainThreadCalls();

// SIGINT, SIGTERM and SIGHUP as close requests to the main window (AfxWinInit, AfxWinTerm).
bool InstallCloseSignals();
// From now on the three signals are absorbed, also after RemoveCloseSignals, until the
// process ends: for a program whose close has begun (AfxWinMain, once InitInstance and
// the event loop are over).
void AbsorbCloseSignals();
void RemoveCloseSignals();

// A top-level window is shown (CWnd::ShowWindow): the first one of a program started by
// AfxWinMain without a display says once on standard error that it runs without a window.
void TopLevelWindowShown();

// As the program ends (AfxWinTerm): a clipboard the program owns on X11 goes to the
// desktop's clipboard manager if there is one that answers within wait, and the program
// gives up the clipboard and the primary selection either way, so the toolkit's own
// hand-over at its end, which would wait seconds for a manager that does not answer, has
// nothing to do. Only the manager's requests for the contents are served meanwhile: events
// posted to the program's objects in that time (calls, timers, bus messages) are dropped.
// Does nothing on other platforms or when the program owns neither.
void HandClipboardToManager(std::chrono::milliseconds wait);

// TRUE on the thread that called AfxWinInit.
bool IsMainThread();

}  // namespace zem::detail
