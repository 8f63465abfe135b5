/*
 * Declares a chart window whose mode and date decide what is drawn, and a derived window that
 * replaces the calculations, the legend, the background and the activation policy. The base keeps
 * the state both use: record lists, slot labels, the chart and the skinned controls. SetData and
 * SetDirty just store a pointer and a flag, so neither changes the chart by itself. A new view
 * starts in hour mode with date 0 and no data pointer, so data and a date have to be supplied from
 * outside.
 */
#pragma once

// The traffic view: received and sent KB as stacked bars for the hours of a day, the days of
// a billing period or the months of a year, picked with a date and three radio buttons. The
// cost view is the same view computing costs instead.

#include "statistics/BarChart.h"
#include "statistics/TrafficData.h"
#include "statistics/ViewSupport.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinObject.h"

#include "platform/controls/DateTimeCtrl.h"

class CTrafficView : public CWnd {
    DECLARE_DYNAMIC(CTrafficView)
public:
    static constexpr const wchar_t* kSection = L"TrafficAndCostWnd";
    static constexpr UINT kHourly = 1013;
    static constexpr UINT kDaily = 1014;
    static constexpr UINT kMonthly = 1015;
    static constexpr UINT kDatePicker = 1017;
    // The values follow the order of the ids 1013 to 1015, and there are three of them to match
    // the three m_radio buttons.
    enum Mode { kHourMode = 0, kDayMode = 1, kMonthMode = 2 };

    CTrafficView();

    BOOL Create(CWnd* parent, const RECT& rect, DWORD style, UINT id);
    // Stores the bare pointer without copying records, so the data object has to outlive the
    // view's use of it.
    void SetData(CData* data) { m_pData = data; }
    void SetDirty() { m_bDirty = true; }

    // Recomputes the chart of the mode (the date's records queried again when `requery`).
    void Compute(bool requery);
    void SetMode(Mode mode);
    void SetDate(std::uint32_t date);

    Mode GetMode() const { return m_nMode; }
    std::uint32_t GetDate() const { return m_date; }
    // Returns the member even while HasChart() is false, so ask HasChart() first.
    const CBarChart& Chart() const { return m_chart; }
    bool HasChart() const { return m_bChart; }
    // An id that the skin did not supply gives an empty string, not an error.
    CString Text(UINT id) const { return m_texts.Get(id); }

protected:
    virtual UINT BackgroundId() const { return 1000; }
    virtual void CreateLegend();
    virtual void ComputeHours(bool requery);
    virtual void ComputeDays(bool requery);
    virtual void ComputeMonths(bool requery);
    virtual bool RecomputeOnEveryActivation() const { return false; }

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT OnTrafficUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewActivate(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

    void SetSlots(const std::vector<tallyroot::Slot>& slots);
    void DateChanged(std::uint32_t date);

    tallyroot::RecordList m_day;
    tallyroot::RecordList m_period;
    tallyroot::RecordList m_year;
    tallyroot::Labels m_hourLabels;
    tallyroot::Labels m_dayLabels;
    tallyroot::Labels m_monthLabels;
    // The length varies with the period: 15 February to 14 March 2024 has 29 days. 31 is just the
    // starting value.
    int m_nDayCount = 31;
    CSkinWindow m_background;
    tallyroot::CSkinTexts m_texts;
    CSkinRadioGroup m_radios;
    CSkinRadioButton m_radio[3];
    CDateTimeCtrl m_datePicker;
    CBarChart m_chart;
    bool m_bChart = false;
    CWnd* m_pControlParent = nullptr;
    CData* m_pData = nullptr;
    bool m_bDirty = false;
    Mode m_nMode = kHourMode;
    std::uint32_t m_date = 0;
};

class CCostView : public CTrafficView {
    DECLARE_DYNAMIC(CCostView)
public:
    double GetPeriodBase() const { return m_dPeriodBase; }

protected:
    UINT BackgroundId() const override { return 1011; }
    void CreateLegend() override;
    void ComputeHours(bool requery) override;
    void ComputeDays(bool requery) override;
    void ComputeMonths(bool requery) override;
    bool RecomputeOnEveryActivation() const override { return true; }

private:
    static tallyroot::Tariff CurrentTariff();
    static CString CurrencySymbol();

    // Bytes the billing period had used before the hours on show: 10485760 after one 10 MB record
    // earlier in the period.
    double m_dPeriodBase = 0;
};
