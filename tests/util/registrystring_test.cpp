/*
 * Checks how CGeneralUtility stores and reads strings in the registry, and how AtoiSaturating
 * turns text into an int. The registry cases put a value under the key ZEMSERVER, through
 * WriteRegistryString or as raw bytes, and read it back with a default that none of them stores,
 * so getting the default means that no value was delivered. Message boxes are captured, which lets
 * a case check whether the user would have been told. Two cases fork child processes that work on
 * the same store, one to read and one to race. The AtoiSaturating table needs no store.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "tests/support/forkedchild.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/scopedregistry.h"
#include "util/generalutility.h"

namespace {

// Compared character for character with the captured box, so its spelling must stay the same as
// the text WriteRegistryString shows.
const char* const kCreateFailed = "Fatal error, unable to create registry entries. Contact your programe vendor";

class RegistryStringTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the store is in place before
    // util exists and outlasts it.
    zemtest::ScopedRegistry store;
    zemtest::MessageBoxCapture boxes;
    CGeneralUtility util;

    // Stores raw bytes with the framework directly, as another writer might.
    static void StoreRaw(const std::string& bytes, DWORD type = REG_SZ) {
        zem::ScopedRegKey key;
        // A failed ASSERT leaves only StoreRaw; the calling test still runs on to its read.
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
        // The size is passed as it is and no zero is added, so a terminator must be part of bytes:
        // "80" stores 2 bytes, "80\0" stores 3.
        ASSERT_EQ(RegSetValueEx(key.Get(), "PORT_ID", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    CString Read() { return util.ReadRegistryString("ZEMSERVER", "PORT_ID", "9000"); }
};

TEST_F(RegistryStringTest, MissingKeyOrValueGivesTheDefaultAndAWriteCreatesThem) {
    EXPECT_EQ(Read(), "9000");
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "OTHER", "x"));
    // The key exists by now but PORT_ID does not, which is the second way to the default.
    EXPECT_EQ(Read(), "9000");
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "1234"));
    EXPECT_EQ(Read(), "1234");
    // Key and value names are found whatever their case.
    EXPECT_EQ(util.ReadRegistryString("zemserver", "port_id", "9000"), "1234");
    EXPECT_TRUE(boxes.Texts().empty());
}

struct StoredCase {
    const char* label;
    std::string bytes;
    std::string expected;
};

// A value that fills the 1024 bytes the reader offers, stored without a terminating zero:
// the file store gives the bytes as stored, while the system registry's 8-bit read needs
// room for the zero it adds to such a string, which the buffer does not leave.
std::string FullBufferWithoutTerminatorReadsAs() {
    return zemtest::StoreIsAFile() ? std::string(1024, 'b') : "9000";
}

class StoredValues : public RegistryStringTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, ReadBackAsTheRulesSay) {
    StoreRaw(GetParam().bytes);
    EXPECT_EQ(std::string(Read().GetString()), GetParam().expected);
}

// The limit is 1024 bytes including any terminator: 1023 characters and a zero just fit, while
// 1024 and a zero make 1025 and give the default. An empty value reads as "", not as the default.
// The explicit length 5 keeps the "99" behind the zero, which the string constructor would
// otherwise drop. Labels become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StoredValues,
    ::testing::Values(StoredCase{"chars1023WithTerminator", std::string(1023, 'a') + '\0', std::string(1023, 'a')},
                      StoredCase{"chars1023WithoutTerminator", std::string(1023, 'b'), std::string(1023, 'b')},
                      StoredCase{"chars1024WithoutTerminator", std::string(1024, 'b'),
                                 FullBufferWithoutTerminatorReadsAs()},
                      StoredCase{"chars1024WithTerminator", std::string(1024, 'c') + '\0', "9000"},
                      StoredCase{"chars1025", std::string(1025, 'd'), "9000"}, StoredCase{"zeroBytes", "", ""},
                      StoredCase{"justTheTerminator", std::string(1, '\0'), ""},
                      StoredCase{"endsAtFirstZero",
                                 std::string("80\0"
                                             "99",
                                             5),
                                 "80"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RegistryStringTest, WritingTheEmptyTextStoresOneZeroByte) {
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", ""));
    zem::ScopedRegKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ), ERROR_SUCCESS);
    // The first byte starts as non-zero, so finding 0 there proves that the query wrote it.
    BYTE buf[8] = {0xAA};
    // Goes in as the room in buf, 8, and comes back as the stored size, 1.
    DWORD size = sizeof buf;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key.Get(), "PORT_ID", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Read(), "");
}

TEST_F(RegistryStringTest, AKeyThatCannotBeWrittenShowsTheCreationMessageAndKeepsItsValue) {
    StoreRaw(std::string("8000\0", 5));
    {
        // Refusal lasts until the closing brace; the last read needs it lifted to see that the
        // stored 8000 survived.
        const zemtest::UnwritableKey refused(store, "ZEMSERVER");
        EXPECT_FALSE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "1234"));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kCreateFailed});
        EXPECT_EQ(Read(), "9000");
    }
    EXPECT_EQ(Read(), "8000");
}

TEST_F(RegistryStringTest, ASecondProcessReadsWhatTheFirstWrote) {
    if (!zemtest::CanFork()) {
        GTEST_SKIP() << zemtest::kNoFork;
    }
    ASSERT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "4321"));
    // The comparison travels back as the exit status, since a failed expectation inside the child
    // would be recorded only in the child's memory.
    zemtest::ForkedChild child([](zemtest::ForkedChild&) {
        CGeneralUtility other;
        return other.ReadRegistryString("ZEMSERVER", "PORT_ID", "9000") == "4321" ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
}

// The writers are held at a gate and let go together, so that they also race to make the
// store that is not there yet.
TEST_F(RegistryStringTest, ProcessesWritingAtOnceLoseNothing) {
    if (!zemtest::CanFork()) {
        GTEST_SKIP() << zemtest::kNoFork;
    }
    constexpr int kWriters = 4;
    constexpr int kWrites = 150;
    std::vector<std::unique_ptr<zemtest::ForkedChild>> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The index is captured by value because the loop variable changes and ends before the
        // writers do.
        writers.push_back(std::make_unique<zemtest::ForkedChild>([writer](zemtest::ForkedChild& parent) {
            int go = 0;
            parent.Receive(go);
            CGeneralUtility other;
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                CString name;
                name.Format("W%d_%d", writer, i);
                CString value;
                // Each value tells its writer and turn: writer 2 at i = 7 stores 200007 under
                // W2_7. Values stay distinct while kWrites is at most 100000.
                value.Format("%d", writer * 100000 + i);
                // The write stands left of && so that it still runs after an earlier one failed.
                ok = other.WriteRegistryString("ZEMSERVER", name, value) && ok;
            }
            return ok ? 0 : 1;
        }));
    }
    // A separate loop, so that no writer is let go before all have been created.
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->Send(1));
    }
    for (auto& writer : writers) {
        EXPECT_EQ(writer->Wait(), 0);
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kWrites; ++i) {
            CString name;
            name.Format("W%d_%d", writer, i);
            // Expected values start at 0, so the default "-1" marks a lost entry without matching
            // any.
            EXPECT_EQ(AtoiSaturating(util.ReadRegistryString("ZEMSERVER", name, "-1")), writer * 100000 + i) << name;
        }
    }
}

struct AtoiCase {
    const char* text;
    int expected;
};

class AtoiRule : public ::testing::TestWithParam<AtoiCase> {};

TEST_P(AtoiRule, ReadsLikeTheCLibraryAndSaturates) {
    EXPECT_EQ(AtoiSaturating(GetParam().text), GetParam().expected) << GetParam().text;
}

// Leading white space is skipped and a leading zero does not mean octal, so "08080" is 8080. A
// sign must touch its digits: "- 5" gives 0. One step past either end of int, as in 2147483648,
// stays at that end.
INSTANTIATE_TEST_SUITE_P(Texts, AtoiRule,
                         ::testing::Values(AtoiCase{"9000", 9000}, AtoiCase{"", 0}, AtoiCase{"abc", 0},
                                           AtoiCase{"12345abc", 12345}, AtoiCase{"  \t\n08080", 8080},
                                           AtoiCase{"-1", -1}, AtoiCase{"+70000", 70000}, AtoiCase{"- 5", 0},
                                           AtoiCase{"2147483647", INT_MAX}, AtoiCase{"2147483648", INT_MAX},
                                           AtoiCase{"99999999999999999999999", INT_MAX},
                                           AtoiCase{"-2147483648", INT_MIN}, AtoiCase{"-2147483649", INT_MIN},
                                           AtoiCase{"1 2", 1}));

}  // namespace
