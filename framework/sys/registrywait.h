#pragma once
// How long a call into the settings store (registry.h) waits for a lock that another
// connection holds, in this process or another, before it gives up.
//
// Reading never waits for a writer: the store keeps a write-ahead journal, so a reader sees
// the last committed state while another connection writes. A call waits only where it
// needs the lock itself: every change, and a read of a store that has not been switched to
// that journal yet while another connection holds it exclusively (the switch is made by the
// first change that finds the store free). A call that gives up answers ERROR_BUSY.
//
// The wait is one setting for the whole process, kDefaultStoreLockWait until changed; it
// applies to connections opened after the change. Safe to call from any thread.

#include <chrono>

namespace zem {

inline constexpr std::chrono::milliseconds kDefaultStoreLockWait{10000};

void SetStoreLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds StoreLockWait();

}  // namespace zem
