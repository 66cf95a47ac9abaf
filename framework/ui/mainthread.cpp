// A call posted for a window, whatever runs the main thread: it goes with the window's
// object.

#include "framework/ui/mainthread.h"

#include <utility>

#include "framework/ui/wndaccess.h"

void AfxPostToMainThread(CWnd* pWnd, std::function<void()> fn) {
    AfxPostToMainThread([life = WndAccessBase::LifeToken(*pWnd), fn = std::move(fn)] {
        if (!life.expired()) {
            fn();
        }
    });
}
