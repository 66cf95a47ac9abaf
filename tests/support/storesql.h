#pragma once
// SQL on a store file, as another program working on it would run it: to make a store that
// refuses some writes (a trigger that aborts them), or to look at it behind the API's back.

#include <string>

namespace zemtest {

// Runs sql on the SQLite file at path. Throws std::runtime_error with SQLite's message when
// the file cannot be opened or a statement fails.
void RunStoreSql(const std::string& path, const std::string& sql);

// Makes the store at path refuse (abort) every change to its values that matches the SQL
// condition on NEW (for inserts) or OLD (for deletes), e.g. "NEW.path LIKE '%LocalServer32'".
void RefuseStoreInserts(const std::string& path, const std::string& condition);
void RefuseStoreDeletes(const std::string& path, const std::string& condition);

}  // namespace zemtest
