// What assistive technologies and the tooltip tell of the window, read through the
// toolkit's accessibility interfaces as a screen reader would.

#include <QAccessible>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/ui/wndwidget.h"
#include "server/connectionactivity.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using AccessibilityTest = ServerDialogTest;

// Goes from a control to the toolkit widget behind it, asks that widget for its accessible
// interface or its tooltip, and compares the text with what the window should be telling. Small
// helpers turn the answers into plain strings, and Activity builds the expected status text, so
// that description and tooltip are held against the same words. Texts that depend on the listener
// are polled with PumpUntil, since the counts change while the test runs. The access key cases
// press one letter with Alt and poll a condition of their own.
QWidget* WidgetOf(const CWnd& wnd) {
    return zem::WidgetOf(&wnd);
}

// Qt keeps the returned interface in its own cache, so callers must not delete it. It may be null,
// which the callers check or pass on to NameOf.
QAccessibleInterface* Accessible(const CWnd& wnd) {
    return QAccessible::queryAccessibleInterface(WidgetOf(wnd));
}

std::string NameOf(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Name).toStdString() : "<none>";
}

// The window's children as assistive technologies list them: role and name.
std::vector<std::pair<QAccessible::Role, std::string>> ChildrenOf(const CWnd& dlg) {
    std::vector<std::pair<QAccessible::Role, std::string>> children;
    QAccessibleInterface* window = Accessible(dlg);
    // Without an interface for the window the loop does not run and the list stays empty. A caller
    // that only loops over the result would then pass without checking anything, so it has to look
    // for known names too.
    for (int i = 0; window != nullptr && i < window->childCount(); ++i) {
        children.emplace_back(window->child(i)->role(), NameOf(window->child(i)));
    }
    return children;
}

// Asks the status picture for its tooltip as the pointer resting on it would.
std::string ToolTipOf(const CWnd& wnd) {
    QWidget* widget = WidgetOf(wnd);
    // The event carries the same point twice, in widget and in screen coordinates; the centre is
    // certain to lie on the picture.
    QHelpEvent event(QEvent::ToolTip, widget->rect().center(), widget->mapToGlobal(widget->rect().center()));
    // sendEvent delivers at once and returns after the handler has run, so the tooltip read next
    // is the one this event left behind. It does not take ownership, which is why the event can
    // live on the stack.
    QCoreApplication::sendEvent(widget, &event);
    return widget->toolTip().toStdString();
}

TEST_F(AccessibilityTest, EveryControlHasANameAndThePictureNamesTheState) {
    CZemServerDlg& dlg = OpenListening();
    EXPECT_EQ(NameOf(Accessible(Item(IDC_STATUS_TEXT))), "Server status");
    EXPECT_EQ(NameOf(Accessible(Item(IDC_PORT))), "Port");
    QAccessibleInterface* picture = Accessible(dlg.m_staticStatus);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(NameOf(picture), "Server running");

    const auto children = ChildrenOf(dlg);
    // Whole names are compared, so a name that still held its "&" would not be found. Finding
    // these five also proves the list is not empty, which the loop after this one relies on.
    for (const char* name : {"Start Server", "Stop Server", "Save", "Port:", "ZemServer"}) {
        EXPECT_NE(std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.second == name; }),
                  children.end())
            << name;
    }
    for (const auto& [role, name] : children) {
        EXPECT_FALSE(name.empty()) << "a control of role " << role << " has no name";
    }

    // The interface fetched before the clicks is asked again after each of them: the name has to
    // follow the state on the same object, not only on one freshly queried.
    zemtest::Click(&dlg.m_btnStop);
    EXPECT_EQ(NameOf(picture), "Server stopped");
    zemtest::Click(&dlg.m_btnStart);
    EXPECT_EQ(NameOf(picture), "Server running");
}

