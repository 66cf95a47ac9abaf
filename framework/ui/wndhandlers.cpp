// What a CWnd is whatever draws its window: its class record, data exchange, the handlers
// whose default is the default processing, and how messages and commands reach them.

#include <utility>

#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndaccess.h"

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

LRESULT CWnd::Default() {
    WndMessage& current = WndAccessBase::Message(*this);
    if (current.message == WM_CLOSE) {
        OnDefaultClose();
    } else if (current.message != 0) {
        current.defaultAsked = true;
    }
    return 0;
}

void CWnd::OnDefaultClose() {
    DestroyWindow();
}

bool WndAccessBase::RunHandler(CWnd& wnd, UINT message, const std::function<void()>& handler) {
    WndMessage& current = Message(wnd);
    const WndMessage outer = std::exchange(current, WndMessage{message, false});
    // The handler may end the object's life (a window that destroys itself): its record
    // is read back only while the object lives.
    const std::weak_ptr<void> alive = LifeToken(wnd);
    handler();
    if (alive.expired()) {
        return false;
    }
    return std::exchange(current, outer).defaultAsked;
}

bool WndAccessBase::Close(CWnd& wnd) {
    return RunHandler(wnd, WM_CLOSE, [&wnd] { wnd.OnClose(); });
}

bool WndAccessBase::Paint(CWnd& wnd) {
    return RunHandler(wnd, WM_PAINT, [&wnd] { wnd.OnPaint(); });
}

bool WndAccessBase::ReachesApplication(UINT nNotifyCode) {
    return nNotifyCode == BN_CLICKED;
}

void WndAccessBase::Command(CWnd& wnd, UINT nID, UINT nNotifyCode) {
    if (wnd.OnCommand(nID, nNotifyCode) || !ReachesApplication(nNotifyCode)) {
        return;
    }
    if (CWinApp* pApp = AfxGetApp()) {
        pApp->OnCommand(nID);
    }
}
