/*
 * Runs the server window's modal loop with a test's action inside it. The action is posted before
 * DoModal blocks, and it reposts itself until the server listens and a window has the focus. After
 * the loop a server still running is closed.
 */
#include "tests/dialog/modalrun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "framework/ui/mainthread.h"
#include "server/serversequences.h"
#include "tests/dialog/dialogtesting.h"
#include "tests/support/loopback.h"

namespace zemtest {

namespace {

// Differs from -1, which DoModal gives when the window was destroyed.
constexpr INT_PTR kAbandoned = -2;

void PostWhenReady(CZemServerDlg& dlg, int port, std::function<void(CZemServerDlg&)> action,
                   std::chrono::steady_clock::time_point deadline) {
    // Tied to the window's object: a call still waiting when the test lets the object go
    // is dropped.
    AfxPostToMainThread(&dlg, [&dlg, port, action = std::move(action), deadline]() mutable {
        if (!IsListening(port) || CWnd::GetFocus() == nullptr) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the window never listened on " << port << " with the focus";
                dlg.EndDialog(kAbandoned);
                return;
            }
            // Posting again, instead of waiting here, lets the loop serve the events that bring
            // the focus.
            PostWhenReady(dlg, port, std::move(action), deadline);
            return;
        }
        action(dlg);
        // The action may already have destroyed the window, hence the handle check.
        if (::testing::Test::HasFailure() && dlg.GetSafeHwnd() != nullptr) {
            dlg.EndDialog(kAbandoned);
        }
    });
}

}  // namespace

ModalEnding RunModalAsStartUp(CZemServerDlg& dlg, int port, std::function<void(CZemServerDlg&)> action) {
    TestApp().m_pMainWnd = &dlg;
    PostWhenReady(dlg, port, std::move(action), std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const INT_PTR result = dlg.DoModal();
    // Read before CloseServer, so that the caller learns how the loop itself left the server.
    const bool running = dlg.m_bRunning;
    if (running) {
        CloseServer(&dlg);
    }
    return {result, running};
}

}  // namespace zemtest
