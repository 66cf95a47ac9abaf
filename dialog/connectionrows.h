#pragma once
// How the Connections window shows one open connection: its cells' texts and the keys its
// columns sort by.

#include <chrono>

#include "framework/ui/listctrl.h"
#include "server/connectionrecords.h"

// The columns, in order: Peer, Connected, Bytes received, Last sent.
inline constexpr int kConnectionColumns = 4;

// The row of connection as it is at now (the wall clock's and the steady clock's): the
// peer as the record names it ("127.0.0.1:40312", "[::1]:40312"), when it connected in local time ("22:58:01",
// with the date before it when that is not today's), the bytes received ("1,200"), and how
// long ago it last sent ("now", "5 s ago", "3 min 20 s ago", "2 h 5 min ago", "never").
ListRow ConnectionListRow(const ConnectionRow& connection, std::chrono::system_clock::time_point now,
                          std::chrono::steady_clock::time_point steadyNow);
