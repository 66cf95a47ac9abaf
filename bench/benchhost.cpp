// zembenchhost PORT: the server core alone, without a window, for load runs. Stores PORT
// in the settings store (ZEMSERVER_REGISTRY names a scratch one), listens on it until
// SIGINT or SIGTERM, then runs the close sequence. It may use as many descriptors as the
// hard limit allows, one per connection held.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "server/serversequences.h"
#include "util/generalutility.h"

namespace {

class BenchOwner : public CServerOwner {
public:
    void PostListenerFailure(const CString& strMsg) override { std::fprintf(stderr, "%s\n", strMsg.GetString()); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zembenchhost PORT\n");
        return 2;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    CGeneralUtility util;
    if (!util.WriteRegistryString("ZEMSERVER", "PORT_ID", argv[1])) {
        return 1;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    BenchOwner owner;
    if (!StartServer(&owner)) {
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    CloseServer(&owner);
    return 0;
}
