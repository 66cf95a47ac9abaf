// Handing the clipboard to the desktop's clipboard manager as the program ends.
//
// On X11 a copied or selected text lives in the program that copied or selected it. When
// the toolkit's application object goes while the program still owns the clipboard or the
// primary selection (a text selected in a field, with no copy at all), the toolkit asks the
// clipboard manager (the owner of CLIPBOARD_MANAGER) to take the contents (SAVE_TARGETS)
// and waits up to five seconds for its answer, after the window has gone: a manager that
// is slow or hung keeps the process alive that long. So the program asks the manager
// itself, only for a copied text (the one a manager keeps), serves the manager's requests
// for the contents while it waits a short while, and then gives up both, which leaves the
// toolkit nothing to hand over. A working manager has the text by then; a hung one costs
// the short wait only.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/ui/wndprivate_qt.h"

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

// A window of its own to receive the manager's answer, which the toolkit would ignore.
class Requestor {
public:
    explicit Requestor(xcb_connection_t* connection) : m_connection(connection), m_window(xcb_generate_id(connection)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~Requestor() {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    xcb_window_t Window() const { return m_window; }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

// Ends loop when the manager's answer to requestor arrives.
class AnswerWatch : public QAbstractNativeEventFilter {
public:
    AnswerWatch(xcb_window_t requestor, xcb_atom_t manager, QEventLoop& loop)
        : m_requestor(requestor), m_manager(manager), m_loop(loop) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~AnswerWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
            return false;
        }
        const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
        if (notify->requestor != m_requestor || notify->selection != m_manager) {
            return false;
        }
        m_loop.quit();
        return true;
    }

private:
    xcb_window_t m_requestor;
    xcb_atom_t m_manager;
    QEventLoop& m_loop;
};

// While the hand-over waits, keeps every event of the program's objects from running but
// the deadline's own: the window has gone, and a posted call, a bus message or a timer now
// would find what it was meant for gone too. The clipboard's answers to the manager are X
// events that the platform handles before any object sees an event, as the toolkit's own
// wait does.
class OnlyTheDeadline : public QObject {
public:
    explicit OnlyTheDeadline(const QTimer& deadline) : m_deadline(deadline) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~OnlyTheDeadline() override { QCoreApplication::instance()->removeEventFilter(this); }
    OnlyTheDeadline(const OnlyTheDeadline&) = delete;
    OnlyTheDeadline& operator=(const OnlyTheDeadline&) = delete;

    bool eventFilter(QObject* receiver, QEvent*) override { return receiver != &m_deadline; }

private:
    const QTimer& m_deadline;
};

}  // namespace

namespace zem::detail {

void HandClipboardToManager(std::chrono::milliseconds wait) {
    // Other platforms may answer for X11 as well (offscreen does, with no connection).
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (connection == nullptr || clipboard == nullptr) {
        return;
    }
    const xcb_atom_t manager = InternAtom(connection, "CLIPBOARD_MANAGER");
    if (clipboard->ownsClipboard() && manager != XCB_ATOM_NONE && SelectionOwner(connection, manager) != XCB_NONE) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        const OnlyTheDeadline only(deadline);
        const Requestor requestor(connection);
        const AnswerWatch watch(requestor.Window(), manager, loop);
        xcb_convert_selection(connection, requestor.Window(), manager, InternAtom(connection, "SAVE_TARGETS"),
                              InternAtom(connection, "ZEM_CLIPBOARD_KEPT"), XCB_CURRENT_TIME);
        xcb_flush(connection);
        deadline.start(wait);
        // The user's input is no longer for a window.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (clipboard->ownsClipboard()) {
        clipboard->clear(QClipboard::Clipboard);
    }
    if (clipboard->ownsSelection()) {
        clipboard->clear(QClipboard::Selection);
    }
}

}  // namespace zem::detail
