/*
 * Lets one instance run, guarded by a named mutex, and owns the main frame from InitInstance to
 * ExitInstance.
 */
#include "statistics/StatApp.h"

#include "statistics/MainFrame.h"

#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/Time.h"
#include "platform/win/Sync.h"
#include "platform/win/Window.h"

IMPLEMENT_DYNAMIC(CStatApp, CWinApp)

CStatApp::CStatApp() : CWinApp(L"Tallyroot") {}

// Covers an end without ExitInstance, which nulls both members so that nothing is released twice.
CStatApp::~CStatApp() {
    delete m_pFrame;
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

BOOL CStatApp::InitInstance() {
    m_hMutex = CreateMutex(nullptr, FALSE, kMutexName);
    // GetLastError has to be read right after CreateMutex: a successful call also returns a handle
    // when the mutex already existed.
    if (m_hMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        // The first instance may hold the mutex before its window exists, so the search is tried
        // five times with four pauses of one second between.
        for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
            if (attempt > 0)
                Sleep(kFindPauseMs);
            if (HWND running = FindWindow(CMainFrame::kWindowClass, nullptr)) {
                if (!SetForegroundWindow(running))
                    StatTrace().Output(TRACE_ERROR, L"SetForegroundWindow failed: %d",
                                       static_cast<int>(reinterpret_cast<std::intptr_t>(running)));
                return FALSE;
            }
        }
        // Two instances would poll and write the settings side by side: this start ends.
        StatTrace().Output(TRACE_ERROR, L"Failed to find window");
        return FALSE;
    }
    m_pFrame = new CMainFrame;
    if (!m_pFrame->Create()) {
        delete m_pFrame;
        m_pFrame = nullptr;
        return FALSE;
    }
    m_pMainWnd = m_pFrame;
    m_pFrame->ShowWindow(SW_SHOW);
    m_pFrame->UpdateWindow();
    return TRUE;
}

int CStatApp::ExitInstance() {
    if (m_pFrame) {
        // The window goes first, while its C++ object still exists to handle the destruction
        // messages.
        if (m_pFrame->m_hWnd)
            m_pFrame->DestroyWindow();
        delete m_pFrame;
        m_pFrame = nullptr;
    }
    m_pMainWnd = nullptr;
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
        StatTrace().Output(TRACE_INFO, L"App.ExitInstance(): app mutex released, going away...\n");
    }
    return CWinApp::ExitInstance();
}
