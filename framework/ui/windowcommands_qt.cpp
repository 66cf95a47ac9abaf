// Window commands as the toolkit's actions: one action per command, which the window's
// context menu lists and whose shortcut works anywhere in the window.

#include "framework/ui/windowcommands.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QObject>
#include <QWidget>

#include "framework/ui/dialog.h"
#include "framework/ui/wndprivate_qt.h"

namespace {

// Lives on a control as its child: turns its double-clicks into its dialog's command.
class DoubleClickNotifier final : public QObject {
public:
    explicit DoubleClickNotifier(QWidget* control) : QObject(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        auto* control = static_cast<QWidget*>(watched);
        CWnd* pControl = WndAccess::FromWidget(control);
        CWnd* pDialog = WndAccess::FromWidget(control->window());
        if (pControl != nullptr && pDialog != nullptr) {
            WndAccess::Command(*pDialog, static_cast<UINT>(pControl->GetDlgCtrlID()), STN_DBLCLK);
        }
        return true;
    }
};

}  // namespace

void zem::AddWindowCommand(CDialog& dialog, UINT nID, const char* menuText, char letter) {
    QWidget* window = WndAccess::Widget(&dialog);
    if (window == nullptr) {
        return;
    }
    auto* action = new QAction(QString::fromLatin1(menuText ? menuText : ""), window);
    action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + (letter | 0x20) - 'a')));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    QObject::connect(action, &QAction::triggered, window, [window, nID] {
        if (CWnd* pDialog = WndAccess::FromWidget(window)) {
            WndAccess::Command(*pDialog, nID, BN_CLICKED);
        }
    });
    window->addAction(action);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void zem::NotifyDoubleClicks(CWnd& control) {
    if (QWidget* widget = WndAccess::Widget(&control)) {
        new DoubleClickNotifier(widget);
    }
}
