/*
 * Gives the dialog tests one application object, a window layer whose callback makes that object
 * before registering the resources, and a search for a port the dialog can save.
 */
#include "tests/dialog/dialogtesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "res/resources.h"

namespace zemtest {

namespace {

const OffscreenWindowLayer g_windowLayer{"test_dialog", [] {
                                             TestApp();
                                             RegisterZemServerResources();
                                         }};

}  // namespace

CWinApp& TestApp() {
    static CWinApp app;
    return app;
}

// Starts between 14000 and 14996 by process id, so parallel runs tend to differ: id 1000 tries
// 14003, then 13792. The probe socket is closed again, so the port is not reserved.
int FreeSavablePort() {
    // Ports the system hands out by itself lie above this range, so try a spread of them.
    for (int port = 14000 + static_cast<int>(::getpid() % 997); port > 1000; port -= 211) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free) {
            return port;
        }
    }
    return 0;
}

}  // namespace zemtest
