#include "framework/ole/oleinit.h"

#include <atomic>
#include <cstdlib>

#include "framework/core/initfailure.h"
#include "framework/ole/comclassobjects_win32.h"
#include "framework/ole/oleshutdown_win32.h"

namespace {

std::atomic<DWORD> g_mainThreadId{0};

// The class objects go before the apartment, which runs on the main thread as exit()
// does: after main() returns, before the statics that the factories are.
void TermOle() {
    zem::RevokeClassObjects();
    ::OleUninitialize();
}

}  // namespace

BOOL AfxOleInit() {
    // A requested failure holds also once the apartment is up, as it does on every call.
    if (zem::InitFailureRequested("ole")) {
        return FALSE;
    }
    if (g_mainThreadId.load() == ::GetCurrentThreadId()) {
        return TRUE;
    }
    if (g_mainThreadId.load() != 0) {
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

void zem::ShutDownForAbsentClient() {
    if (!AfxOleCanExitApp() || AfxOleGetUserCtrl()) {
        return;
    }
    AfxOleSetUserCtrl(TRUE);
    zem::EndProgramForClient(g_mainThreadId.load());
}
