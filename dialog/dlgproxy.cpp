#include "dialog/dlgproxy.h"

#include <array>

#include "dialog/zemserverdlg.h"
#include "framework/ole/oleinit.h"
#include "framework/ui/winapp.h"
#include "res/guids.h"

namespace {

const std::array<zem::InterfaceEntry, 1> kProxyInterfaces{{{&IID_IZemServer, "IZemServer"}}};

}  // namespace

const CRuntimeClass CZemServerDlgAutoProxy::classCZemServerDlgAutoProxy =
    zem::DynamicClass<CZemServerDlgAutoProxy>("CZemServerDlgAutoProxy", &CCmdTarget::classCCmdTarget);

const zem::InterfaceMap CZemServerDlgAutoProxy::interfaceMap{&CCmdTarget::interfaceMap, kProxyInterfaces};

COleObjectFactory CZemServerDlgAutoProxy::factory(CLSID_ZemServer, &CZemServerDlgAutoProxy::classCZemServerDlgAutoProxy,
                                                  TRUE, "ZemServer.Application");

CZemServerDlgAutoProxy::CZemServerDlgAutoProxy() : m_pDialog(nullptr) {
    EnableAutomation();
    AfxOleLockApp();

    // Requests reach the program only through its dialog's modal loop, so the main window
    // is the dialog; a dialog that another proxy holds already keeps its link, since its
    // destructor unlinks only that one.
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->IsKindOf(&CZemServerDlg::classCZemServerDlg)) {
        auto* pDialog = static_cast<CZemServerDlg*>(pMainWnd);
        if (pDialog->m_pAutoProxy == nullptr) {
            m_pDialog = pDialog;
            m_pDialog->m_pAutoProxy = this;
        }
    }
}

CZemServerDlgAutoProxy::~CZemServerDlgAutoProxy() {
    if (m_pDialog != nullptr) {
        m_pDialog->m_pAutoProxy = nullptr;
    }
    AfxOleUnlockApp();
}

const CRuntimeClass* CZemServerDlgAutoProxy::GetRuntimeClass() const {
    return &classCZemServerDlgAutoProxy;
}

void CZemServerDlgAutoProxy::OnFinalRelease() {
    CCmdTarget::OnFinalRelease();
}

const zem::InterfaceMap* CZemServerDlgAutoProxy::GetInterfaceMap() const {
    return &interfaceMap;
}
