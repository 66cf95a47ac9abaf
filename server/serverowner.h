#pragma once
// The owner of a running server: what the listener and the stop sequences need of the
// window that runs them, so that the server core works, and is tested, without a window.

#include <atomic>

#include "framework/core/cstring.h"
#include "framework/sys/winthread.h"

class CServerOwner {
public:
    CServerOwner() = default;
    CServerOwner(const CServerOwner&) = delete;
    CServerOwner& operator=(const CServerOwner&) = delete;

    // Set while the server is meant to run; the listener tests it before every accept.
    std::atomic<bool> m_bRunning{false};
    // The listener thread, holding one reference of the owner's (see CWinThread); null
    // while there is none. Only the owner's thread changes it.
    CWinThread* m_pServerThread = nullptr;

    // Called on the listener thread when the port cannot be opened, after the running
    // flag has been cleared. The owner must carry its window steps out on its own thread
    // (a queued call) and must not block the listener.
    virtual void PostListenerFailure(const CString& strMsg) = 0;

    // Called on the listener thread once it listens on nPort (on all addresses; the port
    // the system chose when the setting asks for 0), and once it has stopped listening on
    // it, just before it ends. They do nothing unless the owner says otherwise; an owner
    // must not block the listener in them.
    virtual void OnListenerOpened(UINT /*nPort*/) {}
    virtual void OnListenerClosed(UINT /*nPort*/) {}

protected:
    // Waits for a listener that is still ending and gives back its reference.
    virtual ~CServerOwner();
};
