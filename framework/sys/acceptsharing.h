#pragma once
// Whether the threads of a server may all wait in Accept on one listening socket at once.
//
// True where every thread may block in Accept on a CSocket of its own attached to the
// listening handle, the system gives each arriving connection to one of them, and a
// ShutDown of the handle wakes every one (POSIX sockets). False where a socket's network
// events reach one event object and only closing the socket wakes a blocked accept
// (Winsock under Wine): one thread accepts there and hands each connection over.

#include <chrono>

#include "framework/sys/csocket.h"

namespace zem {

bool AcceptsOnManyThreads();

// Where AcceptsOnManyThreads: from now on an Accept on the listening hListen that has
// waited maxWait without a connection fails with errno EAGAIN, so that a waiting thread
// learns it has been idle that long while the others go on waiting; a connection that
// arrives still wakes one waiter only. The connections accepted on hListen carry the same
// limit on their receives until ClearAcceptWaitLimit. False, changing nothing, where the
// system refuses (a handle that is no socket), and always elsewhere (Windows), where
// accepts wait as before.
bool LimitAcceptWait(SOCKET hListen, std::chrono::milliseconds maxWait);
// Takes the limit above off a connection just accepted, so that its receives wait for as
// long as its peer is silent. Does nothing elsewhere.
void ClearAcceptWaitLimit(SOCKET hConnection);

}  // namespace zem
