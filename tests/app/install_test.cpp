// `cmake --install` into a temporary DESTDIR: the files it installs, what the desktop's
// validators say about them, and the installed program starting, serving and registering
// itself from where it was installed.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

namespace zemtest {
namespace {

namespace fs = std::filesystem;

// The other four are relative to kPrefix, since At() and ExpectedFiles() put them straight after
// the prefix and a slash. With a prefix of /usr and a program folder of bin, At("bin/zemserver")
// is the temporary folder followed by /usr/bin/zemserver.
const std::string kPrefix = ZEM_INSTALL_PREFIX;
const std::string kBinDir = ZEM_INSTALL_BINDIR;
const std::string kDataDir = ZEM_INSTALL_DATADIR;
const std::string kManDir = ZEM_INSTALL_MANDIR;
const std::string kDocDir = ZEM_INSTALL_DOCDIR;

// A tool's standard output and error come together in output.
Finished RunTool(const std::vector<std::string>& argv) {
    // An install or a validator gets its own, explicit time limit here instead of RunToEnd's
    // default.
    Finished finished = RunToEnd(argv, 120000);
    finished.output += finished.errors;
    return finished;
}

// One installation per test process, made before the first test.
class Installation {
public:
    // DESTDIR has to be in the environment before cmake starts: cmake puts it in front of each
    // absolute install path, so the files land below m_root and not in the real prefix. A failed
    // install does not stop the constructor; its exit code and output stay in m_result for SetUp()
    // to report.
    Installation() {
        ScopedEnv destDir("DESTDIR", m_root.Path().c_str());
        m_result = RunTool({ZEM_CMAKE_COMMAND, "--install", ZEM_BUILD_DIR});
    }
    const Finished& Result() const { return m_result; }
    // Where prefix-relative path landed under DESTDIR.
    std::string At(const std::string& relative) const { return m_root.Path() + kPrefix + "/" + relative; }

    // The walk starts at the DESTDIR root, not at the prefix, so that a file installed elsewhere
    // shows up too: with prefix /usr, an etc/x below the root becomes "../etc/x", which matches no
    // expected name. Folders are left out, so an empty one does not count.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        const fs::path prefix = m_root.Path() + kPrefix;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.Path())) {
            if (!entry.is_directory()) {
                files.insert(fs::relative(entry.path(), prefix).string());
            }
        }
        return files;
    }

private:
    TempDir m_root;
    Finished m_result;
};

// The first call runs the install; later calls return the same object, and the temporary folder
// lasts until the process exits. Tests share these files, so one that changed them would change
// what the next one sees.
const Installation& Installed() {
    static const Installation installation;
    return installation;
}

class InstallTest : public AutomationTest {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so the tests may take the
    // installed files as present.
    void SetUp() override { ASSERT_EQ(Installed().Result().exitCode, 0) << Installed().Result().output; }

    static std::string Server() { return Installed().At(kBinDir + "/zemserver"); }
};

// Every manual page in data/man as the build installs it: a page.1.in is made into page.1
// in the build folder.
std::vector<fs::path> ManualPages() {
    // The order of a directory walk is unspecified, so callers must not depend on the order of the
    // pages.
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(std::string(ZEM_SOURCE_DIR) + "/data/man")) {
        // For page.1.in, extension() is ".in" and stem() is "page.1", whose own extension is ".1".
        // Files with other endings are passed over.
        if (entry.path().extension() == ".1") {
            pages.push_back(entry.path());
        } else if (entry.path().extension() == ".in" && entry.path().stem().extension() == ".1") {
            pages.push_back(fs::path(ZEM_BUILD_DIR) / "data/man" / entry.path().stem());
        }
    }
    return pages;
}

