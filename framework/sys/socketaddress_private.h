#pragma once
// What both socket backends read out of an address the system wrote (getpeername): its
// text and its port.

#include "framework/core/cstring.h"
#include "framework/core/platformapi.h"
#include "framework/core/types.h"

#ifndef ZEM_PLATFORM_API
#include <sys/socket.h>
#endif

namespace zem {

// The address as text and its port, an IPv4 peer of a dual-stack listener shown as the
// IPv4 address it is. False, with both left as they were, for a family other than IPv4 and
// IPv6; the caller names that failure in its platform's error.
bool DescribeSocketAddress(const sockaddr_storage& addr, CString& rAddress, UINT& rPort);

}  // namespace zem
