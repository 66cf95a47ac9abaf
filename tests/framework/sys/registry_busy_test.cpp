// The store while another process is busy with it: readers see the last committed state
// without waiting, a writer gives up after the store's wait and changes nothing, a store
// that cannot be read fails its reads and is named once, and a store the reader may not
// write is still read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/core/messagebox.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/files.h"
#include "tests/support/forkedchild.h"
#include "tests/support/processlimits.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storelockwait.h"
#include "tests/support/tempdir.h"

namespace {

class BusyStoreTest : public ::testing::Test {
protected:
    BusyStoreTest() { EXPECT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432")); }

    void SetUp() override {
        if (!zemtest::StoreIsAFile()) {
            GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
        }
    }

    static LSTATUS OpenPort(REGSAM sam, zem::ScopedRegKey& key) {
        return key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", sam);
    }

    static LSTATUS SetPort(const std::string& text) {
        zem::ScopedRegKey key;
        const LSTATUS opened = OpenPort(KEY_WRITE, key);
        if (opened != ERROR_SUCCESS) {
            return opened;
        }
        return RegSetValueEx(key.Get(), "PORT_ID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
    }

    static LSTATUS CreateKey(const char* path) {
        zem::ScopedRegKey key;
        return key.Create(HKEY_CLASSES_ROOT, path, KEY_READ | KEY_WRITE);
    }

    // The store as an older program left it, with the rollback journal.
    void UseRollbackJournal() {
        zemtest::RunOnStore(store.StorePath(), {"PRAGMA journal_mode=DELETE"});
        ASSERT_FALSE(zemtest::UsesWriteAheadJournal(store.StorePath()));
    }

    zemtest::ScopedRegistry store;
    // Short, so that giving up comes soon; nothing here measures it.
    zemtest::ScopedStoreLockWait wait{std::chrono::milliseconds(100)};
};

TEST_F(BusyStoreTest, ReadersSeeTheLastCommittedValueWhileAnotherProcessWrites) {
    EXPECT_TRUE(zemtest::UsesWriteAheadJournal(store.StorePath()));
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        zemtest::StoreHolder writer(store.StorePath(),
                                    {begin, "UPDATE vals SET data = CAST('1' AS BLOB) WHERE name = 'PORT_ID'"});
        EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "9432") << begin;
        EXPECT_TRUE(writer.Holding());
    }
}

TEST_F(BusyStoreTest, AWriterGivesUpWhileAnotherProcessHoldsTheStoreAndChangesNothing) {
    {
        zemtest::StoreHolder writer(store.StorePath(), {"BEGIN EXCLUSIVE"});
        EXPECT_EQ(SetPort("1"), ERROR_BUSY);
        EXPECT_EQ(CreateKey("ZEMSERVER\\NEW"), ERROR_BUSY);
        EXPECT_EQ(CreateKey("OTHER"), ERROR_BUSY);
        EXPECT_TRUE(writer.Holding());
    }
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "9432");
    EXPECT_FALSE(zem::RegistryKeyExists("ZEMSERVER\\NEW"));
    EXPECT_FALSE(zem::RegistryKeyExists("OTHER"));
    // Nothing was left behind: the next change goes through.
    EXPECT_EQ(SetPort("1"), ERROR_SUCCESS);
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "1");
}

TEST_F(BusyStoreTest, AStoreHeldWhenItWouldBeSwitchedIsSwitchedByTheNextChangeThatFindsItFree) {
    UseRollbackJournal();
    {
        zemtest::StoreHolder holder(store.StorePath(), {"BEGIN EXCLUSIVE"});
        zem::ScopedRegKey key;
        EXPECT_EQ(OpenPort(KEY_READ, key), ERROR_BUSY) << "a failed read is no missing key";
        EXPECT_EQ(SetPort("1"), ERROR_BUSY);
    }
    EXPECT_FALSE(zemtest::UsesWriteAheadJournal(store.StorePath()));
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "9432");
    EXPECT_EQ(SetPort("2"), ERROR_SUCCESS);
    EXPECT_TRUE(zemtest::UsesWriteAheadJournal(store.StorePath()));
    zemtest::StoreHolder writer(store.StorePath(), {"BEGIN EXCLUSIVE"});
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "2");
}

// What sits at the store's path instead of a readable store.
enum class Unreadable {
    LockedPastTheWait,  // held past the wait by another process
    NoDatabase,         // a file that is no database at all
    Fifo,               // opening it for reading would wait for a writer
    Folder,
    LinkLoop,            // a link to itself
    LinkChainPastLimit,  // 64 links, past the system's limit of 40
};

struct UnreadableCase {
    const char* name;
    Unreadable what;
    const char* reason;
    LSTATUS status;
};

void PrintTo(const UnreadableCase& tc, std::ostream* os) {
    *os << tc.name;
}

