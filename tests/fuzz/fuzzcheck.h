#pragma once
// What every fuzz target uses: reading pieces of the input, and stopping on a broken rule.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/core/cstring.h"

namespace zemtest {

// A broken rule is a finding: the fuzzer keeps the input that led here.
inline void FuzzCheck(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "rule broken: %s\n", rule);
        std::abort();
    }
}

// Bytes of the input as a CString, zero bytes kept.
inline CString ConsumeText(FuzzedDataProvider& input, std::size_t maxLength) {
    return CString(input.ConsumeRandomLengthString(maxLength));
}

inline CString RemainingText(FuzzedDataProvider& input) {
    return CString(input.ConsumeRemainingBytesAsString());
}

}  // namespace zemtest
