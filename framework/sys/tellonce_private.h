#pragma once
// A line on standard error once per subject in the process, so that an unreadable store or
// value is named at its first read and not at every one. Private to framework/sys; every
// store backend builds it (registrystrings.cpp).

#include <string>

namespace zem::store {

// Tells line once in the process for the subject (a store, a value of a store).
void TellOnce(const std::string& subject, const std::string& line);

}  // namespace zem::store
