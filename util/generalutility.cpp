#include "util/generalutility.h"

#include "framework/core/messagebox.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"

namespace {

// What the registry is offered of the read buffer: one byte stays free for the zero that
// ends the text, whatever came back.
constexpr DWORD kOfferedBytes = 1024;

bool SetStringValue(HKEY hKey, const CString& strName, const CString& strData) {
    const auto* bytes = reinterpret_cast<const BYTE*>(strData.GetString());
    return RegSetValueEx(hKey, strName, 0, REG_SZ, bytes, static_cast<DWORD>(strData.GetLength()) + 1) == ERROR_SUCCESS;
}

}  // namespace

CString CGeneralUtility::ReadRegistryString(CString strKey, CString strName, CString strDefault) {
    char tcValue[kOfferedBytes + 1];
    DWORD dwSize = kOfferedBytes;
    zem::ScopedRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, strKey, KEY_READ) != ERROR_SUCCESS) {
        return strDefault;
    }
    DWORD dwType = REG_NONE;
    const LSTATUS status =
        RegQueryValueEx(key.Get(), strName, nullptr, &dwType, reinterpret_cast<BYTE*>(tcValue), &dwSize);
    if (status == ERROR_MORE_DATA) {
        // A value that is there but too long to read is named, so that its default is not
        // taken silently for what the store holds.
        zem::TellUnreadableValue(static_cast<const char*>(strKey), static_cast<const char*>(strName),
                                 "it is longer than 1024 bytes");
    }
    if (status != ERROR_SUCCESS) {
        return strDefault;
    }
    tcValue[dwSize] = '\0';
    return CString(tcValue);
}

bool CGeneralUtility::WriteRegistryString(CString strKey, CString strName, CString strData) {
    zem::ScopedRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, strKey, KEY_WRITE) == ERROR_SUCCESS) {
        if (SetStringValue(key.Get(), strName, strData)) {
            return true;
        }
    } else {
        zem::ScopedRegKey created;
        const LSTATUS status = created.Create(HKEY_CLASSES_ROOT, strKey, KEY_READ | KEY_WRITE);
        // A store that another program keeps busy could be written, just not now: that is
        // told as a failed write, not as a store that cannot be made.
        if (status != ERROR_SUCCESS && status != ERROR_BUSY) {
            AfxMessageBox("Fatal error, unable to create registry entries. Contact your programe vendor", MB_OK);
            return false;
        }
        if (status == ERROR_SUCCESS && SetStringValue(created.Get(), strName, strData)) {
            return true;
        }
    }
    AfxMessageBox("Fatal error, unable to write registry entries. Contact your programe vendor", MB_OK);
    return false;
}
