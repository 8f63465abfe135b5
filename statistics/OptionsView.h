#pragma once

// The options view: the tariff, the two monthly alarms and the data monitor's icon on three
// pages. Input that does not parse keeps the view, with "Wrong format!" and the field selected.

#include "statistics/StatSettings.h"
#include "statistics/ViewSupport.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinObject.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"

#include <optional>

class COptionsView : public CWnd {
    DECLARE_DYNAMIC(COptionsView)
public:
    static constexpr UINT kId = 137;
    static constexpr UINT kTariffPage = 1019;
    static constexpr UINT kAlarmPage = 1020;
    static constexpr UINT kIconPage = 1021;
    static constexpr UINT kMonthlyEdit = 1029;
    static constexpr UINT kInclusiveEdit = 1030;
    static constexpr UINT kAdditionalEdit = 1031;
    static constexpr UINT kOnlineEdit = 1032;
    static constexpr UINT kBlockEdit = 1033;
    static constexpr UINT kStartDayList = 1037;
    static constexpr UINT kAlarm1Check = 1045;
    static constexpr UINT kAlarm2Check = 1046;
    static constexpr UINT kAlarm1Edit = 1043;
    static constexpr UINT kAlarm2Edit = 1044;
    static constexpr UINT kIconNone = 1038;
    static constexpr UINT kIconLeft = 1039;
    static constexpr UINT kIconRight = 1040;
    // The answer to WM_VIEW_ACTIVATE that keeps the view.
    static constexpr LRESULT kRefused = 13;
    // The largest alarm level in KB whose bytes fit the stored 32 bits.
    static constexpr std::uint32_t kMaxAlarmKb = 4194303;

    COptionsView();

    BOOL Create(CWnd* parent, const RECT& rect, DWORD style);

    // Applies the current page; false (with "Wrong format!") when a field does not parse.
    bool ApplyPage();
    bool SelectPage(int page);
    int GetPage() const { return m_nPage; }
    // A page control by its id, or null.
    CWnd* Control(UINT id);

    // The parsers of the user locale (en-US): currency amounts, numbers and whole numbers.
    static std::optional<double> ParseCurrency(const CString& text);
    static std::optional<double> ParseNumber(const CString& text);
    static std::optional<std::uint32_t> ParseUnsigned(const CString& text);
    static CString FormatCurrency(double value);
    static CString FormatNumber(double value);

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnViewActivate(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void CreateTariffPage(CWnd* parent);
    void CreateAlarmPage(CWnd* parent);
    void CreateIconPage(CWnd* parent);
    bool ApplyTariff();
    bool ApplyAlarms();
    bool ApplyIcon();
    bool WrongFormat(CEdit& edit);
    RECT SkinRect(LPCTSTR section, UINT object, LPCTSTR property, RECT fallback);

    CSkinWindow m_background;
    tallyroot::CSkinTexts m_texts;
    CSkinRadioGroup m_pageGroup;
    CSkinRadioButton m_pageRadio[3];
    CWnd m_pages[3];
    int m_nPage = 0;

    CStatic m_tariffLabels[6];
    CEdit m_monthly, m_inclusive, m_additional, m_online, m_block;
    CComboBox m_startDay;

    CStatic m_alarmText;
    CButton m_alarm1, m_alarm2;
    CEdit m_alarm1Level, m_alarm2Level;

    CStatic m_iconText;
    CButton m_iconNone, m_iconLeft, m_iconRight;
};
