// The program's resources as registered at start-up.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/core/stringtable.h"
#include "framework/ui/controls.h"
#include "framework/ui/wndresources.h"
#include "res/resource.h"

namespace zemtest {
namespace {

// Reads size bytes at offset at as a little-endian number, starting from the highest byte. The
// bytes 18 00 (hex) give 0 first, then 0x18, which is 24. The caller must make sure that the range
// lies inside bytes, and size may be at most 4.
std::uint32_t Le(std::span<const BYTE> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

struct BitmapCase {
    const char* name;
    UINT nID;
    int width;
    int height;
};

class BitmapResourceTest : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapResourceTest, IsAnUncompressed24BitBitmapOfItsSize) {
    const BitmapCase& c = GetParam();
    const std::span<const BYTE> file = AfxFindBitmap(c.nID);
    // A bitmap file starts with a 14-byte file header and a 40-byte info header, 54 bytes
    // together. Stopping here on a shorter one keeps the reads below within the data.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le(file, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(Le(file, 30, 4), 0u) << "compression";

    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(c.nID));
    BITMAP size;
    bitmap.GetBitmap(&size);
    EXPECT_EQ(size.bmWidth, c.width);
    EXPECT_EQ(size.bmHeight, c.height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BitmapResourceTest,
                         ::testing::Values(BitmapCase{"running", IDB_RUNNING, 50, 23},
                                           BitmapCase{"stopped", IDB_STOPPED, 50, 23},
                                           BitmapCase{"banner", IDB_BANNER, 222, 40}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ResourceTest, AnUnknownBitmapLoadsNothing) {
    CBitmap bitmap;
    EXPECT_FALSE(bitmap.LoadBitmap(4242));
    // A failed load must also leave the object without a handle.
    EXPECT_EQ(HBITMAP(bitmap), nullptr);
}

TEST(ResourceTest, TheStringTableHoldsTheStartUpMessages) {
    CString text;
    ASSERT_TRUE(AfxLoadString(IDP_OLE_INIT_FAILED, text));
    EXPECT_EQ(text, "OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
    // Loads into the string that still holds the first message, so the comparison also shows that
    // the old text is replaced.
    ASSERT_TRUE(AfxLoadString(IDP_SOCKETS_INIT_FAILED, text));
    EXPECT_EQ(text, "Windows sockets initialization failed.");
}

}  // namespace
}  // namespace zemtest
