// The automation proxy made by its class factory, with the server control window as the
// main window of a program started for a client: the link, and how the program ends (or
// stays with the user) when the proxy goes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dialog/dlgproxy.h"
#include "dialog/zemserverdlg.h"
#include "framework/core/messagebox.h"
#include "framework/ole/oleinit.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/wndmessagebox.h"
#include "tests/dialog/dialogtesting.h"
#include "tests/dialog/modalrun.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedregistry.h"

namespace zemtest {
namespace {

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = FreePort();
        StorePort(std::to_string(m_port));
        // As the "Embedding" switch leaves it.
        AfxOleSetUserCtrl(FALSE);
    }

    void TearDown() override {
        AfxOleSetUserCtrl(TRUE);
        TestApp().m_pMainWnd = nullptr;
        EXPECT_TRUE(AfxOleCanExitApp());
    }

    static CCmdTarget* CreateProxy() { return CZemServerDlgAutoProxy::factory.CreateObject(); }

    // Runs the window modally as start-up does (see RunModalAsStartUp).
    INT_PTR RunModal(std::function<void(CZemServerDlg&)> action) {
        m_dlg = std::make_unique<CZemServerDlg>();
        const ModalEnding ending = RunModalAsStartUp(*m_dlg, m_port, std::move(action));
        m_runningAfterLoop = ending.runningAfterLoop;
        return ending.result;
    }

    ScopedRegistry m_registry;
    std::unique_ptr<CZemServerDlg> m_dlg;
    int m_port = 0;
    bool m_runningAfterLoop = false;
};

// Ends the loop with a result of its own should the window still be there.
constexpr int kStillOpen = 0x55;

void EndIfStillOpen(CZemServerDlg& dlg) {
    if (dlg.GetSafeHwnd() != nullptr) {
        dlg.EndDialog(kStillOpen);
    }
}

TEST_F(ProxyTest, TheLastReleaseDestroysTheWindowAndLeavesTheServerToStartUp) {
    const INT_PTR result = RunModal([](CZemServerDlg& dlg) {
        CCmdTarget* proxy = CreateProxy();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(static_cast<CCmdTarget*>(dlg.m_pAutoProxy), proxy);
        EXPECT_EQ(dlg.m_pAutoProxy->m_pDialog, &dlg);
        EXPECT_FALSE(AfxOleCanExitApp());

        // While the client holds it, the close request only hides the window.
        dlg.SendMessage(WM_CLOSE);
        EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
        EXPECT_FALSE(dlg.IsWindowVisible());
        EXPECT_TRUE(dlg.m_bRunning);

        proxy->InternalRelease();
        EXPECT_EQ(dlg.m_pAutoProxy, nullptr);
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
        EndIfStillOpen(dlg);
    });
    EXPECT_EQ(result, -1) << "the window was destroyed, not ended";
    EXPECT_TRUE(m_runningAfterLoop) << "start-up ends the server";
    EXPECT_FALSE(IsListening(m_port));
    EXPECT_TRUE(AfxOleGetUserCtrl());
}

TEST_F(ProxyTest, ReleasedWhileAMessageBoxIsOpenTheProgramStaysWithTheUser) {
    const INT_PTR result = RunModal([](CZemServerDlg& dlg) {
        CCmdTarget* proxy = CreateProxy();
        zem::UseWindowMessageBoxes(true);
        AfxPostToMainThread([proxy] {
            proxy->InternalRelease();
            AfxPostToMainThread([] { zem::DismissMessageBoxes(); });
        });
        AfxMessageBox("A message of the window.");
        zem::UseWindowMessageBoxes(false);

        EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
        EXPECT_EQ(dlg.m_pAutoProxy, nullptr);
        EXPECT_TRUE(AfxOleGetUserCtrl());
        EXPECT_TRUE(dlg.m_bRunning);
        // From now on it closes like a program the user started.
        dlg.SendMessage(WM_CLOSE);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(m_runningAfterLoop) << "the close request ran the close sequence";
    EXPECT_FALSE(IsListening(m_port));
}

TEST_F(ProxyTest, ASecondProxyLeavesTheWindowToTheFirst) {
    const INT_PTR result = RunModal([](CZemServerDlg& dlg) {
        CCmdTarget* first = CreateProxy();
        auto* second = static_cast<CZemServerDlgAutoProxy*>(CreateProxy());
        EXPECT_EQ(static_cast<CCmdTarget*>(dlg.m_pAutoProxy), first);
        EXPECT_EQ(second->m_pDialog, nullptr);
        second->InternalRelease();
        EXPECT_EQ(static_cast<CCmdTarget*>(dlg.m_pAutoProxy), first);
        EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
        first->InternalRelease();
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
        EndIfStillOpen(dlg);
    });
    EXPECT_EQ(result, -1);
}

TEST_F(ProxyTest, AProxyMadeWithoutTheServerWindowHoldsNoWindow) {
    AfxOleSetUserCtrl(TRUE);
    CCmdTarget* alone = CreateProxy();
    EXPECT_EQ(static_cast<CZemServerDlgAutoProxy*>(alone)->m_pDialog, nullptr);
    alone->InternalRelease();

    CDialog plain(IDD_SERVER_DIALOG);
    TestApp().m_pMainWnd = &plain;
    CCmdTarget* proxy = CreateProxy();
    EXPECT_EQ(static_cast<CZemServerDlgAutoProxy*>(proxy)->m_pDialog, nullptr);
    proxy->InternalRelease();
}

TEST_F(ProxyTest, TheProxyAnswersItsDispatchInterface) {
    CCmdTarget* proxy = CreateProxy();
    EXPECT_TRUE(proxy->IsKindOf(&CZemServerDlgAutoProxy::classCZemServerDlgAutoProxy));
    EXPECT_EQ(proxy->InterfaceNames(), (std::vector<std::string>{"IUnknown", "IDispatch", "IZemServer"}));
    EXPECT_EQ(CZemServerDlgAutoProxy::factory.GetProgID(), "ZemServer.Application");
    AfxOleSetUserCtrl(TRUE);
    proxy->InternalRelease();
}

}  // namespace
}  // namespace zemtest
