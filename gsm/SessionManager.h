#pragma once

// The process-wide registry of the one GSM session. Written only on the user-interface thread
// (service construction, session switching, exit) and read from any thread, so it takes no lock.

class CSessionBase;

class CSessionManager {
public:
    CSessionManager();
    // Deletes the session still registered.
    ~CSessionManager();
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    static CSessionManager* GetManager();

    // -1 when a session is already registered (the caller keeps the one it offered).
    int AddSession(CSessionBase* session);
    // Hands the session back for id 0; null for any other id or when empty.
    CSessionBase* RemoveSession(int id);
    int GetSessionCount();
    CSessionBase* GetSession(int id);

    static CSessionManager* m_mgr;

private:
    CSessionBase* m_session = nullptr; // owned
};