// Every manual page in data/man is installed, and every program installed has one.
std::set<std::string> ExpectedFiles() {
    std::set<std::string> files{
        kDataDir + "/applications/org.zemserver.ZemServer.desktop",
        kDataDir + "/metainfo/org.zemserver.ZemServer.metainfo.xml",
        kDataDir + "/dbus-1/services/ZemServer.Application.service",
        kDataDir + "/icons/hicolor/scalable/apps/zemserver.svg",
        // The package's answer to lintian's false alarms.
        kDataDir + "/lintian/overrides/zemserver",
        // The user's documents only, compressed as Debian's policy wants a document over 4 kB.
        kDocDir + "/README.md.gz",
        kDocDir + "/docs/window-running.png",
        kDocDir + "/docs/connections-window.png",
        kDocDir + "/copyright",
        kDocDir + "/changelog.gz",
    };
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        files.insert(kDataDir + "/icons/hicolor/" + folder + "/apps/zemserver.png");
    }
    // A page zemclient.1 adds both man1/zemclient.1.gz and the program zemclient, because stem()
    // drops the ".1". A new page without its program, or a program without a page, therefore makes
    // the comparison of the sets fail.
    for (const fs::path& page : ManualPages()) {
        files.insert(kManDir + "/man1/" + page.filename().string() + ".gz");
        files.insert(kBinDir + "/" + page.stem().string());
    }
    return files;
}

TEST_F(InstallTest, InstallsTheProgramsAndTheirFilesAndNothingElse) {
    // The sets must be equal, so a file too many fails as much as a missing one. They hold names
    // only, hence the separate look at the execute permission.
    EXPECT_EQ(Installed().Files(), ExpectedFiles());
    for (const char* program : {"zemserver", "zemclient"}) {
        EXPECT_EQ(::access(Installed().At(kBinDir + "/" + program).c_str(), X_OK), 0) << program;
    }
}

TEST_F(InstallTest, TheActivationFileStartsTheInstalledProgram) {
    // Exec names the final prefix without the temporary folder: DESTDIR only stages the files, and
    // the path must hold once they are in place.
    EXPECT_EQ(
        ReadText(Installed().At(kDataDir + "/dbus-1/services/ZemServer.Application.service")),
        "[D-BUS Service]\nName=ZemServer.Application\nExec=" + kPrefix + "/" + kBinDir + "/zemserver -Embedding\n");
}

struct Validator {
    const char* program;
    std::vector<std::string> options;
    std::string file;
};

TEST_F(InstallTest, TheDesktopEntryAndTheMetadataPassTheirValidators) {
    const std::vector<Validator> validators{
        {"desktop-file-validate", {}, kDataDir + "/applications/org.zemserver.ZemServer.desktop"},
        {"appstreamcli",
         {"validate", "--no-net", "--explain"},
         kDataDir + "/metainfo/org.zemserver.ZemServer.metainfo.xml"},
    };
    for (const Validator& validator : validators) {
        SCOPED_TRACE(validator.program);
        const std::string program = FindProgram(validator.program);
        // GTEST_SKIP returns from the whole test, not just from this round of the loop.
        if (program.empty()) {
            GTEST_SKIP() << validator.program << " is not installed (scripts/deps.sh installs it)";
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), validator.options.begin(), validator.options.end());
        argv.push_back(Installed().At(validator.file));
        // RunTool joins both streams, so a complaint is found whichever one the tool writes it to.
        const Finished result = RunTool(argv);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // Neither tool may complain: desktop-file-validate says nothing on a clean file,
        // appstreamcli marks warnings "W:" and errors "E:".
        for (const char* mark : {"W:", "E:", "warning", "error"}) {
            EXPECT_EQ(result.output.find(mark), std::string::npos) << result.output;
        }
    }
}

TEST_F(InstallTest, TheMetadataNamesEveryInstalledProgram) {
    const std::string metainfo = ReadText(Installed().At(kDataDir + "/metainfo/org.zemserver.ZemServer.metainfo.xml"));
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">org.zemserver.ZemServer.desktop</launchable>"),
              std::string::npos);
    // The names come from the folder itself, so a newly installed program needs its entry in the
    // metadata without any change here.
    for (const auto& program : fs::directory_iterator(Installed().At(kBinDir))) {
        const std::string name = program.path().filename().string();
        EXPECT_NE(metainfo.find("<binary>" + name + "</binary>"), std::string::npos) << name;
    }
}

