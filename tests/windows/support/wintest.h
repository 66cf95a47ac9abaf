#pragma once
// Test aids of the Windows-only tests: waiting on a condition and loopback peers are the
// shared aids of every platform (tests/support), under the names these tests use.

#include "framework/core/platformapi.h"
#include "tests/support/loopback.h"
#include "tests/support/waituntil.h"

namespace zemtest {

using WinLoopbackClient = LoopbackClient;

}  // namespace zemtest
