#pragma once
// The executable's version record. Start-up places it in a section of the binary of its
// own, ".zemserver.version", where tools read it without running the program:
//   readelf -p .zemserver.version build/zemserver

#include <string_view>

inline constexpr char kZemServerVersionRecord[] =
    "FileVersion=1.0.0.1\n"
    "ProductVersion=1.0.0.1\n"
    "CompanyName=ZemServer\n"
    "FileDescription=ZemServer TCP server\n"
    "InternalName=ZemServer\n"
    "LegalCopyright=Copyright (C) ZemServer developers\n"
    "OriginalFilename=ZemServer.exe\n"
    "ProductName=ZemServer\n";

// The product version as the record gives it ("1.0.0.1"). The build reads the same line
// for the project and package version.
inline std::string_view ZemServerVersion() {
    const std::string_view record(kZemServerVersionRecord);
    const std::string_view field = "\nProductVersion=";
    const std::size_t at = record.find(field) + field.size();
    return record.substr(at, record.find('\n', at) - at);
}
