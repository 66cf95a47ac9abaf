// The built executable carries its version record, where tools look for it.

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/version.h"

namespace zemtest {
namespace {

// The contents of the ELF section called name, or "" when the file has none.
std::string SectionOf(const std::string& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first argument keep this from being read as a function
    // declaration. A file that cannot be opened gives an empty vector, which the size check below
    // turns into an empty result.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (file.size() < sizeof header) {
        return {};
    }
    std::memcpy(&header, file.data(), sizeof header);
    // A header that would reach past the end of the file comes back zeroed, not read.
    auto section = [&](std::size_t index) {
        Elf64_Shdr shdr{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof shdr <= file.size()) {
            std::memcpy(&shdr, file.data() + at, sizeof shdr);
        }
        return shdr;
    };
    // This section holds the names of the others: a section's sh_name is an offset into it, so the
    // name lies at sh_offset plus sh_name in the file.
    const Elf64_Shdr names = section(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr shdr = section(i);
        const std::size_t nameAt = names.sh_offset + shdr.sh_name;
        if (nameAt < file.size() && name == file.data() + nameAt && shdr.sh_offset + shdr.sh_size <= file.size()) {
            return std::string(file.data() + shdr.sh_offset, shdr.sh_size);
        }
    }
    return {};
}

TEST(VersionRecordTest, TheExecutableCarriesItsVersionRecord) {
    const std::string record = SectionOf(ZEM_SERVER_EXE, ".zemserver.version");
    // With the length given, the whole array is compared, including any null bytes in it.
    EXPECT_EQ(record, std::string(kZemServerVersionRecord, sizeof kZemServerVersionRecord));
    EXPECT_NE(record.find("FileVersion=1.0.0.1\n"), std::string::npos);
    EXPECT_NE(record.find("OriginalFilename=ZemServer.exe\n"), std::string::npos);
}

}  // namespace
}  // namespace zemtest
