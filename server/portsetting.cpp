#include "server/portsetting.h"

#include <atomic>

#include "util/generalutility.h"

namespace {

// -1 while the run has no port of its own. Read by the listener, changed by the window.
std::atomic<int> g_portOfThisRun{-1};

}  // namespace

int ReadPortSetting(CGeneralUtility& utility) {
    if (const int nPort = g_portOfThisRun.load(); nPort >= 0) {
        return nPort;
    }
    return AtoiSaturating(utility.ReadRegistryString(kPortSettingKey, kPortSettingValue, kDefaultPort));
}

bool StorePortSetting(CGeneralUtility& utility, int nPort) {
    CString strPort;
    strPort.Format("%d", nPort);
    if (!utility.WriteRegistryString(kPortSettingKey, kPortSettingValue, strPort)) {
        return false;
    }
    g_portOfThisRun.store(-1);
    return true;
}

void SetPortOfThisRun(int nPort) {
    g_portOfThisRun.store(nPort);
}
