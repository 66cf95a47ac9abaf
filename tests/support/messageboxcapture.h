#pragma once
// Records every message box instead of showing it, through the message-box presenter seam.
// While a capture is alive AfxMessageBox returns IDOK at once and nothing reaches a window
// or standard error; the presenter it replaced comes back when it goes. One at a time.

#include <mutex>
#include <string>
#include <vector>

#include "framework/core/messagebox.h"

namespace zemtest {

class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    std::vector<std::string> Texts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    zem::MessageBoxPresenter m_previous;
};

}  // namespace zemtest
