/*
 * Shows traffic, or in the derived view costs, as a chart by hour, day or month around a selected
 * date. Radio buttons, the date picker, view activation and traffic updates all lead to Compute,
 * which resets the chart and runs the step for the current mode. That step refreshes its record
 * list from CData if asked, has the tariff functions turn it into slots and sets the captions. The
 * lists hold pointers to CData's records, so growth of a known record shows without a new query.
 * CCostView brings its own legend and compute steps and shares the rest.
 */
#include "statistics/TrafficView.h"

#include "statistics/StatSettings.h"

#include "platform/base/Format.h"
#include "platform/base/Locale.h"
#include "platform/gdi/DC.h"

IMPLEMENT_DYNAMIC(CTrafficView, CWnd)
IMPLEMENT_DYNAMIC(CCostView, CTrafficView)

BEGIN_MESSAGE_MAP(CTrafficView, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_TRAFFIC_UPDATE, &CTrafficView::OnTrafficUpdate)
ON_MESSAGE(WM_VIEW_ACTIVATE, &CTrafficView::OnViewActivate)
END_MESSAGE_MAP()

using tallyroot::Translate;

namespace {

// Without a settings object the billing month starts on the 1st.
std::uint32_t StartDay() {
    const CStatSettings* settings = GetStatSettings();
    return settings ? settings->MonthlyStartDay : 1;
}

CString Format(const CString& format, auto... args) {
    return CString(platform::FormatChecked(format.GetString(), args...).c_str());
}

} // namespace

CTrafficView::CTrafficView()
    : m_hourLabels(tallyroot::HourLabels()), m_monthLabels(tallyroot::MonthLabels()) {}

// Nothing is deleted when the window goes; the view object outlives it.
void CTrafficView::PostNcDestroy() {}

BOOL CTrafficView::Create(CWnd* parent, const RECT& rect, DWORD style, UINT id) {
    return CWnd::Create(nullptr, L"", WS_CHILD | style, rect, parent, id);
}

// The texts must be created before they can be set. OnCreate calls this after choosing
// m_pControlParent, which the texts are attached to.
void CTrafficView::CreateLegend() {
    m_texts.Create(m_pControlParent, kSection, {1050, 1051});
    m_texts.Set(1050, Translate(L"Received"));
    m_texts.Set(1051, Translate(L"Sent"));
}

int CTrafficView::OnCreate(LPCREATESTRUCT) {
    m_pControlParent = this;
    // If the skin background can be created, the controls become its children; otherwise they sit
    // directly on the view.
    if (m_background.Create(this, kSection, BackgroundId()))
        m_pControlParent = &m_background;
    CreateLegend();
    m_texts.Create(m_pControlParent, kSection, {1018, 1048});
    CSkinCustom picker;
    // These coordinates stay in force when the skin has no item for the picker.
    RECT pickerRect{5, 2, 120, 20};
    if (picker.Create(m_pControlParent, kSection, kDatePicker))
        picker.GetProperty(L"pos", pickerRect);
    m_datePicker.Create(WS_VISIBLE | DTS_SHORTDATEFORMAT, pickerRect, m_pControlParent,
                        kDatePicker);
    const UINT radios[3] = {kHourly, kDaily, kMonthly};
    const wchar_t* captions[3] = {L"Hourly", L"Daily", L"Monthly"};
    for (int index = 0; index < 3; ++index)
        if (m_radio[index].Create(m_pControlParent, kSection, radios[index], nullptr, &m_radios))
            m_radio[index].SetText(Translate(captions[index]));
    m_radios.SetCheckedID(kHourly);

    // The structure starts out zeroed, so a picker that fills in nothing leaves the year at 0 and
    // the present time is used instead.
    SYSTEMTIME today{};
    m_datePicker.GetTime(&today);
    m_date = today.wYear ? tallyroot::FromSystemTime(today) : traffic::Now();

    m_chart.SetGridSteps(9);
    m_chart.SetScaleMax(18);
    m_chart.SetMinScaleMax(18);
    m_chart.SetAutoScale(true);
    m_chart.SetSideBySide(false);
    m_bChart =
        tallyroot::CreateChart(m_chart, m_pControlParent, kSection, 1016, BackgroundId() == 1000);
    // The first computation waits for the chart. Without one, Compute returns at once and
    // OnTrafficUpdate ignores its messages.
    if (m_bChart)
        SetMode(kHourMode);
    return 0;
}

