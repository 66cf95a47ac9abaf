// Registry files: export then import gives back every type exactly; the formats other tools
// write are read; a broken file is refused whole, with the store as it was.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "tests/support/files.h"
#include "tests/support/storeholder.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/tempdir.h"
#include "tests/zemreg/zemregtesting.h"

namespace {

using zemtest::RunZemreg;
using zemtest::StoredData;
using zemtest::StoreSnapshot;

// Puts the FF FE mark first and then follows each Latin-1 byte with a zero byte. This is enough
// because code points up to U+00FF have the same number as their Latin-1 byte: E9 becomes E9 00. A
// text of n characters gives 2 + 2 * n bytes.
std::string Utf16Le(const std::string& latin1) {
    std::string wide = "\xFF\xFE";
    for (const char c : latin1) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

TEST(ZemregFileTest, ExportThenImportIntoAnEmptyStoreGivesBackEveryType) {
    zemtest::TempDir dir;
    const std::string file = dir.File("all.reg");
    // Declared outside the block so that the snapshot outlives the first store and can be compared
    // with what the import puts into the second.
    std::vector<zem::RegistryKeyContents> exported;
    {
        zemtest::ScopedRegistry store;
        std::string binary;
        // The counter is an int because a char could never reach 256. The data holds each byte
        // value from 00 to FF once, zero, quote and line break characters included.
        for (int i = 0; i < 256; ++i) {
            binary += static_cast<char>(i);
        }
        zem::RegistryChanges all;
        // SetString adds the terminating zero to what it stores, while SetValue takes the bytes as
        // given, so text without a terminator or with a zero inside goes through SetValue. The
        // explicit lengths count embedded zeros that a plain literal would lose: "a\0b\0" is 4
        // bytes. The "dword" bytes 78 56 34 12 are 0x12345678 in little-endian order, and "short
        // dword" has two bytes where the type calls for four.
        all.SetString("ZEMSERVER", "PORT_ID", "9000")
            .SetString("Types", "", "default value")
            .SetString("Types", "quote \" and \\ backslash", "C:\\dir\\\"x\"")
            .SetString("Types", "latin1", "caf\xE9 \xFF")
            .SetValue("Types", "no terminator", REG_SZ, "abc")
            .SetValue("Types", "inner zero", REG_SZ, std::string("a\0b\0", 4))
            .SetValue("Types", "line break", REG_SZ, std::string("one\r\ntwo\0", 9))
            .SetValue("Types", "empty", REG_SZ, "")
            .SetValue("Types", "expand", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9))
            .SetValue("Types", "multi", REG_MULTI_SZ, std::string("a\0b c\0\xE9\0\0", 9))
            .SetValue("Types", "dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4))
            .SetValue("Types", "short dword", REG_DWORD, std::string("\x01\x02", 2))
            .SetValue("Types", "binary", REG_BINARY, binary)
            .SetValue("Types", "none", REG_NONE, "")
            .SetValue("Types", "qword", 11, std::string("\1\2\3\4\5\6\7\x08", 8))
            .CreateKey("Types\\Empty\\Deeper")
            .SetString("Types\\Sub", "v", "w");
        ASSERT_EQ(zem::ApplyRegistryChanges(all), ERROR_SUCCESS);
        const zemtest::ZemregRun run = RunZemreg({"export", "HKCR", file});
        ASSERT_EQ(run.status, 0) << run.errors;
        exported = StoreSnapshot();
    }
    const std::string text = zemtest::ReadText(file);
    // The header is 36 characters plus the line break, so 38 characters make 76 bytes and the mark
    // brings the prefix to 78.
    EXPECT_EQ(text.substr(0, 2 + 2 * 38), Utf16Le("Windows Registry Editor Version 5.00\r\n"));
    zemtest::ScopedRegistry fresh;
    const zemtest::ZemregRun run = RunZemreg({"import", file});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(StoreSnapshot(), exported);
}

// Each case carries the same two values in another encoding, and all must end as the same Latin-1
// bytes in the store. The last letter of the name arrives as E9 00, C3 A9 or E9 and is stored as
// E9.
TEST(ZemregFileTest, ReadsTheFormatsOtherToolsWrite) {
    const struct {
        const char* name;
        // A std::string rather than a const char*, because the UTF-16 text has a zero after each
        // character and would be cut at the first one.
        std::string bytes;
    } files[] = {
        {"UTF-16LE with its mark",
         Utf16Le("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n"
                 "\"PORT_ID\"=\"8080\"\r\n\"name\"=\"caf\xE9\"\r\n")},
        {"UTF-8 without a mark",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\ZEMSERVER]\n"
         "\"PORT_ID\"=\"8080\"\n\"name\"=\"caf\xC3\xA9\"\n"},
        {"UTF-8 with a mark, comments, blanks and HKCR",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n; a comment \xE2\x82\xAC\r\n\r\n[HKCR\\ZEMSERVER]  \r\n"
         "  \"PORT_ID\" = \"8080\"\r\n@=\"caf\xC3\xA9\"\r\n\"name\"=@-placeholder\r\n"},
        {"REGEDIT4 in the old code page",
         "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n\"PORT_ID\"=\"8080\"\r\n"
         "\"name\"=\"caf\xE9\"\r\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zemtest::ScopedRegistry store;
        zemtest::TempDir dir;
        std::string bytes = f.bytes;
        // The third file names the default value instead of "name".
        const bool defaultValue = bytes.find("@-placeholder") != std::string::npos;
        if (defaultValue) {
            // The placeholder only marks the case and is taken out before the file is written, so
            // zemreg never sees it. With no length given, erase cuts to the end of the text, which
            // removes just this line because it is the last.
            bytes.erase(bytes.find("\"name\"=@-placeholder\r\n"));
        }
        zemtest::WriteFile(dir.File("in.reg"), bytes);
        const zemtest::ZemregRun run = RunZemreg({"import", dir.File("in.reg")});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "The operation completed successfully.\n");
        // The file holds four characters; the fifth byte is the terminating zero that the import
        // adds to string data.
        EXPECT_EQ(StoredData("ZEMSERVER", "PORT_ID"), std::string("8080\0", 5));
        // The default value, written as @ in the file, is stored under the empty name.
        EXPECT_EQ(StoredData("ZEMSERVER", defaultValue ? "" : "name"), std::string("caf\xE9\0", 5));
    }
}

TEST(ZemregFileTest, RemovesAndContinuesAsTheFileSays) {
    zemtest::ScopedRegistry store;
    ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges()
                                            .SetString("ZEMSERVER", "PORT_ID", "9000")
                                            .SetString("ZEMSERVER", "old", "x")
                                            .SetString("Gone\\Below", "v", "1")),
              ERROR_SUCCESS);
    zemtest::TempDir dir;
    // Removing Gone must take its subkey Below with it. The backslash at the end of the "bin" line
    // joins the next line to it, giving 01 02 03 04. In a version 5.00 file hex(2) holds UTF-16LE
    // text, so 25,00,41,00,25,00,00,00 is "%A%" and its zero, four bytes once stored.
    zemtest::WriteFile(dir.File("in.reg"),
                       "Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CLASSES_ROOT\\Gone]\r\n\r\n"
                       "[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n\"old\"=-\r\n\"bin\"=hex:01,02,\\\r\n  03,04\r\n"
                       "\"expand\"=hex(2):25,00,41,00,25,00,00,00\r\n\"dw\"=dword:0000ffff\r\n");
    ASSERT_EQ(RunZemreg({"import", dir.File("in.reg")}).status, 0);
    EXPECT_EQ(StoredData("Gone\\Below", "v"), "<missing>");
    EXPECT_EQ(StoredData("Gone", "v"), "<missing>");
    EXPECT_EQ(StoredData("ZEMSERVER", "old"), "<missing>");
    // The file does not name PORT_ID, so it keeps its value: importing a key merges into it and
    // does not replace it.
    EXPECT_EQ(StoredData("ZEMSERVER", "PORT_ID"), std::string("9000\0", 5));
    // Binary data gets no terminating zero, so the four-byte literal must match the whole value.
    EXPECT_EQ(StoredData("ZEMSERVER", "bin"), "\1\2\3\4");
    EXPECT_EQ(StoredData("ZEMSERVER", "expand"), std::string("%A%\0", 4));
    // The dword 0000ffff is stored with its lowest byte first, as FF FF 00 00.
    EXPECT_EQ(StoredData("ZEMSERVER", "dw"), std::string("\xff\xff\0\0", 4));
}

