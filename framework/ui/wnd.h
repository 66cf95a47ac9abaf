#pragma once
// CWnd: a window of the stand-in dialog layer (a top-level dialog or one of its controls).
//
// A CWnd object and its window are separate things, as in the original framework: the
// object exists first and may outlive its window. A call on an object without a window
// does nothing and answers "no" (FALSE, 0, nullptr, an empty text); nothing is thrown.
// Every call must be made on the main thread (the one running the event loop); worker
// threads reach a window only through AfxPostToMainThread.

#include <functional>
#include <memory>

#include "framework/core/cstring.h"
#include "framework/core/object.h"
#include "framework/core/types.h"

class CDataExchange;

// Opaque handles, and the window messages and commands used here; on Windows they are the
// platform's own (framework/core/platformapi.h). Elsewhere a HICON names an icon resource
// and stays valid for the whole run; a HBITMAP is valid while the CBitmap that handed it out
// holds its picture.
#ifndef ZEM_PLATFORM_API
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HWND__;
using HWND = HWND__*;

using LRESULT = long;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Window messages that SendMessage and Default understand.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;

// Notification code of a command from a push button (and of the IDOK and IDCANCEL
// commands of the keyboard).
inline constexpr UINT BN_CLICKED = 0;
#endif

// The framework's Help command, which F1 sends to the dialog that has the keyboard.
inline constexpr UINT ID_HELP = 0xE146;

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const CRect&, const CRect&) = default;
};

class CWnd : public CObject {
public:
    CWnd();
    // Destroys the window if the object still has one, and stops being the application's
    // main window.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCWnd;

    // A handle that identifies the window while it exists; nullptr when there is none.
    HWND GetSafeHwnd() const;

    // Enables or disables input to the window. Returns TRUE when it was disabled before.
    // A control of a dialog disabled while it has the keyboard focus hands the focus on to
    // the next enabled control in Tab order first, so that some control keeps it.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    // FALSE when the window is disabled, and for a top-level window also while a message
    // box that it owns is open (the box disables its owner, as on the original platform).
    BOOL IsWindowEnabled() const;

    // SW_HIDE hides; SW_SHOW shows; SW_SHOWNORMAL and SW_RESTORE show the window in its
    // normal state, bringing back a hidden or minimised window and raising it; SW_MINIMIZE
    // and SW_SHOWMINIMIZED minimise it. Returns TRUE when the window was visible before.
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    // TRUE while the window is minimised.
    BOOL IsIconic() const;

    // Sets the window's big or small icon and returns the one set before (nullptr for
    // none). Both end up as the window's icon on this desktop: the big one where both
    // are set.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

    void SetWindowText(const char* lpszString);
    CString GetWindowText() const;

    // The child control with the given id, or nullptr. The object is the one attached to
    // the control by DDX_Control when there is one, else one that the window keeps for
    // the control's lifetime.
    CWnd* GetDlgItem(int nID) const;
    // The control's id, or 0 for a window that is no control.
    int GetDlgCtrlID() const;
    void SetDlgItemText(int nID, const char* lpszString);
    CString GetDlgItemText(int nID) const;

    // Gives the window the keyboard focus; returns the window that had it, or nullptr.
    CWnd* SetFocus();
    // The window that has the keyboard focus in the active window, or nullptr.
    static CWnd* GetFocus();

    // The name that assistive technologies (screen readers) give the window, for one whose
    // text does not say what it is: a picture, an edit field. A change of name is announced
    // to them. Nothing without a window.
    void SetAccessibleName(const char* lpszName);

    // The window's description, for assistive technologies and as its tooltip, made by
    // textOnDemand so that it tells how things are: asked again at most once a second
    // while the window shows (at once when it shows), and each time the tooltip is about to
    // show; a tooltip that shows follows a change. Assistive technologies are told of each
    // change; an empty text shows no tooltip. The function lives as long as the window and
    // runs on the main thread. Nothing without a window.
    void SetLiveDescription(std::function<CString()> textOnDemand);

    // Outer rectangle in screen coordinates; client area relative to itself.
    void GetWindowRect(CRect* lpRect) const;
    void GetClientRect(CRect* lpRect) const;
    // Converts a rectangle from screen coordinates to this window's client coordinates.
    void ScreenToClient(CRect* lpRect) const;

    // WM_CLOSE asks the window to close exactly as its close button does (OnClose runs);
    // other messages are ignored. Returns 0.
    LRESULT SendMessage(UINT message);

    // Destroys the window and its controls; the object stays. A modal loop running for
    // the window ends. FALSE when there was no window.
    virtual BOOL DestroyWindow();

    // Data exchange between the window's controls and the object's members: bSaveAndValidate
    // TRUE reads and validates the controls, FALSE writes the members into them. FALSE when
    // a validation failed (the user has been told, and the failing control has the focus).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    // A command: a push button with id nID was clicked (nNotifyCode BN_CLICKED), the
    // keyboard or a close request sent IDOK, IDCANCEL or ID_HELP (BN_CLICKED too), or, on
    // Windows, a control told of a change (nNotifyCode the control's, EN_CHANGE say). TRUE
    // when handled; the base handles nothing. A click the window does not handle goes on
    // to the application object's CWinApp::OnCommand; a control's notification does not.
    virtual BOOL OnCommand(UINT nID, UINT nNotifyCode);
    // The close request: the base passes it to Default.
    virtual void OnClose();
    // Painting: the base passes it to Default, which paints the window's background.
    virtual void OnPaint();
    // The default processing of the message being handled: for WM_CLOSE a plain window is
    // destroyed at once (a dialog turns the request into Cancel, see CDialog); for WM_PAINT
    // the window's own painting runs once the handler has returned. Outside a handler it
    // does nothing. Returns 0.
    LRESULT Default();
    // What Default does for WM_CLOSE.
    virtual void OnDefaultClose();

private:
    friend struct WndAccessBase;
    friend struct WndAccess;
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
