#include "framework/ole/typelib.h"

#include <cstdio>
#include <string>

#include "framework/sys/registry_win32.h"
#include "framework/sys/registrystrings.h"

// The per-user registration calls of oleaut32 (Windows Vista and later), which the
// cross-compiler's headers do not declare; their import library has them.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* ptlib, OLECHAR* szFullPath, OLECHAR* szHelpDir);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libID, WORD wMajorVerNum, WORD wMinorVerNum, LCID lcid,
                                        SYSKIND syskind);
}

namespace {

// The module's own file, the long form of its path.
std::wstring ModulePath(HINSTANCE hInstance) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(hInstance, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that does not fit is cut off and the buffer's size returned, so only a smaller
        // length means a whole path. Otherwise the buffer doubles, from 260 to 520 characters and
        // so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// "TypeLib\{...}\<major>.<minor>", the version in hex as the platform writes it.
std::string VersionKey(REFGUID tlid, unsigned major, unsigned minor) {
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", major, minor);
    return "TypeLib\\" + zem::GuidToString(tlid) + "\\" + version;
}

std::wstring Widen(const char* text) {
    // With -1 as the input length the result counts the terminating null: "ab" gives 3, and the
    // string is cut back to 2 at the end.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The system kind the library is compiled and registered for: the program's own
// architecture's.
constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

}  // namespace

HINSTANCE AfxGetInstanceHandle() {
    // A null name gives the module of the process's executable, even when the calling code sits in
    // a DLL.
    return ::GetModuleHandleA(nullptr);
}

BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, const char* pszFileName) {
    const std::wstring path = pszFileName != nullptr ? Widen(pszFileName) : ModulePath(hInstance);
    if (path.empty()) {
        return FALSE;
    }
    ITypeLib* typeLib = nullptr;
    // REGKIND_NONE loads the library without registering it, so one with the wrong identifier
    // leaves no keys behind.
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib))) {
        return FALSE;
    }
    TLIBATTR* attr = nullptr;
    bool matches = false;
    if (SUCCEEDED(typeLib->GetLibAttr(&attr))) {
        matches = attr->guid == tlid;
        // The attributes belong to the type library and must go back to it before it is released
        // itself.
        typeLib->ReleaseTLibAttr(attr);
    }
    // Remains a failure when the identifier differs or could not be read, so those cases also pass
    // through the Release below.
    HRESULT hr = E_FAIL;
    if (matches) {
        // The path names the executable itself: its type library is resource 1.
        std::wstring registered = path;
        hr = zem::RegistryWritesGoToMachine() ? ::RegisterTypeLib(typeLib, registered.data(), nullptr)
                                              : ::RegisterTypeLibForUser(typeLib, registered.data(), nullptr);
    }
    typeLib->Release();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid) {
    const HRESULT hr = zem::RegistryWritesGoToMachine()
                           ? ::UnRegisterTypeLib(tlid, wVerMajor, wVerMinor, lcid, kSysKind)
                           : ::UnRegisterTypeLibForUser(tlid, wVerMajor, wVerMinor, lcid, kSysKind);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

namespace zem {

bool IsTypeLibRegistered(REFGUID tlid, WORD major, WORD minor) {
    return RegistryKeyExists(VersionKey(tlid, major, minor));
}

}  // namespace zem
