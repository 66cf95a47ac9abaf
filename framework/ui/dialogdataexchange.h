#pragma once
// Dialog data exchange: the routines a DoDataExchange calls to move values between a
// dialog's members and its controls, and to validate them.
//
// When saving (UpdateData(TRUE)), a routine that finds a value it cannot accept tells the
// user with a message box (the framework's own texts, exclamation icon), gives the control
// the focus with its whole text selected, and fails the exchange: CDataExchange::Fail
// throws CDataExchange::Failure, which UpdateData catches and answers with FALSE. These
// routines are therefore called only from DoDataExchange, through UpdateData.

#include "framework/core/cstring.h"
#include "framework/core/types.h"

class CWnd;

class CDataExchange {
public:
    // Thrown by Fail; caught by CWnd::UpdateData.
    struct Failure {};

    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    // TRUE while saving and validating, FALSE while loading the controls.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // Names the control that a following failure gives the focus to.
    void PrepareCtrl(int nIDC);
    // The same for an edit control, whose whole text a failure also selects.
    void PrepareEditCtrl(int nIDC);
    // Gives the last prepared control the focus (selecting an edit's text) and throws.
    [[noreturn]] void Fail();

private:
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// Attaches rControl to the dialog's control nIDC, the first time only. A control that the
// window does not have leaves rControl without a window.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// Text: the whole text of the control.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// An integer as text, written with "%d". Read as "%d" reads: at most the first 64
// characters, blanks before the number skipped, one optional sign, then digits; whatever
// follows is ignored. A number too large for int reads as INT_MAX (INT_MIN below), so
// that a range check refuses it. Text that does not begin with an integer is refused
// with "Please enter an integer." and value is left as it was.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

// While saving: refuses a value outside minVal..maxVal (both included) with "Please enter
// an integer between <minVal> and <maxVal>.", after the value has been stored.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
