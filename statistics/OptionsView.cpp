/*
 * Lets the user edit the shared CStatSettings on three pages: tariff, alarm and icon. OnCreate
 * builds the pages and fills them from the settings; ApplyPage checks the visible page and writes
 * it back, both when SelectPage moves to another page and when the frame sends WM_VIEW_ACTIVATE
 * with 0. Text that can't be parsed keeps the user where they are. Tariff changes are left in the
 * Changed flag for the frame to act on, while alarm and icon changes are saved and announced at
 * once. Without settings the controls still appear, but applying does nothing and succeeds.
 */
#include "statistics/OptionsView.h"

#include "statistics/TrafficData.h"

#include "platform/base/Currency.h"
#include "platform/base/Format.h"
#include "platform/base/Locale.h"
#include "platform/gdi/DC.h"
#include "platform/ui/MessageBox.h"

#include <cmath>
#include <cwctype>
#include <limits>

IMPLEMENT_DYNAMIC(COptionsView, CWnd)

BEGIN_MESSAGE_MAP(COptionsView, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_VIEW_ACTIVATE, &COptionsView::OnViewActivate)
END_MESSAGE_MAP()

using tallyroot::Translate;

namespace {

constexpr const wchar_t* kFrameSection = L"AllSettingWnd";
constexpr int kPageTop = 44;
// Rows are 24 pixels apart and 18 high, which leaves a gap of 6 between labels.
constexpr int kRowHeight = 18;
constexpr int kRowStep = 24;

CString LocaleText(DWORD item) {
    // Zero-filled, so a failed lookup yields an empty string.
    wchar_t text[32] = {};
    GetLocaleInfo(LOCALE_USER_DEFAULT, item, text, 32);
    return CString(text);
}

// Strips spaces and tabs at both ends: in " 12 " the first and last kept characters are at 1 and
// 2, giving "12". Text of blanks alone gives an empty string, which is how the Apply methods
// recognise a field left blank.
CString Trimmed(const CString& text) {
    std::wstring value(text.GetString());
    const auto first = value.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return CString();
    const auto last = value.find_last_not_of(L" \t");
    return CString(value.substr(first, last - first + 1).c_str());
}

} // namespace

COptionsView::COptionsView() = default;

// The view is a member of the frame, so the end of its window must not free the object.
void COptionsView::PostNcDestroy() {}

// The caller's style decides visibility: the frame passes 0 to create the view hidden.
BOOL COptionsView::Create(CWnd* parent, const RECT& rect, DWORD style) {
    return CWnd::Create(nullptr, L"", WS_CHILD | style, rect, parent, kId);
}

// Goes through CY, an integer count of ten-thousandths, so an amount keeps at most four decimals:
// 1.5 is held as 15000. Malformed text and amounts beyond the range of CY both give nullopt.
std::optional<double> COptionsView::ParseCurrency(const CString& text) {
    CY amount{};
    double value = 0;
    if (FAILED(VarCyFromStr(text.GetString(), LOCALE_USER_DEFAULT, 0, &amount)) ||
        FAILED(VarR8FromCy(amount, &value)))
        return std::nullopt;
    return value;
}

std::optional<double> COptionsView::ParseNumber(const CString& text) {
    double value = 0;
    if (FAILED(VarR8FromStr(text.GetString(), LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &value)))
        return std::nullopt;
    return value;
}

// A number too large for 32 bits fails the conversion and gives nullopt, just as malformed text
// does.
std::optional<std::uint32_t> COptionsView::ParseUnsigned(const CString& text) {
    ULONG value = 0;
    if (FAILED(VarUI4FromStr(text.GetString(), LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &value)))
        return std::nullopt;
    return value;
}

CString COptionsView::FormatCurrency(double value) {
    // Through the fixed-point currency type, then the locale's picture of an amount.
    CY amount{};
    if (FAILED(VarCyFromR8(value, &amount)))
        return CString();
    // Negated as an unsigned number, because the lowest 64-bit value has no positive signed
    // counterpart.
    const std::uint64_t magnitude = amount.int64 < 0 ? 0 - static_cast<std::uint64_t>(amount.int64)
                                                     : static_cast<std::uint64_t>(amount.int64);
    // GetCurrencyFormat expects plain digits with a point and an optional leading minus. A stored
    // -12345 becomes "-1.2345": 12345 / 10000 is 1 and the remainder 2345 is padded to four
    // digits.
    const std::wstring plain =
        platform::FormatChecked(L"%s%llu.%04llu", amount.int64 < 0 ? L"-" : L"",
                                static_cast<unsigned long long>(magnitude / 10000),
                                static_cast<unsigned long long>(magnitude % 10000));
    wchar_t text[64] = {};
    // If the locale can't format the amount or it overflows the buffer, the plain text is shown
    // instead.
    if (GetCurrencyFormat(LOCALE_USER_DEFAULT, 0, plain.c_str(), nullptr, text, 64) == 0)
        return CString(plain.c_str());
    return CString(text);
}

