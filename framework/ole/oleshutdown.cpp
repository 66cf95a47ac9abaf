#include "framework/ole/oleshutdown.h"

#include "framework/ui/winapp.h"

bool zem::CloseMainWindowForClient() {
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd == nullptr || pMainWnd->GetSafeHwnd() == nullptr) {
        return false;
    }
    if (pMainWnd->IsWindowEnabled()) {
        pMainWnd->DestroyWindow();
    }
    return true;
}
