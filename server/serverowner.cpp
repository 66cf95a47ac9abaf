/*
 * Waits out a remaining listener without telling it to stop, then releases it.
 */
#include "server/serverowner.h"

CServerOwner::~CServerOwner() {
    if (m_pServerThread != nullptr) {
        m_pServerThread->Join();
        m_pServerThread->Release();
    }
}