// Writes the value with six decimals, then lets the locale choose grouping, separator and number
// of digits. The plain text is the fallback here too.
CString COptionsView::FormatNumber(double value) {
    const std::wstring plain = platform::FormatChecked(L"%f", value);
    wchar_t text[64] = {};
    if (GetNumberFormat(LOCALE_USER_DEFAULT, 0, plain.c_str(), nullptr, text, 64) == 0)
        return CString(plain.c_str());
    return CString(text);
}

// Reads a control's position from the skin; a missing property or one without four integers gives
// the fallback.
RECT COptionsView::SkinRect(LPCTSTR section, UINT object, LPCTSTR property, RECT fallback) {
    CSkinRepository* skins = CSkinRepository::GetSkinRepository();
    CString text;
    if (!skins->GetPropertyText(section, object, property, text))
        return fallback;
    // RECT's fields are 32 bits: read into ints, never through %ld.
    int left = 0, top = 0, right = 0, bottom = 0;
    // The blanks in the pattern match any amount of white space, including none, so "150,0,234,20"
    // and "150 , 0 , 234 , 20" read alike.
    if (std::swscanf(text.GetString(), L"%d , %d , %d , %d", &left, &top, &right, &bottom) != 4)
        return fallback;
    return RECT{left, top, right, bottom};
}

int COptionsView::OnCreate(LPCREATESTRUCT) {
    CWnd* parent = this;
    // The controls become children of the skin background if it can be created, otherwise of the
    // view itself.
    if (m_background.Create(this, kFrameSection, 1000))
        parent = &m_background;
    m_texts.Create(parent, kFrameSection, {1022});
    const UINT pageIds[3] = {kTariffPage, kAlarmPage, kIconPage};
    const wchar_t* pageNames[3] = {L"Tariff", L"Alarm", L"Icon"};
    for (int page = 0; page < 3; ++page) {
        if (m_pageRadio[page].Create(parent, kFrameSection, pageIds[page], nullptr, &m_pageGroup))
            m_pageRadio[page].SetText(Translate(pageNames[page]));
        CRect client;
        GetClientRect(&client);
        // Only page 0 starts visible. The pages share one rectangle below kPageTop, so no more
        // than one may be shown at a time.
        m_pages[page].Create(nullptr, L"", WS_CHILD | (page == 0 ? WS_VISIBLE : 0),
                             CRect(0, kPageTop, client.right, client.bottom), parent, 2000 + page);
    }
    CreateTariffPage(&m_pages[0]);
    CreateAlarmPage(&m_pages[1]);
    CreateIconPage(&m_pages[2]);
    m_texts.Set(1022, Translate(L"Options: Tariff"));
    // The checked radio button, the visible page and m_nPage must agree; SelectPage moves all
    // three together later.
    m_pageGroup.SetCheckedID(kTariffPage);
    m_nPage = 0;
    return 0;
}

