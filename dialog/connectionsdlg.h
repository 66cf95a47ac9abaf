#pragma once
// CConnectionsDlg: the Connections window, a live list of the server's open connections
// (peer, when it connected, bytes received, how long ago it last sent) from which the user
// drops some. It opens modelessly over the "Server" window, which owns it.

#include "framework/ui/controls.h"
#include "framework/ui/dialog.h"
#include "framework/ui/listctrl.h"
#include "res/resource.h"

class CConnectionsDlg : public CDialog {
public:
    CConnectionsDlg();

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCConnectionsDlg;

    enum { IDD = IDD_CONNECTIONS };

    // Opens the window over pParentWnd, or when it is open already shows and raises it.
    void Open(CWnd* pParentWnd);
    // Shows the connections as they are now, without waiting for the next second.
    void Refresh();

    CListCtrl m_listConnections;
    CButton m_btnDrop;

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT nID, UINT nNotifyCode) override;
    // Escape, the Close button and the close box destroy the window.
    void OnCancel() override;
    // Enter on the list drops nothing and closes nothing.
    void OnOK() override;

    // Drop, and Delete on the list: ends the selected connections as Stop ends them all.
    void OnBnClickedDrop();

private:
    std::vector<ListRow> CurrentRows();
    // "Connections (3)": the title says how many are open, which a screen reader announces.
    void ShowCount(int nCount);

    int m_nShownCount = -1;
};
