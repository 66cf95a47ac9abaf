#include "app/zemserverapp.h"

#include "dialog/zemserverdlg.h"
#include "framework/core/messagebox.h"
#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactory.h"
#include "framework/ole/typelib.h"
#include "framework/sys/csocket.h"
#include "framework/ui/controls.h"
#include "res/guids.h"
#include "res/resource.h"
#include "server/serversequences.h"

CZemServerApp theApp;

CZemServerApp::CZemServerApp() = default;

BOOL CZemServerApp::InitInstance() {
    InitCommonControls();
    CWinApp::InitInstance();

    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK);
        return FALSE;
    }

    if (!AfxOleInit()) {
        AfxMessageBox(IDP_OLE_INIT_FAILED, MB_OK);
        return FALSE;
    }

    AfxEnableControlContainer();

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated) {
        // Started for a client: the bus hands its creation request to this instance.
        COleObjectFactory::RegisterAll();
    } else if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppUnregister) {
        COleObjectFactory::UpdateRegistryAll(FALSE);
        AfxOleUnregisterTypeLib(LIBID_ZemServer, 1, 0, 0);
        return FALSE;
    } else {
        // Every plain start refreshes the registration, so it follows the executable.
        COleObjectFactory::UpdateRegistryAll(TRUE);
        AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_ZemServer);
        if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppRegister) {
            return FALSE;
        }
    }

    RunServerDialog();
    return FALSE;
}

BOOL CZemServerApp::OnCommand(UINT nID) {
    if (nID == ID_HELP) {
        OnHelp();
        return TRUE;
    }
    return CWinApp::OnCommand(nID);
}

void CZemServerApp::RunServerDialog() {
    CZemServerDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    if (dlg.m_bRunning) {
        CloseServer(&dlg);
    }
}
