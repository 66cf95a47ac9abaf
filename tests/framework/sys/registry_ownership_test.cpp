// The store knows its own files: another program's SQLite file at its path is refused,
// named once and left as it is; a store made before stores were marked is still read and
// marked by its next change.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/core/messagebox.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/files.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"

namespace {

// The mark in the header of every store: "ZemS" as SQLite's application_id, big-endian at
// offset 68.
std::string ApplicationId(const std::string& path) {
    // The mark is compared as raw bytes, so the file must already hold an SQLite header: substr
    // throws std::out_of_range on a text shorter than 68 bytes.
    return zemtest::ReadText(path).substr(68, 4);
}

// The schema by which an unmarked file can pass for a store: a file with just these two tables and
// no mark is read, while the same tables beside a third one, or under another application_id, are
// refused.
const char* const kStoreTables[] = {
    "CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID",
    "CREATE TABLE vals(path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(path, name)) WITHOUT ROWID",
};

// Makes the SQLite file at path with the statements.
void MakeDatabase(const std::string& path, const std::vector<std::string>& sql) {
    // The unnamed stream creates an empty file and closes it at the end of the statement, before
    // the statements run. SQLite takes a file of no bytes as an empty database.
    std::ofstream{path};
    zemtest::RunOnStore(path, sql);
}

// A mark in a file's header is the store file's alone.
class StoreOwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zemtest::StoreIsAFile()) {
            GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
        }
    }
};

TEST_F(StoreOwnershipTest, ANewStoreIsMarkedAsOne) {
    zemtest::ScopedRegistry store;
    ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432"));
    // The main file is read with no checkpoint first, so the mark must be there by the time the
    // first write returns.
    EXPECT_EQ(ApplicationId(store.StorePath()), "ZemS");
}

TEST_F(StoreOwnershipTest, AnotherProgramsFileIsRefusedNamedOnceAndLeftAsItIs) {
    // Each file differs from a store in one respect: other tables, the right names with other
    // columns, one table too many, or a foreign mark.
    const struct {
        const char* name;
        std::vector<std::string> sql;
    } files[] = {
        {"tables of its own",
         {"CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)", "INSERT INTO notes VALUES(1, 'x')"}},
        {"tables named as the store's", {"CREATE TABLE keys(path TEXT)", "CREATE TABLE vals(path, name, type, data)"}},
        {"the store's tables and one more", {kStoreTables[0], kStoreTables[1], "CREATE TABLE extra(x)"}},
        {"the store's tables under another program's mark",
         {"PRAGMA application_id = 1234", kStoreTables[0], kStoreTables[1]}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zemtest::ScopedRegistry store;
        MakeDatabase(store.StorePath(), f.sql);
        // Taken before the first call, since even a refused open must not change a byte.
        const std::string before = zemtest::ReadText(store.StorePath());
        ASSERT_FALSE(before.empty());

        ::testing::internal::CaptureStderr();
        zem::ScopedRegKey key;
        EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ), ERROR_CANTREAD);
        std::vector<zem::RegistryKeyContents> keys;
        EXPECT_EQ(zem::ReadRegistryKeys("", true, keys), ERROR_CANTREAD);
        EXPECT_FALSE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432"));
        EXPECT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "9432")),
                  ERROR_ACCESS_DENIED);
        const std::string errors = ::testing::internal::GetCapturedStderr();

        // The whole of stderr is compared, so a second message from one of the four calls above
        // would fail here.
        EXPECT_EQ(errors, std::string(AfxGetAppName().GetString()) + ": the settings store " + store.StorePath() +
                              " cannot be read (it is an SQLite database of another program, left as it is): "
                              "defaults are used\n");
        EXPECT_EQ(zemtest::ReadText(store.StorePath()), before);
        // In WAL mode a write lands in the -wal file first, which the comparison of the main file
        // alone would miss.
        EXPECT_FALSE(zemtest::FileExists(store.StorePath() + "-wal"));
    }
}

TEST_F(StoreOwnershipTest, AStoreMadeBeforeTheMarkIsReadAndMarkedByItsNextChange) {
    zemtest::ScopedRegistry store;
    // The blob is the text 1234 with its terminating zero, five bytes, and type 1 is REG_SZ.
    MakeDatabase(store.StorePath(),
                 {"PRAGMA journal_mode=WAL", kStoreTables[0], kStoreTables[1], "INSERT INTO keys VALUES('ZEMSERVER')",
                  "INSERT INTO vals VALUES('ZEMSERVER', 'PORT_ID', 1, CAST(X'3132333400' AS BLOB))"});
    // SQLite leaves application_id at zero unless it is set.
    ASSERT_EQ(ApplicationId(store.StorePath()), std::string(4, '\0'));

    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "1234");
    EXPECT_EQ(ApplicationId(store.StorePath()), std::string(4, '\0')) << "a read changes nothing";
    ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "OTHER", "x"));
    // The file is in WAL mode, so the new header may still be in the -wal file; the checkpoint
    // copies it to the main file, where ApplicationId looks.
    zemtest::RunOnStore(store.StorePath(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
    EXPECT_EQ(ApplicationId(store.StorePath()), "ZemS");
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "1234");
}

}  // namespace
