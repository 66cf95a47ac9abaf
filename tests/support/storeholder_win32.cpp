/*
 * Refuses every use of a store file where the store is the registry: the constructor and the
 * functions all throw through NoStoreFile.
 */
#include "tests/support/storeholder.h"

#include <stdexcept>

#include "tests/support/scopedregistry.h"

namespace zemtest {

// The header only declares this type; unique_ptr needs it complete to destroy m_process, so an
// empty one is defined.
class ChildProcess {};

namespace {

// Being noreturn, it lets the functions with a bool result end without a return statement.
[[noreturn]] void NoStoreFile() {
    throw std::logic_error(kStoreIsTheRegistry);
}

}  // namespace

StoreHolder::StoreHolder(const std::string&, const std::vector<std::string>&) {
    NoStoreFile();
}

StoreHolder::~StoreHolder() = default;

bool StoreHolder::Holding() {
    NoStoreFile();
}

void StoreHolder::LetGo() {
    NoStoreFile();
}

void RunOnStore(const std::string&, const std::vector<std::string>&) {
    NoStoreFile();
}

void RunOnStoreLeavingTheWal(const std::string&, const std::string&) {
    NoStoreFile();
}

void RefuseStoreInserts(const std::string&, const std::string&) {
    NoStoreFile();
}

void RefuseStoreDeletes(const std::string&, const std::string&) {
    NoStoreFile();
}

bool UsesWriteAheadJournal(const std::string&) {
    NoStoreFile();
}

}  // namespace zemtest
