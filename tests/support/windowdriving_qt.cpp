/*
 * Plays a user's input to Qt widgets by building key, mouse and context-menu events and sending
 * them straight to the widget, then reads back what the widgets show. Each driving function turns
 * a CWnd into its QWidget with zem::WidgetOf, picks the widget or viewport that takes the input,
 * and hands over to LeftButtonAt or PressAndRelease. QApplication::sendEvent runs the handlers
 * before it returns, so a handler may already have destroyed the target; the helpers hold it in a
 * QPointer for that reason. Access and Ctrl keys are offered to Qt's shortcut map first. The
 * reading functions return empty or default results when there is no widget.
 */
#include "tests/support/windowdriving.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "framework/ui/wnd.h"
#include "framework/ui/wndwidget.h"

// The toolkit's own entry to its shortcut map, which its test library drives keys through:
// true when a shortcut took the key.
bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods, const QString& text,
                                  bool autorep, ushort count);

namespace zemtest {

namespace {

// Enter becomes Key_Return, the main keyboard's key; Qt keeps Key_Enter for the one on the keypad.
int QtKey(Key key) {
    switch (key) {
    case Key::Enter:
        return Qt::Key_Return;
    case Key::Escape:
        return Qt::Key_Escape;
    case Key::Space:
        return Qt::Key_Space;
    case Key::Tab:
        return Qt::Key_Tab;
    case Key::F1:
        return Qt::Key_F1;
    case Key::Delete:
        return Qt::Key_Delete;
    }
    return Qt::Key_unknown;
}

// The characters the key event carries beside its code, as text fields insert an event's text
// rather than its code. F1 and Delete type nothing, so they leave the switch and give an empty
// string.
QString KeyText(Key key) {
    switch (key) {
    case Key::Enter:
        return QStringLiteral("\r");
    case Key::Escape:
        return QString(QChar(0x1b));
    case Key::Space:
        return QStringLiteral(" ");
    case Key::Tab:
        return QStringLiteral("\t");
    case Key::F1:
    case Key::Delete:
        break;
    }
    return QString();
}

// The left button pressed (press: a press or the second press of a double-click) and
// released at point at of widget, unless the press took the widget away.
void LeftButtonAt(QWidget* widget, const QPointF& at, QEvent::Type press = QEvent::MouseButtonPress,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Becomes null if the press destroys the widget, for example a button that closes its dialog;
    // the release is then dropped. The global point is worked out before the press for the same
    // reason.
    QPointer<QWidget> target = widget;
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent down(press, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &down);
    if (target) {
        // A mouse event's buttons are those still held after it: the left button in the press,
        // none in the release.
        QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(target, &up);
    }
}

// Where pWnd's window delivers keys: its focused control, else the window itself.
QPointer<QWidget> KeyTarget(CWnd* pWnd) {
    QWidget* widget = zem::WidgetOf(pWnd);
    if (widget == nullptr) {
        return nullptr;
    }
    QWidget* window = widget->window();
    // A window remembers its focus widget even while it is not the active window, so keys find
    // their control without the desktop having activated the window.
    return window->focusWidget() ? window->focusWidget() : window;
}

// The release goes to the widget that took the press even if the press moved the focus, and is
// left out if that widget is gone. A key the widget does not accept is passed on by QApplication
// to its parents, which is how Enter or Escape in a field reaches the dialog.
void PressAndRelease(const QPointer<QWidget>& target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (target) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }
}

}  // namespace

void PressKey(CWnd* pWnd, Key key) {
    if (const QPointer<QWidget> target = KeyTarget(pWnd)) {
        PressAndRelease(target, QtKey(key), Qt::NoModifier, KeyText(key));
    }
}

void PressKeyWhereFocused(Key key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) {
        // Without a focus widget the active modal window, such as a message box, takes the key;
        // with neither, nothing is pressed.
        target = QApplication::activeModalWidget();
    }
    if (target != nullptr) {
        PressAndRelease(target, QtKey(key), Qt::NoModifier, KeyText(key));
    }
}

double DesktopScale() {
    return 1.0;
}

void PressAccessKey(CWnd* pWnd, char letter) {
    const QPointer<QWidget> target = KeyTarget(pWnd);
    if (target == nullptr) {
        return;
    }
    // Qt's letter codes run in alphabetical order like the characters: 'c' becomes 'C', 2 past
    // 'A', which gives Key_A + 2 = Key_C. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    const int key = Qt::Key_A + (std::toupper(static_cast<unsigned char>(letter)) - 'A');
    const QString text(QChar::fromLatin1(letter));
    // The toolkit's shortcut map sees a key before its widget does, as with the desktop's keys.
    if (!qt_sendShortcutOverrideEvent(target, 0, key, Qt::AltModifier, text, false, 1)) {
        // Reached when no shortcut took the key; sending it in both cases would let one press act
        // twice.
        PressAndRelease(target, key, Qt::AltModifier, text);
    }
}