// Returning TRUE tells Windows that the background is done, so no default erasing follows.
BOOL CTrafficView::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

void CTrafficView::SetSlots(const std::vector<tallyroot::Slot>& slots) {
    for (const tallyroot::Slot& slot : slots)
        m_chart.SetValue(slot.slot, slot.value1, slot.value2);
}

void CTrafficView::SetMode(Mode mode) {
    m_nMode = mode;
    // The array is indexed by the mode, so its order must match the order of the Mode values.
    const UINT ids[3] = {kHourly, kDaily, kMonthly};
    m_radios.SetCheckedID(ids[mode]);
    // The records are queried afresh because updates were added only to the list of the mode shown
    // at the time; the lists of the other modes may be out of date.
    Compute(true);
}

void CTrafficView::SetDate(std::uint32_t date) {
    DateChanged(date);
}

// With requery false the lists are charted as they stand, which suffices when a record in them has
// grown or has just been appended.
void CTrafficView::Compute(bool requery) {
    if (!m_bChart)
        return;
    // Empty slots are missing from the computed lists, so bars from the previous chart would
    // remain without this.
    m_chart.Clear();
    switch (m_nMode) {
    case kHourMode:
        m_chart.SetSlotLabels(&m_hourLabels);
        m_chart.SetSlotCount(24);
        ComputeHours(requery);
        break;
    case kDayMode: {
        const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
        // ComputeDays reads m_nDayCount, so it has to be set before that call.
        m_nDayCount = period.days;
        m_dayLabels = tallyroot::DayLabels(period);
        // The chart is given the address of the labels, which is why they are kept in a member and
        // not in a local variable.
        m_chart.SetSlotLabels(&m_dayLabels);
        m_chart.SetSlotCount(m_nDayCount);
        ComputeDays(requery);
        break;
    }
    case kMonthMode:
        m_chart.SetSlotLabels(&m_monthLabels);
        m_chart.SetSlotCount(12);
        ComputeMonths(requery);
        break;
    }
}

void CTrafficView::ComputeHours(bool requery) {
    if (requery && m_pData) {
        // The queries append, so without clearing, each new query would count the records again.
        m_day.clear();
        m_pData->QueryDay(m_day, m_date);
    }
    SetSlots(tallyroot::HourlyTraffic(m_day, tallyroot::BlockSizeKb()));
    m_texts.Set(1018, Format(Translate(L"Hourly traffic for %s"), tallyroot::ShortDate(m_date)));
    m_texts.Set(1048, Translate(L"(KB/h)"));
}

void CTrafficView::ComputeDays(bool requery) {
    // The same date and start day give the same period as in Compute, so period.from matches the
    // day count and labels set there.
    const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
    if (requery && m_pData) {
        m_period.clear();
        m_pData->QueryPeriod(m_period, period.from, period.to);
    }
    SetSlots(tallyroot::DailyTraffic(m_period, period.from, m_nDayCount, tallyroot::BlockSizeKb()));
    const auto [year, month] = tallyroot::BillingMonth(m_date, StartDay());
    m_texts.Set(1018,
                Format(Translate(L"Daily traffic for %s %d"), tallyroot::MonthName(month), year));
    m_texts.Set(1048, Translate(L"(KB/d)"));
}

