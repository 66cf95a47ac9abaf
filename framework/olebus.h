#pragma once
// The bus side of automation: how COleObjectFactory publishes a class on the session bus
// and serves the objects it creates (the behaviour is described in oleobjectfactory.h).
//
// The bus is the session bus named by DBUS_SESSION_BUS_ADDRESS when a factory is
// published; a later publication under another address uses a connection of its own.

class COleObjectFactory;

namespace zem {

// Exports the factory, then takes its name. False when there is no application event
// loop or no session bus, the ProgID is no valid name, or the name has another owner
// (nothing of the factory then stays on the bus).
bool PublishFactory(const COleObjectFactory& factory);

// Takes the factory off the bus: its name and object go, and every object it made is
// disconnected, which releases the references its clients still held. Nothing when the
// factory is not published or the application is gone.
void WithdrawFactory(const COleObjectFactory& factory);

}  // namespace zem