// The pages as the manual page tools read them: a date they can parse, one footer, text that
// fits an 80-column terminal, and zemserver(1) pointing at the other two.
TEST_F(InstallTest, TheManualPagesReadCleanlyAndAlike) {
    const std::string mandoc = FindProgram("mandoc");
    if (mandoc.empty()) {
        GTEST_SKIP() << "mandoc is not installed (scripts/deps.sh installs it)";
    }
    std::set<std::string> footers;
    for (const fs::path& page : ManualPages()) {
        const std::string path = page.string();
        SCOPED_TRACE(path);
        const Finished lint = RunTool({mandoc, "-T", "lint", "-W", "warning", path});
        EXPECT_EQ(lint.output, "");
        const Finished shown = RunTool({mandoc, "-T", "utf8", "-O", "width=80", path});
        std::istringstream lines(shown.output);
        for (std::string line; std::getline(lines, line);) {
            // Bold and underlined letters come as letter, backspace, letter.
            std::size_t columns = 0;
            // A bold A arrives as A, backspace, A: the first A is overstruck and counts 0, the
            // backspace 0, the last A 1, which makes one column. UTF-8 continuation bytes (binary
            // 10xxxxxx) count 0, so a two-byte letter is one column as well.
            for (std::size_t i = 0; i < line.size(); ++i) {
                const bool overstruck = i + 1 < line.size() && line[i + 1] == '\b';
                const bool continuation = (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
                columns += overstruck || continuation || line[i] == '\b' ? 0 : 1;
            }
            EXPECT_LE(columns, 80u) << line;
        }
        const std::string source = ReadText(path);
        // Finds where one quoted argument ends and the next begins. For "May" "Tool 1" the piece
        // kept is the closing quote, the space, the opening quote and Tool 1; quote + 3 skips
        // those three characters to find the end. The leading marks are alike for every page, so
        // they do not disturb the comparison.
        const std::size_t quote = source.find("\" \"");
        footers.insert(source.substr(quote, source.find('"', quote + 3) - quote));
    }
    // A set keeps equal footers once, so one element means that all pages agree; with no pages at
    // all it would be empty and fail.
    EXPECT_EQ(footers.size(), 1u);

    const std::string zemserver = ReadText(std::string(ZEM_BUILD_DIR) + "/data/man/zemserver.1");
    // Cutting the text here keeps a mention earlier in the page from counting. Without the
    // heading, substr throws and the test fails.
    const std::string seeAlso = zemserver.substr(zemserver.find(".SH SEE ALSO"));
    for (const char* page : {".BR zemclient (1)", ".BR zemreg (1)"}) {
        EXPECT_NE(seeAlso.find(page), std::string::npos) << page;
    }
}

TEST_F(InstallTest, TheInstalledProgramRunsHeadlessAndServes) {
    auto server = StartRunning({}, Server());
    ASSERT_NE(server, nullptr) << bus.Log();
    // Makes sure that the process serving is the installed copy and not the one in the build
    // folder.
    EXPECT_EQ(ExecutableOf(server->Pid()), Server());
    server->Signal(SIGTERM);
    int exitCode = -1;
    EXPECT_TRUE(server->Wait(10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsListening(port));
}

TEST_F(InstallTest, RegserverPointsActivationAtTheInstalledProgram) {
    // The build's own program is registered first, so that the second registration has an existing
    // entry to replace.
    ASSERT_EQ(RunToEnd({"/Regserver"}, kServerExe), 0);
    ASSERT_TRUE(ClassRegistered(kServerExe));

    ASSERT_EQ(RunToEnd({"/Regserver"}, Server()), 0);
    EXPECT_TRUE(ClassRegistered(Server()));
    // Here Exec does contain the temporary folder, unlike in the installed activation file:
    // registering writes the path the program was started from. The newlines around the text make
    // it match a whole line.
    EXPECT_NE(ReadText(ActivationFile()).find("\nExec='" + Server() + "' -Embedding\n"), std::string::npos)
        << ReadText(ActivationFile());
    EXPECT_TRUE(TypeLibraryRegistered());
}

}  // namespace
}  // namespace zemtest
