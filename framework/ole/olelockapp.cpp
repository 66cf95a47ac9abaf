// The automation object count and the user-control flag, the same on every platform; what
// ends the program for its client when the count comes back to 0 is the platform's
// (zem::ShutDownForAbsentClient, oleinit.h).
#include "framework/ole/oleinit.h"

#include <atomic>

namespace {

std::atomic<long> g_objectCount{0};
std::atomic<BOOL> g_bUserCtrl{TRUE};

}  // namespace

void AfxOleLockApp() {
    ++g_objectCount;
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
