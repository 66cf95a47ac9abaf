/*
 * Opens a store file directly with SQLite, runs SQL on it and closes it again, turning failures
 * into exceptions. The trigger helpers build on this.
 */
#include "tests/support/storesql.h"

#include <sqlite3.h>

#include <stdexcept>

namespace zemtest {

void RunStoreSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not made.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char* message = nullptr;
    if (rc != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // message is still null when the open failed, so the text comes from the handle. It is
        // copied before both are released.
        const std::string why = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close(db);
        throw std::runtime_error(path + ": " + why);
    }
    sqlite3_close(db);
}

void RefuseStoreInserts(const std::string& path, const std::string& condition) {
    // The trigger is stored in the file, so it also binds connections opened later.
    RunStoreSql(path, "CREATE TRIGGER refuse_insert BEFORE INSERT ON vals WHEN " + condition +
                          " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
}

void RefuseStoreDeletes(const std::string& path, const std::string& condition) {
    RunStoreSql(path, "CREATE TRIGGER refuse_delete BEFORE DELETE ON vals WHEN " + condition +
                          " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
}

}  // namespace zemtest
