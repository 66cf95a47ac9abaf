#pragma once
// CZemServerDlgAutoProxy: the automation object that a client of "ZemServer.Application"
// receives. It has no properties and no methods; what it does is hold the server control
// window: while a client holds the proxy the window hides instead of closing, and when the
// client lets go the program, started for that client, ends by itself.

#include "framework/ole/cmdtarget.h"
#include "framework/ole/oleobjectfactory.h"

class CZemServerDlg;

class CZemServerDlgAutoProxy : public CCmdTarget {
public:
    // Made by the class factory for a client. Links itself to the application's main
    // window when that is a server control dialog without a proxy; otherwise it holds no
    // window.
    CZemServerDlgAutoProxy();
    // Run by the final release: unlinks the dialog, which may close again from then on,
    // and lets the program end for its client (AfxOleUnlockApp).
    ~CZemServerDlgAutoProxy() override;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCZemServerDlgAutoProxy;

    // The dialog this proxy holds; the dialog's destructor sets it to nullptr when the
    // dialog goes first.
    CZemServerDlg* m_pDialog;

    // The class factory: CLSID_ZemServer, one program instance per client.
    static COleObjectFactory factory;

protected:
    void OnFinalRelease() override;
    const zem::InterfaceMap* GetInterfaceMap() const override;
    static const zem::InterfaceMap interfaceMap;
};