void EndIdleToolkitThreads() {
    // Qt applies a new timeout to threads the pool creates afterwards, so this belongs before the
    // first painting that uses the pool.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

void PressCtrlKey(CWnd* pWnd, char letter) {
    const QPointer<QWidget> target = KeyTarget(pWnd);
    if (target == nullptr) {
        return;
    }
    const int key = Qt::Key_A + (std::toupper(static_cast<unsigned char>(letter)) - 'A');
    // Ctrl with a letter types a control character, numbered from 1 for A: 'l' gives 'L' - 'A' + 1
    // = 12.
    const QString text(QChar(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1));
    if (!qt_sendShortcutOverrideEvent(target, 0, key, Qt::ControlModifier, text, false, 1)) {
        PressAndRelease(target, key, Qt::ControlModifier, text);
    }
}

void DoubleClick(CWnd* pControl) {
    // The desktop's order: a click, then the second press as a double-click, and its release.
    Click(pControl);
    // Looked up after the first click, whose handlers may have taken the control away.
    QPointer<QWidget> widget = zem::WidgetOf(pControl);
    if (widget == nullptr) {
        return;
    }
    LeftButtonAt(widget, QRectF(widget->rect()).center(), QEvent::MouseButtonDblClick);
}

void ClickListRow(CWnd* pList, int nRow, bool bExtend) {
    auto* view = qobject_cast<QAbstractItemView*>(zem::WidgetOf(pList));
    if (view == nullptr) {
        return;
    }
    const QRect cell = view->visualRect(view->model()->index(nRow, 0));
    // An item view takes its mouse input through its viewport, and visualRect is in the viewport's
    // coordinates, so neither needs converting. The click lands in the middle of the row's first
    // column.
    LeftButtonAt(view->viewport(), QRectF(cell).center(), QEvent::MouseButtonPress,
                 bExtend ? Qt::ControlModifier : Qt::NoModifier);
}

void ClickListHeading(CWnd* pList, int nColumn) {
    auto* table = qobject_cast<QTableView*>(zem::WidgetOf(pList));
    if (table == nullptr || nColumn < 0 || nColumn >= table->horizontalHeader()->count()) {
        return;
    }
    QHeaderView* header = table->horizontalHeader();
    // The section's position already allows for horizontal scrolling. A section that starts at 100
    // and is 80 wide is clicked at x = 140.
    LeftButtonAt(header->viewport(),
                 QPointF(header->sectionViewportPosition(nColumn) + header->sectionSize(nColumn) / 2.0,
                         header->viewport()->height() / 2.0));
}

std::vector<std::string> ChooseFromContextMenu(CWnd* pWnd, const std::string& item) {
    // Shared with the timer's callback, because the callback can outlive this call: if the event
    // opens no menu, the timer fires in some later event loop, when a local vector would be gone.
    auto items = std::make_shared<std::vector<std::string>>();
    QPointer<QWidget> widget = zem::WidgetOf(pWnd);
    if (widget == nullptr) {
        return *items;
    }
    // The menu runs a loop of its own until it closes: it is read and answered from there.
    QTimer::singleShot(0, [items, item] {
        // Without an open menu the callback leaves the list empty, which tells the caller that
        // none opened.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            QString text = action->text();
            if (QString(text).remove(QLatin1Char('&')).toStdString() == item) {
                chosen = action;
            }
            if (!action->shortcut().isEmpty()) {
                text += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
            }
            items->push_back(text.toStdString());
        }
        // Closed before the action runs, since the action may open a dialog with a loop of its own
        // and the menu would stay up over it. The menu's own loop cannot return until this
        // callback does, so the chosen action can still be triggered here.
        menu->close();
        if (chosen != nullptr) {
            chosen->trigger();
        }
    });
    const QPoint centre = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, widget->mapToGlobal(centre));
    // Blocks while a menu is open; the timer set above must therefore be started before this line.
    QApplication::sendEvent(widget, &event);
    return *items;
}

std::vector<std::string> ChooseFromWindowMenu(CWnd*, const std::string&) {
    return {};
}

void Click(CWnd* pButton) {
    if (QWidget* widget = zem::WidgetOf(pButton)) {
        // No check for a disabled button is needed: QWidget drops mouse events while it is
        // disabled.
        LeftButtonAt(widget, QRectF(widget->rect()).center());
    }
}

bool WindowImage::SavePng(const std::string& path) const {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Format_RGB32 expects the top byte to be 0xFF, so 0x102030 is stored as 0xFF102030. A
            // 0 by 0 picture makes a null QImage, which save refuses with false.
            image.setPixel(x, y, 0xFF000000u | Pixel(x, y));
        }
    }
    return image.save(QString::fromStdString(path), "PNG");
}

