#pragma once
// What data exchange asks of the window layer's backend: attaching a control object to a
// dialog's control, and selecting an edit field's text. Nothing outside framework/ includes
// this.

class CWnd;

namespace zem::detail {

// Attaches control to the control nID of parent's window; false when there is none.
bool AttachDialogControl(CWnd& parent, int nID, CWnd& control);

// Selects the whole text of an edit field; nothing for a window that is no edit field.
void SelectWholeText(CWnd& control);

}  // namespace zem::detail
