#pragma once

// What the statistics views share: skinned texts by id, the chart placed from a skin object,
// translated texts and the locale's date and time.

#include "statistics/BarChart.h"

#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinStatic.h"

#include "platform/base/String.h"

#include <map>
#include <memory>

namespace tallyroot {

CString Translate(const wchar_t* text);
CString ShortDate(std::uint32_t time);
CString ShortDate(const SYSTEMTIME& time);
CString TimeWithoutSeconds(const SYSTEMTIME& time);
std::uint32_t FromSystemTime(const SYSTEMTIME& local);
CString MonthName(int month); // translated "January" ... "December"
// "DataBlockSize" of the program's settings.
std::uint32_t BlockSizeKb();

// The program's present moment, the views' and the store's: the system clock unless a test set
// another.
std::uint32_t ViewNow();
// A null clock restores the system clock.
void SetViewClock(std::uint32_t (*clock)());

// Skinned texts of one section, created where the skin has them.
class CSkinTexts {
public:
    void Create(CWnd* parent, LPCTSTR section, std::initializer_list<UINT> ids);
    // Sets the text of a created control; does nothing for one the skin lacks.
    void Set(UINT id, const CString& text);
    CString Get(UINT id) const;

private:
    std::map<UINT, std::unique_ptr<CSkinStatic>> m_texts;
};

// Creates the chart from skin object `objectId` ("TotalWndPos", "ColumnWndPos",
// "ColorReceived", "ColorSent"); false (no chart) when the skin has no "TotalWndPos".
bool CreateChart(CBarChart& chart, CWnd* parent, LPCTSTR section, UINT objectId, bool skinColours);

} // namespace tallyroot
