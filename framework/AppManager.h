#pragma once

// The process's application context: where the settings live in the registry, the names used
// in messages, and the handler through which user-visible boxes are shown.

#include "platform/base/String.h"
#include "platform/base/Types.h"

class CAppMessageHandler {
public:
    virtual ~CAppMessageHandler() = default;
    // Answers the pressed button for a box of `type` (the platform's message-box style flags).
    virtual int DoMessageBox(const CString& text, UINT type, const CString& caption) = 0;
};

class CAppManager {
public:
    CAppManager();
    ~CAppManager();
    CAppManager(const CAppManager&) = delete;
    CAppManager& operator=(const CAppManager&) = delete;

    static CAppManager* GetAppManager();

    HKEY GetRegRoot() const { return m_hRegRoot; }
    CString GetRegPath() const { return m_strRegPath; }

    // Takes ownership and deletes the handler installed before.
    void SetMessageHandler(CAppMessageHandler* handler);
    CAppMessageHandler* GetMessageHandler() const { return m_pMessageHandler; }

    // Without a handler nothing is shown: the text is traced and the answer is the box's
    // negative or cancel button, so nobody proceeds on a question that was never asked.
    int MessageBoxW(const CString& text, UINT type, const CString& caption);

    CString m_strCaption;
    CString m_strAppName;
    CString m_strRegPath;
    HKEY m_hRegRoot = nullptr;

private:
    CAppMessageHandler* m_pMessageHandler = nullptr;
};

extern CAppManager appmanager;

namespace corlith {

// The button a box of `type` answers when nobody can be asked: OK for a plain box, otherwise
// No, Cancel or Abort, whichever the box offers.
int UnansweredMessageBoxResult(UINT type);

} // namespace corlith
