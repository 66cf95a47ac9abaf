#include "framework/ole/commandline.h"

#include <strings.h>

#include <charconv>
#include <string_view>

#include "framework/ole/oleinit.h"

namespace {

bool Is(const char* pszParam, const char* pszSwitch) {
    return ::strcasecmp(pszParam, pszSwitch) == 0;
}

// "--port" and "--port=N" reach ParseParam without their first "-".
constexpr std::string_view kPortSwitch = "-port";
constexpr std::string_view kPortWithValue = "-port=";

// N when text is a port in decimal digits alone, else -1: no sign, no blank, no other base.
int PortValue(std::string_view text) {
    int nPort = -1;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, nPort);
    if (text.empty() || text.front() == '-' || error != std::errc() || stop != end || nPort > 65535) {
        return -1;
    }
    return nPort;
}

}  // namespace

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) {
    if (m_bAwaitingPort) {
        m_bAwaitingPort = false;
        if (!bFlag) {
            m_nPort = PortValue(pszParam);
            return;
        }
    }
    if (bFlag) {
        const std::string_view param = pszParam;
        if (param == kPortSwitch || param.starts_with(kPortWithValue)) {
            m_bPortGiven = TRUE;
            m_nPort = param == kPortSwitch ? -1 : PortValue(param.substr(kPortWithValue.size()));
            m_bAwaitingPort = param == kPortSwitch && bLast == FALSE;
            return;
        }
    }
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
