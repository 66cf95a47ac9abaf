// What a window tells beyond what it shows: its name for assistive technologies, and a
// description made on demand that assistive technologies and the tooltip both read.

#include <QEvent>
#include <QHelpEvent>
#include <QObject>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <chrono>
#include <utility>

#include "framework/ui/wnd.h"
#include "framework/ui/wndprivate_qt.h"

namespace {

constexpr char kLiveDescriptionName[] = "zemLiveDescription";
// A screen reader announces each change, so a busy server must not make it chatter.
constexpr std::chrono::seconds kRefreshInterval{1};

// Lives on the widget as its child: refreshes the widget's description while the widget
// shows, and its tooltip when one is asked for or showing.
class LiveDescription final : public QObject {
public:
    LiveDescription(QWidget* widget, std::function<CString()> textOnDemand)
        : QObject(widget), m_widget(widget), m_textOnDemand(std::move(textOnDemand)) {
        setObjectName(QLatin1String(kLiveDescriptionName));
        m_timer.setInterval(kRefreshInterval);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        widget->installEventFilter(this);
        if (widget->isVisible()) {
            Refresh();
            m_timer.start();
        }
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            Refresh();
            m_timer.start();
            break;
        case QEvent::Hide:
            m_timer.stop();
            break;
        case QEvent::ToolTip:
            // The widget's own handling then shows the text set here.
            Refresh();
            m_tipAt = static_cast<QHelpEvent*>(event)->globalPos();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Refresh() {
        const QString text = QString::fromLatin1(m_textOnDemand().GetString());
        if (text == m_text) {
            return;
        }
        m_text = text;
        // The toolkit announces the change (DescriptionChanged) while assistive technologies
        // listen.
        m_widget->setAccessibleDescription(text);
        m_widget->setToolTip(text);
    }

    void Tick() {
        if (!m_widget->isVisible()) {
            m_timer.stop();
            return;
        }
        const QString shown = m_text;
        Refresh();
        // A tooltip showing this widget's text follows it where it stands.
        if (m_text != shown && QToolTip::isVisible() && QToolTip::text() == shown) {
            QToolTip::showText(m_tipAt, m_text, m_widget);
        }
    }

    QWidget* m_widget;
    std::function<CString()> m_textOnDemand;
    QTimer m_timer;
    QString m_text;
    QPoint m_tipAt;
};

}  // namespace

void CWnd::SetAccessibleName(const char* lpszName) {
    QWidget* widget = WndAccess::Widget(this);
    if (widget == nullptr) {
        return;
    }
    // The toolkit announces the change itself (NameChanged) while assistive technologies
    // listen.
    widget->setAccessibleName(QString::fromLatin1(lpszName ? lpszName : ""));
}

void CWnd::SetLiveDescription(std::function<CString()> textOnDemand) {
    QWidget* widget = WndAccess::Widget(this);
    if (widget == nullptr) {
        return;
    }
    delete widget->findChild<QObject*>(QLatin1String(kLiveDescriptionName), Qt::FindDirectChildrenOnly);
    new LiveDescription(widget, std::move(textOnDemand));
}
