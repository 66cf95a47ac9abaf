/*
 * Moves values between a dialog's controls and the variables bound to them, one direction per
 * pass, chosen by m_bSaveAndValidate. Each DDX_Text first records its control in the
 * CDataExchange, which is how a later Fail knows where to put the focus. DDV_MinMaxInt is given no
 * control id, so it must directly follow the DDX_Text of the field it checks. Fail leaves by
 * exception: fields after a refused one are not read, while those before it keep their new values.
 */
#include "framework/ui/dialogdataexchange.h"

#include <optional>
#include <string_view>

#include "framework/core/leadinginteger.h"
#include "framework/core/messagebox.h"
#include "framework/ui/dialogcontrols.h"
#include "framework/ui/wnd.h"

namespace {

// The framework's own validation texts.
constexpr char kParseIntText[] = "Please enter an integer.";
constexpr char kParseIntRangeText[] = "Please enter an integer between %1 and %2.";

// The original reads an integer field through a buffer of this many characters.
constexpr int kMaxIntFieldLength = 64;

CString ReplacePlaceholder(CString text, const char* placeholder, const CString& with) {
    // Only the first occurrence is replaced; a text without the placeholder comes back unchanged.
    const int at = text.Find(placeholder);
    if (at < 0) {
        return text;
    }
    return text.Left(at) + with + text.Mid(at + static_cast<int>(std::char_traits<char>::length(placeholder)));
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

void CDataExchange::PrepareCtrl(int nIDC) {
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
}

void CDataExchange::PrepareEditCtrl(int nIDC) {
    m_idLastControl = nIDC;
    m_bEditLastControl = true;
}

void CDataExchange::Fail() {
    // While loading, the focus stays where it is, but the throw below still ends the exchange.
    if (m_bSaveAndValidate && m_pDlgWnd != nullptr) {
        if (CWnd* pControl = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            pControl->SetFocus();
            if (m_bEditLastControl) {
                zem::detail::SelectWholeText(*pControl);
            }
        }
    }
    throw Failure{};
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.GetSafeHwnd() == nullptr && pDX->m_pDlgWnd != nullptr) {
        zem::detail::AttachDialogControl(*pDX->m_pDlgWnd, nIDC, rControl);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(nIDC);
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // Held in a named local because the string_view below points into its buffer.
        const CString text = pDX->m_pDlgWnd->GetDlgItemText(nIDC).Left(kMaxIntFieldLength);
        // "%d" as the original reads the field, made total: a number beyond int saturates.
        const std::optional<int> parsed =
            zem::ReadLeadingInt(std::string_view(text.GetString(), static_cast<std::size_t>(text.GetLength())));
        if (!parsed) {
            // The box comes before Fail, which never returns; the focus thus moves once the user
            // has answered.
            AfxMessageBox(kParseIntText, MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = *parsed;
    } else {
        CString text;
        text.Format("%d", value);
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, text);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) {
        return;
    }
    CString strMin;
    CString strMax;
    strMin.Format("%d", minVal);
    strMax.Format("%d", maxVal);
    // The minimum goes in first: with 1 and 10 the text becomes "between 1 and %2." and then
    // "between 1 and 10.". A formatted number holds no "%", so it cannot be taken for the second
    // placeholder.
    const CString text = ReplacePlaceholder(ReplacePlaceholder(kParseIntRangeText, "%1", strMin), "%2", strMax);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}
