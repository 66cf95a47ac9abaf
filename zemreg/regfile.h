#pragma once
// The registry's text export format, as files that other registry tools read and write.
//
// A file starts with the line "Windows Registry Editor Version 5.00" (or the older
// "REGEDIT4"), then blocks of a key line "[HKEY_CLASSES_ROOT\path]" and its value lines:
// "name"="text" (or @= for the default value) for REG_SZ, dword:<8 hex digits>, hex: for
// REG_BINARY, hex(<type in hex>): for every other type (hex(2) REG_EXPAND_SZ, hex(7)
// REG_MULTI_SZ), and "name"=- to remove a value; "[-HKEY_CLASSES_ROOT\path]" removes a
// key with everything below it. Hex bytes are comma-separated; a line that ends in "\"
// goes on on the next. Lines starting with ";" are comments. Every line ends with a line
// break, the last one too: a file without it is taken as cut short and refused.
//
// Characters. Stored text is single-byte: each byte is the character of the same number
// (Latin-1, U+0000 to U+00FF), both ways. Export writes UTF-16LE with a byte-order mark,
// as version 5.00 files are; import reads UTF-16LE (with its mark), UTF-8 (with or without
// one) and, for a REGEDIT4 file that is not UTF-8, its bytes as Latin-1. A version 5.00
// file holds the string types' hex data as UTF-16LE, two bytes a character; a REGEDIT4
// file holds the bytes themselves.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/sys/registry.h"

namespace zemreg {

// Takes a batch of changes read from a file; false to stop the reading (the reason is the
// taker's to tell).
using ChangeSink = std::function<bool(const zem::RegistryChanges& batch)>;

// Reads the changes that the file's bytes describe, in file order, handing them to sink in
// batches as it goes, so that a large file is never held as changes all at once; the
// batches together are to be applied as one transaction. False, with a message naming the
// line in error, when the file is not such a file or holds anything that cannot be stored
// (another root, a bad string or hex list, a character past U+00FF, a zero character in a
// key or value name), and false with error empty when sink stopped it; what sink took is
// then to be dropped. A file in no encoding named above is refused before sink sees any of
// it; any other fault may come after some batches.
bool ParseRegFile(std::string_view bytes, const ChangeSink& sink, std::string& error);

// A version 5.00 file, UTF-16LE with its byte-order mark, holding keys exactly: importing
// it gives back every value's type and bytes. False, with a message in error, for a key or
// value name holding a line break, which no line of the format can hold.
bool FormatRegFile(const std::vector<zem::RegistryKeyContents>& keys, std::string& file, std::string& error);

}  // namespace zemreg
