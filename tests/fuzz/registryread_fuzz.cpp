// Reads of a stored value whatever its bytes, its type and the storage class another
// program may have given it in the store file.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "tests/fuzz/fuzzcheck.h"
#include "util/generalutility.h"

using zemtest::FuzzCheck;

namespace {

// The largest stored size, in bytes, that ReadRegistryString is expected to hand back: 1024 bytes
// still read, 1025 give the default.
constexpr DWORD kReadLimit = 1024;
constexpr unsigned char kGuard = 0xA5;

// A store of its own for the whole run, with the value in place, and a connection of its
// own that writes the fuzzed rows behind the registry functions' back.
sqlite3* Store() {
    // The lambda runs on the first call only. Later inputs reuse the same file and connection and
    // overwrite the same row.
    static sqlite3* db = [] {
        static std::string folder = "/tmp/zemfuzz-XXXXXX";
        // mkdtemp writes the name it made over the X characters, so the string must be writable,
        // and the path is built only afterwards.
        FuzzCheck(::mkdtemp(folder.data()) != nullptr, "a temporary folder");
        const std::string path = folder + "/registry.db";
        ::setenv("ZEMSERVER_REGISTRY", path.c_str(), 1);
        // The variable naming the store file is set before this first registry call. The row must
        // exist too: an UPDATE that matches no row still ends with SQLITE_DONE, and the fuzzed
        // bytes would then go nowhere.
        FuzzCheck(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432"), "the value is stored");
        sqlite3* opened = nullptr;
        FuzzCheck(sqlite3_open(path.c_str(), &opened) == SQLITE_OK, "the store opens");
        return opened;
    }();
    return db;
}

// The input is used in a fixed order: the storage class, the type column as an integer or as text,
// and all that is left as the data.
void StoreRow(FuzzedDataProvider& input) {
    sqlite3_stmt* st = nullptr;
    FuzzCheck(sqlite3_prepare_v2(Store(), "UPDATE vals SET type = ?1, data = ?2 WHERE path = 'ZEMSERVER'", -1, &st,
                                 nullptr) == SQLITE_OK,
              "the update is prepared");
    const auto storage = input.ConsumeIntegralInRange(0, 4);
    if (input.ConsumeBool()) {
        sqlite3_bind_int64(st, 1, input.ConsumeIntegral<sqlite3_int64>());
    } else {
        const std::string typeText = input.ConsumeRandomLengthString(8);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is needed here
        // because typeText is gone before the statement is stepped.
        sqlite3_bind_text(st, 1, typeText.data(), static_cast<int>(typeText.size()), SQLITE_TRANSIENT);
    }
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    switch (storage) {
    case 0:
        sqlite3_bind_blob(st, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    case 1:
        sqlite3_bind_text(st, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    case 2:
        // The hash turns bytes of any length into one integer, which may come out negative after
        // the cast.
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(std::hash<std::string>{}(bytes)));
        break;
    case 3:
        // Only the length counts here: 14 bytes store 2.0, and 10 bytes store about 1.43, which
        // has a long fraction when turned into text.
        sqlite3_bind_double(st, 2, static_cast<double>(bytes.size()) / 7.0);
        break;
    default:
        sqlite3_bind_zeroblob(st, 2, static_cast<int>(bytes.size()));
        break;
    }
    // No transaction is open on this connection, so the UPDATE commits as it completes and the
    // registry functions can see the new row.
    FuzzCheck(sqlite3_step(st) == SQLITE_DONE, "the row is written");
    sqlite3_finalize(st);
}

// Asks for the value with a buffer one byte too small: nothing may be written into it.
void CheckTooSmallBuffer(HKEY key, DWORD size) {
    // No buffer is smaller than zero bytes, and size - 1 would wrap round to 4294967295.
    if (size == 0) {
        return;
    }
    // The buffer really has size bytes while the call is told of one less. For a value of 5 bytes,
    // 4 are offered and 5 must come back, and a write of the full value would show as changed
    // guard bytes.
    std::string buffer(size, static_cast<char>(kGuard));
    DWORD offered = size - 1;
    FuzzCheck(RegQueryValueEx(key, "PORT_ID", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &offered) ==
                  ERROR_MORE_DATA,
              "a small buffer gives ERROR_MORE_DATA");
    FuzzCheck(offered == size, "ERROR_MORE_DATA tells the size");
    FuzzCheck(buffer.find_first_not_of(static_cast<char>(kGuard)) == std::string::npos,
              "a small buffer stays untouched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    StoreRow(input);

    zem::ScopedRegKey key;
    FuzzCheck(key.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ) == ERROR_SUCCESS, "the key opens");
    DWORD type = REG_NONE;
    DWORD stored = 0;
    // A null data pointer asks for the size alone. The type read along with it decides further
    // down whether the value may read as a string.
    FuzzCheck(RegQueryValueEx(key.Get(), "PORT_ID", nullptr, &type, nullptr, &stored) == ERROR_SUCCESS,
              "the size is read");
    std::string bytes(stored, '\0');
    // The count goes in as the room offered and comes back as the bytes written, so it must be set
    // before the call and be unchanged after it.
    DWORD got = stored;
    FuzzCheck(RegQueryValueEx(key.Get(), "PORT_ID", nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &got) ==
                      ERROR_SUCCESS &&
                  got == stored,
              "a buffer of the size read takes the value");
    CheckTooSmallBuffer(key.Get(), stored);

    const CString text = CGeneralUtility().ReadRegistryString("ZEMSERVER", "PORT_ID", "default");
    if (stored > kReadLimit) {
        FuzzCheck(text == "default", "a value past the limit reads as the default");
    } else {
        // Stored bytes "ab", zero, "cd" must read as "ab". With no zero byte find gives npos, and
        // substr then takes the whole value.
        FuzzCheck(text.str() == bytes.substr(0, bytes.find('\0')), "a value reads up to its first zero byte");
    }

    const auto asString = zem::GetRegistryString("ZEMSERVER", "PORT_ID");
    FuzzCheck(asString.has_value() == (type == REG_SZ), "only a REG_SZ value reads as a string");
    if (asString) {
        // At most one byte may be missing at the end: "9432" with its zero is 5 bytes and reads as
        // 4, and without the zero it is 4 and 4. Zeros inside the value stay, unlike in
        // ReadRegistryString. A string longer than the stored bytes fails the compare.
        FuzzCheck(bytes.compare(0, asString->size(), *asString) == 0 && asString->size() + 1 >= bytes.size(),
                  "a string is the stored bytes without their last zero");
    }
    return 0;
}