// Replaces the store at path by what.
void PutInPlace(const std::string& path, Unreadable what) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    switch (what) {
    case Unreadable::Fifo:
        ASSERT_TRUE(zemtest::MakeFifo(path));
        break;
    case Unreadable::Folder:
        ASSERT_TRUE(std::filesystem::create_directory(path));
        break;
    case Unreadable::LinkLoop:
        ASSERT_TRUE(zemtest::MakeLink(path, path));
        break;
    case Unreadable::LinkChainPastLimit:
        for (int i = 0; i < 64; ++i) {
            ASSERT_TRUE(zemtest::MakeLink(path + "." + std::to_string(i + 1),
                                          i == 0 ? path : path + "." + std::to_string(i)));
        }
        break;
    default:
        std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
    }
}

class UnreadableStoreTest : public BusyStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableStoreTest, FailsItsReadsAndIsNamedOnceOnStandardError) {
    std::unique_ptr<zemtest::StoreHolder> holder;
    if (GetParam().what == Unreadable::LockedPastTheWait) {
        UseRollbackJournal();
        holder = std::make_unique<zemtest::StoreHolder>(store.StorePath(), std::vector<std::string>{"BEGIN EXCLUSIVE"});
    } else {
        PutInPlace(store.StorePath(), GetParam().what);
    }
    ::testing::internal::CaptureStderr();
    zem::ScopedRegKey key;
    const LSTATUS opened = OpenPort(KEY_READ, key);
    DWORD size = 0;
    const LSTATUS queried = RegQueryValueEx(HKEY_CLASSES_ROOT, "x", nullptr, nullptr, nullptr, &size);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, GetParam().status);
    EXPECT_EQ(queried, GetParam().status);
    EXPECT_EQ(errors, std::string(AfxGetAppName().GetString()) + ": the settings store " + store.StorePath() +
                          " cannot be read (" + GetParam().reason + "): defaults are used\n");
}

// Nothing but a regular file is written either, and what was there stays.
TEST_F(BusyStoreTest, WritesAreRefusedWhereNoRegularFileIsAndLeaveWhatIsThere) {
    for (const Unreadable what :
         {Unreadable::Fifo, Unreadable::Folder, Unreadable::LinkLoop, Unreadable::LinkChainPastLimit}) {
        SCOPED_TRACE(static_cast<int>(what));
        zemtest::ScopedRegistry odd;
        PutInPlace(odd.StorePath(), what);
        const std::string before = zemtest::FileIdentity(odd.StorePath());
        ASSERT_NE(before, "");
        ::testing::internal::CaptureStderr();
        EXPECT_NE(SetPort("1"), ERROR_SUCCESS);
        EXPECT_NE(CreateKey("ZEMSERVER"), ERROR_SUCCESS);
        EXPECT_NE(zem::ApplyRegistryChanges(zem::RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "1")),
                  ERROR_SUCCESS);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(zemtest::FileIdentity(odd.StorePath()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UnreadableStoreTest,
    ::testing::Values(
        UnreadableCase{"NoDatabase", Unreadable::NoDatabase, "file is not a database", ERROR_CANTREAD},
        UnreadableCase{"LockedPastTheWait", Unreadable::LockedPastTheWait, "database is locked", ERROR_BUSY},
        UnreadableCase{"Fifo", Unreadable::Fifo, "it is not a regular file", ERROR_CANTREAD},
        UnreadableCase{"Folder", Unreadable::Folder, "it is a folder", ERROR_CANTREAD},
        UnreadableCase{"LinkLoop", Unreadable::LinkLoop, "Too many levels of symbolic links", ERROR_CANTREAD},
        UnreadableCase{"LinkChainPastLimit", Unreadable::LinkChainPastLimit, "Too many levels of symbolic links",
                       ERROR_CANTREAD}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Random bytes over every page of a store but its first (the file's header and schema): the
// reason told is SQLite's for a damaged file, whichever read meets it first.
TEST(DamagedStoreTest, EveryReadTellsWhatIsWrongWithTheStore) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    const struct {
        const char* name;
        std::function<LSTATUS()> read;
    } reads[] = {
        {"RegOpenKeyEx",
         [] {
             zem::ScopedRegKey key;
             return key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ);
         }},
        {"ReadRegistryKeys",
         [] {
             std::vector<zem::RegistryKeyContents> keys;
             return zem::ReadRegistryKeys("ZEMSERVER", true, keys);
         }},
        {"ReadRegistrySubkeyNames",
         [] {
             std::vector<std::string> names;
             return zem::ReadRegistrySubkeyNames("ZEMSERVER", names);
         }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        zemtest::ScopedRegistry store;  // a store of its own: each store is told once
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER\\K" + std::to_string(i), "v", std::string(300, 'v')));
        }
        zemtest::RunOnStore(store.StorePath(), {"PRAGMA wal_checkpoint(TRUNCATE)"});
        std::string bytes = zemtest::ReadText(store.StorePath());
        ASSERT_GT(bytes.size(), 4096U * 4);
        std::mt19937 random(7);
        for (std::size_t i = 4096; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(random());
        }
        std::ofstream(store.StorePath(), std::ios::binary | std::ios::trunc) << bytes;

        ::testing::internal::CaptureStderr();
        const LSTATUS status = r.read();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, ERROR_CANTREAD);
        EXPECT_EQ(errors, std::string(AfxGetAppName().GetString()) + ": the settings store " + store.StorePath() +
                              " cannot be read (database disk image is malformed): defaults are used\n");
    }
}

// Runs read in a copy of this process that may not write the store's folder or its files
// (as the user nobody when the test runs as root, whom permissions do not stop); its exit
// status.
int ReadWithoutWriteRights(const std::string& folder, const std::string& store, const std::function<bool()>& read) {
    using std::filesystem::perms;
    const std::string wal = store + "-wal";
    std::error_code absent;  // the journal may not be there
    for (const std::string& file : {store, wal}) {
        std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read, absent);
    }
    std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read |
                                             perms::group_exec | perms::others_read | perms::others_exec);
    zemtest::ForkedChild child([&](zemtest::ForkedChild&) {
        if (!zemtest::BecomeNobodyIfRoot()) {
            return 3;
        }
        return read() ? 0 : 1;
    });
    const int status = child.Wait();
    std::filesystem::permissions(folder, perms::all & ~(perms::group_write | perms::others_write));
    for (const std::string& file : {store, wal}) {
        std::filesystem::permissions(file, perms::owner_read | perms::owner_write, absent);
    }
    return status;
}

