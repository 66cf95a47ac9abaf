/*
 * Sends a message to one of three places: an active capture, else the installed presenter, else
 * one line on stderr. The capture and the presenter sit in one shared state under a mutex, and the
 * id overload looks its text up and joins the same path.
 */
#include "framework/messagebox.h"

#include <cstdio>

#include "framework/executable.h"
#include "framework/stringtable.h"

namespace {

struct BoxState {
    std::mutex mutex;
    zem::MessageBoxPresenter presenter;
    zem::MessageBoxCapture* capture = nullptr;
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
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return CString(full.substr(full.rfind('/') + 1));
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT /*nIDHelp*/) {
    const std::string text = lpszText ? lpszText : "";
    zem::MessageBoxPresenter presenter;
    {
        BoxState& state = State();
        std::lock_guard lock(state.mutex);
        if (state.capture != nullptr) {
            // Recording happens under the state's mutex, which the capture's destructor also
            // takes, so the capture cannot go away halfway. The lock order is the state's mutex,
            // then the capture's own.
            state.capture->Record(text);
            return IDOK;
        }
        // The presenter is copied and called after the lock is released, so a box that stays open
        // blocks no other thread and the presenter may itself call AfxMessageBox.
        presenter = state.presenter;
    }
    const CString caption = AfxGetAppName();
    if (presenter) {
        return presenter(text, caption.str(), nType | MB_ICONEXCLAMATION);
    }
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), OneLine(text).c_str());
    std::fflush(stderr);
    return IDOK;
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    // An unknown id leaves text empty, and the message is still delivered, with no words.
    AfxLoadString(nIDPrompt, text);
    return AfxMessageBox(text.GetString(), nType, nIDHelp);
}

namespace zem {

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    BoxState& state = State();
    std::lock_guard lock(state.mutex);
    state.presenter = std::move(presenter);
}

MessageBoxCapture::MessageBoxCapture() {
    BoxState& state = State();
    std::lock_guard lock(state.mutex);
    state.capture = this;
}

MessageBoxCapture::~MessageBoxCapture() {
    BoxState& state = State();
    std::lock_guard lock(state.mutex);
    // A newer capture may have taken over; it then stays active. An earlier one is not reinstated
    // when the newer one ends.
    if (state.capture == this) {
        state.capture = nullptr;
    }
}

std::vector<std::string> MessageBoxCapture::Texts() const {
    std::lock_guard lock(m_mutex);
    return m_texts;
}

void MessageBoxCapture::Clear() {
    std::lock_guard lock(m_mutex);
    m_texts.clear();
}

void MessageBoxCapture::Record(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_texts.push_back(text);
}

}  // namespace zem
