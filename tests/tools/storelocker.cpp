// zemtest_storelocker STORE SQL...
//
// Another program busy with a settings store, for the tests: opens the SQLite file STORE,
// runs each SQL text in order (waiting up to 10 s for a lock it needs), prints "ready" and
// then keeps the connection, with whatever transaction the texts left open, until its
// standard input ends; an open transaction is then rolled back. Status 1, with SQLite's
// message on standard error, when the store does not open or a text fails; 2 for a wrong
// command line.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zemtest_storelocker STORE SQL...\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zemtest_storelocker: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 10000);
    for (int i = 2; i < argc; ++i) {
        if (sqlite3_exec(db, argv[i], nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "zemtest_storelocker: %s: %s\n", argv[i], sqlite3_errmsg(db));
            sqlite3_close(db);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    sqlite3_close(db);
    return 0;
}
