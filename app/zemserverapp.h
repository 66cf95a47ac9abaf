#pragma once
// CZemServerApp: the application object. Its start-up runs the server control window as
// the program's main window.

#include "framework/ui/winapp.h"

class CZemServerApp : public CWinApp {
public:
    CZemServerApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The command map: the Help command (F1) goes to CWinApp::OnHelp.
    BOOL OnCommand(UINT nID) override;

private:
    void RunServerDialog();
    // Writes the registration; false, said on standard error in one line, when it failed.
    static bool Register();

    int m_nExitCode = 0;
};

extern CZemServerApp theApp;
