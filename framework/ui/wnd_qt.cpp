#include "framework/ui/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndprivate_qt.h"
#include "framework/ui/wndresources.h"
#include "framework/ui/wndwidget.h"

// The object that answers for a widget is kept on the widget itself, so that events
// arriving at a widget find their way back to the window layer.
constexpr char kWndProperty[] = "zemWnd";

// One control of a top-level window: the window's control table owns it, and with it the
// object kept for the control and the say over which object answers for it. Nothing points
// back into the table but weak references, so nothing needs clearing when a window, a
// control's object or an attachment goes.
struct ControlEntry {
    int nID = 0;
    QPointer<QWidget> widget;
    // Answers for the control until DDX_Control attaches another object.
    std::unique_ptr<CWnd> kept;
    // The attached object, valid while its life token lives and it still names this entry.
    CWnd* attached = nullptr;
    std::weak_ptr<void> attachedLife;
};

struct CWnd::Impl {
    // A top-level window's widget, which the object owns; a control's widget is its entry's.
    QPointer<QWidget> topLevel;
    // For a control's object: the entry of the control it answers for, while it does.
    std::weak_ptr<ControlEntry> control;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;

    WndMessage message;

    int openBoxes = 0;
    std::shared_ptr<int> life = std::make_shared<int>(0);

    // A top-level window's controls, in template order.
    std::vector<std::shared_ptr<ControlEntry>> controls;

    // The object that answers for entry's control now: the attached one while it lives
    // and has not been attached to another control since, else the kept one.
    static CWnd* Answering(const ControlEntry& entry) {
        if (entry.attached != nullptr && !entry.attachedLife.expired() &&
            entry.attached->m_pImpl->control.lock().get() == &entry) {
            return entry.attached;
        }
        return entry.kept.get();
    }

    // The entry whose control self answers for now, or nullptr.
    ControlEntry* Entry(const CWnd* self) const {
        const std::shared_ptr<ControlEntry> entry = control.lock();
        return entry && Answering(*entry) == self ? entry.get() : nullptr;
    }

    QWidget* Widget(const CWnd* self) const {
        if (topLevel) {
            return topLevel.data();
        }
        const ControlEntry* entry = Entry(self);
        return entry ? entry->widget.data() : nullptr;
    }
};

namespace {

CWnd* StoredWnd(const QWidget* widget) {
    const QVariant value = widget->property(kWndProperty);
    return value.isValid() ? static_cast<CWnd*>(value.value<void*>()) : nullptr;
}

QString FromCString(const char* psz) {
    return QString::fromLatin1(psz ? psz : "");
}

CString ToCString(const QString& text) {
    return CString(text.toLatin1().toStdString());
}

QIcon IconFromResource(HICON hIcon) {
    QIcon icon;
    if (hIcon == nullptr) {
        return icon;
    }
    const std::span<const BYTE> data = AfxFindIcon(hIcon->nID);
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (reader.jumpToImage(i)) {
            const QImage image = reader.read();
            if (!image.isNull()) {
                icon.addPixmap(QPixmap::fromImage(image));
            }
        }
    }
    return icon;
}

}  // namespace

CWnd::CWnd() : m_pImpl(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
    if (CWinApp* pApp = AfxGetApp(); pApp != nullptr && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
    }
    // The control table goes with the object; attached objects find their entries gone.
    if (m_pImpl->topLevel) {
        m_pImpl->topLevel->setProperty(kWndProperty, QVariant());
        delete m_pImpl->topLevel.data();
    }
}

HWND CWnd::GetSafeHwnd() const {
    return reinterpret_cast<HWND>(m_pImpl->Widget(this));
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return FALSE;
    }
    const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
    widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    const QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr || !widget->isEnabled()) {
        return FALSE;
    }
    return m_pImpl->openBoxes > 0 ? FALSE : TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return FALSE;
    }
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow != SW_HIDE && widget->isWindow()) {
        zem::detail::TopLevelWindowShown();
    }
    switch (nCmdShow) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (widget->isWindow()) {
            widget->showNormal();
            // The offscreen desktop has no stacking order to change and says so when asked.
            if (!AfxIsHeadless()) {
                widget->raise();
            }
            widget->activateWindow();
        } else {
            widget->show();
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (widget->isWindow()) {
            widget->showMinimized();
        }
        break;
    default:
        widget->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    const QWidget* widget = m_pImpl->Widget(this);
    return widget && widget->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    const QWidget* widget = m_pImpl->Widget(this);
    return widget && widget->isMinimized() ? TRUE : FALSE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    HICON& slot = bBigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon;
    const HICON previous = slot;
    slot = hIcon;
    if (QWidget* widget = m_pImpl->Widget(this)) {
        widget->setWindowIcon(IconFromResource(m_pImpl->bigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon));
    }
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return bBigIcon ? m_pImpl->bigIcon : m_pImpl->smallIcon;
}

void CWnd::SetWindowText(const char* lpszString) {
    QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return;
    }
    const QString text = FromCString(lpszString);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else {
        widget->setWindowTitle(text);
    }
}

CString CWnd::GetWindowText() const {
    const QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return CString();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return ToCString(edit->text());
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return ToCString(button->text());
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return ToCString(label->text());
    }
    return ToCString(widget->windowTitle());
}

