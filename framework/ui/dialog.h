#pragma once
// CDialog: a dialog window made from a dialog template, run modally or modelessly.
//
// Keys behave as in the original dialog manager: Enter clicks the push button that has
// the focus and otherwise sends the IDOK command; Space clicks a focused push button;
// Escape sends IDCANCEL; F1 sends ID_HELP (which the dialog passes on to the application
// object); the window's close button (and SendMessage(WM_CLOSE)) reaches OnClose, whose
// default processing sends IDCANCEL. IDOK reaches OnOK, IDCANCEL OnCancel.
// When the window opens, the first enabled control with WS_TABSTOP gets the focus (unless
// OnInitDialog returned FALSE, having set the focus itself).

#include <cstdint>
#include <memory>

#include "framework/ui/wnd.h"

using INT_PTR = std::intptr_t;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCDialog;

    // Makes the window from the template, runs OnInitDialog, shows the window (when the
    // template says WS_VISIBLE) and runs a modal loop on the calling thread, the main
    // thread, until EndDialog or DestroyWindow, or until the window goes with its parent's.
    // Posted calls (AfxPostToMainThread) and the desktop's events are served while the loop
    // runs. The window is destroyed before the call returns. Returns the EndDialog result;
    // -1 when the window could not be made (the template is not registered, or AfxWinInit
    // has not run) or was destroyed without EndDialog.
    virtual INT_PTR DoModal();
    // Makes the window modelessly: runs OnInitDialog and shows it as DoModal does, then
    // returns at once. FALSE when the window could not be made, exists already, or was
    // destroyed again before the call returns (by OnInitDialog, say).
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Ends the dialog with nResult: the window hides, and a running modal loop returns
    // nResult as soon as the current handler has returned.
    void EndDialog(int nResult);

    // Converts a rectangle from dialog units of this dialog's font to pixels. Without a
    // window it uses the font the template names.
    void MapDialogRect(CRect* lpRect) const;

    // Ends the modal loop too.
    BOOL DestroyWindow() override;

    // Called once the window and its controls exist, before the window shows. The base
    // runs UpdateData(FALSE) and returns TRUE, which lets the dialog give the focus to its
    // first control.
    virtual BOOL OnInitDialog();

protected:
    // IDOK: UpdateData(TRUE), and EndDialog(IDOK) only if that succeeds.
    virtual void OnOK();
    // IDCANCEL: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // IDOK and IDCANCEL reach OnOK and OnCancel.
    BOOL OnCommand(UINT nID, UINT nNotifyCode) override;
    // A close request turns into the IDCANCEL command.
    void OnDefaultClose() override;

private:
    friend struct DialogAccess;
    struct State;
    std::unique_ptr<State> m_pState;
};
