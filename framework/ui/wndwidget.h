#pragma once
// The toolkit's widget behind a window, for code that must work on the toolkit itself
// rather than through CWnd: the tests drive windows through the toolkit's own event
// handling. The product's code above the framework never needs it.

class CWnd;
class QWidget;

namespace zem {

// The widget of pWnd's window (a dialog's top-level widget, or a control's); nullptr when
// pWnd is nullptr or has no window. Main thread only; the widget is valid until the window
// is destroyed.
QWidget* WidgetOf(const CWnd* pWnd);

}  // namespace zem
