#pragma once
// A server control window per test, on a store of its own, with message boxes captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialog/zemserverdlg.h"
#include "tests/dialog/dialogtesting.h"
#include "tests/support/loopback.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/processcounts.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/waituntil.h"

namespace zemtest {

inline constexpr char kRunningText[] = "Server is running";
inline constexpr char kStoppedText[] = "Server  stoped";

enum class Shown { Running, Stopped };

inline const char* Describe(Shown state) {
    return state == Shown::Running ? "running" : "stopped";
}

// The buttons, the picture and the status text of the window as a user sees them.
inline void ExpectShows(const CZemServerDlg& dlg, Shown state) {
    SCOPED_TRACE(Describe(state));
    const bool running = state == Shown::Running;
    EXPECT_EQ(dlg.m_btnStart.IsWindowEnabled(), running ? FALSE : TRUE);
    EXPECT_EQ(dlg.m_btnStop.IsWindowEnabled(), running ? TRUE : FALSE);
    EXPECT_EQ(dlg.m_staticStatus.GetBitmap(), running ? HBITMAP(dlg.m_bmpRunning) : HBITMAP(dlg.m_bmpStopped));
    EXPECT_NE(dlg.m_staticStatus.GetBitmap(), nullptr);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_STATUS_TEXT), running ? kRunningText : kStoppedText);
}

class ServerDialogTest : public ::testing::Test {
protected:
    void SetUp() override { m_threadsBefore = CountThreads(); }

    void TearDown() override {
        m_dlg.reset();
        PumpPending();
        EXPECT_TRUE(WaitUntil([this] { return CountThreads() <= m_threadsBefore; }))
            << "threads left: " << CountThreads() - m_threadsBefore;
    }

    // Opens the window modelessly, as the main window, on whatever the store holds, and
    // lets the desktop show and activate it.
    CZemServerDlg& Open() {
        OpenWithoutServingEvents();
        PumpPending();
        return *m_dlg;
    }

    // The same, but nothing posted to the main thread (the listener's failure notice, say)
    // has run yet.
    CZemServerDlg& OpenWithoutServingEvents() {
        m_dlg = std::make_unique<CZemServerDlg>();
        TestApp().m_pMainWnd = m_dlg.get();
        EXPECT_TRUE(m_dlg->Create(CZemServerDlg::IDD));
        return *m_dlg;
    }

    // Opens the window on a free port and waits until the server listens on it.
    CZemServerDlg& OpenListening() {
        m_port = FreePort();
        StorePort(std::to_string(m_port));
        CZemServerDlg& dlg = Open();
        EXPECT_TRUE(WaitUntil([this] { return IsListening(m_port); })) << "port " << m_port;
        return dlg;
    }

    CWnd& Item(int nID) {
        CWnd* pItem = m_dlg->GetDlgItem(nID);
        EXPECT_NE(pItem, nullptr) << "control " << nID;
        return *pItem;
    }

    ScopedRegistry m_registry;
    zemtest::MessageBoxCapture m_boxes;
    std::unique_ptr<CZemServerDlg> m_dlg;
    int m_port = 0;
    int m_threadsBefore = 0;
};

}  // namespace zemtest
