// zemstoreport PORT: writes PORT as the server's port setting into the settings store
// (ZEMSERVER_REGISTRY names a scratch one), so that a benchmark can start the real program
// on a port of its choosing. Exits 1 when the store cannot be written.

#include <cstdio>

#include "server/portsetting.h"
#include "util/generalutility.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zemstoreport PORT\n");
        return 2;
    }
    CGeneralUtility util;
    return util.WriteRegistryString(kPortSettingKey, kPortSettingValue, argv[1]) ? 0 : 1;
}
