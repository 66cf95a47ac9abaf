#pragma once
// The server control window run modally as start-up runs it, with a test's action inside
// the modal loop.

#include <functional>

#include "dialog/zemserverdlg.h"

namespace zemtest {

struct ModalEnding {
    // What DoModal returned.
    INT_PTR result;
    // Whether the server still ran when the loop ended.
    bool runningAfterLoop;
};

// Makes dlg the main window and runs it modally. Once the server listens on port and the
// window has the focus (so that keys reach it), action runs inside the modal loop. Neither
// a server that never listens nor a failed assertion inside action leaves the loop running
// for ever: the test fails and the dialog ends with -2. Afterwards, like start-up, ends a
// server that still runs.
ModalEnding RunModalAsStartUp(CZemServerDlg& dlg, int port, std::function<void(CZemServerDlg&)> action);

}  // namespace zemtest
