#pragma once
// Another process busy with a settings store file: zemtest_storelocker, holding whatever
// the SQL texts it ran left open (a "BEGIN EXCLUSIVE", a write not yet committed) until the
// object lets go or goes. Linux's alone: where the store is the system's registry
// (!StoreIsAFile()), every call here throws std::logic_error, and the tests that need one
// skip before.

#include <memory>
#include <string>
#include <vector>

namespace zemtest {

class ChildProcess;

class StoreHolder {
public:
    // Throws std::runtime_error when the texts could not be run.
    StoreHolder(const std::string& store, const std::vector<std::string>& sql);
    ~StoreHolder();
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    // Whether it still holds the store.
    bool Holding();
    // Rolls back what it held and ends.
    void LetGo();

private:
    std::unique_ptr<ChildProcess> m_process;
};

// Runs the SQL texts on store from another process and waits for them to finish.
void RunOnStore(const std::string& store, const std::vector<std::string>& sql);

// Runs the SQL text on store from another process that ends without folding its change
// into the file: the change stays in the store's -wal alone, as a writer that was killed
// leaves it.
void RunOnStoreLeavingTheWal(const std::string& store, const std::string& sql);

// Makes the store refuse (abort) every change to its values that matches the SQL condition
// on NEW (for inserts) or OLD (for deletes), e.g. "NEW.path LIKE '%LocalServer32'": a store
// that fails a write part of the way through. The triggers are named refuse_insert and
// refuse_delete.
void RefuseStoreInserts(const std::string& store, const std::string& condition);
void RefuseStoreDeletes(const std::string& store, const std::string& condition);

// Whether the SQLite file at path keeps a write-ahead journal (its header says so).
bool UsesWriteAheadJournal(const std::string& path);

}  // namespace zemtest
