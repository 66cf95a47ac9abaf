#include "framework/ole/commandline.h"

#include <strings.h>

#include "framework/ole/oleinit.h"
#include "framework/ui/winapp.h"

namespace {

bool Is(const char* pszParam, const char* pszSwitch) {
    return ::strcasecmp(pszParam, pszSwitch) == 0;
}

}  // namespace

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    for (int i = 1; i < m_argc; ++i) {
        const char* pszParam = m_argv[i];
        const BOOL bFlag = (pszParam[0] == '/' || pszParam[0] == '-') ? TRUE : FALSE;
        rCmdInfo.ParseParam(bFlag ? pszParam + 1 : pszParam, bFlag, i + 1 == m_argc ? TRUE : FALSE);
    }
}

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL /*bLast*/) {
    if (!bFlag) {
        if (m_strFileName.IsEmpty()) {
            m_strFileName = pszParam;
        }
        return;
    }
    if (Is(pszParam, "Embedding")) {
        m_bRunEmbedded = TRUE;
        AfxOleSetUserCtrl(FALSE);
    } else if (Is(pszParam, "Automation")) {
        m_bRunAutomated = TRUE;
        AfxOleSetUserCtrl(FALSE);
    } else if (Is(pszParam, "Register") || Is(pszParam, "Regserver")) {
        m_nShellCommand = AppRegister;
    } else if (Is(pszParam, "Unregister") || Is(pszParam, "Unregserver")) {
        m_nShellCommand = AppUnregister;
    }
}
