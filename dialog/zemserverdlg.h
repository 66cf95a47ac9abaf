#pragma once
// CZemServerDlg: the server control window. It owns the server's run state, starts the
// server when it opens, and lets the user start and stop it and save the port.

#include <atomic>

#include "dialog/connectionsdlg.h"
#include "framework/ui/controls.h"
#include "framework/ui/dialog.h"
#include "res/resource.h"
#include "server/serverowner.h"
#include "util/generalutility.h"

class CZemServerDlgAutoProxy;

class CZemServerDlg : public CDialog, public CServerOwner {
    friend class CZemServerDlgAutoProxy;

public:
    explicit CZemServerDlg(CWnd* pParent = nullptr);
    ~CZemServerDlg() override;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCZemServerDlg;

    enum { IDD = IDD_SERVER_DIALOG };

    CZemServerDlgAutoProxy* m_pAutoProxy;
    HICON m_hIcon;
    CButton m_btnStart;
    CButton m_btnStop;
    CString m_strStatus;
    CStatic m_staticStatus;
    CBitmap m_bmpStopped;
    CBitmap m_bmpRunning;
    CGeneralUtility m_utility;
    int m_nPort;
    // The Connections window, while it is open.
    CConnectionsDlg m_dlgConnections;

    BOOL OnInitDialog() override;
    HCURSOR OnQueryDragIcon();

    // Runs on the listener thread; the window steps follow on the window's thread.
    void PostListenerFailure(const CString& strMsg) override;
    // Run on the listener thread: the port for the status picture's description, and a
    // line on standard error when there is no window to show it.
    void OnListenerOpened(UINT nPort) override;
    void OnListenerClosed(UINT nPort) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(UINT nID, UINT nNotifyCode) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnPaint() override;

    BOOL CanExit();

    void OnBnClickedStartServer();
    void OnBnClickedStopServer();
    void OnBnClickedSave();
    // Ctrl+L, the context menu's "Connections...", a double-click on the status picture and
    // on Windows the system menu: opens the Connections window, or raises it.
    void OnViewConnections();
    void OnListenerFailure(const CString& strMsg);

private:
    // The port the listener listens on; 0 while none does.
    std::atomic<UINT> m_nListeningPort{0};
    // Whether the listener has opened since the window opened.
    std::atomic<bool> m_bHasRun{false};

    void ShowRunning();
    void ShowStopped();
    int ReadStoredPort();
};
