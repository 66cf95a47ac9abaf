// Calls handed to the main thread through a message-only window of that thread. Its
// messages are window messages, so every loop of the thread dispatches them: the dialog
// manager's modal loop and a message box's drop thread messages (PostThreadMessage), but
// not these.

#include "framework/ui/mainthread.h"

#include <deque>
#include <mutex>
#include <utility>

#include "framework/ui/wnd_win32.h"

namespace {

// Carries no call itself; it only tells the window procedure to look at the queue.
constexpr UINT kRunCalls = WM_APP + 1;
constexpr char kWindowClass[] = "ZemServer.MainThreadCalls";

// State shared by the posting threads and the main thread. A null hwnd has two meanings, told
// apart by stopped: not started yet, when calls are kept, or ended, when they are dropped.
struct Calls {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    HWND hwnd = nullptr;
    bool stopped = false;
    DWORD mainThreadId = 0;
};

Calls& TheCalls() {
    static Calls calls;
    return calls;
}

// Empties the queue, so one message may run several calls: after three quick posts the first
// message can run all three, and the other two find nothing. Each call is removed before it runs,
// so a modal loop inside it can go on with the rest.
void RunWaitingCalls() {
    Calls& calls = TheCalls();
    for (;;) {
        std::function<void()> call;
        {
            // The lock covers only the removal. A call may itself post, which takes this same
            // non-recursive mutex and would deadlock if it were still held.
            std::lock_guard lock(calls.mutex);
            if (calls.waiting.empty() || calls.stopped) {
                return;
            }
            call = std::move(calls.waiting.front());
            calls.waiting.pop_front();
        }
        call();
    }
}

LRESULT CALLBACK CallsProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunCalls) {
        RunWaitingCalls();
        return 0;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void zem::detail::StartMainThreadCalls() {
    Calls& calls = TheCalls();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &CallsProcedure;
    windowClass.hInstance = ResourceModule();
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassA(&windowClass);
    // A window's messages go to the thread that created it, so this must run on the main thread.
    const HWND hwnd =
        ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ResourceModule(), nullptr);
    // Setting hwnd and checking the queue under one lock leaves no gap: a concurrent post is
    // either already waiting here or sees the window and sends its own message.
    std::lock_guard lock(calls.mutex);
    calls.hwnd = hwnd;
    calls.stopped = false;
    calls.mainThreadId = ::GetCurrentThreadId();
    // Calls posted before the window existed run once the thread's loop first runs.
    if (!calls.waiting.empty()) {
        ::PostMessageA(hwnd, kRunCalls, 0, 0);
    }
}

void zem::detail::StopMainThreadCalls() {
    Calls& calls = TheCalls();
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(calls.mutex);
        calls.stopped = true;
        calls.waiting.clear();
        // Taken out under the lock but destroyed after it, since DestroyWindow calls the window
        // procedure before it returns.
        hwnd = std::exchange(calls.hwnd, nullptr);
    }
    if (hwnd != nullptr) {
        ::DestroyWindow(hwnd);
    }
}

bool zem::detail::IsMainThread() {
    Calls& calls = TheCalls();
    std::lock_guard lock(calls.mutex);
    // An id of 0 means not started; stopping leaves the id set.
    return calls.mainThreadId != 0 && calls.mainThreadId == ::GetCurrentThreadId();
}

void AfxPostToMainThread(std::function<void()> fn) {
    Calls& calls = TheCalls();
    std::lock_guard lock(calls.mutex);
    if (calls.stopped) {
        return;
    }
    calls.waiting.push_back(std::move(fn));
    if (calls.hwnd != nullptr) {
        ::PostMessageA(calls.hwnd, kRunCalls, 0, 0);
    }
}

BOOL AfxPumpMessage() {
    if (TheCalls().hwnd == nullptr) {
        return FALSE;
    }
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return TRUE;
}