TEST_F(AccessibilityTest, APortThatCannotBeOpenedShowsAStoppedServerThatNeverRan) {
    const PortBlocker holder;
    ASSERT_NE(holder.Port(), 0);
    StorePort(std::to_string(holder.Port()));
    CZemServerDlg& dlg = Open();
    ASSERT_TRUE(PumpUntil([this] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(NameOf(Accessible(dlg.m_staticStatus)), "Server stopped");
    EXPECT_EQ(Accessible(dlg.m_staticStatus)->text(QAccessible::Description).toStdString(),
              "Not listening\n0 connections open\nThe server has not run yet\nCtrl+L or a double-click here lists "
              "the connections");
}

TEST_F(AccessibilityTest, ThePortLabelLabelsThePortField) {
    OpenListening();
    QAccessibleInterface* field = Accessible(Item(IDC_PORT));
    ASSERT_NE(field, nullptr);
    // Each entry pairs a related interface with the kind of relation, here the objects that label
    // the field. Exactly one is demanded before front() is used, so a missing label ends the test
    // and a second one fails it.
    const auto labels = field->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(NameOf(labels.front().first), "Port:");
}

std::string DescriptionOf(const CWnd& wnd) {
    QAccessibleInterface* iface = Accessible(wnd);
    return iface ? iface->text(QAccessible::Description).toStdString() : "<none>";
}

std::string Activity(const std::string& listening, std::size_t open, std::uint64_t received,
                     const std::string& since = "since the server started") {
    return listening + "\n" + std::to_string(open) + (open == 1 ? " connection" : " connections") + " open\n" +
           std::to_string(received) + (received == 1 ? " byte" : " bytes") + " received " + since +
           "\nCtrl+L or a double-click here lists the connections";
}

TEST_F(AccessibilityTest, ThePictureTellsThePortAndCountsWithoutAPointerOnIt) {
    CZemServerDlg& dlg = OpenListening();
    const std::string listening = "Listening on port " + std::to_string(m_port);
    // The connection that found the server listening may not have ended yet.
    const std::string idle = Activity(listening, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return DescriptionOf(dlg.m_staticStatus) == idle; }))
        << DescriptionOf(dlg.m_staticStatus);

    std::vector<std::unique_ptr<LoopbackClient>> peers;
    peers.push_back(std::make_unique<LoopbackClient>(m_port));
    if (HasIPv6Loopback()) {
        peers.push_back(std::make_unique<LoopbackClient>(m_port, 10000, kLoopbackV6));
    }
    std::uint64_t sent = 0;
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->Connected());
        ASSERT_TRUE(peer->SendAll(std::string(700, 'x')));
        sent += 700;
    }
    const std::string busy = Activity(listening, peers.size(), sent);
    // No tooltip was asked for: the description follows by itself.
    EXPECT_TRUE(PumpUntil([&] { return DescriptionOf(dlg.m_staticStatus) == busy; }))
        << DescriptionOf(dlg.m_staticStatus);
    EXPECT_EQ(ToolTipOf(dlg.m_staticStatus), busy);

    peers.front()->Close();
    EXPECT_TRUE(PumpUntil([&] { return GetServerActivity().nConnectionsOpen == static_cast<long>(peers.size()) - 1; }));
    zemtest::Click(&dlg.m_btnStop);
    // Stopped, the counts are the last run's, and say so.
    const std::string stopped = Activity("Not listening", 0, sent, "while the server last ran");
    EXPECT_EQ(ToolTipOf(dlg.m_staticStatus), stopped);
    EXPECT_EQ(DescriptionOf(dlg.m_staticStatus), stopped);

    // A port saved while stopped is the one the next start listens on, and says so.
    const int moved = FreePort();
    StorePort(std::to_string(moved));
    zemtest::Click(&dlg.m_btnStart);
    const std::string restarted = Activity("Listening on port " + std::to_string(moved), 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return DescriptionOf(dlg.m_staticStatus) == restarted; }))
        << DescriptionOf(dlg.m_staticStatus);
}

