/* A desktop's session manager (XSMP over ICE) as the toolkit's session management meets
 * one: it listens, prints the SESSION_MANAGER address to give the program, registers each
 * client and answers what it asks; told "stalled", it reads nothing more from a client once
 * that client is registered, until the client hangs up (a session manager that hangs).
 *
 *   sessionmanager [stalled]
 *
 * Built by scripts/exittime.sh with the libSM and libICE headers (libsm-dev). Says on
 * standard error each client's registration and close. */

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>

// libICE's own switch, which desktop session managers use too: a session on this machine
// needs no TCP listener, and the network is not this stand-in's to listen on.
extern int _IceTransNoListen(const char* protocol);

// Bounds both connection arrays and, with 16 more entries for the listening sockets, the poll
// array in main.
enum { kMaxConnections = 64 };

static int g_stalled = 0;
// Entry i here and entry i of g_registered describe the same client, for i below g_count. An index
// holds only until the next Forget, which moves the last entry into the gap.
static IceConn g_connections[kMaxConnections];
static int g_registered[kMaxConnections];
static int g_count = 0;

static int IndexOf(IceConn connection) {
    for (int i = 0; i < g_count; ++i) {
        if (g_connections[i] == connection) {
            return i;
        }
    }
    return -1;
}

// Closes a client's connection and forgets it.
static void Forget(IceConn connection) {
    // Without negotiation the close does not ask the peer to agree, so a client that hangs or has
    // gone cannot delay it.
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
    const int at = IndexOf(connection);
    if (at >= 0) {
        // The count drops first, so the next line reads the same last entry: with three clients
        // and at 0, g_count becomes 2 and entry 2 moves to 0 in both arrays. Removing the last
        // entry copies it onto itself.
        g_connections[at] = g_connections[--g_count];
        g_registered[at] = g_registered[g_count];
    }
}

// The callback owns previousId and frees it unused: a client that offers an earlier id still gets
// a new one, and returning 1 accepts the registration.
static Status RegisterClient(SmsConn sms, SmPointer data, char* previousId) {
    (void)data;
    free(previousId);
    char* id = SmsGenerateClientID(sms);
    SmsRegisterClientReply(sms, id);
    fprintf(stderr, "registered %s\n", id);
    const int at = IndexOf(SmsGetIceConnection(sms));
    if (at >= 0) {
        // Set only after the reply, so a stalled run still completes the registration before main
        // stops polling this client for input.
        g_registered[at] = 1;
    }
    free(id);
    return 1;
}

// This handler and the next four only discard their arguments: the client's message is consumed
// and gets no answer.
static void InteractRequest(SmsConn sms, SmPointer data, int type) { (void)sms, (void)data, (void)type; }
static void InteractDone(SmsConn sms, SmPointer data, Bool cancel) { (void)sms, (void)data, (void)cancel; }
static void SaveYourselfRequest(SmsConn sms, SmPointer data, int type, Bool shutdown, int style, Bool fast,
                                Bool global) {
    (void)data, (void)type, (void)shutdown, (void)style, (void)fast, (void)global;
    (void)sms;
}
static void SaveYourselfPhase2Request(SmsConn sms, SmPointer data) { (void)sms, (void)data; }
static void SaveYourselfDone(SmsConn sms, SmPointer data, Bool success) { (void)sms, (void)data, (void)success; }
static void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
    (void)data;
    fprintf(stderr, "closed\n");
    SmFreeReasons(count, reasons);
    // Fetched before SmsCleanUp frees sms. That call leaves the ICE connection open, so Forget
    // closes it afterwards.
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    Forget(ice);
}
// The library hands over the array and each property in it, so both are freed here; nothing is
// stored.
static void SetProperties(SmsConn sms, SmPointer data, int count, SmProp** properties) {
    (void)sms, (void)data;
    for (int i = 0; i < count; ++i) {
        SmFreeProperty(properties[i]);
    }
    free(properties);
}
static void DeleteProperties(SmsConn sms, SmPointer data, int count, char** names) {
    (void)sms, (void)data;
    // The names come in the same form as close reasons, a counted array of allocated strings, so
    // the same call frees them.
    SmFreeReasons(count, names);
}
static void GetProperties(SmsConn sms, SmPointer data) {
    (void)data;
    // An empty list still answers the client, which may be waiting for the reply.
    SmsReturnProperties(sms, 0, NULL);
}

// Runs as each client sets up the session protocol. The mask tells the library which callbacks are
// filled in, so a callback added here needs its bit there too.
static Status NewClient(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char** failure) {
    (void)sms, (void)data, (void)failure;
    memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

// Serves both the session protocol and the ICE listeners; True admits every client without an
// authentication entry.
static Bool AnyHost(char* hostname) {
    (void)hostname;
    return True;
}

int main(int argc, char** argv) {
    g_stalled = argc > 1 && strcmp(argv[1], "stalled") == 0;
    char error[256];
    if (!SmsInitialize("zemexittime", "1.0", NewClient, NULL, AnyHost, sizeof error, error)) {
        fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    // Must precede IceListenForConnections, which opens the listening sockets.
    _IceTransNoListen("tcp");
    int listenCount = 0;
    IceListenObj* listeners = NULL;
    if (!IceListenForConnections(&listenCount, &listeners, sizeof error, error)) {
        fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    for (int i = 0; i < listenCount; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AnyHost);
    }
    char* ids = IceComposeNetworkIdList(listenCount, listeners);
    printf("%s\n", ids);
    // Standard output into a pipe is buffered and the loop below never ends, so without the flush
    // the reader would wait for the address forever.
    fflush(stdout);
    free(ids);

    for (;;) {
        struct pollfd fds[kMaxConnections + 16];
        int n = 0;
        for (int i = 0; i < listenCount && n < 16; ++i) {
            fds[n].fd = IceGetListenConnectionNumber(listeners[i]);
            fds[n++].events = POLLIN;
        }
        // Connections follow the listeners: with two listeners, fds[5] belongs to
        // g_connections[3].
        const int firstConnection = n;
        for (int i = 0; i < g_count; ++i) {
            fds[n].fd = IceConnectionNumber(g_connections[i]);
            // With no events requested poll still reports a hang-up, which is how a stalled
            // client's end is noticed.
            fds[n].events = g_stalled && g_registered[i] ? 0 : POLLIN;
            ++n;
        }
        // A failed poll, as when a signal interrupts it, leaves no results to act on.
        if (poll(fds, (nfds_t)n, -1) < 0) {
            continue;
        }
        for (int i = 0; i < firstConnection; ++i) {
            if (fds[i].revents & POLLIN) {
                IceAcceptStatus status;
                IceConn connection = IceAcceptConnection(listeners[i], &status);
                if (connection != NULL && g_count < kMaxConnections) {
                    g_registered[g_count] = 0;
                    g_connections[g_count++] = connection;
                }
            }
        }
        // A close reorders the connections: poll again after one.
        const int connections = g_count;
        // The bound n predates the accepts above, so a client just accepted waits for the next
        // poll.
        for (int i = firstConnection; i < n && g_count == connections; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                IceConn connection = g_connections[i - firstConnection];
                // This also finishes a new connection's setup and runs the callbacks above.
                // CloseConnection may already have forgotten the client, so only an I/O error is
                // handled here.
                if (IceProcessMessages(connection, NULL, NULL) == IceProcessMessagesIOError) {
                    Forget(connection);
                }
            }
        }
    }
}
