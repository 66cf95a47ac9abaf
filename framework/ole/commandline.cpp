/*
 * Sorts one argument per call into the fields. The two switches for a client's start also change
 * program-wide state through AfxOleSetUserCtrl, so parsing a command line again repeats that
 * effect.
 */
#include "framework/ole/commandline.h"

#include <strings.h>

#include "framework/ole/oleinit.h"

namespace {

bool Is(const char* pszParam, const char* pszSwitch) {
    return ::strcasecmp(pszParam, pszSwitch) == 0;
}

}  // namespace

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL /*bLast*/) {
    if (!bFlag) {
        // Emptiness marks the name as not yet taken: an empty argument leaves the place open for
        // the next.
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
