/*
 * Serves one connection on a thread of its own: the constructor only keeps the handle,
 * InitInstance gives it to m_socket, and Run answers until receiving stops.
 */
#include "server/qosocketthread.h"

const CRuntimeClass CqoSocketThread::classCqoSocketThread =
    zem::DynamicClass<CqoSocketThread>("CqoSocketThread", &CWinThread::classCWinThread);

CqoSocketThread::CqoSocketThread() = default;

CqoSocketThread::CqoSocketThread(SOCKET hSocket) : m_hSocket(hSocket) {}

CqoSocketThread::~CqoSocketThread() = default;

const CRuntimeClass* CqoSocketThread::GetRuntimeClass() const {
    return &classCqoSocketThread;
}

BOOL CqoSocketThread::InitInstance() {
    m_socket.Attach(m_hSocket);
    return TRUE;
}

int CqoSocketThread::Run() {
    char buf[200];
    for (;;) {
        // Only the count is used, buf is never read: 450 waiting bytes can take three receives and
        // so bring three replies.
        const int nReceived = m_socket.Receive(buf, sizeof buf, 0);
        if (nReceived <= 0) {
            break;
        }
        m_socket.Send("Test", 4, 0);
    }
    return CWinThread::Run();
}

int CqoSocketThread::ExitInstance() {
    return CWinThread::ExitInstance();
}
