#pragma once
// CWinApp: the application object, and the process start the program's main() calls.
//
// The program defines exactly one object of a class derived from CWinApp (built during
// static initialisation) and calls AfxWinMain from main(). AfxWinMain readies the window
// layer (AfxWinInit), calls InitInstance on the main thread, runs the event loop only if
// InitInstance returned TRUE, and returns the exit code: ExitInstance's result, 0 unless a
// derived class says otherwise.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or QT_QPA_PLATFORM=offscreen)
// the windows live on an offscreen desktop: nothing shows, message boxes are lines on
// standard error, and a program started by AfxWinMain says so once on standard error when
// it first shows a window (CWnd::ShowWindow of a top-level window), so a run that shows
// none, such as a registration, says nothing of it. In every mode SIGINT, SIGTERM and
// SIGHUP ask the main window to close exactly as its close button does (first answering
// an open message box); without a main window they end the event loop of Run. A program
// started by AfxWinMain ignores SIGPIPE (a line for a reader that has gone is dropped), and
// once its start-up and event loop are over it absorbs the three close signals until it
// has ended, so that a burst of them cannot cut its orderly close short.

#include "framework/core/object.h"
#include "framework/core/types.h"
#include "framework/ui/wnd.h"

class CWinApp : public CObject {
public:
    // lpszAppName is kept as given (nullptr: the executable's name is used, see
    // AfxGetAppName). Only one application object may exist at a time.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCWinApp;

    // The program's start-up; TRUE lets AfxWinMain run the event loop. The base returns
    // TRUE.
    virtual BOOL InitInstance();
    // The event loop, run until the application quits; returns ExitInstance().
    virtual int Run();
    // The exit code; the base returns 0.
    virtual int ExitInstance();

    // A command that the window it was sent to did not handle (see CWnd::OnCommand): the
    // application's command map. TRUE when handled; the base handles nothing.
    virtual BOOL OnCommand(UINT nID);
    // The Help command's handler: shows the program's help, the string-table entry ID_HELP,
    // in a message box with the information icon. Shows nothing when the table has none, or
    // while the help box shows already: one help box at a time.
    void OnHelp();

    // Fills rCmdInfo from m_argc and m_argv (argument 0, the program, is skipped): each
    // argument goes to rCmdInfo.ParseParam, without its "/" or "-" and with bFlag TRUE when
    // it begins with one, bLast TRUE for the last. rCmdInfo is the command line of
    // framework/ole/commandline.h (CCommandLineInfo), whose switches belong to automation:
    // this layer walks the arguments and knows nothing of them.
    template <class CommandLineInfo>
    requires requires(CommandLineInfo& info) { info.ParseParam("", TRUE, TRUE); }
    void ParseCommandLine(CommandLineInfo& rCmdInfo) {
        for (int i = 1; i < m_argc; ++i) {
            const char* pszParam = m_argv[i];
            const BOOL bFlag = (pszParam[0] == '/' || pszParam[0] == '-') ? TRUE : FALSE;
            rCmdInfo.ParseParam(bFlag ? pszParam + 1 : pszParam, bFlag, i + 1 == m_argc ? TRUE : FALSE);
        }
    }

    // The icon resource nIDResource (see AfxRegisterIcon), or nullptr when it is not
    // registered.
    HICON LoadIcon(UINT nIDResource) const;

    // The main window: it receives the close request of the close signals, and owns the
    // message boxes. A window stops being the main window when its object is destroyed.
    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName;
    // The arguments ParseCommandLine reads: AfxWinMain's argc and argv.
    int m_argc = 0;
    char** m_argv = nullptr;
};

// The application object, or nullptr when there is none.
CWinApp* AfxGetApp();
// Its main window, or nullptr.
CWnd* AfxGetMainWnd();

// Readies the window layer on the calling thread, which becomes the main thread: creates
// the toolkit's application object (on the offscreen desktop without a display), installs
// real message boxes when there is a display, and turns SIGINT, SIGTERM and SIGHUP into
// close requests to the main window. argc and argv must outlive AfxWinTerm. A second call does
// nothing. FALSE when the window layer cannot start.
BOOL AfxWinInit(int argc, char** argv);
// Undoes AfxWinInit: windows still alive must have been destroyed first.
void AfxWinTerm();
// TRUE when AfxWinInit found no display (or was told to use the offscreen desktop).
BOOL AfxIsHeadless();

// The process start for main(): see the top of this file. Returns 1 without calling
// InitInstance when there is no application object or the window layer cannot start.
int AfxWinMain(int argc, char** argv);
