/*
 * Fills a bar chart and a set of text fields from the data store and keeps them current. OnCreate
 * builds the controls and does a first full fill, so SetData has to come before Create for that
 * fill to show stored figures. Later, a traffic update message or the refresh timer leads back to
 * ComputeChart; the timer runs between an activating and a deactivating WM_VIEW_ACTIVATE. The two
 * share m_lastComputed, which tells the timer whether the chart already belongs to the current
 * hour.
 */
#include "statistics/OverviewView.h"

#include "platform/base/Format.h"
#include "platform/gdi/DC.h"

IMPLEMENT_DYNAMIC(COverviewView, CWnd)

BEGIN_MESSAGE_MAP(COverviewView, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_TRAFFIC_UPDATE, &COverviewView::OnTrafficUpdate)
ON_MESSAGE(WM_VIEW_ACTIVATE, &COverviewView::OnViewActivate)
END_MESSAGE_MAP()

using tallyroot::Translate;

COverviewView::COverviewView() {
    // Labels are hours relative to now: slot 1 gets 1 - 12 = -11 and slot 12 gets 0.
    for (int slot = 1; slot <= 12; ++slot)
        m_labels.push_back({slot, CString(std::to_wstring(slot - 12).c_str())});
}

// Nothing is deleted here, so the object outlives its window and stays its owner's to free.
void COverviewView::PostNcDestroy() {}

BOOL COverviewView::Create(CWnd* parent, const RECT& rect, DWORD style) {
    return CWnd::Create(nullptr, L"", WS_CHILD | style, rect, parent, kId);
}

// Each unit is the whole count less what the larger units cover. 93784 seconds give 1 day, 26 - 24
// = 2 hours, 1563 - 1560 = 3 minutes and 4 seconds: "1 day(s), 02:03:04". A translated format must
// keep the four placeholders in this order.
CString COverviewView::ConnectedTime(DWORD seconds) {
    const DWORD days = seconds / 86400;
    const DWORD hours = seconds / 3600 - days * 24;
    const DWORD minutes = seconds / 60 - (seconds / 3600) * 60;
    const DWORD secs = seconds - (seconds / 60) * 60;
    if (days < 1)
        return CString(platform::FormatChecked(L"%.2d:%.2d:%.2d", hours, minutes, secs).c_str());
    return CString(platform::FormatChecked(Translate(L"%d day(s), %.2d:%.2d:%.2d").GetString(),
                                           days, hours, minutes, secs)
                       .c_str());
}

int COverviewView::OnCreate(LPCREATESTRUCT) {
    CWnd* parent = this;
    // Without a skin background the controls become children of the view itself.
    if (m_background.Create(this, kSection, 1000))
        parent = &m_background;
    m_texts.Create(parent, kSection,
                   {1050, 1051, 1006, 1007, 1001, 1003, 1004, 1005, 1008, 1009, 1010});
    m_texts.Set(1050, Translate(L"Received"));
    m_texts.Set(1051, Translate(L"Sent"));
    m_texts.Set(1006, Translate(L"Traffic - Past 12 hours"));
    m_texts.Set(1007, Translate(L"(KB/h)"));
    m_texts.Set(1003, Translate(L"Data sent:"));
    m_texts.Set(1004, Translate(L"Received:"));
    m_texts.Set(1005, Translate(L"Connected:"));

    m_chart.SetSlotLabels(&m_labels);
    m_chart.SetSlotCount(12);
    m_chart.SetGridSteps(9);
    m_chart.SetScaleMax(10);
    m_chart.SetMinScaleMax(10);
    m_chart.SetAutoScale(true);
    m_chart.SetSideBySide(true);
    m_bChart = tallyroot::CreateChart(m_chart, parent, kSection, 1012, true);
    ComputeChart(true, tallyroot::ViewNow());

    // Zeroed first, so that without a data store the forced call below writes zero figures instead
    // of leaving the fields blank.
    mux::PortStatistics statistics{};
    if (m_pData)
        m_pData->ReadStatistics(statistics);
    ShowSession(mux::FromRecordTime(statistics.sessionStart), statistics.sessionSeconds,
                statistics.sessionBytesSent, statistics.sessionBytesReceived, true);
    return 0;
}

BOOL COverviewView::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

// With requery false, the records fetched last time are summed again.
void COverviewView::ComputeChart(bool requery, std::uint32_t now) {
    if (!m_pData)
        return;
    if (requery) {
        m_records.clear();
        m_pData->QueryLast12Hours(m_records, now);
    }
    // Set even when there is no chart; otherwise the timer would query the store again on each
    // tick.
    m_lastComputed = now;
    if (!m_bChart)
        return;
    const std::uint32_t blockKb = tallyroot::BlockSizeKb();
    for (int k = 0; k <= 11; ++k) {
        const std::uint32_t t = now - static_cast<std::uint32_t>(k) * 3600;
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        // Bytes are summed in 64 bits and divided once per hour, so fractions of a KB add up:
        // three records of 600 bytes sent make 1800 / 1024 = 1 KB, not 0.
        for (const TrafficRecord* record : m_records)
            if (traffic::SameHour(record->Time, t)) {
                received += tallyroot::BlockReceived(*record, blockKb);
                sent += record->Sent;
            }
        // k counts back from now: the current hour lands in slot 12, the one eleven hours ago in
        // slot 1.
        m_chart.SetValue(12 - k, static_cast<double>(received / 1024),
                         static_cast<double>(sent / 1024));
    }
}

// Unless forced, a zero byte count leaves the figure already on screen; the connected time is
// written on every call.
void COverviewView::ShowSession(const SYSTEMTIME& start, DWORD seconds, DWORD sent, DWORD received,
                                bool forced) {
    // Before any session the start is all zero: no session line rather than a made-up date.
    if (start.wYear != 0)
        m_texts.Set(1001, Translate(L"Session at ") + tallyroot::ShortDate(start) + L" " +
                              tallyroot::TimeWithoutSeconds(start));
    else if (forced)
        m_texts.Set(1001, CString());
    if (forced || sent != 0)
        m_texts.Set(
            1008,
            CString(platform::FormatChecked(Translate(L"%d bytes").GetString(), sent).c_str()));
    if (forced || received != 0)
        m_texts.Set(
            1009,
            CString(platform::FormatChecked(Translate(L"%d bytes").GetString(), received).c_str()));
    m_texts.Set(1010, ConnectedTime(seconds));
}

LRESULT COverviewView::OnTrafficUpdate(WPARAM wParam, LPARAM lParam) {
    const auto* update = reinterpret_cast<const TrafficUpdate*>(lParam);
    if (!update)
        return 0;
    if (update->Record)
        ComputeChart(wParam == 1, tallyroot::ViewNow());
    ShowSession(update->SessionStart, update->SessionSeconds, update->SessionSent,
                update->SessionReceived, false);
    return 0;
}

LRESULT COverviewView::OnViewActivate(WPARAM wParam, LPARAM) {
    if (wParam == 1) {
        // A repeated activation keeps the running timer.
        if (!m_nTimer)
            m_nTimer = SetTimer(kRefreshTimer, kRefreshMs);
    } else if (m_nTimer) {
        KillTimer(kRefreshTimer);
        m_nTimer = 0;
    }
    return 0;
}

void COverviewView::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kRefreshTimer) {
        CWnd::OnTimer(nIDEvent);
        return;
    }
    const std::uint32_t now = tallyroot::ViewNow();
    // The tick comes every 15 seconds, but the store is queried again just when the hour differs
    // from the last computed one.
    if (!traffic::SameHour(now, m_lastComputed))
        ComputeChart(true, now);
}
