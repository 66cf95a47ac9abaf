// The port the command line names for one run: the window shows it at open and after a
// refused Save, every Start listens on it, nothing is stored; a Save that stores a port
// ends it.

#include "server/portsetting.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/storedport.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

class PortOfThisRunTest : public ServerDialogTest {
protected:
    void TearDown() override {
        ServerDialogTest::TearDown();
        // A test that failed half-way leaves no port of its own to the next one.
        CGeneralUtility utility;
        StorePortSetting(utility, 9000);
    }

    void Restart() {
        zemtest::Click(&Item(IDC_STOP_SERVER));
        zemtest::Click(&Item(IDC_START_SERVER));
    }
};

TEST_F(PortOfThisRunTest, StandsInForTheStoredPortUntilASaveStoresOne) {
    const int stored = FreePort();
    const int ofThisRun = FreePort();
    ASSERT_NE(stored, ofThisRun);
    StorePort(stored);
    SetPortOfThisRun(ofThisRun);

    CZemServerDlg& dlg = Open();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), std::to_string(ofThisRun).c_str());
    EXPECT_TRUE(WaitUntil([&] { return IsListening(ofThisRun); }));
    EXPECT_FALSE(IsListening(stored));

    // A refused Save shows the run's port again, and stores nothing.
    dlg.SetDlgItemText(IDC_PORT, "abc");
    zemtest::Click(&Item(IDC_SAVE));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), std::to_string(ofThisRun).c_str());
    EXPECT_EQ(StoredPort(), std::to_string(stored));
    Restart();
    EXPECT_TRUE(WaitUntil([&] { return IsListening(ofThisRun); }));

    // A Save that stores a port ends it: the next start listens on the stored one.
    const int saved = FreeSavablePort();
    ASSERT_NE(saved, 0);
    dlg.SetDlgItemText(IDC_PORT, std::to_string(saved).c_str());
    zemtest::Click(&Item(IDC_SAVE));
    EXPECT_EQ(StoredPort(), std::to_string(saved));
    Restart();
    EXPECT_TRUE(WaitUntil([&] { return IsListening(saved); }));
    EXPECT_FALSE(IsListening(ofThisRun));
}

}  // namespace
}  // namespace zemtest
