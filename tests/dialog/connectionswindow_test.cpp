// The Connections window as a user meets it: opened from the "Server" window, one row per
// open connection with its peer and byte count, live while it shows, Drop ending exactly the
// selected connections, Stop emptying it, Escape closing it.

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "framework/ui/listctrl.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

constexpr int kPeerColumn = 0;
constexpr int kBytesColumn = 2;
constexpr int kLastSentColumn = 3;

class ConnectionsWindowTest : public ServerDialogTest {
protected:
    // So that the test can count the threads it leaves.
    ConnectionsWindowTest() { EndIdleToolkitThreads(); }

    CConnectionsDlg& Connections() { return m_dlg->m_dlgConnections; }
    CListCtrl& List() { return Connections().m_listConnections; }

    // The row of the peer on local port nPort as the list shows it; -1 when it shows none.
    int RowOf(int nPort) {
        for (int row = 0; row < List().GetItemCount(); ++row) {
            if (std::string(List().GetItemText(row, kPeerColumn).GetString()) == "127.0.0.1:" + std::to_string(nPort)) {
                return row;
            }
        }
        return -1;
    }

    bool Shows(int nPort, std::size_t nBytes) {
        const int row = RowOf(nPort);
        return row >= 0 && List().GetItemText(row, kBytesColumn) == std::to_string(nBytes).c_str();
    }
};

TEST_F(ConnectionsWindowTest, ListsThePeersLiveAndDropsExactlyTheSelectedOne) {
    CZemServerDlg& dlg = OpenListening();
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    const std::vector<std::size_t> amounts{3, 4000, 90000};
    for (const std::size_t amount : amounts) {
        peers.push_back(std::make_unique<LoopbackClient>(m_port));
        ASSERT_TRUE(peers.back()->SendAll(std::string(amount, 'x')));
    }

    PressCtrlKey(&dlg, 'L');
    ASSERT_TRUE(Connections().IsWindowVisible());
    for (std::size_t i = 0; i < peers.size(); ++i) {
        EXPECT_TRUE(PumpUntil([&] { return Shows(peers[i]->LocalPort(), amounts[i]); }))
            << "peer " << i << " rows " << List().GetItemCount();
    }
    EXPECT_EQ(List().GetItemCount(), 3);
    EXPECT_EQ(Connections().GetWindowText(), "Connections (3)");
    // Seconds ago, on a machine busy enough that the rows took a while.
    EXPECT_TRUE(std::regex_match(List().GetItemText(RowOf(peers[0]->LocalPort()), kLastSentColumn).GetString(),
                                 std::regex("now|[0-9]+ s ago")));
    // The window as it shows, for the README.
    const WindowImage shown = GrabWindow(&Connections());
    CRect client;
    Connections().GetClientRect(&client);
    EXPECT_EQ(shown.width, client.Width());
    EXPECT_TRUE(shown.SavePng(std::string(ZEM_BUILD_DIR) + "/connections-window.png"));

    // More data from one peer changes its row alone.
    ASSERT_TRUE(peers[0]->SendAll("12"));
    EXPECT_TRUE(PumpUntil([&] { return Shows(peers[0]->LocalPort(), 5); }));
    EXPECT_TRUE(Shows(peers[1]->LocalPort(), 4000));
    EXPECT_TRUE(Shows(peers[2]->LocalPort(), 90000));

    // Drop ends the selected one: its peer reads the end, the others still write.
    ClickListRow(&List(), RowOf(peers[1]->LocalPort()));
    ASSERT_EQ(List().GetSelectedKeys().size(), 1u);
    Click(&Connections().m_btnDrop);
    EXPECT_TRUE(peers[1]->SeesClose());
    EXPECT_EQ(RowOf(peers[1]->LocalPort()), -1);
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(Connections().GetWindowText(), "Connections (2)");
    ASSERT_TRUE(peers[0]->SendAll("1"));
    ASSERT_TRUE(peers[2]->SendAll("1"));
    EXPECT_TRUE(PumpUntil([&] { return Shows(peers[0]->LocalPort(), 6) && Shows(peers[2]->LocalPort(), 90001); }));
    EXPECT_FALSE(peers[0]->Readable(20));

    // Delete drops too.
    ClickListRow(&List(), RowOf(peers[2]->LocalPort()));
    PressKey(&Connections(), Key::Delete);
    EXPECT_TRUE(peers[2]->SeesClose());
    EXPECT_EQ(List().GetItemCount(), 1);

    // Stop empties it.
    Click(&Item(IDC_STOP_SERVER));
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Connections().GetWindowText(), "Connections (0)");
    EXPECT_TRUE(peers[0]->SeesClose());

    // Escape closes it; the "Server" window stays.
    PressKey(&Connections(), Key::Escape);
    EXPECT_EQ(Connections().GetSafeHwnd(), nullptr);
    EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(ConnectionsWindowTest, DropEndsEverySelectedConnectionAndNoOther) {
    OpenListening();
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<LoopbackClient>(m_port));
    }
    PressCtrlKey(m_dlg.get(), 'L');
    ASSERT_TRUE(PumpUntil([&] {
        Connections().Refresh();
        return List().GetItemCount() == 3;
    }));
    ClickListRow(&List(), RowOf(peers[0]->LocalPort()));
    ClickListRow(&List(), RowOf(peers[2]->LocalPort()), true);
    EXPECT_EQ(List().GetSelectedKeys().size(), 2u);
    Click(&Connections().m_btnDrop);
    EXPECT_TRUE(peers[0]->SeesClose());
    EXPECT_TRUE(peers[2]->SeesClose());
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_NE(RowOf(peers[1]->LocalPort()), -1);
    EXPECT_EQ(Connections().GetWindowText(), "Connections (1)");
    ASSERT_TRUE(peers[1]->SendAll("1"));
    EXPECT_TRUE(PumpUntil([&] { return Shows(peers[1]->LocalPort(), 1); }));
    EXPECT_FALSE(peers[1]->Readable(20));
    // A second click with Ctrl takes a row out of the selection again.
    ClickListRow(&List(), RowOf(peers[1]->LocalPort()));
    ClickListRow(&List(), RowOf(peers[1]->LocalPort()), true);
    EXPECT_TRUE(List().GetSelectedKeys().empty());
    Click(&Connections().m_btnDrop);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_FALSE(peers[1]->Readable(20));
}