WindowImage GrabWindow(CWnd* pWnd) {
    QWidget* widget = zem::WidgetOf(pWnd);
    WindowImage result;
    if (widget == nullptr) {
        return result;
    }
    // grab paints the widget and its children into a pixmap, so windows lying over it do not show.
    // The sizes below are the image's own, which on a scaled screen are larger than the widget's.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    result.width = image.width();
    result.height = image.height();
    result.pixels.reserve(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height));
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Drops the top byte that SavePng puts back, leaving plain 0xRRGGBB values to compare.
            result.pixels.push_back(image.pixel(x, y) & 0x00FFFFFFu);
        }
    }
    return result;
}

WindowTraits DescribeWindow(CWnd* pWnd) {
    WindowTraits traits;
    const QWidget* widget = zem::WidgetOf(pWnd);
    if (widget == nullptr) {
        return traits;
    }
    traits.title = widget->windowTitle().toStdString();
    for (const QSize& size : widget->windowIcon().availableSizes()) {
        traits.iconSizes.push_back(size.width());
    }
    std::sort(traits.iconSizes.begin(), traits.iconSizes.end());
    // The two sizes are equal when the window has been given a fixed size; a window left alone has
    // a minimum of zero and a very large maximum.
    traits.fixedSize = widget->minimumSize() == widget->maximumSize();
    const Qt::WindowFlags flags = widget->windowFlags();
    traits.minimizeButton = flags.testFlag(Qt::WindowMinimizeButtonHint);
    traits.maximizeButton = flags.testFlag(Qt::WindowMaximizeButtonHint);
    // windowType is the kind of window without the hint flags, so the button hints do not disturb
    // the comparison; a Qt::Dialog gives false.
    traits.ownTaskbarEntry = widget->windowType() == Qt::Window;
    return traits;
}

std::vector<ControlText> MeasureTexts(CWnd* pWnd) {
    std::vector<ControlText> texts;
    QWidget* widget = zem::WidgetOf(pWnd);
    if (widget == nullptr) {
        return texts;
    }
    // The search starts from the top-level window, whichever of its controls pWnd is, and takes
    // direct children alone: controls nested in a container are not measured.
    for (QWidget* child : widget->window()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QString text;
        QRect room;
        if (const auto* button = qobject_cast<const QPushButton*>(child)) {
            QStyleOptionButton option;
            option.initFrom(button);
            text = button->text();
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        } else if (const auto* label = qobject_cast<const QLabel*>(child);
                   label != nullptr && label->pixmap().isNull()) {
            text = label->text();
            room = label->contentsRect();
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(child)) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            // initFrom does not set the frame's width, and the style takes the contents' area from
            // it; a field without a frame must give 0 or its room would come out too small.
            option.lineWidth =
                edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
            text = edit->text();
            // The field keeps a margin of two pixels on each side inside its contents.
            room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit) - edit->textMargins();
            room.adjust(2, 0, -2, 0);
        }
        // Also passes over the widgets that matched no branch above, such as a label showing a
        // picture.
        if (text.isEmpty()) {
            continue;
        }
        // An access key's "&" is not shown; "&&" shows one.
        text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
        // Measured as one line after the "&" is removed: "&Open" counts as "Open", and "Save &&
        // close" as "Save & close".
        const QFontMetrics metrics = child->fontMetrics();
        ControlText measured;
        measured.text = text.toStdString();
        measured.textWidth = metrics.horizontalAdvance(text);
        measured.textHeight = metrics.height();
        measured.roomWidth = room.width();
        measured.roomHeight = room.height();
        texts.push_back(std::move(measured));
    }
    return texts;
}

std::vector<OpenMessageBox> OpenMessageBoxes() {
    std::vector<OpenMessageBox> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<const QMessageBox*>(widget);
        // A QMessageBox object can exist without being shown, and such a box is not open.
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        OpenMessageBox open;
        open.caption = box->windowTitle().toStdString();
        open.text = box->text().toStdString();
        open.exclamationIcon = box->icon() == QMessageBox::Warning;
        open.informationIcon = box->icon() == QMessageBox::Information;
        for (const QAbstractButton* button : box->buttons()) {
            open.buttons.push_back(button->text().toStdString());
        }
        // The object name Qt gives the label that holds a message box's text. If no such label is
        // found, wordsFit stays false.
        if (const auto* label = box->findChild<const QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            open.wordsFit = true;
            for (const QString& word :
                 box->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                // The label can break lines between words, so what matters is the widest word: one
                // of 120 pixels in a label 100 wide makes the result false, and later words cannot
                // turn it back.
                open.wordsFit =
                    open.wordsFit && label->fontMetrics().horizontalAdvance(word) <= label->contentsRect().width();
            }
        }
        boxes.push_back(std::move(open));
    }
    return boxes;
}

}  // namespace zemtest
