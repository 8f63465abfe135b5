#pragma once

// The first view: the last twelve hours side by side and the figures of the current or last
// data session, refreshed by the store's updates and, while shown, when the hour moves on.

#include "statistics/BarChart.h"
#include "statistics/TrafficData.h"
#include "statistics/ViewSupport.h"

#include "outside/wkf/SkinObject.h"

class COverviewView : public CWnd {
    DECLARE_DYNAMIC(COverviewView)
public:
    static constexpr UINT kId = 134;
    static constexpr const wchar_t* kSection = L"FirstWnd";
    static constexpr UINT_PTR kRefreshTimer = 10;
    static constexpr UINT kRefreshMs = 15000;

    COverviewView();

    BOOL Create(CWnd* parent, const RECT& rect, DWORD style);
    void SetData(CData* data) { m_pData = data; }

    // The chart over the twelve hours up to `now`.
    void ComputeChart(bool requery, std::uint32_t now);
    void ShowSession(const SYSTEMTIME& start, DWORD seconds, DWORD sent, DWORD received,
                     bool forced);
    static CString ConnectedTime(DWORD seconds);

    const CBarChart& Chart() const { return m_chart; }
    bool HasChart() const { return m_bChart; }
    CString Text(UINT id) const { return m_texts.Get(id); }
    bool IsRefreshing() const { return m_nTimer != 0; }

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnTrafficUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewActivate(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    tallyroot::RecordList m_records;
    tallyroot::Labels m_labels;
    CSkinWindow m_background;
    tallyroot::CSkinTexts m_texts;
    CBarChart m_chart;
    bool m_bChart = false;
    CData* m_pData = nullptr;
    UINT_PTR m_nTimer = 0;
    std::uint32_t m_lastComputed = 0;
};
