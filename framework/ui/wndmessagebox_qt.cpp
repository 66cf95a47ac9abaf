#include "framework/ui/wndmessagebox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "framework/core/messagebox.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndprivate_qt.h"

namespace {

constexpr UINT kIconStop = 0x0010;
constexpr UINT kIconQuestion = 0x0020;

// Main thread only, as the boxes are.
std::vector<QPointer<QMessageBox>>& OpenBoxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case kIconStop:
        return QMessageBox::Critical;
    case kIconQuestion:
        return QMessageBox::Question;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

// The box's text wraps between words only: it is made wide enough for its widest word (a
// file name, say), up to most of the screen, since the toolkit would otherwise break a word
// that does not fit at any slash or hyphen in it.
void KeepWordsWhole(QMessageBox& box, const std::string& text) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
        return;
    }
    const QFontMetrics metrics = label->fontMetrics();
    int widest = 0;
    for (const QString& word :
         QString::fromLatin1(text.c_str()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    if (const QScreen* screen = box.screen()) {
        widest = std::min(widest, screen->availableGeometry().width() * 9 / 10);
    }
    label->setMinimumWidth(widest + 2 * label->margin());
}

int ShowBox(const std::string& text, const std::string& caption, UINT type) {
    if (!zem::detail::IsMainThread()) {
        return zem::PrintMessageBoxLine(text);
    }
    CWnd* owner = AfxGetMainWnd();
    const std::weak_ptr<void> ownerLife = owner ? WndAccess::LifeToken(*owner) : std::weak_ptr<void>();
    // On the heap, owned by the main window's widget: should that widget go while the box
    // is open, it takes the box with it and exec returns.
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(type), QString::fromLatin1(caption.c_str()), QString::fromLatin1(text.c_str()),
                        QMessageBox::Ok, WndAccess::Widget(owner));
    box->setTextFormat(Qt::PlainText);
    KeepWordsWhole(*box, text);
    box->setWindowModality(Qt::ApplicationModal);
    if (owner != nullptr) {
        WndAccess::BoxOpened(*owner);
    }
    OpenBoxes().push_back(box);
    box->exec();
    std::erase_if(OpenBoxes(), [&box](const QPointer<QMessageBox>& open) { return open == box || open.isNull(); });
    if (owner != nullptr && !ownerLife.expired()) {
        WndAccess::BoxClosed(*owner);
    }
    delete box.data();
    return IDOK;
}

}  // namespace

namespace zem {

void UseWindowMessageBoxes(bool bUse) {
    SetMessageBoxPresenter(bUse ? MessageBoxPresenter(ShowBox) : MessageBoxPresenter());
}

void DismissMessageBoxes() {
    for (const QPointer<QMessageBox>& box : OpenBoxes()) {
        if (box) {
            box->done(QMessageBox::Ok);
        }
    }
}

}  // namespace zem
