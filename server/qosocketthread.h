#pragma once
// CqoSocketThread: a thread bound to one connected socket that answers every receive
// bringing data with the four bytes "Test". Nothing else in the server starts it.
//
// Lifetime. Construct it from an accepted handle and call CreateThread. The connection
// becomes the thread's own when the thread starts (InitInstance attaches it there); until
// then the handle stays the caller's, who closes it should CreateThread fail. The object
// deletes itself once its thread has ended and nobody holds a reference (see CWinThread),
// and destroying it closes the connection.
//
// The thread ends only when told to: after the peer has closed its side (or a receive has
// failed) it waits in the message loop for WM_QUIT (PostThreadMessage). A WM_QUIT posted
// while the connection is still being answered waits in the queue until then.

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"

class CqoSocketThread : public CWinThread {
public:
    // No connection (INVALID_SOCKET): the thread's first receive fails and it goes straight
    // to the message loop. Used by dynamic creation.
    CqoSocketThread();
    explicit CqoSocketThread(SOCKET hSocket);
    ~CqoSocketThread() override;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCqoSocketThread;

    // Attaches m_hSocket to m_socket on the new thread; always TRUE.
    BOOL InitInstance() override;
    // Receives up to 200 bytes at a time and sends "Test" after each receive that brought
    // data, whether or not that send succeeds. A receive of 0 (the peer closed) or an error
    // ends that loop, and the thread goes on in the message loop; returns its exit code.
    int Run() override;
    int ExitInstance() override;

    CSocket m_socket;
    SOCKET m_hSocket = INVALID_SOCKET;
};
