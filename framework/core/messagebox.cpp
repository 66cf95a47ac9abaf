#include "framework/core/messagebox.h"

#include <cstdio>
#include <mutex>
#include <utility>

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

CString AfxGetAppName() {
    const std::string full = zem::ExecutablePath();
    if (full.empty()) {
        return CString("zemserver");
    }
    return CString(full.substr(full.rfind('/') + 1));
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT /*nIDHelp*/) {
    const std::string text = lpszText ? lpszText : "";
    zem::MessageBoxPresenter presenter;
    {
        BoxState& state = State();
        std::lock_guard lock(state.mutex);
        presenter = state.presenter;
    }
    const CString caption = AfxGetAppName();
    if (presenter) {
        return presenter(text, caption.str(), (nType & MB_ICONMASK) != 0 ? nType : nType | MB_ICONEXCLAMATION);
    }
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), OneLine(text).c_str());
    std::fflush(stderr);
    return IDOK;
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    AfxLoadString(nIDPrompt, text);
    return AfxMessageBox(text.GetString(), nType, nIDHelp);
}

namespace zem {

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    BoxState& state = State();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.presenter, std::move(presenter));
}

}  // namespace zem
