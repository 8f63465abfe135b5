/*
 * Supplies the views with a replaceable clock, locale formatting and controls built from skin
 * objects. Times travel as 32-bit numbers, are split into local fields for the system's formatting
 * calls, and come back through FromSystemTime. The skin decides what exists: a text it lacks is
 * left out of the map, which Set and Get tolerate, and a chart without its outer rectangle is not
 * created.
 */
#include "statistics/ViewSupport.h"

#include "statistics/StatSettings.h"

#include "framework/Translator.h"

#include "platform/base/Time.h"

namespace tallyroot {

namespace {
// Shared by the whole process, so a test that sets a clock must put null back or later tests run
// on it.
std::uint32_t (*g_clock)() = nullptr;
} // namespace

std::uint32_t ViewNow() {
    return g_clock ? g_clock() : traffic::Now();
}

void SetViewClock(std::uint32_t (*clock)()) {
    g_clock = clock;
}

CString Translate(const wchar_t* text) {
    return translator.Translate(CString(text));
}

namespace {

// The weekday and milliseconds keep the initialiser's zero, so don't read them from the result.
SYSTEMTIME ToSystemTime(std::uint32_t time) {
    const traffic::LocalFields fields = traffic::ToLocal(time);
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(fields.year);
    local.wMonth = static_cast<WORD>(fields.month);
    local.wDay = static_cast<WORD>(fields.day);
    local.wHour = static_cast<WORD>(fields.hour);
    local.wMinute = static_cast<WORD>(fields.minute);
    local.wSecond = static_cast<WORD>(fields.second);
    return local;
}

} // namespace

CString ShortDate(const SYSTEMTIME& time) {
    wchar_t text[64] = {};
    // The buffer starts zeroed, so a date the system rejects comes out as an empty string.
    GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, 64);
    return CString(text);
}

CString ShortDate(std::uint32_t time) {
    return ShortDate(ToSystemTime(time));
}

CString TimeWithoutSeconds(const SYSTEMTIME& time) {
    wchar_t text[64] = {};
    GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text, 64);
    return CString(text);
}

std::uint32_t FromSystemTime(const SYSTEMTIME& local) {
    return traffic::FromLocal(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                              local.wSecond);
}

std::uint32_t BlockSizeKb() {
    const CStatSettings* settings = GetStatSettings();
    // Falls back to 1 KB without settings. A stored 0 is passed on unchanged, so callers must cope
    // with it.
    return settings ? settings->DataBlockSize : 1;
}

CString MonthName(int month) {
    static const wchar_t* const names[] = {L"January",   L"February", L"March",    L"April",
                                           L"May",       L"June",     L"July",     L"August",
                                           L"September", L"October",  L"November", L"December"};
    // Month 2 reads names[1], "February". Numbers outside 1 to 12 give an empty string without
    // touching the table.
    return month >= 1 && month <= 12 ? Translate(names[month - 1]) : CString();
}

void CSkinTexts::Create(CWnd* parent, LPCTSTR section, std::initializer_list<UINT> ids) {
    for (UINT id : ids) {
        auto text = std::make_unique<CSkinStatic>();
        // The map takes ownership after a successful Create; otherwise the control is destroyed at
        // the end of this round.
        if (text->Create(parent, section, id))
            m_texts[id] = std::move(text);
    }
}

void CSkinTexts::Set(UINT id, const CString& text) {
    auto found = m_texts.find(id);
    if (found != m_texts.end())
        found->second->SetText(text);
}

CString CSkinTexts::Get(UINT id) const {
    auto found = m_texts.find(id);
    return found == m_texts.end() ? CString() : found->second->GetText();
}

bool CreateChart(CBarChart& chart, CWnd* parent, LPCTSTR section, UINT objectId, bool skinColours) {
    CSkinCustom object;
    if (!object.Create(parent, section, objectId))
        return false;
    RECT total{};
    if (!object.GetProperty(L"TotalWndPos", total))
        return false;
    RECT bars{};
    // Optional, unlike the outer rectangle: without it SetBarArea is not called and the chart
    // keeps its own bar area.
    if (object.GetProperty(L"ColumnWndPos", bars))
        chart.SetBarArea(bars);
    // With skinColours false these values go unused and the chart keeps its own colours.
    COLORREF received = RGB(255, 0, 0);
    COLORREF sent = RGB(0, 0, 255);
    if (skinColours) {
        object.GetProperty(L"ColorReceived", received);
        object.GetProperty(L"ColorSent", sent);
        chart.SetColors(received, sent);
    }
    return chart.Create(parent, total, objectId) != FALSE;
}

} // namespace tallyroot