void CTrafficView::ComputeMonths(bool requery) {
    // The month chart covers the calendar year of the selected date; the billing start day plays
    // no part in it.
    const int year = traffic::ToLocal(m_date).year;
    if (requery && m_pData) {
        m_year.clear();
        m_pData->QueryYear(m_year, year);
    }
    SetSlots(tallyroot::MonthlyTraffic(m_year, tallyroot::BlockSizeKb()));
    m_texts.Set(1018, Format(Translate(L"Monthly traffic for %d"), year));
    m_texts.Set(1048, Translate(L"(KB/m)"));
}

BOOL CTrafficView::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kHourly:
        SetMode(kHourMode);
        return TRUE;
    case kDaily:
        SetMode(kDayMode);
        return TRUE;
    case kMonthly:
        SetMode(kMonthMode);
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

BOOL CTrafficView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // For WM_NOTIFY, wParam is the control's id. Only a date change of the picker is handled here;
    // other notifications go to the base class.
    if (wParam == kDatePicker && header && header->code == DTN_DATETIMECHANGE) {
        const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(lParam);
        DateChanged(tallyroot::FromSystemTime(change->st));
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

// Decides whether the new date falls outside what the chart shows. A repeated message with the
// same date therefore causes no new query.
void CTrafficView::DateChanged(std::uint32_t date) {
    const traffic::LocalFields before = traffic::ToLocal(m_date);
    const traffic::LocalFields after = traffic::ToLocal(date);
    // The period is taken from the old date, so this must come before m_date is replaced.
    const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
    bool recompute = false;
    switch (m_nMode) {
    case kHourMode:
        recompute = !traffic::SameDay(date, m_date);
        break;
    case kMonthMode:
        recompute = before.year != after.year;
        break;
    case kDayMode: {
        const auto from = traffic::ToLocal(period.from);
        const auto to = traffic::ToLocal(period.to);
        const auto day = std::tuple(after.year, after.month, after.day);
        // If the old period runs from 15 March to 14 April, choosing 2 April leaves the chart as
        // it is, while 15 April recomputes it.
        recompute = day < std::tuple(from.year, from.month, from.day) ||
                    day > std::tuple(to.year, to.month, to.day);
        break;
    }
    }
    // The date is stored even when the chart stays, because a later change of mode starts from it.
    m_date = date;
    if (recompute)
        Compute(true);
}

// Records outside the charted day, period or year are ignored. They need not be remembered, as a
// change of date range or mode queries CData again.
LRESULT CTrafficView::OnTrafficUpdate(WPARAM wParam, LPARAM lParam) {
    const auto* update = reinterpret_cast<const TrafficUpdate*>(lParam);
    if (!update || !update->Record || !m_bChart)
        return 0;
    const TrafficRecord* record = update->Record;
    switch (m_nMode) {
    case kHourMode:
        if (!traffic::SameDay(record->Time, m_date))
            return 0;
        // Only a new record is appended. One that has merely grown is already in the list by
        // pointer, and adding it again would count it twice.
        if (wParam == 1)
            m_day.push_back(record);
        break;
    case kDayMode: {
        const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
        const auto at = traffic::ToLocal(record->Time);
        const auto from = traffic::ToLocal(period.from);
        const auto to = traffic::ToLocal(period.to);
        const auto day = std::tuple(at.year, at.month, at.day);
        if (day < std::tuple(from.year, from.month, from.day) ||
            day > std::tuple(to.year, to.month, to.day))
            return 0;
        if (wParam == 1)
            m_period.push_back(record);
        break;
    }
    case kMonthMode:
        if (traffic::ToLocal(record->Time).year != traffic::ToLocal(m_date).year)
            return 0;
        if (wParam == 1)
            m_year.push_back(record);
        break;
    }
    // No query is needed. In the hourly cost chart the stored period base also stays valid, since
    // it covers only days before the selected one and an accepted record lies on that day.
    Compute(false);
    return 0;
}

// Leaving the view, with wParam 0, changes nothing. The answer is 0 in both cases, so this view
// does not refuse a switch.
LRESULT CTrafficView::OnViewActivate(WPARAM wParam, LPARAM) {
    if (wParam == 1 && (m_bDirty || RecomputeOnEveryActivation())) {
        Compute(true);
        m_bDirty = false;
    }
    return 0;
}

// ---- Costs ---------------------------------------------------------------------------------

tallyroot::Tariff CCostView::CurrentTariff() {
    tallyroot::Tariff tariff;
    if (const CStatSettings* settings = GetStatSettings()) {
        // The included data is set in MB and compared in bytes: 5 MB become 5242880.
        tariff.includedBytes = settings->IncData * 1048576.0;
        tariff.pricePerKb = settings->AdditionalDataPrice;
        tariff.onlinePricePerDay = settings->OnlinePrice;
        tariff.monthlyPayment = settings->MonthlyPayment;
        tariff.blockKb = settings->DataBlockSize;
    } else {
        // Without settings all prices stay 0, so no cost slots arise.
        tariff.blockKb = 1;
    }
    return tariff;
}

// The buffer is zeroed first, so a failed call gives an empty string instead of random characters.
CString CCostView::CurrencySymbol() {
    wchar_t symbol[32] = {};
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, symbol, 32);
    return CString(symbol);
}