// Lays out six rows, a label on the left and its control on the right, and then fills them if
// settings exist.
void COptionsView::CreateTariffPage(CWnd* page) {
    const CStatSettings* settings = GetStatSettings();
    const CString currency = LocaleText(LOCALE_SCURRENCY);
    const CString labels[6] = {
        CString(platform::FormatChecked(Translate(L"Monthly payment (%s):").GetString(), currency)
                    .c_str()),
        CString(
            platform::FormatChecked(Translate(L"Inclusive data (%s):").GetString(), L"MB").c_str()),
        CString(platform::FormatChecked(Translate(L"Additional price per KB (%s):").GetString(),
                                        currency)
                    .c_str()),
        CString(
            platform::FormatChecked(Translate(L"Online price per day (%s):").GetString(), currency)
                .c_str()),
        CString(platform::FormatChecked(Translate(L"Data block size (%s):").GetString(), L"KB")
                    .c_str()),
        Translate(L"Month start day:"),
    };
    // Labels sit 2 pixels below the top of their row to line up with the edit text: row 3 runs
    // from y 74 to 92.
    for (int row = 0; row < 6; ++row)
        m_tariffLabels[row].Create(
            labels[row], WS_VISIBLE | SS_LEFT,
            CRect(4, row * kRowStep + 2, 150, row * kRowStep + 2 + kRowHeight), page, 1023 + row);
    struct EditRow {
        CEdit* edit;
        UINT id;
        const wchar_t* property;
        DWORD style;
    };
    // The order must match the first five labels, since the row number alone pairs an edit with
    // its label. Only the block size is limited to digits; the others need a decimal separator.
    const EditRow rows[] = {
        {&m_monthly, kMonthlyEdit, L"MonthlyValue", 0},
        {&m_inclusive, kInclusiveEdit, L"InclusiveValue", 0},
        {&m_additional, kAdditionalEdit, L"AdditionalValue", 0},
        {&m_online, kOnlineEdit, L"OnlineValue", 0},
        {&m_block, kBlockEdit, L"BlockSizeValue", ES_NUMBER},
    };
    int row = 0;
    for (const EditRow& edit : rows) {
        // Used when the skin gives no position: row 1 becomes 150, 24, 234, 44.
        const RECT fallback{150, row * kRowStep, 234, row * kRowStep + kRowHeight + 2};
        edit.edit->Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | edit.style,
                          SkinRect(L"Tariff", 1035, edit.property, fallback), page, edit.id);
        ++row;
    }
    // The height of 120 includes the list that drops down, not just the closed box.
    m_startDay.Create(WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                      CRect(150, 5 * kRowStep, 234, 5 * kRowStep + 120), page, kStartDayList);
    for (int day = 1; day <= 31; ++day) {
        const int index = m_startDay.AddString(std::to_wstring(day).c_str());
        // The day travels as item data, so OnCommand can read it without deriving it from the
        // index.
        m_startDay.SetItemData(index, static_cast<DWORD_PTR>(day));
    }
    if (settings) {
        m_monthly.SetWindowText(FormatCurrency(settings->MonthlyPayment));
        m_inclusive.SetWindowText(FormatNumber(settings->IncData));
        m_additional.SetWindowText(FormatCurrency(settings->AdditionalDataPrice));
        m_online.SetWindowText(FormatCurrency(settings->OnlinePrice));
        m_block.SetWindowText(std::to_wstring(settings->DataBlockSize).c_str());
        // Day 1 is at index 0, so day 15 selects index 14. A stored 0 gives -1, which selects
        // nothing.
        m_startDay.SetCurSel(static_cast<int>(settings->MonthlyStartDay) - 1);
    }
}

void COptionsView::CreateAlarmPage(CWnd* page) {
    const CStatSettings* settings = GetStatSettings();
    m_alarmText.Create(Translate(L"When monthly received data (KB) exceedes the alarm level a "
                                 L"notification bubble will be shown."),
                       WS_VISIBLE | SS_LEFT, CRect(4, 0, 234, 44), page, 1047);
    m_alarm1.Create(Translate(L"Alarm 1 (KB):"), WS_VISIBLE | BS_AUTOCHECKBOX,
                    CRect(4, 50, 126, 68), page, kAlarm1Check);
    m_alarm2.Create(Translate(L"Alarm 2 (KB):"), WS_VISIBLE | BS_AUTOCHECKBOX,
                    CRect(4, 74, 126, 92), page, kAlarm2Check);
    m_alarm1Level.Create(WS_VISIBLE | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL,
                         SkinRect(L"Warn", 1042, L"EditWarn1", RECT{130, 50, 234, 70}), page,
                         kAlarm1Edit);
    m_alarm2Level.Create(WS_VISIBLE | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL,
                         SkinRect(L"Warn", 1042, L"EditWarn2", RECT{130, 74, 234, 94}), page,
                         kAlarm2Edit);
    if (settings) {
        m_alarm1.SetCheck(settings->MonthWarn1 ? BST_CHECKED : BST_UNCHECKED);
        m_alarm2.SetCheck(settings->MonthWarn2 ? BST_CHECKED : BST_UNCHECKED);
        // Levels are stored in bytes and edited in KB: 5242880 is shown as 5120. ApplyAlarms
        // multiplies by 1024 on the way back.
        m_alarm1Level.SetWindowText(std::to_wstring(settings->LimitMonthWarn1 / 1024).c_str());
        m_alarm2Level.SetWindowText(std::to_wstring(settings->LimitMonthWarn2 / 1024).c_str());
    }
}

