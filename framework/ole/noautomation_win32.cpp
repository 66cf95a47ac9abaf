// The automation layer of the Windows program while it serves no COM clients: OLE is
// initialised for real, the object count and the user-control flag work as everywhere,
// and the class factories join their list, but nothing is registered with COM or written
// to the registry. A plain start has no registration to refresh and goes on quietly; the
// switches that ask for automation (Regserver, Unregserver, Embedding, Automation) are
// told, in a line, that this program does not provide it, and fail.

#include <algorithm>
#include <atomic>
#include <vector>

#include "framework/core/diagnosticlog.h"
#include "framework/core/initfailure.h"
#include "framework/ole/cmdtarget.h"
#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactory.h"
#include "framework/ole/oleregistration.h"
#include "framework/ole/typelib.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"

namespace {

std::atomic<long> g_objectCount{0};
std::atomic<BOOL> g_bUserCtrl{TRUE};
DWORD g_mainThreadId = 0;

std::vector<COleObjectFactory*>& Factories() {
    static std::vector<COleObjectFactory*> factories;
    return factories;
}

void SayNotProvided(const char* what) {
    CString line = "automation is not part of this Windows program: ";
    line += what;
    zem::LogLine(line);
}

// Whether the command line asks for the registration by name, rather than the plain start
// that refreshes it on the way.
bool RegistrationAsked() {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return true;
    }
    CCommandLineInfo info;
    pApp->ParseCommandLine(info);
    return info.m_nShellCommand == CCommandLineInfo::AppRegister ||
           info.m_nShellCommand == CCommandLineInfo::AppUnregister;
}

}  // namespace

void zem::ShutDownForAbsentClient() {
    if (g_objectCount.load() != 0 || AfxOleGetUserCtrl()) {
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
    ::PostQuitMessage(0);
}

BOOL AfxOleInit() {
    if (zem::InitFailureRequested("ole") || FAILED(::OleInitialize(nullptr))) {
        return FALSE;
    }
    g_mainThreadId = ::GetCurrentThreadId();
    return TRUE;
}

void AfxEnableControlContainer() {}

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
    if (count != 1) {
        return;
    }
    if (::GetCurrentThreadId() != g_mainThreadId) {
        AfxPostToMainThread(zem::ShutDownForAbsentClient);
        return;
    }
    zem::ShutDownForAbsentClient();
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

COleObjectFactory::COleObjectFactory(REFCLSID clsid, const CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                                     LPCTSTR lpszProgID)
    : m_clsid(clsid),
      m_pRuntimeClass(pRuntimeClass),
      m_bMultiInstance(bMultiInstance != FALSE),
      m_progId(lpszProgID != nullptr ? lpszProgID : "") {
    Factories().push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
    std::erase(Factories(), this);
}

CCmdTarget* COleObjectFactory::CreateObject() const {
    if (m_pRuntimeClass == nullptr || !m_pRuntimeClass->IsDerivedFrom(&CCmdTarget::classCCmdTarget)) {
        return nullptr;
    }
    return static_cast<CCmdTarget*>(m_pRuntimeClass->CreateObject());
}

BOOL COleObjectFactory::RegisterAll() {
    if (Factories().empty()) {
        return TRUE;
    }
    SayNotProvided("no COM client can reach this instance (the window opens as for a plain start)");
    return FALSE;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL /*bRegister*/) {
    if (Factories().empty() || !RegistrationAsked()) {
        return TRUE;
    }
    SayNotProvided("there is no COM class to register or unregister");
    return FALSE;
}

HINSTANCE AfxGetInstanceHandle() {
    return reinterpret_cast<HINSTANCE>(::GetModuleHandleA(nullptr));
}

void AfxRegisterTypeLibResource(UINT /*nID*/, std::string_view /*document*/) {}

BOOL AfxOleRegisterTypeLib(HINSTANCE /*hInstance*/, REFGUID /*tlid*/, const char* /*pszFileName*/) {
    return RegistrationAsked() ? FALSE : TRUE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID /*tlid*/, WORD /*wVerMajor*/, WORD /*wVerMinor*/, LCID /*lcid*/) {
    return FALSE;
}

namespace zem {

// Nothing is registered, so a registration has nothing to keep or put back.
struct RegistrationRecord::Kept {};

RegistrationRecord::RegistrationRecord() : m_outer(nullptr) {}

RegistrationRecord::~RegistrationRecord() = default;

bool RegistrationRecord::PutBack() {
    return true;
}

bool IsTypeLibRegistered(REFGUID /*tlid*/, WORD /*major*/, WORD /*minor*/) {
    return false;
}

}  // namespace zem
