#include "app/zemserverapp.h"

#include "app/usagetext.h"
#include "dialog/zemserverdlg.h"
#include "framework/core/diagnosticlog.h"
#include "framework/core/messagebox.h"
#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ole/oleobjectfactory.h"
#include "framework/ole/oleregistration.h"
#include "framework/ole/typelib.h"
#include "framework/sys/csocket.h"
#include "framework/ui/controls.h"
#include "res/guids.h"
#include "res/resource.h"
#include "server/portsetting.h"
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

    // The window and every start read it from here; registering and unregistering read no
    // port at all, so it leaves them as they are.
    if (cmdInfo.m_nPort >= 0) {
        SetPortOfThisRun(cmdInfo.m_nPort);
    }

    if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated) {
        // Started for a client: the bus hands its creation request to this instance.
        COleObjectFactory::RegisterAll();
    } else if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppUnregister) {
        // The type library goes only after the class, and when it cannot go the class is
        // put back, so a failure leaves both registered. A library that was not registered
        // has nothing left to remove.
        zem::RegistrationRecord record;
        const bool removed =
            COleObjectFactory::UpdateRegistryAll(FALSE) &&
            (AfxOleUnregisterTypeLib(LIBID_ZemServer, 1, 0, 0) || !zem::IsTypeLibRegistered(LIBID_ZemServer, 1, 0));
        if (!removed) {
            record.PutBack();
            zem::LogLine(CString("unregistration failed: the automation class or its type library could not be "
                                 "removed from ") +
                         kRegistrationPlaces);
            m_nExitCode = 1;
        }
        return FALSE;
    } else {
        // Every plain start refreshes the registration, so it follows the executable; the
        // window opens whatever became of it.
        const bool registered = Register();
        if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppRegister) {
            m_nExitCode = registered ? 0 : 1;
            return FALSE;
        }
    }

    RunServerDialog();
    return FALSE;
}

int CZemServerApp::ExitInstance() {
    return m_nExitCode;
}

bool CZemServerApp::Register() {
    // The type library follows only a class that was written, and a type library that
    // cannot be written puts the class back, so a failure leaves the previous registration
    // whole.
    zem::RegistrationRecord record;
    if (COleObjectFactory::UpdateRegistryAll(TRUE) && AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_ZemServer)) {
        return true;
    }
    record.PutBack();
    zem::LogLine(CString("registration failed: the automation class or its type library could not be written to ") +
                 kRegistrationPlaces);
    return false;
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