void COptionsView::CreateIconPage(CWnd* page) {
    const CStatSettings* settings = GetStatSettings();
    m_iconText.Create(Translate(L"Data speed icon:"), WS_VISIBLE | SS_LEFT, CRect(4, 0, 234, 18),
                      page, 1041);
    // WS_GROUP opens the group, which lets the automatic radio buttons clear one another.
    m_iconNone.Create(Translate(L"Don't show"), WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP,
                      CRect(4, 24, 234, 42), page, kIconNone);
    m_iconLeft.Create(Translate(L"Left (safe)"), WS_VISIBLE | BS_AUTORADIOBUTTON,
                      CRect(4, 48, 234, 66), page, kIconLeft);
    m_iconRight.Create(Translate(L"Right (normal)"), WS_VISIBLE | BS_AUTORADIOBUTTON,
                       CRect(4, 72, 234, 90), page, kIconRight);
    // Without settings the right position is preselected. The numbers 0, 1 and 2 are the same ones
    // ApplyIcon stores.
    const DWORD position = settings ? settings->IconPos : 2;
    m_iconNone.SetCheck(position == 0 ? BST_CHECKED : BST_UNCHECKED);
    m_iconLeft.SetCheck(position == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_iconRight.SetCheck(position == 2 ? BST_CHECKED : BST_UNCHECKED);
}

BOOL COptionsView::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    // TRUE reports the background as erased, so no default erase follows.
    return TRUE;
}

// Returns false whatever happens, so a caller can report the error and refuse in one statement.
// The whole text is selected, ready to be typed over.
bool COptionsView::WrongFormat(CEdit& edit) {
    AfxMessageBox(Translate(L"Wrong format!"), MB_OK);
    edit.SetFocus();
    edit.SetSel(0, -1);
    edit.SendMessage(EM_SCROLLCARET, 0, 0);
    return false;
}

// Takes the fields from top to bottom and stops at the first that can't be parsed. Fields above it
// are by then in the settings with Changed set, so the next successful pass saves them.
bool COptionsView::ApplyTariff() {
    CStatSettings* settings = GetStatSettings();
    if (!settings)
        return true;
    struct Field {
        CEdit* edit;
        // A pointer to member lets one loop serve all four amounts.
        double CStatSettings::*value;
        bool currency;
    };
    const Field fields[] = {
        {&m_monthly, &CStatSettings::MonthlyPayment, true},
        {&m_inclusive, &CStatSettings::IncData, false},
        {&m_additional, &CStatSettings::AdditionalDataPrice, true},
        {&m_online, &CStatSettings::OnlinePrice, true},
    };
    for (const Field& field : fields) {
        CString text;
        field.edit->GetWindowText(text);
        // A blank field counts as 0 and is not an error.
        double value = 0.0;
        if (!Trimmed(text).IsEmpty()) {
            const auto parsed = field.currency ? ParseCurrency(text) : ParseNumber(text);
            if (!parsed)
                return WrongFormat(*field.edit);
            value = *parsed;
        }
        if (value != settings->*field.value) {
            settings->*field.value = value;
            settings->Changed = true;
        }
    }
    CString text;
    m_block.GetWindowText(text);
    std::uint32_t block = 0;
    if (!Trimmed(text).IsEmpty()) {
        const auto parsed = ParseUnsigned(text);
        if (!parsed)
            return WrongFormat(m_block);
        block = *parsed;
    }
    if (block != settings->DataBlockSize) {
        settings->DataBlockSize = block;
        settings->Changed = true;
    }
    // Also saves a new start day, which OnCommand stores without saving.
    if (settings->Changed)
        settings->Save();
    return true;
}

bool COptionsView::ApplyAlarms() {
    CStatSettings* settings = GetStatSettings();
    if (!settings)
        return true;
    const bool enabled1 = m_alarm1.GetCheck() == BST_CHECKED;
    const bool enabled2 = m_alarm2.GetCheck() == BST_CHECKED;
    // Compared before the settings are overwritten just below; afterwards the difference would be
    // gone.
    bool changed1 = enabled1 != settings->MonthWarn1;
    bool changed2 = enabled2 != settings->MonthWarn2;
    settings->MonthWarn1 = enabled1;
    settings->MonthWarn2 = enabled2;
    CEdit* edits[2] = {&m_alarm1Level, &m_alarm2Level};
    std::uint32_t* levels[2] = {&settings->LimitMonthWarn1, &settings->LimitMonthWarn2};
    bool* changed[2] = {&changed1, &changed2};
    for (int index = 0; index < 2; ++index) {
        CString text;
        edits[index]->GetWindowText(text);
        std::uint32_t kb = 0;
        if (!Trimmed(text).IsEmpty()) {
            const auto parsed = ParseUnsigned(text);
            // The level is kept in bytes in 32 bits: a larger one would be stored wrapped.
            if (!parsed || *parsed > kMaxAlarmKb)
                return WrongFormat(*edits[index]);
            kb = *parsed;
        }
        // The comparison is in bytes: 5120 KB becomes 5242880. The limit above matters because
        // 4194304 KB would be exactly 2 to the power of 32 and wrap to 0.
        if (kb * 1024 != *levels[index]) {
            *levels[index] = kb * 1024;
            *changed[index] = true;
        }
    }
    // One save covers both alarms, and the two flags tell which of them changed.
    if (changed1 || changed2) {
        settings->Save();
        CStatSettings::PostAlarmSettings(changed1, changed2);
    }
    return true;
}

