#pragma once

// The monitor's speed graph: three series of at most 50 values each, drawn as lines over a
// grey grid with their latest values at the right edge. Values are added once per poll;
// painting only draws.

#include "platform/base/String.h"
#include "platform/ui/Wnd.h"

#include <deque>

class CSpeedGraph : public CWnd {
    DECLARE_DYNAMIC(CSpeedGraph)
public:
    static constexpr int kSeriesCount = 3;
    static constexpr std::size_t kMaxValues = 50;

    CSpeedGraph();

    BOOL Create(const CString& caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // One value per series; the oldest goes when a 51st arrives.
    void AddValues(double first, double second, double third);
    void ShowSeries(int series, bool show); // series 1 to 3
    bool IsSeriesShown(int series) const;

    const std::deque<double>& Values(int series) const;
    double Largest() const { return m_largest; }
    double Smallest() const { return m_smallest; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()

private:
    void Recompute();

    std::deque<double> m_values[kSeriesCount];
    bool m_bShow[kSeriesCount] = {true, true, false};
    double m_latest[kSeriesCount] = {};
    double m_largest = 0;
    double m_smallest = 0;
    CString m_strCaption;
};
