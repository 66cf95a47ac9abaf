// The zemreg commands as a user types them: what each prints, its exit status, and what it
// leaves in the store.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "res/version.h"
#include "tests/support/childprocess.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/tempdir.h"
#include "tests/zemreg/zemregtesting.h"
#include "zemreg/commands.h"

namespace {

using zemtest::RunZemreg;
using zemtest::StoredData;

// Goes to standard output after each add or delete in the table that succeeds. A query prints only
// what it found.
constexpr const char* kDone = "The operation completed successfully.\n";
// What StoredData is expected to give for a value that is not in the store, whether its key exists
// or not. It has to match that helper's text.
constexpr const char* kMissing = "<missing>";

// The store every case starts from.
void Seed() {
    // Data with zeros inside is built with an explicit length, since a plain literal would end at
    // the first zero. "%HOME%" is 6 characters and a terminator, so 7 bytes. The REG_DWORD bytes
    // 10 00 00 00 are the number 16, lowest byte first. The REG_MULTI_SZ data holds a and b, each
    // with its zero, and one more zero that closes the list, so 5 bytes.
    zem::RegistryChanges seed;
    seed.SetString("ZEMSERVER", "PORT_ID", "9000")
        .SetValue("ZEMSERVER\\Sub", "", REG_EXPAND_SZ, std::string("%HOME%\0", 7))
        .SetValue("ZEMSERVER\\Sub", "bin", REG_BINARY, std::string("\x00\xff", 2))
        .SetValue("ZEMSERVER\\Sub", "dw", REG_DWORD, std::string("\x10\x00\x00\x00", 4))
        .SetValue("ZEMSERVER\\Sub", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    // A fatal failure leaves only Seed, and the test that called it goes on.
    ASSERT_EQ(zem::ApplyRegistryChanges(seed), ERROR_SUCCESS);
}

// One command line and what must follow from it. The last three members have defaults, so a row
// that is not concerned with the store can stop after errorPart.
struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string output;     // the whole standard output
    std::string errorPart;  // a part of standard error ("" when it must be empty)
    // An empty key means that the store is not looked at. A name of "" with a key stands for the
    // key's default value.
    std::string key = "";   // afterwards: value name of key holds data
    std::string name = "";
    std::string data = "";
};

// The seeded data in printed form: the bytes 00 ff become 00FF, the number 16 becomes 0x10, and
// the value without a name is shown as (Default). The strings of the REG_MULTI_SZ value are joined
// by a backslash and the digit 0, and its closing zeros are not shown.
const std::string kQueryAll =
    "\nHKEY_CLASSES_ROOT\\ZEMSERVER\n    PORT_ID    REG_SZ    9000\n"
    "\nHKEY_CLASSES_ROOT\\ZEMSERVER\\Sub\n    (Default)    REG_EXPAND_SZ    %HOME%\n"
    "    bin    REG_BINARY    00FF\n    dw    REG_DWORD    0x10\n    multi    REG_MULTI_SZ    a\\0b\n";

// Status 0 means done, 1 that a well-formed command could not be carried out, and 2 that the
// command line itself was refused. A failing row that names a key also checks that the store kept
// its data. For REG_DWORD, 0x1F is stored as 1f 00 00 00 and 4294967295 as four ff bytes, while
// 4294967296 is one too many and is refused. For REG_MULTI_SZ, a\0bc becomes a, zero, b, c, zero,
// zero, which is 6 bytes. After /v or /d even /? and --help are plain data.
const CommandCase kCases[] = {
    // query
    {{"query", "ZEMSERVER"},
     0,
     "\nHKEY_CLASSES_ROOT\\ZEMSERVER\n    PORT_ID    REG_SZ    9000\n\nHKEY_CLASSES_ROOT\\ZEMSERVER\\Sub\n",
     ""},
    {{"query", "HKCR\\zemserver", "/v", "port_id"},
     0,
     "\nHKEY_CLASSES_ROOT\\ZEMSERVER\n    PORT_ID    REG_SZ    9000\n",
     ""},
    {{"QUERY", "HKEY_CLASSES_ROOT\\ZEMSERVER\\Sub", "-ve"},
     0,
     "\nHKEY_CLASSES_ROOT\\ZEMSERVER\\Sub\n    (Default)    REG_EXPAND_SZ    %HOME%\n",
     ""},
    {{"query", "ZEMSERVER", "/s"}, 0, kQueryAll, ""},
    {{"query", "HKCR\\"}, 0, "\nHKEY_CLASSES_ROOT\n\nHKEY_CLASSES_ROOT\\ZEMSERVER\n", ""},
    {{"query", "Missing"}, 1, "", "the key HKEY_CLASSES_ROOT\\Missing does not exist"},
    {{"query", "ZEMSERVER", "/v", "Nope"}, 1, "", "the value Nope of HKEY_CLASSES_ROOT\\ZEMSERVER does not exist"},
    {{"query", "ZEMSERVER", "/ve"}, 1, "", "the default value of HKEY_CLASSES_ROOT\\ZEMSERVER does not exist"},
    {{"query", "HKLM\\Software"}, 2, "", "only keys of HKEY_CLASSES_ROOT are kept here, not HKLM"},
    {{"query", "HKEY_CURRENT_USER\\Software"}, 2, "", "not HKEY_CURRENT_USER"},
    {{"query", "ZEMSERVER\\\\Sub"}, 2, "", "has an empty part"},
    {{"query"}, 2, "", "query takes one KEY, none given"},
    {{"query", "A", "B"}, 2, "", "query takes one KEY, more given"},
    {{"query", "ZEMSERVER", "/x"}, 2, "", "query takes no switch /x"},
    {{"query", "ZEMSERVER", "/v", "a", "/ve"}, 2, "", "/v, /ve and /va exclude each other"},
    {{"query", "ZEMSERVER", "/v"}, 2, "", "the switch /v needs an argument"},
    {{"frobnicate"}, 2, "", "unknown command frobnicate"},
    {{}, 2, "", "no command given"},
    // add
    {{"add", "ZEMSERVER", "/v", "PORT_ID", "/d", "8080", "/f"},
     0,
     kDone,
     "",
     "ZEMSERVER",
     "PORT_ID",
     std::string("8080\0", 5)},
    {{"add", "ZEMSERVER", "/v", "PORT_ID", "/d", "8080"},
     1,
     "",
     "the value PORT_ID of HKEY_CLASSES_ROOT\\ZEMSERVER exists and /f was not given; standard input is no terminal",
     "ZEMSERVER",
     "PORT_ID",
     std::string("9000\0", 5)},
    {{"add", "ZEMSERVER", "/v", "NEW", "/d", "70000"}, 0, kDone, "", "ZEMSERVER", "NEW", std::string("70000\0", 6)},
    {{"add", "New\\Deep\\Key"}, 0, kDone, "", "New\\Deep\\Key", "x", kMissing},
    {{"add", "K", "/ve", "/t", "reg_expand_sz", "/d", "%PATH%"}, 0, kDone, "", "K", "", std::string("%PATH%\0", 7)},
    {{"add", "K", "/v", "d", "/t", "REG_DWORD", "/d", "0x1F"}, 0, kDone, "", "K", "d", std::string("\x1f\0\0\0", 4)},
    {{"add", "K", "/v", "d", "/t", "REG_DWORD", "/d", "4294967295"}, 0, kDone, "", "K", "d", "\xff\xff\xff\xff"},
    {{"add", "K", "/v", "d", "/t", "REG_DWORD", "/d", "4294967296"},
     2,
     "",
     "REG_DWORD data must be a number",
     "K",
     "d",
     kMissing},
    {{"add", "K", "/v", "d", "/t", "REG_DWORD", "/d", "12ab"}, 2, "", "REG_DWORD data must be a number"},
    {{"add", "K", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a\\0bc"},
     0,
     kDone,
     "",
     "K",
     "m",
     std::string("a\0bc\0\0", 6)},
    {{"add", "K", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a|b", "/s", "|"},
     0,
     kDone,
     "",
     "K",
     "m",
     std::string("a\0b\0\0", 5)},
    {{"add", "K", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a||b", "/s", "|"}, 2, "", "cannot hold an empty string"},
    {{"add", "K", "/v", "m", "/t", "REG_SZ", "/d", "a|b", "/s", "|"}, 2, "", "/s takes one character"},
    {{"add", "K", "/v", "b", "/t", "REG_BINARY", "/d", "00fF7a"},
     0,
     kDone,
     "",
     "K",
     "b",
     std::string("\x00\xff\x7a", 3)},
    {{"add", "K", "/v", "/?", "/d", "--help"}, 0, kDone, "", "K", "/?", std::string("--help\0", 7)},
    {{"add", "K", "/v", "b", "/t", "REG_BINARY", "/d", "0g"}, 2, "", "REG_BINARY data must be pairs of hexadecimal"},
    {{"add", "K", "/v", "b", "/t", "REG_BINARY", "/d", "abc"}, 2, "", "REG_BINARY data must be pairs of hexadecimal"},
    {{"add", "K", "/v", "x", "/t", "REG_QWORD"}, 2, "", "unknown type REG_QWORD"},
    {{"add", "K", "/t", "REG_SZ"}, 2, "", "/t and /d need /v NAME or /ve"},
    {{"add", "HKU\\x", "/v", "a"}, 2, "", "not HKU"},
    // delete
    {{"delete", "ZEMSERVER", "/v", "PORT_ID"},
     1,
     "",
     "not deleting without /f",
     "ZEMSERVER",
     "PORT_ID",
     std::string("9000\0", 5)},
    {{"delete", "ZEMSERVER", "/v", "port_id", "/f"}, 0, kDone, "", "ZEMSERVER", "PORT_ID", kMissing},
    {{"delete", "ZEMSERVER", "/f"}, 0, kDone, "", "ZEMSERVER\\Sub", "dw", kMissing},
    {{"delete", "ZEMSERVER\\Sub", "/va", "/f"}, 0, kDone, "", "ZEMSERVER\\Sub", "dw", kMissing},
    {{"delete", "ZEMSERVER\\Sub", "/va"},
     1,
     "",
     "not deleting without /f",
     "ZEMSERVER\\Sub",
     "dw",
     std::string("\x10\0\0\0", 4)},
    {{"delete", "ZEMSERVER", "/v", "Nope", "/f"},
     1,
     "",
     "the value Nope of HKEY_CLASSES_ROOT\\ZEMSERVER does not exist"},
    {{"delete", "Missing", "/f"}, 1, "", "the key HKEY_CLASSES_ROOT\\Missing does not exist"},
    {{"delete", "HKCR", "/f"},
     2,
     "",
     "HKEY_CLASSES_ROOT itself cannot be deleted",
     "ZEMSERVER",
     "PORT_ID",
     std::string("9000\0", 5)},
    {{"delete", "ZEMSERVER", "/s"}, 2, "", "delete takes no switch /s"},
    // export and import; nobody, not even root, can make a folder in /proc
    {{"export", "Missing", "/proc/missing/x.reg"}, 1, "", "the key HKEY_CLASSES_ROOT\\Missing does not exist"},
    {{"export", "ZEMSERVER", "/proc/missing/x.reg"}, 1, "", "cannot write /proc/missing/x.reg"},
    {{"export", "ZEMSERVER"}, 2, "", "export takes two arguments, KEY and FILE, none given"},
    {{"import", "/proc/missing/x.reg"}, 1, "", "cannot read /proc/missing/x.reg: No such file or directory"},
    {{"import", "/"}, 1, "", "cannot read /: Is a directory"},
};

TEST(ZemregCommandTest, PrintsAndStoresAsTheTableSays) {
    for (const CommandCase& c : kCases) {
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        // Adds the command line to the message of any failure in this round, since the rows have
        // no names of their own.
        SCOPED_TRACE("zemreg" + line);
        // Each row gets a new store with the same seed, so rows cannot affect one another and
        // their order is free.
        zemtest::ScopedRegistry store;
        Seed();
        const zemtest::ZemregRun run = RunZemreg(c.args);
        EXPECT_EQ(run.status, c.status);
        // The output is compared as a whole, so a failing command must also leave standard output
        // empty where its row says "".
        EXPECT_EQ(run.output, c.output);
        if (c.errorPart.empty()) {
            EXPECT_EQ(run.errors, "");
        } else {
            EXPECT_NE(run.errors.find(c.errorPart), std::string::npos) << run.errors;
            // The first line break must be the last character, so there is exactly one line. Empty
            // text would pass this check alone, as both sides would be npos, but the search above
            // has already failed then.
            EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
            // A search backwards from position 0 can only match at the start, so this tests for
            // the prefix.
            EXPECT_EQ(run.errors.rfind("zemreg: ERROR: ", 0), 0u) << run.errors;
        }
        // Read back from the store itself, not from what the command printed.
        if (!c.key.empty()) {
            EXPECT_EQ(StoredData(c.key, c.name), c.data) << c.key << " " << c.name;
        }
    }
}

TEST(ZemregCommandTest, HelpPrintsTheUsageAndChangesNothing) {
    // A help switch wins over everything else on the line: a command without its arguments, an
    // unknown command, and --version. Four spellings are tried alone and three of them also after
    // other words.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"/?"},
                                                                                      {"--help"},
                                                                                      {"-?"},
                                                                                      {"-h"},
                                                                                      {"add", "/?"},
                                                                                      {"delete", "x", "--help"},
                                                                                      {"query", "x", "-h"},
                                                                                      {"nonsense", "/?"},
                                                                                      {"--version", "-h"}}) {
        zemtest::ScopedRegistry store;
        const zemtest::ZemregRun run = RunZemreg(args);
        EXPECT_EQ(run.status, 0);
        // Compared with the text the program itself supplies, so a change to the usage needs no
        // change here.
        EXPECT_EQ(run.output, zemreg::UsageText());
        EXPECT_EQ(run.errors, "");
    }
}

TEST(ZemregCommandTest, VersionPrintsTheVersionAndChangesNothing) {
    // --version is also honoured behind a command, so the query of x is not carried out and its
    // missing key is not reported.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"query", "x", "--version"}}) {
        // Nothing is seeded, so an empty snapshot at the end shows that the run wrote nothing.
        zemtest::ScopedRegistry store;
        const zemtest::ZemregRun run = RunZemreg(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "zemreg " + std::string(ZemServerVersion()) + "\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(zemtest::StoreSnapshot().empty());
    }
}

// Seed is left out on purpose for this case: the commands have to cope with a store that was never
// written.
TEST(ZemregCommandTest, AQueryOfAMissingStoreFindsNothingAndCreatesNothing) {
    zemtest::ScopedRegistry store;
    const zemtest::ZemregRun run = RunZemreg({"query", "ZEMSERVER"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("does not exist"), std::string::npos);
    // /f only does away with the question. A key that is not there still gives status 1.
    EXPECT_EQ(RunZemreg({"delete", "ZEMSERVER", "/f"}).status, 1);
    // Checked after both commands, so it covers the delete as well as the query.
    EXPECT_TRUE(zemtest::StoreSnapshot().empty());
}

TEST(ZemregCommandTest, AStoreThatCannotBeWrittenIsNamed) {
    zemtest::ScopedRegistry store;
    zemtest::TempDir dir;
    zemtest::WriteFile(dir.File("plain"), "a file, not a folder");
    // A plain file stands where a folder is needed, so nobody can create this path, not even root,
    // whom file modes would not stop. The variable is set after the ScopedRegistry is built, so
    // that this path is the one in force for the run.
    const std::string unwritable = dir.File("plain") + "/registry.db";
    ::setenv("ZEMSERVER_REGISTRY", unwritable.c_str(), 1);
    // With /f no question can get in the way, so the failure has to come from the store.
    const zemtest::ZemregRun run = RunZemreg({"add", "ZEMSERVER", "/v", "PORT_ID", "/d", "8080", "/f"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("the store " + unwritable + " cannot be written"), std::string::npos) << run.errors;
}

// What is at the store's path is looked at before anything opens it: a FIFO is named, not
// waited on, and stays as it was.
TEST(ZemregCommandTest, AFifoAsTheStoreIsNamedAndNeverWaitedOn) {
    zemtest::ScopedRegistry store;
    // mkfifo fails if something already exists at the path, so the store must not be seeded first.
    // Nothing holds the other end of the FIFO, so a plain open for reading would block and the
    // test would hang.
    ASSERT_EQ(::mkfifo(store.StorePath().c_str(), 0600), 0);
    // One command that only reads and one that writes, as both have to look at the path first.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"query", "ZEMSERVER"}, {"add", "ZEMSERVER", "/v", "PORT_ID", "/d", "1", "/f"}}) {
        const zemtest::ZemregRun run = RunZemreg(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(
            run.errors.find("the settings store " + store.StorePath() + " cannot be read (it is not a regular file)"),
            std::string::npos)
            << run.errors;
    }
    struct stat st {};
    // lstat reports on the path itself and does not open it, so the check cannot block on the
    // FIFO. It would also show a link put in its place.
    ASSERT_EQ(::lstat(store.StorePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The user nobody, whom a store of mode 0000 keeps out (root reads anything).
TEST(ZemregCommandTest, AStoreTheUserMayNotReadIsNamedAsOneThatCannotBeRead) {
    const std::string setpriv = zemtest::FindProgram("setpriv");
    // Changing to another user takes root, and without that change the mode set below would not
    // keep root out.
    if (setpriv.empty() || ::geteuid() != 0) {
        GTEST_SKIP() << "needs setpriv and root to run zemreg as another user";
    }
    zemtest::ScopedRegistry store;
    // The store has to exist before its mode can be changed, and writing the seed is what creates
    // it.
    Seed();
    // The other user must be able to pass through the folder. Otherwise the refusal would come
    // from the folder and not from the store file.
    ASSERT_EQ(::chmod(store.Dir().Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(store.StorePath().c_str(), 0000), 0);
    // zemreg runs as a separate process, so the test keeps its own rights. The groups are cleared
    // so that none of root's supplementary groups stays with it.
    const zemtest::Finished run = zemtest::RunToEnd(
        {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", zemtest::kZemregExe, "query", "ZEMSERVER"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("the settings store " + store.StorePath() + " cannot be read (Permission denied)"),
              std::string::npos)
        << run.errors;
    // The message must give the system's reason and must not speak of "no access" as well.
    EXPECT_EQ(run.errors.find("no access"), std::string::npos) << run.errors;
}

// A new store on a disk with no room left: told as a full disk, not as missing rights. The
// disk is a small memory file system of a mount namespace of the run's own.
TEST(ZemregCommandTest, ANewStoreOnAFullDiskIsToldAsAFullDisk) {
    const std::string unshare = zemtest::FindProgram("unshare");
    // Finding the program is not enough, because making a mount namespace needs rights too. It is
    // tried once with a command that does nothing.
    if (unshare.empty() || zemtest::RunToEnd({unshare, "-m", "true"}).exitCode != 0) {
        GTEST_SKIP() << "needs unshare -m (CAP_SYS_ADMIN) to mount a small file system";
    }
    zemtest::TempDir disk;
    // In the script $1 is the disk's folder and $2 the zemreg program, as "sh" fills $0. head
    // tries to write 1 MiB to a disk of 64 KiB, so it stops when the disk is full, and its
    // complaint is dropped. exec makes the status of zemreg that of the whole run. The mount
    // belongs to the run's own namespace and goes with it, so the TempDir outside never holds the
    // fill file.
    const zemtest::Finished run = zemtest::RunToEnd(
        {unshare, "-m", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; "
         "head -c 1048576 /dev/zero >\"$1/fill\" 2>/dev/null; "
         "ZEMSERVER_REGISTRY=\"$1/zemserver/registry.db\" exec \"$2\" add ZEMSERVER /v PORT_ID /d 1 /f",
         "sh", disk.Path(), zemtest::kZemregExe});
    // 99 is none of the statuses zemreg gives in these tests, so it marks a failed mount clearly.
    ASSERT_NE(run.exitCode, 99) << "tmpfs could not be mounted: " << run.errors;
    EXPECT_EQ(run.exitCode, 1);
    // The reason is part of the searched text, so a message about missing rights would fail here.
    EXPECT_NE(run.errors.find("cannot be written: the disk is full"), std::string::npos) << run.errors;
}

// A user at a terminal is asked before a value is replaced or removed.
class Answers : public zemreg::Confirmation {
public:
    // The same answer is given to every question, so one object covers a whole round of yes or of
    // no.
    explicit Answers(bool yes) : m_yes(yes) {}
    // With true the commands ask. Where asking is impossible and /f is missing, they refuse at
    // once, as the rows of the table show.
    bool CanAsk() const override { return true; }
    bool Ask(const std::string& question) override {
        // Kept in order, so that a test can check both the wording and the number of questions.
        questions.push_back(question);
        return m_yes;
    }
    std::vector<std::string> questions;

private:
    bool m_yes;
};

TEST(ZemregCommandTest, AtATerminalItAsksAndDoesWhatTheAnswerSays) {
    // Both answers run the same two commands on a fresh seed, and neither command has /f, so each
    // of them has to ask.
    for (const bool yes : {true, false}) {
        zemtest::ScopedRegistry store;
        Seed();
        Answers answers(yes);
        std::ostringstream out;
        std::ostringstream err;
        // Calls zemreg::Run directly, because the answers object has to be handed in. A no gives
        // status 1, like the other commands that were not carried out.
        EXPECT_EQ(zemreg::Run({"add", "ZEMSERVER", "/v", "PORT_ID", "/d", "8080"}, out, err, answers), yes ? 0 : 1);
        // The stored bytes include the terminator, so four digits are compared as 5 bytes. After a
        // no the seeded 9000 must still be there.
        EXPECT_EQ(StoredData("ZEMSERVER", "PORT_ID"), yes ? std::string("8080\0", 5) : std::string("9000\0", 5));
        EXPECT_EQ(zemreg::Run({"delete", "ZEMSERVER\\Sub"}, out, err, answers), yes ? 0 : 1);
        // dw stands for the whole key here: it is gone after a yes and still holds its four seeded
        // bytes after a no.
        EXPECT_EQ(StoredData("ZEMSERVER\\Sub", "dw"), yes ? kMissing : std::string("\x10\0\0\0", 4));
        // The list is the same for both answers: a no to the first question does not keep the
        // second command from asking, and no command asks twice.
        EXPECT_EQ(answers.questions, (std::vector<std::string>{
                                         "Value PORT_ID exists, overwrite",
                                         "Delete the key HKEY_CLASSES_ROOT\\ZEMSERVER\\Sub and everything below it"}));
        if (!yes) {
            EXPECT_NE(err.str().find("the operation was cancelled"), std::string::npos);
        }
    }
}

}  // namespace