TEST_F(ConnectionsWindowTest, SortsByEachColumn) {
    OpenListening();
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    for (const std::size_t amount : {300, 10, 2000}) {
        peers.push_back(std::make_unique<LoopbackClient>(m_port));
        ASSERT_TRUE(peers.back()->SendAll(std::string(amount, 'x')));
    }
    PressCtrlKey(m_dlg.get(), 'L');
    ASSERT_TRUE(PumpUntil([&] {
        Connections().Refresh();
        return Shows(peers[0]->LocalPort(), 300) && Shows(peers[1]->LocalPort(), 10) &&
               Shows(peers[2]->LocalPort(), 2000);
    }));
    // A click on a heading sorts by its column, a second click reverses.
    ClickListHeading(&List(), kBytesColumn);
    EXPECT_EQ(List().GetItemText(0, kBytesColumn), "10");
    EXPECT_EQ(List().GetItemText(1, kBytesColumn), "300");
    EXPECT_EQ(List().GetItemText(2, kBytesColumn), "2000");
    ClickListHeading(&List(), kBytesColumn);
    EXPECT_EQ(List().GetItemText(0, kBytesColumn), "2000");
    // An update keeps the order the user chose.
    ASSERT_TRUE(peers[1]->SendAll(std::string(5000, 'x')));
    EXPECT_TRUE(PumpUntil([&] {
        Connections().Refresh();
        return List().GetItemText(0, kBytesColumn) == "5010";
    }));
    ClickListHeading(&List(), kPeerColumn);
    std::vector<int> ports;
    for (int row = 0; row < 3; ++row) {
        const std::string peer = List().GetItemText(row, kPeerColumn).GetString();
        ports.push_back(std::stoi(peer.substr(peer.find(':') + 1)));
    }
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
}

struct OpeningCase {
    const char* name;
    void (*open)(CZemServerDlg& dlg);
    // Why Linux has no such way, for a case it skips.
    const char* noneOnLinux = nullptr;
};

class ConnectionsWindowOpeningTest : public ConnectionsWindowTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(ConnectionsWindowOpeningTest, OpensOneWindowEmptyWhileStopped) {
#ifndef _WIN32
    if (GetParam().noneOnLinux != nullptr) {
        GTEST_SKIP() << GetParam().noneOnLinux;
    }
#endif
    CZemServerDlg& dlg = OpenListening();
    Click(&Item(IDC_STOP_SERVER));
    GetParam().open(dlg);
    // The desktop activates the new window.
    PumpPending();
    ASSERT_NE(Connections().GetSafeHwnd(), nullptr);
    EXPECT_TRUE(Connections().IsWindowVisible());
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Connections().GetWindowText(), "Connections (0)");
    // The list has the focus, and Tab reaches both buttons.
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_CONNECTION_LIST);
    PressKey(&Connections(), Key::Tab);
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_DROP);
    PressKey(&Connections(), Key::Tab);
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDCANCEL);
    // Asking again raises the same window.
    GetParam().open(dlg);
    EXPECT_TRUE(Connections().IsWindowVisible());
    PressKey(&Connections(), Key::Escape);
    EXPECT_EQ(Connections().GetSafeHwnd(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ConnectionsWindowOpeningTest,
    ::testing::Values(OpeningCase{"CtrlL", [](CZemServerDlg& dlg) { PressCtrlKey(&dlg, 'L'); }},
                      OpeningCase{"DoubleClickOnThePicture",
                                  [](CZemServerDlg& dlg) { DoubleClick(&dlg.m_staticStatus); }},
                      OpeningCase{"ContextMenu",
                                  [](CZemServerDlg& dlg) {
                                      EXPECT_EQ(ChooseFromContextMenu(&dlg, "Connections..."),
                                                std::vector<std::string>{"&Connections...\tCtrl+L"});
                                  }},
                      OpeningCase{"SystemMenu",
                                  [](CZemServerDlg& dlg) {
                                      const std::vector<std::string> items =
                                          ChooseFromWindowMenu(&dlg, "Connections...");
                                      EXPECT_NE(std::find(items.begin(), items.end(), "&Connections..."), items.end());
                                  },
                                  "the window menu of a Qt window is the window manager's, "
                                  "which holds no item of the program's"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zemtest
