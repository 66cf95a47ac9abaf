/*
 * Counts live automation objects and, when the last one goes while the user-control flag is off,
 * destroys the main window or ends the event loop. The count and the flag are atomics, so objects
 * may be released on any thread; a shutdown begun off the application's thread is posted to it.
 */
#include "framework/ole/oleinit.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

#include "framework/core/initfailure.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"

namespace {

std::atomic<long> g_objectCount{0};
std::atomic<BOOL> g_bUserCtrl{TRUE};

// Ends the program for its client once its last object has gone.
void ShutDownForClient() {
    if (g_objectCount.load() != 0 || AfxOleGetUserCtrl()) {
        return;
    }
    // Set before the window is destroyed, so that a further run of this function returns at the
    // check above.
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

void AfxOleLockApp() {
    ++g_objectCount;
}

void zem::ShutDownForAbsentClient() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        AfxPostToMainThread(ShutDownForClient);
        return;
    }
    ShutDownForClient();
}

void AfxOleUnlockApp() {
    long count = g_objectCount.load();
    // A failed exchange reloads count, so the zero check is repeated on the fresh value. After
    // success count holds the value before the decrement: of two threads releasing from 2, one
    // ends with 2, the other with 1 and shuts down.
    do {
        if (count == 0) {
            return;
        }
    } while (!g_objectCount.compare_exchange_weak(count, count - 1));
    if (count == 1) {
        zem::ShutDownForAbsentClient();
    }
}

BOOL AfxOleCanExitApp() {
    return g_objectCount.load() == 0 ? TRUE : FALSE;
}

BOOL AfxOleGetUserCtrl() {
    return g_bUserCtrl.load();
}

void AfxOleSetUserCtrl(BOOL bUserCtrl) {
    g_bUserCtrl.store(bUserCtrl);
}
