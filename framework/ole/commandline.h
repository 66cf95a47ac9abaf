#pragma once
// CCommandLineInfo: what the program's command line asks for, filled in by
// CWinApp::ParseCommandLine (framework/ui/winapp.h), which walks the arguments; the
// switches, which belong to automation, are read here.
//
// A switch is an argument that begins with "/" or "-"; the rest of it is compared without
// regard to case:
//   "Embedding"                 m_bRunEmbedded, and the user-control flag goes off
//   "Automation"                m_bRunAutomated, and the user-control flag goes off
//   "Register" or "Regserver"   m_nShellCommand = AppRegister
//   "Unregister" or "Unregserver" m_nShellCommand = AppUnregister
// When both a registering and an unregistering switch are given, the later one wins.
//
// "--port N" and "--port=N", written exactly so, name the port this run listens on instead
// of the stored one: m_bPortGiven is set, and m_nPort holds N when it is a port (0 to
// 65535 in decimal digits alone), else -1: the value is missing (the switch came last, or
// a switch followed it) or no port. The N after "--port" is no file name. A later
// "--port" wins.
//
// Any other switch leaves these fields as they were, and so does a plain argument, which
// is kept as m_strFileName (the first one only).

#include "framework/core/cstring.h"
#include "framework/core/types.h"

class CCommandLineInfo {
public:
    enum {
        FileNew = 0,
        FileOpen = 1,
        FilePrint = 2,
        FilePrintTo = 3,
        FileDDE = 4,
        AppRegister = 5,
        AppUnregister = 6,
        FileNothing = -1
    };

    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    // One argument: pszParam without its "/" or "-" when bFlag is TRUE; bLast for the last
    // argument.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
    BOOL m_bPortGiven = FALSE;
    int m_nPort = -1;

    // "--port" was given with a value that is no port, or with none.
    bool HasBadPort() const { return m_bPortGiven && m_nPort < 0; }

private:
    // The last argument was "--port": the next one is its value.
    bool m_bAwaitingPort = false;
};
