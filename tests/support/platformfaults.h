#pragma once
// Faults of one platform's backend that a test would otherwise wait on in vain. A test that
// meets one skips there, with the reason given here, until the backend is mended and its
// answer here turns false.

namespace zemtest {

// Whether the server's listener can stop accepting under mixed load: the Winsock
// backend's lost accept, on Windows.
bool ListenerCanLoseAccepts();
inline constexpr char kListenerLosesAccepts[] =
    "the Windows listener can stop accepting under mixed load (an accept lost in the socket layer's Winsock "
    "backend), which leaves this test waiting for connections that are never taken";

}  // namespace zemtest
