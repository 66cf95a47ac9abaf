#include "framework/ole/oleinit.h"

#include <QCoreApplication>
#include <QThread>

#include "framework/core/initfailure.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"

namespace {

// Ends the program for its client once its last object has gone.
void ShutDownForClient() {
    if (!AfxOleCanExitApp() || AfxOleGetUserCtrl()) {
        return;
    }
    AfxOleSetUserCtrl(TRUE);
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->GetSafeHwnd() != nullptr) {
        if (pMainWnd->IsWindowEnabled()) {
            pMainWnd->DestroyWindow();
        }
        return;
    }
    QCoreApplication::quit();
}

}  // namespace

BOOL AfxOleInit() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread() || zem::InitFailureRequested("ole")) {
        return FALSE;
    }
    return TRUE;
}

void AfxEnableControlContainer() {}

void zem::ShutDownForAbsentClient() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        AfxPostToMainThread(ShutDownForClient);
        return;
    }
    ShutDownForClient();
}
