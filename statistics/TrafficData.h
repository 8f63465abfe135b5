#pragma once

// The statistics program's store of hourly traffic records: read once from the data monitor's
// file at start, then kept up to date from the multiplexer's statistics while a data session
// runs, telling each registered view what changed.

#include "statistics/Tariff.h"

#include "common/MuxControl.h"
#include "common/TrafficRecord.h"

#include "platform/ui/Wnd.h"

class CPartTrace;

#include <deque>
#include <vector>

// Sent to the views after every poll; wParam 1 when the update made a new record.
inline constexpr UINT WM_TRAFFIC_UPDATE = 0x0400 + 1;
// From the frame to a view: wParam 1 activate, 0 leave (a non-zero answer refuses).
inline constexpr UINT WM_VIEW_ACTIVATE = 0x0400 + 2;

struct TrafficUpdate {
    const TrafficRecord* Record = nullptr;
    SYSTEMTIME SessionStart{};
    std::uint32_t SessionSeconds = 0;
    std::uint32_t SessionSent = 0;
    std::uint32_t SessionReceived = 0;
};

class CData : public CWnd {
    DECLARE_DYNAMIC(CData)
public:
    static constexpr UINT kId = 1234;
    static constexpr UINT_PTR kPollTimer = 1;
    static constexpr UINT kPollMs = 8000;
    static constexpr DWORD kDataPortIndex = 1;

    CData();
    ~CData() override;

    BOOL Create(CWnd* parent);

    void Load();
    void UpdateWnds(bool newSession, bool sessionEnd);
    void AddView(HWND view) { m_views.push_back(view); }
    // The data channel's statistics when the port is open; the record is left alone otherwise.
    void ReadStatistics(mux::PortStatistics& statistics);

    void QueryDay(tallyroot::RecordList& out, std::uint32_t day) const;
    void QueryPeriod(tallyroot::RecordList& out, std::uint32_t from, std::uint32_t to) const;
    void QueryYear(tallyroot::RecordList& out, int year) const;
    void QueryLast12Hours(tallyroot::RecordList& out) const;
    // As above, with the present moment given.
    void QueryLast12Hours(tallyroot::RecordList& out, std::uint32_t now) const;

    std::size_t GetRecordCount() const { return m_records.size(); }
    const TrafficRecord* GetCurrent() const { return m_pCurrent; }
    bool IsPortOpen() const { return m_hPort != nullptr; }
    bool IsPolling() const { return m_nTimer != 0; }

    // Reads the records of a file (the program's own file by default).
    void LoadFrom(const CString& path);

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnStateChange(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    bool Poll(mux::PortStatistics& statistics);
    void StartTimer();

    HANDLE m_hPort = nullptr;
    mux::PortStatistics m_statistics{};
    std::vector<HWND> m_views;
    // A deque: the views hold pointers to records, which must stay put as records are added.
    std::deque<TrafficRecord> m_records;
    TrafficRecord* m_pCurrent = nullptr;
    std::uint32_t m_earliest = 0;
    std::uint32_t m_latest = 0;
    UINT_PTR m_nTimer = 0;
    bool m_bRegistered = false;
};

CPartTrace& StatTrace();
