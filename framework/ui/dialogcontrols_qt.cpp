#include "framework/ui/dialogcontrols.h"

#include <QLineEdit>

#include "framework/ui/wndprivate_qt.h"

bool zem::detail::AttachDialogControl(CWnd& parent, int nID, CWnd& control) {
    return WndAccess::AttachControl(parent, nID, control);
}

void zem::detail::SelectWholeText(CWnd& control) {
    // Through the widget: the object answering for the control need not be a CEdit.
    if (auto* edit = qobject_cast<QLineEdit*>(WndAccess::Widget(&control))) {
        edit->selectAll();
    }
}
