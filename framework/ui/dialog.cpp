// What a dialog is whatever draws it: its class record, and how the IDOK and IDCANCEL
// commands and the close request end it.

#include "framework/ui/dialog.h"

#include "framework/core/messagebox.h"
#include "framework/ui/wndaccess.h"

const CRuntimeClass CDialog::classCDialog{"CDialog", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CDialog::GetRuntimeClass() const {
    return &classCDialog;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(UINT nID, UINT nNotifyCode) {
    if (nNotifyCode != BN_CLICKED) {
        return FALSE;
    }
    if (nID == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (nID == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnDefaultClose() {
    // As the keyboard's Cancel: the dialog's OnCommand first, then the application's.
    WndAccessBase::Command(*this, static_cast<UINT>(IDCANCEL), BN_CLICKED);
}
