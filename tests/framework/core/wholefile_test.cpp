// Whole-file reads: the bytes, or the errno of what kept them from being read, and never a
// wait on what is at the path.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/core/wholefile.h"
#include "tests/support/files.h"
#include "tests/support/tempdir.h"

namespace {

using zem::FileKinds;

TEST(WholeFileTest, ReadsWhatIsThereOrSaysWhyNot) {
    zemtest::TempDir dir;
    const std::string bytes = std::string("line\n\0\xff", 7) + std::string(200000, 'x');
    std::ofstream(dir.File("file"), std::ios::binary) << bytes;
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
    const struct {
        const char* name;
        FileKinds kinds;
        int error;
    } cases[] = {
        {"file", FileKinds::RegularOnly, 0},
        {"missing", FileKinds::RegularOnly, ENOENT},
        {"folder", FileKinds::RegularOnly, EISDIR},
        {"folder", FileKinds::AnyButFolder, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zem::WholeFile file = zem::ReadWholeFile(dir.File(c.name), c.kinds);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.bytes, c.error == 0 ? bytes : std::string());
    }
}

TEST(WholeFileTest, FollowsALinkToAFile) {
    zemtest::TempDir dir;
    std::ofstream(dir.File("file"), std::ios::binary) << "linked";
    if (!zemtest::MakeLink(dir.File("file"), dir.File("link"))) {
        GTEST_SKIP() << zemtest::kNoLinks;
    }
    const zem::WholeFile file = zem::ReadWholeFile(dir.File("link"), FileKinds::RegularOnly);
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(file.bytes, "linked");
}

TEST(WholeFileTest, RefusesAFifoWithoutWaitingForAWriter) {
    zemtest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    if (!zemtest::MakeFifo(fifo)) {
        GTEST_SKIP() << zemtest::kNoFifos;
    }
    // Nobody writes to it: an open that waited for a writer would never return.
    const zem::WholeFile file = zem::ReadWholeFile(fifo, FileKinds::RegularOnly);
    EXPECT_EQ(file.error, EINVAL);
    EXPECT_EQ(file.bytes, "");
}

TEST(WholeFileTest, ReadsAFifoToItsEndWhenAskedTo) {
    zemtest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    if (!zemtest::MakeFifo(fifo)) {
        GTEST_SKIP() << zemtest::kNoFifos;
    }
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "from a pipe\n"; });
    const zem::WholeFile file = zem::ReadWholeFile(fifo, FileKinds::AnyButFolder);
    writer.join();
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(file.bytes, "from a pipe\n");
}

}  // namespace
