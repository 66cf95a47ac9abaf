/*
 * Checks that automation can start on the calling thread, and ends the program for its client
 * through the main window or, failing that, the event loop. The object count and the user-control
 * flag are reached through their accessors alone.
 */
#include "framework/ole/oleinit.h"

#include <QCoreApplication>
#include <QThread>

#include "framework/core/initfailure.h"
#include "framework/ole/oleshutdown.h"
#include "framework/ui/mainthread.h"

namespace {

// Ends the program for its client once its last object has gone.
void ShutDownForClient() {
    if (!AfxOleCanExitApp() || AfxOleGetUserCtrl()) {
        return;
    }
    AfxOleSetUserCtrl(TRUE);
    if (!zem::CloseMainWindowForClient()) {
        QCoreApplication::quit();
    }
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
        // The count and the flag are read when the posted call runs, so an object locked in the
        // meantime keeps the program open.
        AfxPostToMainThread(ShutDownForClient);
        return;
    }
    ShutDownForClient();
}