CWnd* CWnd::GetDlgItem(int nID) const {
    for (const std::shared_ptr<ControlEntry>& entry : m_pImpl->controls) {
        if (entry->nID == nID && entry->widget) {
            return Impl::Answering(*entry);
        }
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    const ControlEntry* entry = m_pImpl->Entry(this);
    return entry && entry->widget ? entry->nID : 0;
}

void CWnd::SetDlgItemText(int nID, const char* lpszString) {
    if (CWnd* pItem = GetDlgItem(nID)) {
        pItem->SetWindowText(lpszString);
    }
}

CString CWnd::GetDlgItemText(int nID) const {
    const CWnd* pItem = GetDlgItem(nID);
    return pItem ? pItem->GetWindowText() : CString();
}

CWnd* CWnd::SetFocus() {
    CWnd* previous = GetFocus();
    if (QWidget* widget = m_pImpl->Widget(this)) {
        widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

CWnd* CWnd::GetFocus() {
    const QWidget* focus = QApplication::focusWidget();
    return focus ? WndAccess::FromWidget(focus) : nullptr;
}

void CWnd::GetWindowRect(CRect* lpRect) const {
    const QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        *lpRect = CRect();
        return;
    }
    QRect r = widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *lpRect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void CWnd::GetClientRect(CRect* lpRect) const {
    const QWidget* widget = m_pImpl->Widget(this);
    *lpRect = widget ? CRect(0, 0, widget->width(), widget->height()) : CRect();
}

void CWnd::ScreenToClient(CRect* lpRect) const {
    const QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return;
    }
    const QPoint origin = widget->mapFromGlobal(QPoint(0, 0));
    lpRect->left += origin.x();
    lpRect->right += origin.x();
    lpRect->top += origin.y();
    lpRect->bottom += origin.y();
}

LRESULT CWnd::SendMessage(UINT message) {
    QWidget* widget = m_pImpl->Widget(this);
    if (message != WM_CLOSE || widget == nullptr) {
        return 0;
    }
    // Straight to the handler, as the message is sent on Windows: the toolkit's own close
    // takes no second request while one is being handled, and a handler may well send one.
    if (widget->isWindow()) {
        WndAccess::Close(*this);
    } else {
        widget->close();
    }
    return 0;
}

BOOL CWnd::DestroyWindow() {
    QWidget* widget = m_pImpl->Widget(this);
    if (widget == nullptr) {
        return FALSE;
    }
    // The controls' widgets go with the window's, later; until then they must not lead
    // events back to the kept objects, which go now with the table, as every attachment does.
    for (const std::shared_ptr<ControlEntry>& entry : m_pImpl->controls) {
        if (QWidget* control = entry->widget) {
            control->setProperty(kWndProperty, QVariant());
        }
    }
    m_pImpl->controls.clear();
    if (CWinApp* pApp = AfxGetApp(); pApp != nullptr && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
    }
    widget->setProperty(kWndProperty, QVariant());
    widget->hide();
    // The widget may be in the middle of delivering the event that led here, so it goes
    // once control is back in the event loop; it answers for no object from now on.
    widget->deleteLater();
    m_pImpl->topLevel = nullptr;
    return TRUE;
}

// --- WndAccess -------------------------------------------------------------------------

QWidget* WndAccess::Widget(const CWnd* pWnd) {
    return pWnd ? pWnd->m_pImpl->Widget(pWnd) : nullptr;
}

void WndAccess::SetTopLevel(CWnd& wnd, QWidget* widget) {
    wnd.m_pImpl->topLevel = widget;
    widget->setProperty(kWndProperty, QVariant::fromValue(static_cast<void*>(&wnd)));
}

void WndAccess::AddControl(CWnd& parent, int nID, QWidget* control, std::unique_ptr<CWnd> wrapper) {
    auto entry = std::make_shared<ControlEntry>();
    entry->nID = nID;
    entry->widget = control;
    wrapper->m_pImpl->control = entry;
    control->setProperty(kWndProperty, QVariant::fromValue(static_cast<void*>(wrapper.get())));
    entry->kept = std::move(wrapper);
    parent.m_pImpl->controls.push_back(std::move(entry));
}

bool WndAccess::AttachControl(CWnd& parent, int nID, CWnd& control) {
    for (const std::shared_ptr<ControlEntry>& entry : parent.m_pImpl->controls) {
        if (entry->nID != nID || !entry->widget) {
            continue;
        }
        // Naming the new entry is all it takes: the entry it answered for before, and the
        // object attached here before, no longer name each other.
        entry->attached = &control;
        entry->attachedLife = LifeToken(control);
        control.m_pImpl->control = entry;
        return true;
    }
    return false;
}

CWnd* WndAccess::FromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (CWnd* stored = StoredWnd(w)) {
            const std::shared_ptr<ControlEntry> entry = stored->m_pImpl->control.lock();
            return entry ? CWnd::Impl::Answering(*entry) : stored;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

QWidget* zem::WidgetOf(const CWnd* pWnd) {
    return WndAccess::Widget(pWnd);
}

std::weak_ptr<void> WndAccessBase::LifeToken(CWnd& wnd) {
    return wnd.m_pImpl->life;
}

WndMessage& WndAccessBase::Message(CWnd& wnd) {
    return wnd.m_pImpl->message;
}

void WndAccess::BoxOpened(CWnd& wnd) {
    ++wnd.m_pImpl->openBoxes;
}

void WndAccess::BoxClosed(CWnd& wnd) {
    --wnd.m_pImpl->openBoxes;
}
