/*
 * Keeps the recent values of three series and draws them as scaled lines with labels. AddValues
 * and ShowSeries change the data, call Recompute for the extremes and invalidate the window.
 * OnPaint then derives its scale from those extremes and draws into a memory bitmap, which it
 * copies to the screen in one step. Series are numbered from 1 in the public methods and from 0 in
 * the arrays.
 */
#include "trafficmonitor/SpeedGraph.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr COLORREF kSeriesColours[CSpeedGraph::kSeriesCount] = {RGB(255, 0, 0), RGB(0, 0, 255),
                                                                RGB(0, 255, 0)};
constexpr COLORREF kGridColour = RGB(130, 130, 130);
constexpr COLORREF kZeroLineColour = RGB(0, 220, 0);
constexpr int kGridLines = 11;
constexpr int kLabelWidth = 40;
constexpr int kLabelHeight = 12;
constexpr int kLeft = 5;
constexpr int kAxisAboveBottom = 20;
constexpr int kPlotHeightMargin = 25;

CString Number(double value) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%2.2f", value);
    return CString(text);
}

} // namespace

IMPLEMENT_DYNAMIC(CSpeedGraph, CWnd)

BEGIN_MESSAGE_MAP(CSpeedGraph, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSpeedGraph::CSpeedGraph() = default;

BOOL CSpeedGraph::Create(const CString& caption, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id) {
    m_strCaption = caption;
    return CWnd::Create(nullptr, caption, style | WS_CHILD, rect, parent, id);
}

// An out-of-range number is clamped, so 0 gives series 1 and 9 gives series 3. IsSeriesShown
// answers false for such numbers instead.
const std::deque<double>& CSpeedGraph::Values(int series) const {
    return m_values[std::clamp(series, 1, kSeriesCount) - 1];
}

bool CSpeedGraph::IsSeriesShown(int series) const {
    return series >= 1 && series <= kSeriesCount && m_bShow[series - 1];
}

void CSpeedGraph::ShowSeries(int series, bool show) {
    if (series < 1 || series > kSeriesCount)
        return;
    // Hiding affects only the drawing. The series goes on collecting values and, if it is one of
    // the first two, still counts towards the scale.
    m_bShow[series - 1] = show;
    Recompute();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSpeedGraph::AddValues(double first, double second, double third) {
    const double values[kSeriesCount] = {first, second, third};
    for (int series = 0; series < kSeriesCount; ++series) {
        m_values[series].push_back(values[series]);
        if (m_values[series].size() > kMaxValues)
            m_values[series].pop_front();
        m_latest[series] = values[series];
    }
    // The extremes are computed from scratch, because the value just dropped may have been the
    // largest or the smallest.
    Recompute();
    if (m_hWnd)
        Invalidate(FALSE);
}

// Over the first two series, as the labels show them.
void CSpeedGraph::Recompute() {
    // The first value sets both extremes. Starting from 0 or from the old extremes would keep
    // limits that no stored value reaches.
    bool any = false;
    for (int series = 0; series < 2; ++series)
        for (double value : m_values[series]) {
            m_largest = any ? std::max(m_largest, value) : value;
            m_smallest = any ? std::min(m_smallest, value) : value;
            any = true;
        }
    if (!any)
        m_largest = m_smallest = 0;
}

BOOL CSpeedGraph::OnEraseBkgnd(CDC*) {
    return TRUE; // the buffer covers everything
}

void CSpeedGraph::OnPaint() {
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    if (width <= 0 || height <= 0)
        return;
    CDC dc;
    dc.CreateCompatibleDC(&paint);
    CBitmap buffer;
    // Made compatible with the paint DC, not the memory DC: a new memory DC holds a monochrome
    // bitmap, and the buffer would be monochrome too.
    buffer.CreateCompatibleBitmap(&paint, width, height);
    CBitmap* oldBitmap = dc.SelectObject(&buffer);
    dc.FillSolidRect(0, 0, width, height, RGB(255, 255, 255));

    const double range = m_largest - m_smallest;
    // Equal values give a range of 0, and the fixed scale avoids the division; they all lie on the
    // base line. With height 95 and values from 0 to 35 the scale is 70 / 35 = 2, so 35 is drawn
    // at y = 75 - 70 = 5.
    const double scale = range == 0 ? 1.0 : (height - kPlotHeightMargin) / range;
    // At width 235 a step is 190 / 50 = 3.8 pixels, so the 50th value lies at x = 5 + 186 = 191,
    // just left of the labels at 195.
    const double step = (width - 45) / static_cast<double>(kMaxValues);

    CPen grid(PS_SOLID, 1, kGridColour);
    CPen* oldPen = dc.SelectObject(&grid);
    for (int line = 1; line <= kGridLines; ++line) {
        const int y = height * line / kGridLines;
        dc.MoveTo(0, y);
        dc.LineTo(width, y);
    }
    // The zero line is needed only when values go below 0; otherwise zero is on the base line or
    // below the plotted range.
    if (m_smallest < 0) {
        CPen zero(PS_SOLID, 2, kZeroLineColour);
        dc.SelectObject(&zero);
        const int y = (height - kAxisAboveBottom) - static_cast<int>((0 - m_smallest) * scale);
        dc.MoveTo(kLeft, y);
        dc.LineTo(width - kLabelWidth, y);
        dc.SelectObject(&grid);
    }
    // Series 2 first, so the received speed lies on top.
    for (int series : {1, 0, 2}) {
        if (!m_bShow[series] || m_values[series].empty())
            continue;
        CPen pen(PS_SOLID, 1, kSeriesColours[series]);
        dc.SelectObject(&pen);
        int index = 0;
        for (double value : m_values[series]) {
            // The oldest value is at the left. The line grows to the right until 50 values are
            // held and then shifts left with each new one.
            const int x = kLeft + static_cast<int>(index * step);
            const int y =
                (height - kAxisAboveBottom) - static_cast<int>((value - m_smallest) * scale);
            if (index == 0)
                dc.MoveTo(x, y);
            else
                dc.LineTo(x, y);
            ++index;
        }
        // Selects the grid pen again, so the series pen is not in use when it goes out of scope.
        dc.SelectObject(&grid);
    }
    dc.SelectObject(oldPen);

    // The strip's small font: the labels' rows are 12 pixels high and 40 wide, which the
    // device context's default font overflows.
    CFont font;
    font.CreatePointFont(70, L"Tahoma");
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    const int labelLeft = width - kLabelWidth;
    CRect top(labelLeft, 0, width, kLabelHeight);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(Number(m_largest), &top, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    // Two rows meet at half the height, one for each of the first two series; the third has no
    // label.
    const int middle = height / 2 - kLabelHeight;
    for (int series = 0; series < 2; ++series) {
        CRect label(labelLeft, middle + series * kLabelHeight, width,
                    middle + (series + 1) * kLabelHeight);
        dc.SetTextColor(kSeriesColours[series]);
        dc.DrawText(Number(m_latest[series]), &label, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Without this label, the bottom of the scale is 0.
    if (m_smallest != 0) {
        CRect bottom(labelLeft, height - kAxisAboveBottom - kLabelHeight, width,
                     height - kAxisAboveBottom);
        dc.SetTextColor(RGB(0, 0, 0));
        dc.DrawText(Number(m_smallest), &bottom, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    }
    CRect caption(kLeft + 2, height - kAxisAboveBottom + 2, labelLeft, height);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(m_strCaption, &caption, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    dc.SelectObject(oldFont);

    CPen axis(PS_SOLID, 1, RGB(0, 0, 0));
    dc.SelectObject(&axis);
    dc.MoveTo(kLeft, 0);
    dc.LineTo(kLeft, height - kAxisAboveBottom);
    dc.LineTo(width, height - kAxisAboveBottom);
    dc.SelectObject(oldPen);

    // One copy of the finished picture, together with the suppressed background erase, keeps the
    // repaint from flickering.
    paint.BitBlt(0, 0, width, height, &dc, 0, 0, SRCCOPY);
    // The buffer is destroyed before the DC, so it must be selected out first.
    dc.SelectObject(oldBitmap);
}
