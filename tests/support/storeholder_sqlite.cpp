/*
 * Works on a store file from other processes, so that its locks and journal are those of a real
 * second user. StoreHolder starts the locker program with the SQL texts and keeps it until LetGo;
 * RunOnStore is the same with no pause between, and the Refuse functions use it to plant triggers.
 * RunOnStoreLeavingTheWal uses a forked copy of this process instead, since it must end without
 * closing the database.
 */
#include "tests/support/storeholder.h"

#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/childprocess.h"
#include "tests/support/forkedchild.h"

namespace zemtest {

namespace {

// Each SQL text becomes one argument of its own, after the program and the store's path.
std::vector<std::string> CommandLine(const std::string& store, const std::vector<std::string>& sql) {
    std::vector<std::string> argv{ZEM_STORELOCKER_EXE, store};
    argv.insert(argv.end(), sql.begin(), sql.end());
    return argv;
}

}  // namespace

StoreHolder::StoreHolder(const std::string& store, const std::vector<std::string>& sql)
    : m_process(std::make_unique<ChildProcess>(CommandLine(store, sql))) {
    // Any other first line counts as failure, and the child's error output goes into the
    // exception.
    if (m_process->FirstOutputLine() != "ready") {
        throw std::runtime_error("the store could not be held: " + m_process->Errors());
    }
}

StoreHolder::~StoreHolder() {
    LetGo();
}

bool StoreHolder::Holding() {
    return m_process->Running();
}

// Runs twice when called before the destructor, as in RunOnStore, so closing the input and waiting
// must both bear repeating. The input is closed first because that tells the child to end.
void StoreHolder::LetGo() {
    m_process->CloseInput();
    m_process->Wait();
}

void RunOnStore(const std::string& store, const std::vector<std::string>& sql) {
    StoreHolder(store, sql).LetGo();
}

void RunOnStoreLeavingTheWal(const std::string& store, const std::string& sql) {
    ForkedChild writer([&](ForkedChild&) {
        sqlite3* db = nullptr;
        sqlite3_open(store.c_str(), &db);
        const std::string text = "PRAGMA wal_autocheckpoint=0;" + sql;
        // Never closed: nothing is folded into the file.
        return sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1;
    });
    if (writer.Wait() != 0) {
        throw std::runtime_error("the change could not be left in the journal: " + sql);
    }
}

void RefuseStoreInserts(const std::string& store, const std::string& condition) {
    // The condition goes into the statement as it stands, so it must be valid SQL. The trigger
    // stays in the store, and its fixed name allows one per store.
    RunOnStore(store, {"CREATE TRIGGER refuse_insert BEFORE INSERT ON vals WHEN " + condition +
                       " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"});
}

void RefuseStoreDeletes(const std::string& store, const std::string& condition) {
    RunOnStore(store, {"CREATE TRIGGER refuse_delete BEFORE DELETE ON vals WHEN " + condition +
                       " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"});
}

bool UsesWriteAheadJournal(const std::string& path) {
    // Bytes 18 and 19 of the header: the format versions for writing and reading, 2 for
    // the write-ahead journal, 1 for the rollback journal.
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    // A missing file or one shorter than 20 bytes fails the read and gives false.
    return in.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

}  // namespace zemtest
