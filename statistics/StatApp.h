#pragma once

// The statistics program's application object: one instance; a second start brings the first
// to the front and ends.

#include "platform/ui/WinApp.h"

class CMainFrame;

class CStatApp : public CWinApp {
    DECLARE_DYNAMIC(CStatApp)
public:
    static constexpr const wchar_t* kMutexName = L"Tallyroot";
    static constexpr int kFindAttempts = 5;
    static constexpr DWORD kFindPauseMs = 1000;

    CStatApp();
    ~CStatApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    CMainFrame* Frame() const { return m_pFrame; }

private:
    HANDLE m_hMutex = nullptr;
    CMainFrame* m_pFrame = nullptr;
};
