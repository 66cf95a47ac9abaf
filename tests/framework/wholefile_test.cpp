// Whole-file reads: the bytes, or the errno of what kept them from being read, and never a
// wait on what is at the path.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "framework/core/wholefile.h"
#include "tests/support/tempdir.h"

namespace {

using zem::FileKinds;

TEST(WholeFileTest, ReadsWhatIsThereOrSaysWhyNot) {
    zemtest::TempDir dir;
    const std::string bytes = std::string("line\n\0\xff", 7) + std::string(200000, 'x');
    std::ofstream(dir.File("file"), std::ios::binary) << bytes;
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
    const struct {
        const char* name;
        FileKinds kinds;
        int error;
    } cases[] = {
        {"file", FileKinds::RegularOnly, 0},
        {"link", FileKinds::RegularOnly, 0},
        {"missing", FileKinds::RegularOnly, ENOENT},
        {"folder", FileKinds::RegularOnly, EISDIR},
        {"folder", FileKinds::AnyButFolder, EISDIR},
        // Nobody writes to it: an open that waited for a writer would never return.
        {"fifo", FileKinds::RegularOnly, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zem::WholeFile file = zem::ReadWholeFile(dir.File(c.name), c.kinds);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.bytes, c.error == 0 ? bytes : std::string());
    }
}

TEST(WholeFileTest, ReadsAFifoToItsEndWhenAskedTo) {
    zemtest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "from a pipe\n"; });
    const zem::WholeFile file = zem::ReadWholeFile(fifo, FileKinds::AnyButFolder);
    writer.join();
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(file.bytes, "from a pipe\n");
}

}  // namespace
