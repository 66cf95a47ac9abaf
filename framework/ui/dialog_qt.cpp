/*
 * Builds a dialog's window from its registered template out of Qt widgets and runs it modally or
 * modelessly. DoModal and Create share two steps in DialogAccess: MakeWindow makes the window and
 * its controls, then Open runs OnInitDialog, sets the focus and shows the window. DoModal goes on
 * to run its own event loop until EndDialog, DestroyWindow or the loss of the widget stops it.
 * Keys, clicks and close requests travel back to the dialog object through WndAccess. The steps
 * share State, where a result of -1 means that the dialog has not been ended.
 */
#include "framework/ui/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/core/messagebox.h"
#include "framework/ui/controls.h"
#include "framework/ui/listview_qt.h"
#include "framework/ui/wndprivate_qt.h"
#include "framework/ui/wndresources.h"

struct CDialog::State {
    UINT nIDTemplate;
    CWnd* pParentWnd;
    // Points to the loop on DoModal's stack while that runs. It is null for a modeless dialog and
    // during OnInitDialog, when there is no loop to stop yet.
    QPointer<QEventLoop> loop;
    int result = -1;
};

namespace {

// Dialog units of a font: a quarter of its average character width, an eighth of its
// height, measured the way the original dialog manager measures them.
struct DialogUnits {
    int baseX = 1;
    int baseY = 1;

    static DialogUnits Of(const QFont& font) {
        const QFontMetrics metrics(font);
        const int extent =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The extent of 52 letters divided by 26 is twice their mean width; adding 1 and halving
        // rounds it. An extent of 364 gives 14, then 15 / 2 = 7. The lower bound of 1 keeps
        // rectangles from collapsing to nothing.
        return DialogUnits{std::max(1, (extent / 26 + 1) / 2), std::max(1, metrics.height())};
    }
    // Halves round away from zero: with baseX 7, 50 units are 87.5 and become 88 pixels.
    int X(int units) const { return static_cast<int>(std::lround(units * baseX / 4.0)); }
    int Y(int units) const { return static_cast<int>(std::lround(units * baseY / 8.0)); }
    // Position and size are converted separately, while MapDialogRect converts edges, so the two
    // can differ by a pixel. With baseX 6, x 1 and cx 1 end at 2 + 2 = 4 here, but a right edge of
    // 2 units becomes 3 there.
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
};

// Starts from the application's font, so whatever the template leaves out (no name, a size of 0)
// keeps the application's value.
QFont TemplateFont(const DialogTemplate& dlgTemplate) {
    QFont font = QApplication::font();
    const QString name = QString::fromLatin1(dlgTemplate.fontName ? dlgTemplate.fontName : "");
    // The original's alias for the desktop's dialog font.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive)) {
        font.setFamily(name);
    }
    if (dlgTemplate.pointSize > 0) {
        font.setPointSize(dlgTemplate.pointSize);
    }
    return font;
}