TEST_F(BusyStoreTest, AStoreTheReaderMayNotWriteIsStillRead) {
    ASSERT_TRUE(zemtest::UsesWriteAheadJournal(store.StorePath()));
    // Nobody has the store open, so the files of its journal are gone and cannot be made.
    ASSERT_FALSE(zemtest::FileExists(store.StorePath() + "-shm"));
    EXPECT_EQ(ReadWithoutWriteRights(store.Dir().Path(), store.StorePath(),
                                     [] { return zem::GetRegistryString("ZEMSERVER", "PORT_ID") == "9432"; }),
              0);
}

// A writer that ended without folding its last change into the store's file (killed, or
// its last connection never closed) leaves that change in the -wal alone; the -shm it had
// is gone (a reboot, or its tmpfs).
class ChangeOnlyInTheWalTest : public BusyStoreTest {
protected:
    void SetUp() override {
        BusyStoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        zemtest::RunOnStoreLeavingTheWal(
            store.StorePath(), "UPDATE vals SET data = CAST(X'3935353500' AS BLOB) WHERE name = 'PORT_ID'");
        EXPECT_TRUE(std::filesystem::remove(store.StorePath() + "-shm"));
        EXPECT_GT(zemtest::ReadText(store.StorePath() + "-wal").size(), 0U);
    }
};

TEST_F(ChangeOnlyInTheWalTest, AReaderThatMayNotWriteReadsTheCommittedChange) {
    EXPECT_EQ(ReadWithoutWriteRights(store.Dir().Path(), store.StorePath(),
                                     [] {
                                         ::testing::internal::CaptureStderr();
                                         const auto port = zem::GetRegistryString("ZEMSERVER", "PORT_ID");
                                         const std::string errors = ::testing::internal::GetCapturedStderr();
                                         return port == "9555" && errors.empty();
                                     }),
              0);
    // The store and its journal are as they were: the reader wrote nothing of them.
    EXPECT_FALSE(zemtest::FileExists(store.StorePath() + "-shm"));
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "9555");
}

// Where even a private copy cannot be made, the reader says why and uses the default,
// never the older value in the file.
TEST_F(ChangeOnlyInTheWalTest, AReaderThatCannotCopyItSaysSoAndReadsNothing) {
    zemtest::TempDir noRoom;
    using std::filesystem::perms;
    std::filesystem::permissions(noRoom.Path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                    perms::group_exec | perms::others_read | perms::others_exec);
    const zemtest::ScopedEnv tmp("TMPDIR", noRoom.Path().c_str());
    const std::string path = store.StorePath();
    EXPECT_EQ(ReadWithoutWriteRights(store.Dir().Path(), path,
                                     [&] {
                                         ::testing::internal::CaptureStderr();
                                         zem::ScopedRegKey key;
                                         const LSTATUS opened = key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ);
                                         const auto port = zem::GetRegistryString("ZEMSERVER", "PORT_ID");
                                         const std::string errors = ::testing::internal::GetCapturedStderr();
                                         const std::string told =
                                             std::string(AfxGetAppName().GetString()) + ": the settings store " + path +
                                             " cannot be read (its latest changes, in " + path +
                                             "-wal, cannot be read without writing beside it, and a private copy "
                                             "failed: Permission denied): defaults are used\n";
                                         return opened == ERROR_CANTREAD && !port && errors == told;
                                     }),
              0);
}

}  // namespace
