#pragma once
// CZemServerApp: the application object. Its start-up runs the server control window as
// the program's main window.

#include "framework/ui/winapp.h"

class CZemServerApp : public CWinApp
{
public:
    CZemServerApp();

    BOOL InitInstance() override;

private:
    void RunServerDialog();
};

extern CZemServerApp theApp;
