#pragma once
// The bus side of automation: publishes a class on the session bus and serves the objects
// made for its clients (the behaviour is described in oleobjectfactory.h).
//
// The bus is the session bus named by DBUS_SESSION_BUS_ADDRESS when a class is published;
// a later publication under another address uses a connection of its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "framework/ole/busnames.h"

class CCmdTarget;

namespace zem {

// What the bus needs to know of a class to publish it.
struct BusClass {
    // The class's D-Bus name, "Namespace.Name"; it also names the publication.
    std::string progId;
    // Serves one creation only: the first withdraws the name (see oleobjectfactory.h).
    bool singleCreation = false;
    // A new object holding its first reference, or null when none can be made.
    std::function<CCmdTarget*()> create;
    // Called once, on the main thread, when the class can expect no client any more: no
    // creation came within firstCreationWait of the publication, or the connection to the
    // bus closed (every reference its callers held has been given back by then). May be
    // empty.
    std::function<void()> noClient;
    std::chrono::milliseconds firstCreationWait = kBusReplyTimeout;
};

// Exports the class's factory object, then takes its name. True also when a class of this
// ProgID is published already. False when there is no application event loop on the
// calling thread, no session bus, the ProgID is no valid name, or the name has another
// owner (nothing of the class then stays on the bus, and noClient is never called).
//
// Whatever a caller sends, the connection keeps serving: a call whose string arguments
// pass kMaxCallText characters in all is refused with an InvalidArgs error before they are
// looked at (no call of an automation object needs more; an IID has 38).
bool PublishClass(BusClass busClass);

inline constexpr std::size_t kMaxCallText = 1024;

// Takes the class of this ProgID off the bus: its name and object go, and every object it
// made is disconnected, which releases the references its clients still held. Nothing when
// no such class is published or the application is gone.
void WithdrawClass(const std::string& progId);

}  // namespace zem
