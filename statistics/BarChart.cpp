/*
 * Draws a bar chart in a child window, with one or two values per slot, either stacked or side by
 * side. SetValue keeps the entries in slot order, recomputes the scale when automatic scaling is
 * on and asks for a repaint. OnPaint then draws the background, slot labels, grid labels and bars
 * from the stored entries. Rescale and GridLabel share the scale maximum and the number of grid
 * steps, so the two must agree on how a step is computed.
 */
#include "statistics/BarChart.h"

#include "outside/wkf/SkinObject.h"

#include "platform/gdi/DC.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

IMPLEMENT_DYNAMIC(CBarChart, CWnd)

BEGIN_MESSAGE_MAP(CBarChart, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CBarChart::CBarChart() : m_crBackground(GetSysColor(COLOR_WINDOW)) {
    LOGFONT font{};
    font.lfHeight = 12;
    m_font.CreateFontIndirect(&font);
}

// Does not delete the object, so it outlives its window and its owner has to free it.
void CBarChart::PostNcDestroy() {}

BOOL CBarChart::Create(CWnd* parent, const RECT& rect, UINT id) {
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

// Returns null for a slot without an entry. The pointer leads into m_values, so do not keep it
// across SetValue or Clear.
const CBarChart::Entry* CBarChart::Find(int slot) const {
    for (const Entry& entry : m_values)
        if (entry.slot == slot)
            return &entry;
    return nullptr;
}

// Slots count from 1, and a slot outside the range is ignored. Values may be set before the window
// exists; the repaint is then left out.
void CBarChart::SetValue(int slot, double value1, double value2) {
    if (slot < 1 || slot > m_nSlotCount)
        return;
    // Finds the first entry at or after the slot: the same slot is overwritten, otherwise
    // inserting here keeps the order.
    auto at = std::find_if(m_values.begin(), m_values.end(),
                           [slot](const Entry& entry) { return entry.slot >= slot; });
    if (at != m_values.end() && at->slot == slot)
        *at = {slot, value1, value2};
    else
        m_values.insert(at, {slot, value1, value2});
    if (m_bAutoScale)
        Rescale();
    if (m_hWnd)
        Invalidate(TRUE);
}

// Leaves the scale as it was; only SetValue recomputes it.
void CBarChart::Clear() {
    m_values.clear();
    if (m_hWnd)
        Invalidate(TRUE);
}

namespace {

// The smallest of 1, 2 and 5 times a power of ten that is at least `value` (above 0).
double NiceStep(double value) {
    // For 0.03 the power is 0.01, and the first factor that reaches the value is 5, giving 0.05.
    // The small tolerance keeps rounding errors from pushing an exact step up to the next one.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= value * (1 - 1e-9))
            return factor * power;
    return 10.0 * power;
}

} // namespace

std::wstring CBarChart::GridLabel(std::uint32_t k) const {
    if (!m_bFineScale || m_nGridSteps == 0)
        return std::to_wstring(k * (m_nScaleMax / std::max<std::uint32_t>(m_nGridSteps, 1)));
    const double step = m_dScaleMax / m_nGridSteps;
    // A step of 0.05 gets two decimals, a step of 20 none. The small addition keeps a logarithm
    // just under a whole number from adding a decimal.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    wchar_t text[32];
    std::swprintf(text, 32, L"%.*f", decimals, step * k);
    return text;
}

void CBarChart::Rescale() {
    if (m_bFineScale) {
        double maximum = 0;
        for (const Entry& entry : m_values)
            maximum = std::max(maximum, m_bSideBySide ? std::max(entry.value1, entry.value2)
                                                      : entry.value1 + entry.value2);
        const std::uint32_t steps = std::max<std::uint32_t>(m_nGridSteps, 1);
        // With a maximum of 0.7 and 5 steps, 0.14 becomes 0.2 and the scale ends at 1.0. Without a
        // positive value each step counts 1.
        m_dScaleMax = maximum > 0 ? NiceStep(maximum / steps) * steps : steps;
        m_nScaleMax = static_cast<std::uint32_t>(std::min(std::ceil(m_dScaleMax), 4294967295.0));
        return;
    }
    std::uint32_t maximum = m_nMinScaleMax;
    auto raise = [&maximum](double value) {
        if (value > maximum)
            maximum = static_cast<std::uint32_t>(std::min(value + 1.0, 4294967295.0));
    };
    for (const Entry& entry : m_values) {
        if (m_bSideBySide) {
            raise(entry.value1);
            raise(entry.value2);
        } else {
            raise(entry.value1 + entry.value2);
        }
    }
    // Rounds up to a multiple of the step count, so that GridLabel's whole-number division is
    // exact: 13 with 5 steps becomes 15, labelled 3, 6, 9, 12 and 15.
    if (m_nGridSteps > 0)
        while (maximum % m_nGridSteps != 0)
            ++maximum;
    m_nScaleMax = maximum;
}

BOOL CBarChart::OnEraseBkgnd(CDC*) {
    return TRUE; // the paint covers the background itself
}

void CBarChart::PaintBackground(CDC& dc, const CRect& client) {
    if (m_bSkinned) {
        // A parent that is not a skin window falls through to the plain colour.
        if (auto* skinned = dynamic_cast<CSkinWindow*>(GetParent())) {
            skinned->PaintWindowArea(this, &dc, client);
            return;
        }
    }
    dc.FillSolidRect(&client, m_crBackground);
}

void CBarChart::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    PaintBackground(dc, client);
    // Also guards the divisions by the slot count below.
    if (m_nSlotCount <= 0)
        return;
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);

    const CRect& bars = m_rcBars;
    const int width = (bars.right - bars.left) / m_nSlotCount;
    // Centres what the whole-number width leaves over: 200 pixels for 7 slots give 28 each and an
    // offset of 2.
    const int offset = (bars.right - m_nSlotCount * width - bars.left) / 2;

    if (m_pLabels)
        for (const auto& [slot, text] : *m_pLabels) {
            if (slot > m_nSlotCount)
                continue;
            // The label may reach 3 pixels past its slot on both sides.
            const int left = bars.left + (slot - 1) * width + offset - 3;
            CRect rect(left, bars.bottom + 1, left + width + 6, client.bottom);
            dc.DrawText(text, &rect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        }

    const double scale = GetScale();
    if (m_nGridSteps > 0 && scale > 0) {
        const int pixelStep = (bars.bottom - bars.top) / static_cast<int>(m_nGridSteps);
        // A scale below the step count has a unit of 0; it gets no labels, and the test avoids
        // dividing by that 0.
        const std::uint32_t lines = m_bFineScale ? m_nGridSteps
                                    : m_nScaleMax / m_nGridSteps > 0
                                        ? m_nScaleMax / (m_nScaleMax / m_nGridSteps)
                                        : 0;
        for (std::uint32_t k = 1; k <= lines; ++k) {
            // The 6 is half the font height, which centres the text on its grid line.
            const int bottom = bars.bottom - static_cast<int>(k) * pixelStep + 6;
            CRect rect(client.left, bottom - pixelStep, bars.left - 3, bottom);
            const std::wstring text = GridLabel(k);
            dc.DrawText(text.c_str(), static_cast<int>(text.size()), &rect,
                        DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
        }
    }

    if (scale > 0) {
        const double height = bars.bottom - bars.top;
        auto top = [&](double value) {
            return static_cast<int>(bars.bottom - height * value / scale);
        };
        for (const Entry& entry : m_values) {
            if (entry.slot < 0 || entry.slot > m_nSlotCount ||
                (entry.value1 == 0 && entry.value2 == 0))
                continue;
            // One pixel stays free on each side of the slot, so neighbouring bars do not touch.
            const int x = bars.left + (entry.slot - 1) * width + offset + 1;
            if (!m_bSideBySide) {
                const int top1 = top(entry.value1);
                dc.FillSolidRect(CRect(x, top1, x + width - 2, bars.bottom), m_crColour1);
                // Starts from the rounded top of the first part, so no gap opens between the two.
                const int top2 = static_cast<int>(top1 - height * entry.value2 / scale);
                dc.FillSolidRect(CRect(x, top2, x + width - 2, top1), m_crColour2);
            } else {
                // With a width of 22 each bar gets 9 pixels, with 2 between them.
                const int half = (width - 2) / 2;
                dc.FillSolidRect(CRect(x, top(entry.value1), x + half - 1, bars.bottom),
                                 m_crColour1);
                dc.FillSolidRect(CRect(x + half + 1, top(entry.value2), x + 2 * half, bars.bottom),
                                 m_crColour2);
            }
        }
    }
    // The chart's font must not stay selected when the device context goes.
    dc.SelectObject(oldFont);
}