// Every broken file begins with changes that would apply: none of them may.
TEST(ZemregFileTest, ABrokenFileIsRefusedWholeAndTheStoreStaysAsItWas) {
    // Changes one value and removes one key that the store below really holds, so even a partly
    // applied file would show in the snapshot.
    const std::string good = "[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n\"PORT_ID\"=\"1234\"\r\n[-HKEY_CLASSES_ROOT\\Keep]\r\n";
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n" + good;
    const struct {
        const char* name;
        // Kept as a std::string for the cases with zeros inside. The broken UTF-16 ends in 00 D8,
        // a high surrogate without its partner. The two cut files would parse as they stand, and
        // only the missing final line break tells that something was lost.
        std::string bytes;
        const char* message;
    } files[] = {
        {"bad header", "Windows Registry Editor Version 4.00\r\n" + good, "line 1: the file does not start with"},
        {"empty file", "", "line 1: the file does not start with"},
        {"unterminated string", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=\"abc\r\n", "line 6: unterminated string"},
        {"unterminated name", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a=\"abc\"\r\n", "line 6: "},
        {"bad hex", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=hex:01,0g\r\n", "line 6: bad hex byte \"0g\""},
        {"hex ending in a comma", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=hex:01,\r\n", "line 6: a hex list ends"},
        {"a continued hex list with nothing after", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=hex:01,\\\r\n", "line 6: "},
        {"odd UTF-16 string data", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=hex(2):41,00,42\r\n", "line 6: string data"},
        {"bad dword", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=dword:123456789\r\n", "line 6: dword:"},
        {"unknown data", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=qword:1\r\n", "line 6: unknown value data"},
        {"a key outside the root", v5 + "[HKEY_LOCAL_MACHINE\\Software]\r\n", "line 5: only keys of HKEY_CLASSES_ROOT"},
        {"a key without a root", v5 + "[ZEMSERVER]\r\n", "line 5: the key ZEMSERVER is outside HKEY_CLASSES_ROOT"},
        {"a key without its bracket", v5 + "[HKEY_CLASSES_ROOT\\K\r\n", "line 5: the key name has no closing ]"},
        {"a key with an empty part", v5 + "[HKEY_CLASSES_ROOT\\K\\\\L]\r\n", "line 5: the key name"},
        {"the root removed", v5 + "[-HKEY_CLASSES_ROOT]\r\n", "line 5: HKEY_CLASSES_ROOT itself cannot be removed"},
        {"a value under a removed key", v5 + "\"x\"=\"y\"\r\n", "line 5: a value under a removed [-key]"},
        {"a value before any key", "REGEDIT4\r\n\"x\"=\"y\"\r\n" + good, "line 2: a value before the first [key]"},
        {"a character past Latin-1", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=\"\xE2\x82\xAC\"\r\n",
         "line 6: the character U+20AC cannot be stored"},
        {"a stray line", v5 + "what is this\r\n", "line 5: expected a [key], a value or a comment"},
        {"neither UTF-8 nor UTF-16", v5 + "\"a\"=\"caf\xE9\"\r\n", "the file is neither UTF-16LE nor UTF-8"},
        {"broken UTF-16", "\xFF\xFE" + std::string("W\0i\0\x00\xD8", 6), "the file is not valid UTF-16LE"},
        {"a zero in a value name", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"PORT_ID" + std::string(1, '\0') + "x\"=\"1\"\r\n",
         "line 6: a value name cannot hold a zero character"},
        {"cut inside a dword", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=dword:0000", "line 6: the last line does not end"},
        {"cut inside a hex list", v5 + "[HKEY_CLASSES_ROOT\\K]\r\n\"a\"=hex:01,02,\\\r\n  03",
         "line 7: the last line does not end"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zemtest::ScopedRegistry store;
        ASSERT_EQ(zem::ApplyRegistryChanges(
                      zem::RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "9000").SetString("Keep", "v", "1")),
                  ERROR_SUCCESS);
        // Taken after the store is filled and before the import, so it is the state that a refused
        // file must leave behind.
        const auto before = StoreSnapshot();
        zemtest::TempDir dir;
        zemtest::WriteFile(dir.File("broken.reg"), f.bytes);
        const zemtest::ZemregRun run = RunZemreg({"import", dir.File("broken.reg")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(f.message), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("nothing was imported"), std::string::npos) << run.errors;
        EXPECT_EQ(StoreSnapshot(), before);
    }
}

TEST(ZemregFileTest, AFileTheStoreRefusesPartOfIsNotImportedAtAll) {
    zemtest::ScopedRegistry store;
    ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "9000")),
              ERROR_SUCCESS);
    // The condition matches only "last", the final value of the file below. The change to PORT_ID
    // comes before it in the file, so an import that wrote value by value would leave "1" there.
    zemtest::RefuseStoreInserts(store.StorePath(), "NEW.name = 'last'");
    const auto before = StoreSnapshot();
    zemtest::TempDir dir;
    zemtest::WriteFile(dir.File("in.reg"),
                       "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n\"PORT_ID\"=\"1\"\r\n"
                       "[HKEY_CLASSES_ROOT\\New]\r\n\"last\"=\"x\"\r\n");
    const zemtest::ZemregRun run = RunZemreg({"import", dir.File("in.reg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("cannot be written; nothing was imported"), std::string::npos) << run.errors;
    EXPECT_EQ(StoreSnapshot(), before);
}

TEST(ZemregFileTest, AnExistingFileIsReplacedOnlyWithY) {
    zemtest::ScopedRegistry store;
    ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "9000")),
              ERROR_SUCCESS);
    zemtest::TempDir dir;
    const std::string file = dir.File("out.reg");
    zemtest::WriteFile(file, "keep me");
    const zemtest::ZemregRun refused = RunZemreg({"export", "ZEMSERVER", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("exists and /y was not given"), std::string::npos) << refused.errors;
    // The refused export must not have emptied the file either, which opening it for writing
    // before the check would do.
    EXPECT_EQ(zemtest::ReadText(file), "keep me");
    EXPECT_EQ(RunZemreg({"export", "ZEMSERVER", file, "/y"}).status, 0);
    // The mark and the first letter of the header, W as 57 00, show that the old text was replaced
    // from its start.
    EXPECT_EQ(zemtest::ReadText(file).substr(0, 4), std::string("\xFF\xFEW\0", 4));
}

// The file to import is read whole whatever it is, a pipe from another program included;
// a folder is refused, and a file that is not there is named with the reason.
TEST(ZemregFileTest, ImportsFromAPipeAndRefusesAFolder) {
    zemtest::ScopedRegistry store;
    zemtest::TempDir dir;
    const std::string fifo = dir.File("pipe.reg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens it, and RunZemreg returns only when
    // zemreg has ended. On a single thread one would wait for the other for ever.
    std::thread writer([&] {
        // The stream is a temporary, closed at the end of the statement; that close gives the
        // reader its end of file.
        std::ofstream(fifo, std::ios::binary)
            << "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\ZEMSERVER]\r\n\"PORT_ID\"=\"9100\"\r\n";
    });
    const zemtest::ZemregRun piped = RunZemreg({"import", fifo});
    // Joined before the checks, since a std::thread destroyed while still joinable ends the whole
    // program.
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(zemtest::StoredData("ZEMSERVER", "PORT_ID"), std::string("9100\0", 5));
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {{dir.Path(), "Is a directory"}, {dir.File("missing.reg"), "No such file or directory"}};
    // The error must name the path as it was given, followed by the system's own text for the
    // failure.
    for (const auto& r : refused) {
        const zemtest::ZemregRun run = RunZemreg({"import", r.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("cannot read " + r.path + ": " + r.reason), std::string::npos) << run.errors;
    }
}

}  // namespace
