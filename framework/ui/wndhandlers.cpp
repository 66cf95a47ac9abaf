// What a CWnd is whatever draws its window: its class record, data exchange, and the
// handlers whose default is the default processing.

#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/wnd.h"

const CRuntimeClass CWnd::classCWnd{"CWnd", &CObject::classCObject, nullptr};

const CRuntimeClass* CWnd::GetRuntimeClass() const {
    return &classCWnd;
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchange::Failure&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange* /*pDX*/) {}

BOOL CWnd::OnCommand(UINT /*nID*/, UINT /*nNotifyCode*/) {
    return FALSE;
}

void CWnd::OnClose() {
    Default();
}

void CWnd::OnPaint() {
    Default();
}
