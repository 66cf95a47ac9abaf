/*
 * Swaps in a presenter that stores each text and answers IDOK, then puts the former one back. The
 * installed lambda holds this, so the object must outlive its use; the mutex allows boxes from
 * several threads.
 */
#include "tests/support/messageboxcapture.h"

#include <utility>

namespace zemtest {

MessageBoxCapture::MessageBoxCapture() {
    m_previous = zem::SetMessageBoxPresenter([this](const std::string& text, const std::string&, UINT) {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(text);
        return IDOK;
    });
}

MessageBoxCapture::~MessageBoxCapture() {
    zem::SetMessageBoxPresenter(std::move(m_previous));
}

std::vector<std::string> MessageBoxCapture::Texts() const {
    std::lock_guard lock(m_mutex);
    return m_texts;
}

void MessageBoxCapture::Clear() {
    std::lock_guard lock(m_mutex);
    m_texts.clear();
}

}  // namespace zemtest
