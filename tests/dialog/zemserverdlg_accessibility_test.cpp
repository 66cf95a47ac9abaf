// What assistive technologies and the tooltip tell of the window, read through the
// toolkit's accessibility interfaces as a screen reader would.

#include <QAccessible>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/connectionactivity.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using AccessibilityTest = ServerDialogTest;

QWidget* WidgetOf(const CWnd& wnd) {
    return reinterpret_cast<QWidget*>(wnd.GetSafeHwnd());
}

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
    for (int i = 0; window != nullptr && i < window->childCount(); ++i) {
        children.emplace_back(window->child(i)->role(), NameOf(window->child(i)));
    }
    return children;
}

// Asks the status picture for its tooltip as the pointer resting on it would.
std::string ToolTipOf(const CWnd& wnd) {
    QWidget* widget = WidgetOf(wnd);
    QHelpEvent event(QEvent::ToolTip, widget->rect().center(), widget->mapToGlobal(widget->rect().center()));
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
    for (const char* name : {"Start Server", "Stop Server", "Save", "Port:", "ZemServer"}) {
        EXPECT_NE(std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.second == name; }),
                  children.end())
            << name;
    }
    for (const auto& [role, name] : children) {
        EXPECT_FALSE(name.empty()) << "a control of role " << role << " has no name";
    }

    zemtest::Click(&dlg.m_btnStop);
    EXPECT_EQ(NameOf(picture), "Server stopped");
    zemtest::Click(&dlg.m_btnStart);
    EXPECT_EQ(NameOf(picture), "Server running");
}

TEST_F(AccessibilityTest, APortThatCannotBeOpenedNamesThePictureStopped) {
    const PortBlocker holder;
    ASSERT_NE(holder.Port(), 0);
    StorePort(std::to_string(holder.Port()));
    CZemServerDlg& dlg = Open();
    ASSERT_TRUE(PumpUntil([this] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(NameOf(Accessible(dlg.m_staticStatus)), "Server stopped");
}

TEST_F(AccessibilityTest, ThePortLabelLabelsThePortField) {
    OpenListening();
    QAccessibleInterface* field = Accessible(Item(IDC_PORT));
    ASSERT_NE(field, nullptr);
    const auto labels = field->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(NameOf(labels.front().first), "Port:");
}

TEST_F(AccessibilityTest, ThePicturesToolTipCountsConnectionsAndBytesSinceTheStart) {
    CZemServerDlg& dlg = OpenListening();
    // The connection that found the server listening may not have ended yet.
    const std::string idle = "0 connections open\n0 bytes received since the server started";
    EXPECT_TRUE(PumpUntil([&] { return ToolTipOf(dlg.m_staticStatus) == idle; })) << ToolTipOf(dlg.m_staticStatus);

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
    const std::string expected = std::to_string(peers.size()) + (peers.size() == 1 ? " connection" : " connections") +
                                 " open\n" + std::to_string(sent) + " bytes received since the server started";
    EXPECT_TRUE(PumpUntil([&] { return ToolTipOf(dlg.m_staticStatus) == expected; })) << ToolTipOf(dlg.m_staticStatus);
    // The description that assistive technologies read is the tooltip.
    EXPECT_EQ(Accessible(dlg.m_staticStatus)->text(QAccessible::Description).toStdString(), expected);

    peers.front()->Close();
    EXPECT_TRUE(PumpUntil([&] { return GetServerActivity().nConnectionsOpen == static_cast<long>(peers.size()) - 1; }));
    zemtest::Click(&dlg.m_btnStop);
    EXPECT_EQ(ToolTipOf(dlg.m_staticStatus),
              "0 connections open\n" + std::to_string(sent) + " bytes received since the server started");
    zemtest::Click(&dlg.m_btnStart);
    EXPECT_EQ(ToolTipOf(dlg.m_staticStatus), idle);
}

}  // namespace
}  // namespace zemtest
