/*
 * Keeps a single session under id 0 and makes the manager reachable through a static pointer;
 * ownership comes in with AddSession, goes out with RemoveSession, and otherwise ends in the
 * destructor's delete.
 */
#include "gsm/SessionManager.h"

#include "framework/Trace.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionTrace.h"

CSessionManager* CSessionManager::m_mgr = nullptr;

CSessionManager::CSessionManager() {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CSessionManager::CSessionManager() (ctor)\n");
    m_mgr = this;
}

CSessionManager::~CSessionManager() {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CSessionManager::~CSessionManager() (dtor)\n");
    // A manager created later has replaced the pointer and must stay reachable.
    if (m_mgr == this)
        m_mgr = nullptr;
    CSessionBase* session = m_session;
    // Cleared first, so that GetSession gives null while the session is being destroyed.
    m_session = nullptr;
    delete session;
}

CSessionManager* CSessionManager::GetManager() {
    return m_mgr;
}

int CSessionManager::AddSession(CSessionBase* session) {
    if (m_session != nullptr || session == nullptr)
        return -1;
    m_session = session;
    session->SetSessionId(0);
    return 0;
}

CSessionBase* CSessionManager::RemoveSession(int id) {
    if (id != 0 || m_session == nullptr)
        return nullptr;
    CSessionBase* session = m_session;
    m_session = nullptr;
    return session;
}

int CSessionManager::GetSessionCount() {
    return m_session != nullptr ? 1 : 0;
}

CSessionBase* CSessionManager::GetSession(int id) {
    return id == 0 ? m_session : nullptr;
}