TEST_F(AccessibilityTest, AShowingToolTipFollowsTheCounts) {
    CZemServerDlg& dlg = OpenListening();
    // Called only to make the tooltip show; the text it returns is not needed here.
    ToolTipOf(dlg.m_staticStatus);
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); })) << "no tooltip showed";
    LoopbackClient peer(m_port);
    ASSERT_TRUE(peer.SendAll("12345"));
    const std::string expected = Activity("Listening on port " + std::to_string(m_port), 1, 5);
    // Visibility is part of the condition, so the new text must appear in a tooltip that is still
    // up, without a second request for it.
    EXPECT_TRUE(PumpUntil([&] { return QToolTip::isVisible() && QToolTip::text().toStdString() == expected; }))
        << QToolTip::text().toStdString();
    // The toolkit has one tooltip for the whole application, so it is taken down here and not left
    // for the next test.
    QToolTip::hideText();
}

// The keys a user presses with Alt: each button's own, and the label's, which leads to the
// field it labels although the label comes after the field.
struct AccessKeyCase {
    const char* name;
    char letter;
    // Polled after the key press. It must be false before the press, or the case would pass
    // without the key doing anything.
    std::function<bool(CZemServerDlg&)> done;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AccessKeyCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const AccessKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class AccessKeyTest : public ServerDialogTest, public ::testing::WithParamInterface<AccessKeyCase> {};

TEST_P(AccessKeyTest, AltAndTheUnderlinedLetterActsOnItsControl) {
    CZemServerDlg& dlg = OpenListening();
    // Puts the focus on a known control other than the port field, so the label's case can pass
    // only if the key moves it there.
    dlg.m_btnStop.SetFocus();
    // The start button is disabled while the server runs, so its key is tried from the stopped
    // state.
    if (GetParam().letter == 's') {
        zemtest::Click(&dlg.m_btnStop);
    }
    // Gives Save something new to store: until its key works, the field and the stored port
    // differ. The port is one that Save accepts, so no message may appear.
    dlg.SetDlgItemText(IDC_PORT, std::to_string(FreeSavablePort()).c_str());
    zemtest::PressAccessKey(&dlg, GetParam().letter);
    EXPECT_TRUE(PumpUntil([&] { return GetParam().done(dlg); }));
    EXPECT_TRUE(m_boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AccessKeyTest,
    ::testing::Values(AccessKeyCase{"StartServer", 's', [](CZemServerDlg& dlg) { return bool(dlg.m_bRunning); }},
                      AccessKeyCase{"StopServer", 't', [](CZemServerDlg& dlg) { return !dlg.m_bRunning; }},
                      AccessKeyCase{
                          "Save", 'a',
                          [](CZemServerDlg& dlg) { return StoredPort() == dlg.GetDlgItemText(IDC_PORT).GetString(); }},
                      AccessKeyCase{"PortLabel", 'p',
                                    [](CZemServerDlg&) {
                                        // Nothing may have the focus while this is polled, so the
                                        // pointer is checked before it is used.
                                        return CWnd::GetFocus() != nullptr &&
                                               CWnd::GetFocus()->GetDlgCtrlID() == IDC_PORT;
                                    }}),
    [](const ::testing::TestParamInfo<AccessKeyCase>& param) { return param.param.name; });

TEST_F(AccessibilityTest, TheAccessKeysAreShownButNotRead) {
    CZemServerDlg& dlg = OpenListening();
    for (const auto& [nID, text, name] :
         std::vector<std::tuple<int, std::string, std::string>>{{IDC_START_SERVER, "&Start Server", "Start Server"},
                                                                {IDC_STOP_SERVER, "S&top Server", "Stop Server"},
                                                                {IDC_SAVE, "S&ave", "Save"}}) {
        // The control's own text keeps the "&" that marks the access key, while the accessible
        // name must come without it. The two are checked side by side, so that dropping the mark
        // from both would fail.
        EXPECT_EQ(dlg.GetDlgItemText(nID).GetString(), text);
        EXPECT_EQ(NameOf(Accessible(Item(nID))), name);
    }
}

}  // namespace
}  // namespace zemtest
