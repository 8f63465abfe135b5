#pragma once

// The process's cache of the SIM and phone-memory phone-book entries: a hidden window that
// loads the entries the last run saved, runs the reader when asked, takes its result, sorts it
// and tells the SIM list windows; at exit it saves the entries again.

#include "gsm/NumberExtractor.h"

#include "platform/ui/Wnd.h"

#include <vector>

class CSimReaderThread;

class CSimData : public CWnd {
public:
    // Events posted to the listeners (wParam 0, lParam 0).
    static constexpr UINT kCollecting = 0x40A;
    static constexpr UINT kCollected = 0x40B;
    static constexpr UINT_PTR kCollectTimer = 1020;

    explicit CSimData(const CString& path);
    ~CSimData() override;

    static CSimData* GetSimData();

    // False while a reader runs.
    bool StartCollecting();
    void StopCollecting();
    bool IsCollecting();
    void SortData(bool ascending, bool byName);
    // False while collecting.
    bool RemoveAll();
    void RegisterForEvents(CWnd* window);
    void Unregister(CWnd* window);
    long GetSize() const;
    CExtractorContact* GetContact(long i) const;
    short GetCurrentView() const { return currentView; }
    void SetCurrentView(short view) { currentView = view; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    void CopyBuffer();
    void PostToListeners(UINT message);

    CSimReaderThread* reader = nullptr;
    LPARAM readerGeneration = 0;
    CExtractorContactArray buffer;
    CExtractorContactArray entries;
    short currentView = 1;
    std::vector<CWnd*> listeners;
    CString path;

    static CSimData* m_pSimData;
};
