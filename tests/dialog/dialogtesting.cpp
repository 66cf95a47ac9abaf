#include "tests/dialog/dialogtesting.h"

#include <chrono>

#include "framework/sys/csocket.h"
#include "res/resources.h"

namespace zemtest {

namespace {

// As the program's start-up readies them: the application object, the sockets, the
// resources.
const OffscreenWindowLayer g_windowLayer{"test_dialog", [] {
                                             TestApp();
                                             AfxSocketInit();
                                             RegisterZemServerResources();
                                         }};

}  // namespace

namespace {

// The program's command map for Help, so that F1 in a window shows the help as in the
// program.
class TestApplication : public CWinApp {
public:
    BOOL OnCommand(UINT nID) override {
        if (nID == ID_HELP) {
            OnHelp();
            return TRUE;
        }
        return CWinApp::OnCommand(nID);
    }
};

}  // namespace

CWinApp& TestApp() {
    static TestApplication app;
    return app;
}

int FreeSavablePort() {
    // Ports the system hands out by itself lie above this range, so try a spread of them,
    // starting where this process's clock says (parallel test processes start apart).
    const auto start = static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 997);
    for (int port = 14000 + start; port > 1000; port -= 211) {
        CSocket probe;
        if (probe.Create(static_cast<UINT>(port))) {
            return port;
        }
    }
    return 0;
}

}  // namespace zemtest
