/*
 * Converts the port between an int and the registry's text; neither direction checks it against
 * the header's range limits.
 */
#include "server/portsetting.h"

#include "util/generalutility.h"

int ReadPortSetting(CGeneralUtility& utility) {
    return AtoiSaturating(utility.ReadRegistryString(kPortSettingKey, kPortSettingValue, kDefaultPort));
}

bool StorePortSetting(CGeneralUtility& utility, int nPort) {
    CString strPort;
    strPort.Format("%d", nPort);
    return utility.WriteRegistryString(kPortSettingKey, kPortSettingValue, strPort);
}
