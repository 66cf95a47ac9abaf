#include "framework/ole/oleinit.h"

#include <atomic>
#include <cstdlib>

#include "framework/core/initfailure.h"
#include "framework/ole/comclassobjects_win32.h"
#include "framework/ole/oleshutdown_win32.h"

namespace {

std::atomic<long> g_objectCount{0};
std::atomic<BOOL> g_bUserCtrl{TRUE};
std::atomic<DWORD> g_mainThreadId{0};

// The class objects go before the apartment, which runs on the main thread as exit()
// does: after main() returns, before the statics that the factories are.
void TermOle() {
    zem::RevokeClassObjects();
    ::OleUninitialize();
}


}  // namespace

BOOL AfxOleInit() {
    if (g_mainThreadId.load() == ::GetCurrentThreadId()) {
        return TRUE;
    }
    if (g_mainThreadId.load() != 0 || zem::InitFailureRequested("ole")) {
        return FALSE;
    }
    // A single-threaded apartment: COM hands every call to the objects of this thread
    // through its message loop, the dialog's modal loop.
    if (FAILED(::OleInitialize(nullptr))) {
        return FALSE;
    }
    g_mainThreadId.store(::GetCurrentThreadId());
    std::atexit(TermOle);
    return TRUE;
}

void AfxEnableControlContainer() {}

void AfxOleLockApp() {
    ++g_objectCount;
}

void zem::ShutDownForAbsentClient() {
    if (g_objectCount.load() != 0) {
        return;
    }
    // The flag goes on once, so that one shutdown ends the program.
    BOOL bUserCtrl = FALSE;
    if (!g_bUserCtrl.compare_exchange_strong(bUserCtrl, TRUE)) {
        return;
    }
    zem::EndProgramForClient(g_mainThreadId.load());
}

void AfxOleUnlockApp() {
    long count = g_objectCount.load();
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