bool COptionsView::ApplyIcon() {
    CStatSettings* settings = GetStatSettings();
    if (!settings)
        return true;
    // Neither left nor right checked means 0, so the "Don't show" button needn't be read.
    const DWORD position = m_iconLeft.GetCheck() == BST_CHECKED    ? 1
                           : m_iconRight.GetCheck() == BST_CHECKED ? 2
                                                                   : 0;
    if (position != settings->IconPos) {
        settings->IconPos = position;
        settings->Save();
        CStatSettings::PostIconPos(position);
    }
    return true;
}

// Finds an input control by its id. Controls not yet created are passed over, and labels and page
// buttons are not searched, so their ids give null.
CWnd* COptionsView::Control(UINT id) {
    CWnd* controls[] = {&m_monthly,  &m_inclusive, &m_additional, &m_online,      &m_block,
                        &m_startDay, &m_alarm1,    &m_alarm2,     &m_alarm1Level, &m_alarm2Level,
                        &m_iconNone, &m_iconLeft,  &m_iconRight};
    for (CWnd* control : controls)
        if (control->m_hWnd && static_cast<UINT>(control->GetDlgCtrlID()) == id)
            return control;
    return nullptr;
}

bool COptionsView::ApplyPage() {
    switch (m_nPage) {
    case 0:
        return ApplyTariff();
    case 1:
        return ApplyAlarms();
    // Stands for page 2: SelectPage keeps m_nPage between 0 and 2.
    default:
        return ApplyIcon();
    }
}

bool COptionsView::SelectPage(int page) {
    // The page already shown and numbers out of range count as success, with nothing applied.
    if (page == m_nPage || page < 0 || page > 2)
        return true;
    const UINT pageIds[3] = {kTariffPage, kAlarmPage, kIconPage};
    if (!ApplyPage()) {
        // Puts the mark back on the page that stays open, since its input was refused.
        m_pageGroup.SetCheckedID(pageIds[m_nPage]);
        return false;
    }
    m_pages[m_nPage].ShowWindow(SW_HIDE);
    m_pages[page].ShowWindow(SW_SHOW);
    const wchar_t* captions[3] = {L"Options: Tariff", L"Options: Alarm", L"Options: Icon"};
    m_texts.Set(1022, Translate(captions[page]));
    m_pageGroup.SetCheckedID(pageIds[page]);
    // Changed only after ApplyPage has run, which uses m_nPage to decide which page to store.
    m_nPage = page;
    return true;
}

BOOL COptionsView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == kTariffPage || id == kAlarmPage || id == kIconPage) {
        // The subtraction relies on the three page ids being consecutive, in the order tariff,
        // alarm, icon.
        SelectPage(static_cast<int>(id - kTariffPage));
        return TRUE;
    }
    // The start day is taken as soon as it is picked, but only into memory; ApplyTariff saves it
    // when the page is left.
    if (id == kStartDayList && HIWORD(wParam) == CBN_SELCHANGE) {
        CStatSettings* settings = GetStatSettings();
        const int selected = m_startDay.GetCurSel();
        // A negative index means that no day is selected.
        if (settings && selected >= 0) {
            const auto day = static_cast<std::uint32_t>(m_startDay.GetItemData(selected));
            if (day != settings->MonthlyStartDay) {
                settings->MonthlyStartDay = day;
                settings->Changed = true;
            }
        }
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT COptionsView::OnViewActivate(WPARAM wParam, LPARAM) {
    // ApplyPage runs only on leaving (wParam 0); entering changes nothing and returns 0. SwitchTo
    // takes a nonzero reply as a refusal and keeps this view open.
    if (wParam == 0 && !ApplyPage())
        return kRefused;
    return 0;
}
