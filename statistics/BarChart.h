#pragma once

// The bar chart of the overview, traffic and cost views: equal slots of up to two values each,
// stacked or side by side, value labels on the left and slot labels below, scaled to the
// largest value in whole grid steps.

#include "statistics/Tariff.h"

#include "platform/gdi/GdiObject.h"
#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

class CBarChart : public CWnd {
    DECLARE_DYNAMIC(CBarChart)
public:
    struct Entry {
        int slot = 0;
        double value1 = 0;
        double value2 = 0;
    };

    CBarChart();

    BOOL Create(CWnd* parent, const RECT& rect, UINT id);

    void SetValue(int slot, double value1, double value2);
    void Clear();

    void SetColors(COLORREF colour1, COLORREF colour2) {
        m_crColour1 = colour1;
        m_crColour2 = colour2;
    }
    void SetBarArea(const RECT& area) { m_rcBars = area; }
    void SetGridSteps(std::uint32_t steps) { m_nGridSteps = steps; }
    void SetScaleMax(std::uint32_t maximum) { m_nScaleMax = maximum; }
    void SetMinScaleMax(std::uint32_t minimum) { m_nMinScaleMax = minimum; }
    void SetAutoScale(bool on) { m_bAutoScale = on; }
    void SetSideBySide(bool on) { m_bSideBySide = on; }
    // Scales to the values themselves, fractions included (costs of a few cents), in grid
    // steps of 1, 2 or 5 times a power of ten; the minimum scale is not used.
    void SetFineScale(bool on) { m_bFineScale = on; }
    void SetSkinnedBackground(bool on) { m_bSkinned = on; }
    // The table stays the caller's.
    void SetSlotLabels(const tallyroot::Labels* labels) { m_pLabels = labels; }
    void SetSlotCount(int count) { m_nSlotCount = count; }

    std::uint32_t GetScaleMax() const { return m_nScaleMax; }
    // The top of the scale as painted.
    double GetScale() const { return m_bFineScale ? m_dScaleMax : m_nScaleMax; }
    // The text of grid line k (1 at the lowest).
    std::wstring GridLabel(std::uint32_t k) const;
    int GetSlotCount() const { return m_nSlotCount; }
    const std::vector<Entry>& GetValues() const { return m_values; }
    // The value of a slot, or null.
    const Entry* Find(int slot) const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void Rescale();
    void PaintBackground(CDC& dc, const CRect& client);

    bool m_bSkinned = true;
    COLORREF m_crColour1 = RGB(255, 0, 0); // 0x0000FF as a colour reference
    COLORREF m_crColour2 = RGB(0, 0, 255);
    COLORREF m_crBackground;
    const tallyroot::Labels* m_pLabels = nullptr;
    std::uint32_t m_nScaleMax = 0;
    std::uint32_t m_nMinScaleMax = 1;
    int m_nSlotCount = 0;
    std::uint32_t m_nGridSteps = 0;
    CRect m_rcBars;
    bool m_bAutoScale = false;
    bool m_bSideBySide = false;
    bool m_bFineScale = false;
    double m_dScaleMax = 0;
    CFont m_font;
    std::vector<Entry> m_values;
};
