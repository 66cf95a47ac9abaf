#pragma once
// The list control's widget, as the dialog makes it from a template. Nothing outside
// framework/ includes this.

#include <memory>

class CWnd;
class QWidget;

namespace zem::detail {

// A report view in parent, and in wrapper the CListCtrl that answers for it until
// DDX_Control attaches another.
QWidget* MakeListView(QWidget* parent, std::unique_ptr<CWnd>& wrapper);

}  // namespace zem::detail
