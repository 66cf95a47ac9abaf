// What a window tells beyond what it shows: its name for assistive technologies and a
// tooltip made when it is asked for.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <utility>

#include "framework/ui/wnd.h"
#include "framework/ui/wndprivate.h"

namespace {

constexpr char kToolTipSourceName[] = "zemToolTipSource";

// Lives on the widget as its child and answers the widget's tooltip requests.
class ToolTipSource final : public QObject {
public:
    ToolTipSource(QWidget* widget, std::function<CString()> textOnDemand)
        : QObject(widget), m_textOnDemand(std::move(textOnDemand)) {
        setObjectName(QLatin1String(kToolTipSourceName));
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            // The widget's own handling shows the text set here.
            static_cast<QWidget*>(watched)->setToolTip(QString::fromLatin1(m_textOnDemand().GetString()));
        }
        return false;
    }

private:
    std::function<CString()> m_textOnDemand;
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

void CWnd::SetToolTipCallback(std::function<CString()> textOnDemand) {
    QWidget* widget = WndAccess::Widget(this);
    if (widget == nullptr) {
        return;
    }
    delete widget->findChild<QObject*>(QLatin1String(kToolTipSourceName), Qt::FindDirectChildrenOnly);
    new ToolTipSource(widget, std::move(textOnDemand));
}
