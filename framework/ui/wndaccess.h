#pragma once
// What the window layer's own files share of a CWnd, whichever backend draws it: how a
// message reaches the object's handlers, and which commands go on to the application
// object. Each backend's access type (wndprivate_qt.h, wnd_win32.h) is WndAccess, built on
// this one with the calls into its toolkit. Nothing outside framework/ includes this.

#include <functional>
#include <memory>

#include "framework/ui/wnd.h"

// The message whose handler runs on a window, for Default: 0 outside a handler.
struct WndMessage {
    UINT message = 0;
    // The handler asked for the default processing, which the backend runs once the
    // handler has returned (for WM_CLOSE Default runs it at once).
    bool defaultAsked = false;
};

struct WndAccessBase {
    // Expires when wnd's object is destroyed. Defined by the backend.
    static std::weak_ptr<void> LifeToken(CWnd& wnd);
    // The message being handled on wnd. Defined by the backend.
    static WndMessage& Message(CWnd& wnd);

    // Runs handler as wnd's handler of message, with the message before it put back
    // afterwards; true when the handler asked for the default processing. A handler that
    // destroys the object answers false.
    static bool RunHandler(CWnd& wnd, UINT message, const std::function<void()>& handler);
    // The close request (OnClose) and painting (OnPaint), through RunHandler.
    static bool Close(CWnd& wnd);
    static bool Paint(CWnd& wnd);

    // Whether a command that the window left alone goes on to the application object's
    // command map: a click (a push button's, or the IDOK, IDCANCEL and ID_HELP of the keys
    // and the close request, all with BN_CLICKED) does; a control's notification (an edit
    // field's EN_CHANGE, which Windows also sends as a command) does not.
    static bool ReachesApplication(UINT nNotifyCode);
    // Delivers a command to wnd's OnCommand and, when it is not handled there and
    // ReachesApplication says so, to the application object's.
    static void Command(CWnd& wnd, UINT nID, UINT nNotifyCode);
};