// Runs before the chart window is created in OnCreate, so the scale and colour are set on the
// chart object beforehand.
void CCostView::CreateLegend() {
    m_chart.SetFineScale(true);
    m_texts.Create(m_pControlParent, kSection, {1052});
    m_texts.Set(1052, Translate(L"Cost"));
    m_chart.SetColors(RGB(255, 0, 0), 0);
}

void CCostView::ComputeHours(bool requery) {
    const tallyroot::Tariff tariff = CurrentTariff();
    // Hourly costs depend on the days before as well: the whole period is read to find how much of
    // the allowance was used by then, and after that the day itself.
    if (requery && m_pData) {
        const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
        m_period.clear();
        m_pData->QueryPeriod(m_period, period.from, period.to);
        // The base uses the same block size as HourlyCosts below, so the earlier days and the
        // selected one are rounded alike.
        m_dPeriodBase = tallyroot::PeriodBase(m_period, m_date, tariff.blockKb);
        m_day.clear();
        m_pData->QueryDay(m_day, m_date);
    }
    SetSlots(tallyroot::HourlyCosts(m_day, m_dPeriodBase, tariff));
    m_texts.Set(1018, Translate(L"Hourly costs for ") + tallyroot::ShortDate(m_date));
    m_texts.Set(1048, Format(L"(%s/h)", CurrencySymbol()));
}

void CCostView::ComputeDays(bool requery) {
    const tallyroot::Period period = tallyroot::BillingPeriod(m_date, StartDay());
    if (requery && m_pData) {
        m_period.clear();
        m_pData->QueryPeriod(m_period, period.from, period.to);
    }
    // The list starts with the period's first day, so DailyCosts can count the allowance from 0
    // and needs no base.
    SetSlots(tallyroot::DailyCosts(m_period, period.from, m_nDayCount, CurrentTariff()));
    const auto [year, month] = tallyroot::BillingMonth(m_date, StartDay());
    m_texts.Set(1018,
                Format(Translate(L"Daily costs for %s %d"), tallyroot::MonthName(month), year));
    m_texts.Set(1048, Format(L"(%s/d)", CurrencySymbol()));
}

void CCostView::ComputeMonths(bool requery) {
    const int year = traffic::ToLocal(m_date).year;
    if (requery && m_pData) {
        m_year.clear();
        m_pData->QueryYear(m_year, year);
    }
    // MonthlyCosts compares each month's sum with the full allowance, so here too no base from
    // earlier records is needed.
    SetSlots(tallyroot::MonthlyCosts(m_year, CurrentTariff()));
    m_texts.Set(1018, Format(Translate(L"Monthly costs for %d"), year));
    m_texts.Set(1048, Format(L"(%s/m)", CurrencySymbol()));
}
