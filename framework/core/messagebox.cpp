/*
 * Routes every message box either to an installed presenter or to a log line. The presenter lives
 * in one static, mutex-guarded BoxState; the string-id overload loads its text and joins the same
 * path.
 */
#include "framework/core/messagebox.h"

#include <mutex>
#include <utility>

#include "framework/core/diagnosticlog.h"
#include "framework/core/executable.h"
#include "framework/core/stringtable.h"

namespace {

struct BoxState {
    std::mutex mutex;
    zem::MessageBoxPresenter presenter;
};

BoxState& State() {
    static BoxState state;
    return state;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

int AfxMessageBox(const char* lpszText, UINT nType, UINT /*nIDHelp*/) {
    const std::string text = lpszText ? lpszText : "";
    zem::MessageBoxPresenter presenter;
    {
        BoxState& state = State();
        std::lock_guard lock(state.mutex);
        // Copied out so that the call below runs without the lock. A presenter that itself opened
        // a message box or replaced the presenter would otherwise block on this mutex.
        presenter = state.presenter;
    }
    const CString caption = AfxGetAppName();
    if (presenter) {
        // Only a type with no icon bits gets the exclamation icon, so MB_OK goes out as 0x0030.
        return presenter(text, caption.str(), (nType & MB_ICONMASK) != 0 ? nType : nType | MB_ICONEXCLAMATION);
    }
    return zem::PrintMessageBoxLine(text);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    AfxLoadString(nIDPrompt, text);
    return AfxMessageBox(text.GetString(), nType, nIDHelp);
}

namespace zem {

int PrintMessageBoxLine(const std::string& text) {
    LogLine(CString(OneLine(text)));
    return IDOK;
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    BoxState& state = State();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.presenter, std::move(presenter));
}

}  // namespace zem
