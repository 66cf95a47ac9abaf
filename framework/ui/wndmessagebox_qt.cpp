#include "framework/ui/wndmessagebox.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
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

// The text's layout width at which the toolkit's own wrapping of a label (as QLabel wraps
// plain text) breaks each paragraph at blanks only: from soft up to hard, the narrowest
// that holds the word each line would otherwise be broken in (the toolkit may break a
// word after a slash or a hyphen, which would cut a path in two). A word wider than hard
// is the only one broken. 0 when the text fits in soft without wrapping.
int WrapWidth(const QString& text, const QFont& font, int soft, int hard) {
    const QFontMetricsF metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    qreal natural = 0;
    for (const QString& paragraph : paragraphs) {
        natural = std::max(natural, metrics.horizontalAdvance(paragraph));
    }
    if (natural <= soft) {
        return 0;
    }
    int width = soft;
    for (bool changed = true; changed && width < hard;) {
        changed = false;
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                const int end = line.textStart() + line.textLength();
                if (end >= paragraph.size() || paragraph.at(end - 1).isSpace()) {
                    continue;
                }
                // The line as it would be with the whole word that the toolkit broke.
                qsizetype wordEnd = end;
                while (wordEnd < paragraph.size() && !paragraph.at(wordEnd).isSpace()) {
                    ++wordEnd;
                }
                const QString whole = paragraph.mid(line.textStart(), wordEnd - line.textStart());
                width = std::min(
                    hard, std::max(width + 1, static_cast<int>(std::ceil(metrics.horizontalAdvance(whole))) + 1));
                changed = true;
                break;
            }
            layout.endLayout();
            if (changed) {
                break;
            }
        }
    }
    return width;
}

// A box whose text wraps between words only, at the toolkit's own message-box widths: as
// wide as its text up to half the screen (500 pixels at most), wider only as far as a
// word needs, and never wider than the toolkit lets a box grow. The toolkit sizes the box
// to its label as it shows, so the label's width is settled just before.
class WordWrappingMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        FitLabel();
        QMessageBox::showEvent(event);
    }

private:
    void FitLabel() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const QScreen* shownOn = screen();
        if (label == nullptr || shownOn == nullptr) {
            return;
        }
        const int screenWidth = shownOn->availableGeometry().width();
        const int soft = std::min(screenWidth / 2, 500);
        const int hardBox = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
        // Room on both sides of the text, so that no glyph reaches the label's edge.
        label->setMargin(2);
        const QMargins margins = label->contentsMargins();
        const int labelFrame = margins.left() + margins.right() + 2 * label->margin();
        // What beside the label takes the box's width: the icon, the spacing, the margins.
        label->setMinimumWidth(0);
        label->setMaximumWidth(QWIDGETSIZE_MAX);
        label->setWordWrap(false);
        const int beside = std::max(0, layout()->totalMinimumSize().width() - label->minimumSizeHint().width());
        const int width = WrapWidth(label->text(), label->font(), soft, std::max(soft, hardBox - beside - labelFrame));
        if (width > 0) {
            label->setFixedWidth(width + labelFrame);
        }
    }
};

int ShowBox(const std::string& text, const std::string& caption, UINT type) {
    if (!zem::detail::IsMainThread()) {
        return zem::PrintMessageBoxLine(text);
    }
    CWnd* owner = AfxGetMainWnd();
    const std::weak_ptr<void> ownerLife = owner ? WndAccess::LifeToken(*owner) : std::weak_ptr<void>();
    // On the heap, owned by the main window's widget: should that widget go while the box
    // is open, it takes the box with it and exec returns.
    QPointer<QMessageBox> box =
        new WordWrappingMessageBox(IconOf(type), QString::fromLatin1(caption.c_str()),
                                   QString::fromLatin1(text.c_str()), QMessageBox::Ok, WndAccess::Widget(owner));
    box->setTextFormat(Qt::PlainText);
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