Qt::WindowFlags WindowFlagsOf(const DialogTemplate& dlgTemplate, bool hasParent) {
    Qt::WindowFlags flags = (dlgTemplate.exStyle & WS_EX_APPWINDOW) || !hasParent ? Qt::Window : Qt::Dialog;
    // Turns off Qt's default title bar hints, so the window gets just the parts that the styles
    // below ask for.
    flags |= Qt::CustomizeWindowHint;
    if (dlgTemplate.style & WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (dlgTemplate.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dlgTemplate.style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (dlgTemplate.style & WS_MAXIMIZEBOX) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

// The dialog's window: hands the dialog manager's keys, the close request and painting
// to the object that answers for it.
class DialogWidget final : public QDialog {
public:
    DialogWidget(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        CWnd* owner = WndAccess::FromWidget(this);
        // The keypad flag is masked out so that the keypad's Enter counts as plain. With Shift,
        // Ctrl or Alt held, none of the dialog's keys apply.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (owner == nullptr || !plain) {
            // Calls QWidget's handler and skips QDialog's, which would act on Enter and Escape
            // itself and could close the window without the dialog object's say.
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
                // The click comes back through the clicked signal connected in MakeControl, as a
                // command with the button's own id.
                button->click();
            } else {
                WndAccess::Command(*owner, IDOK, BN_CLICKED);
            }
            return;
        case Qt::Key_Escape:
            WndAccess::Command(*owner, IDCANCEL, BN_CLICKED);
            return;
        case Qt::Key_F1:
            WndAccess::Command(*owner, ID_HELP, BN_CLICKED);
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // The window closes only through the dialog's own steps (EndDialog, DestroyWindow).
        event->ignore();
        // The object decides what follows. If its handling does not call EndDialog or
        // DestroyWindow, the window stays open.
        if (CWnd* owner = WndAccess::FromWidget(this)) {
            WndAccess::Close(*owner);
        }
    }

    void paintEvent(QPaintEvent* event) override {
        CWnd* owner = WndAccess::FromWidget(this);
        if (owner == nullptr) {
            QDialog::paintEvent(event);
            return;
        }
        // The object paints first; QDialog's own drawing follows only when Paint returns true.
        if (WndAccess::Paint(*owner)) {
            QDialog::paintEvent(event);
        }
    }
};

// Makes the widget for one template entry and puts the object that will stand for it in wrapper.
// The caller passes both to AddControl.
QWidget* MakeControl(const DialogControlTemplate& control, QWidget* parent, const DialogUnits& units,
                     std::unique_ptr<CWnd>& wrapper) {
    QWidget* widget = nullptr;
    const QString text = QString::fromLatin1(control.text ? control.text : "");
    switch (control.kind) {
    case DialogControlKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        // The dialog's key handling decides what Enter clicks, as the original's does.
        button->setAutoDefault(false);
        button->setDefault(false);
        const UINT nID = static_cast<UINT>(control.nID);
        // The button is also the connection's context, so the connection ends with it. The owner
        // is looked up at each click, and a click with no owner is dropped.
        QObject::connect(button, &QPushButton::clicked, button, [button, nID] {
            if (CWnd* owner = WndAccess::FromWidget(button->window())) {
                WndAccess::Command(*owner, nID, BN_CLICKED);
            }
        });
        widget = button;
        wrapper = std::make_unique<CButton>();
        break;
    }
    case DialogControlKind::Edit: {
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly((control.style & ES_READONLY) != 0);
        edit->setAlignment(((control.style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        edit->setFrame((control.exStyle & WS_EX_STATICEDGE) != 0);
        edit->setTextMargins(1, 0, 1, 0);
        if (edit->isReadOnly()) {
            // A read-only edit shows the window's colour behind its text, as the original's.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        widget = edit;
        wrapper = std::make_unique<CEdit>();
        break;
    }
    case DialogControlKind::Static: {
        auto* label = new QLabel(parent);
        // Keeps Qt from guessing that a text with tags in it is rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (control.style & SS_BITMAP) {
            QPixmap picture;
            const std::span<const BYTE> data = AfxFindBitmap(control.nImageID);
            // When the bitmap is not registered or not readable, the label stays empty and keeps
            // the template's size.
            if (!data.empty() && picture.loadFromData(data.data(), static_cast<uint>(data.size()), "BMP")) {
                label->setPixmap(picture);
            }
        } else {
            label->setText(text);
            label->setWordWrap(true);
        }
        widget = label;
        wrapper = std::make_unique<CStatic>();
        break;
    }
    case DialogControlKind::ListView:
        widget = zem::detail::MakeListView(parent, wrapper);
        break;
    }
    QRect geometry = units.Rect(control.x, control.y, control.cx, control.cy);
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull()) {
        // A bitmap static takes the size of its bitmap.
        geometry.setSize(label->pixmap().size());
    }
    widget->setGeometry(geometry);
    if (control.style & WS_TABSTOP) {
        // StrongFocus includes TabFocus, the bit by which MakeWindow chains the tab order and Open
        // finds the first control to focus. Without WS_TABSTOP, a control other than a static can
        // still get the focus by a click.
        widget->setFocusPolicy(Qt::StrongFocus);
    } else if (control.kind != DialogControlKind::Static) {
        widget->setFocusPolicy(Qt::ClickFocus);
    } else {
        widget->setFocusPolicy(Qt::NoFocus);
    }
    widget->setVisible((control.style & WS_VISIBLE) != 0);
    if (control.accessibleName != nullptr) {
        widget->setAccessibleName(QString::fromLatin1(control.accessibleName));
    }
    return widget;
}

}  // namespace

struct DialogAccess {
    // Makes the window with its controls; false when the template or the toolkit is missing.
    static bool MakeWindow(CDialog& dlg) {
        // A plain QCoreApplication is refused as well, since widgets need a QApplication. An
        // object that already has a window does not get a second one.
        if (dlg.GetSafeHwnd() != nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            return false;
        }
        const DialogTemplate* dlgTemplate = AfxFindDialogTemplate(dlg.m_pState->nIDTemplate);
        if (dlgTemplate == nullptr) {
            return false;
        }
        QWidget* parent = WndAccess::Widget(dlg.m_pState->pParentWnd);
        auto* widget = new DialogWidget(parent, WindowFlagsOf(*dlgTemplate, parent != nullptr));
        widget->setWindowTitle(QString::fromLatin1(dlgTemplate->caption ? dlgTemplate->caption : ""));
        widget->setFont(TemplateFont(*dlgTemplate));
        const DialogUnits units = DialogUnits::Of(widget->font());
        const QSize client(units.X(dlgTemplate->cx), units.Y(dlgTemplate->cy));
        if (dlgTemplate->style & WS_THICKFRAME) {
            // Only WS_THICKFRAME lets the user resize the window; otherwise the size is fixed.
            widget->resize(client);
        } else {
            widget->setFixedSize(client);
        }
        // The template's position counts from the parent's client corner or, without a parent,
        // from the corner of the screen area that panels and taskbars leave free.
        QPoint origin = parent ? parent->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        if (parent == nullptr && widget->screen() != nullptr) {
            origin = widget->screen()->availableGeometry().topLeft();
        }
        widget->move(origin + QPoint(units.X(dlgTemplate->x), units.Y(dlgTemplate->y)));
        WndAccess::SetTopLevel(dlg, widget);

        QWidget* previous = nullptr;
        // Label links wait until all controls exist, because a label may come before the control
        // it names.
        std::vector<std::pair<QLabel*, int>> labels;
        for (const DialogControlTemplate& control : dlgTemplate->controls) {
            std::unique_ptr<CWnd> wrapper;
            QWidget* child = MakeControl(control, widget, units, wrapper);
            if (child->focusPolicy() & Qt::TabFocus) {
                if (previous != nullptr) {
                    // Tab order is template order: tab stops A, B and C are linked A to B, then B
                    // to C, and controls without TabFocus are passed over.
                    QWidget::setTabOrder(previous, child);
                }
                previous = child;
            }
            if (control.nLabelFor != 0) {
                labels.emplace_back(qobject_cast<QLabel*>(child), control.nLabelFor);
            }
            WndAccess::AddControl(dlg, control.nID, child, std::move(wrapper));
        }
        for (const auto& [label, nID] : labels) {
            if (label != nullptr) {
                label->setBuddy(WndAccess::Widget(dlg.GetDlgItem(nID)));
            }
        }
        return true;
    }

    // OnInitDialog, the first focus and showing; false when the dialog ended on the way.
    static bool Open(CDialog& dlg) {
        // Clears the result of an earlier run, which would otherwise make this one look ended
        // already.
        dlg.m_pState->result = -1;
        const BOOL focusFirst = dlg.OnInitDialog();
        // Looked up only after OnInitDialog, which may have destroyed the window.
        QWidget* widget = WndAccess::Widget(&dlg);
        if (widget == nullptr) {
            return false;
        }
        if (focusFirst) {
            for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Asks isHidden, not isVisible: the window itself is normally not shown yet, and
                // until then isVisible is false for its children too.
                if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && !child->isHidden()) {
                    child->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
        const DialogTemplate* dlgTemplate = AfxFindDialogTemplate(dlg.m_pState->nIDTemplate);
        // If OnInitDialog called EndDialog, the result is no longer -1 and the window is not
        // shown.
        if (dlgTemplate != nullptr && (dlgTemplate->style & WS_VISIBLE) && dlg.m_pState->result == -1) {
            dlg.ShowWindow(SW_SHOWNORMAL);
        }
        return dlg.m_pState->result == -1;
    }
};

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pState(std::make_unique<State>(State{nIDTemplate, pParentWnd, {}, -1})) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    if (!DialogAccess::MakeWindow(*this)) {
        return -1;
    }
    // When the dialog ended inside OnInitDialog no loop runs, and the result stored by then is
    // returned.
    if (DialogAccess::Open(*this)) {
        QEventLoop loop;
        m_pState->loop = &loop;
        // The window can also go with the window that owns it, which says nothing to
        // this object.
        QObject::connect(WndAccess::Widget(this), &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
        m_pState->loop = nullptr;
    }
    // Taken from the state and not from exec, because quit() makes exec return 0. A window that
    // went without EndDialog thus still yields -1.
    const int result = m_pState->result;
    DestroyWindow();
    // The window was released for deletion once control returned to the loop; the loop
    // is over, so it goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    // Replaces what the constructor was given, so later calls on this object use the new template
    // and parent too.
    m_pState->nIDTemplate = nIDTemplate;
    m_pState->pParentWnd = pParentWnd;
    if (!DialogAccess::MakeWindow(*this)) {
        return FALSE;
    }
    DialogAccess::Open(*this);
    // Tests the window and not Open's answer: a dialog that called EndDialog in OnInitDialog is
    // merely hidden, so Create still returns TRUE.
    return GetSafeHwnd() != nullptr ? TRUE : FALSE;
}

// Stores the result, hides the window and asks the loop to stop, but destroys nothing, so the
// calling handler can finish. DoModal destroys the window afterwards; a modeless dialog stays
// hidden until DestroyWindow is called.
void CDialog::EndDialog(int nResult) {
    m_pState->result = nResult;
    if (QWidget* widget = WndAccess::Widget(this)) {
        widget->hide();
    }
    if (m_pState->loop) {
        m_pState->loop->exit(nResult);
    }
}

void CDialog::MapDialogRect(CRect* lpRect) const {
    // With neither a window nor a template both bases stay 1, so 8 units across become 2 pixels
    // and 8 units down become 1.
    DialogUnits units;
    if (const QWidget* widget = WndAccess::Widget(this)) {
        units = DialogUnits::Of(widget->font());
    } else if (const DialogTemplate* dlgTemplate = AfxFindDialogTemplate(m_pState->nIDTemplate)) {
        units = DialogUnits::Of(TemplateFont(*dlgTemplate));
    }
    *lpRect = CRect(units.X(lpRect->left), units.Y(lpRect->top), units.X(lpRect->right), units.Y(lpRect->bottom));
}

BOOL CDialog::DestroyWindow() {
    // Stops a modal loop with the result as it stands, -1 if EndDialog was not called. DoModal
    // clears the pointer before its own call, which therefore goes straight to the base class.
    if (m_pState->loop) {
        m_pState->loop->exit(m_pState->result);
    }
    return CWnd::DestroyWindow();
}
