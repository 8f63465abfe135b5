/*
 * Implements a date and time picker as a window class with a drop-down month calendar, and the
 * wrapper class that drives it through DTM_ messages. A picture string is split into fields again
 * for painting, taps, keys and typed characters, and the selected field is kept as an index into
 * that list. Edits by arrow, digit or calendar day build a new time and hand it to SetDate, which
 * validates it, clamps it to the range, stores it and tells the parent. The calendar is a separate
 * popup that owns the month it shows and reaches the picker's state through the picker's window
 * handle. Each window's state hangs on its extra bytes until WM_NCDESTROY, so code that may close
 * a window must not touch its state afterwards.
 */
#include "platform/controls/DateTimeCtrl.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::controls::FillSolid;
using platform::controls::NotifyParent;
using platform::controls::PointOf;

constexpr LPCWSTR dropDownClass = L"KvDateDropDown";
constexpr LPCWSTR shortDatePicture = L"M/d/yy";
constexpr LPCWSTR longDatePicture = L"dddd, MMMM dd, yyyy";
constexpr LPCWSTR timePicture = L"h:mm:ss tt";
constexpr int checkBoxWidth = 14;
constexpr int textMargin = 2;
// The popup is sized from these: 7 columns of 23 plus 2 for the border give 163 across, and an 18
// header plus 7 rows of 14 plus 2 give 118 down.
constexpr int calendarCellWidth = 23;
constexpr int calendarCellHeight = 14;
constexpr int calendarHeaderHeight = 18;
// FILETIME counts from the start of 1601, so an earlier year could not pass through Normalise.
constexpr WORD firstYear = 1601;
constexpr WORD lastYear = 9999;

// What a piece of the picture stands for. Literal covers separators, quoted text and letters the
// parser does not know.
enum class Kind { Literal, Day, WeekDay, Month, Year, Hour, Minute, Second, AmPm };

// One piece of the picture. For a non-literal kind the text is itself a small picture, such as
// "MMMM", that is formatted on its own.
struct Field {
    Kind kind = Kind::Literal;
    CString text; // the picture, or the literal text
};

// The picker's data, held behind its window handle from WM_NCCREATE to WM_NCDESTROY.
struct PickerState {
    SYSTEMTIME time{};
    // The date is switched off but `time` keeps its value, so ticking the check box again brings
    // the old date back.
    bool none = false;
    // Each bound counts only while its GDTR_MIN or GDTR_MAX bit is set in rangeFlags; otherwise it
    // is zeroed.
    SYSTEMTIME rangeMin{};
    SYSTEMTIME rangeMax{};
    DWORD rangeFlags = 0;
    CString format;    // empty: the style's picture
    int selected = -1; // index into the fields
    // Goes 0, 1, 0: the first digit sets it to 1, the second puts it back to 0, and a third digit
    // starts a new value.
    int typed = 0;     // digits typed into the selected field
    HFONT font = nullptr;
    // Set while the calendar is open, null otherwise.
    HWND dropDown = nullptr;
};

// The month the calendar shows, which moves independently of the picker's date until a day is
// tapped. OpenDropDown allocates it and CalendarProc deletes it on WM_NCDESTROY.
struct CalendarState {
    HWND picker = nullptr;
    int year = 2000;
    int month = 1;
};

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

// Compares with the whole mask, so a style that shares just some of its bits does not count as the
// time style.
bool TimeStyle(HWND hwnd) {
    return (StyleOf(hwnd) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
}

// Days in a month, with the Gregorian leap rule: February has 29 days in 2000 and 28 in 1900. The
// month must be 1 or more.
int DaysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[(month - 1) % 12];
}

// Fills in the weekday; false for a date the calendar does not have.
bool Normalise(SYSTEMTIME& time) {
    // The way there rejects dates such as 30 February, and the way back computes wDayOfWeek, which
    // the first conversion ignores. When the first conversion fails, `time` is left as it was.
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file))
        return false;
    return FileTimeToSystemTime(&file, &time) != FALSE;
}

// The time as one number in 100-nanosecond units, so that two times compare with plain < and >.
// Expects a time that has passed Normalise.
LONGLONG Ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return (static_cast<LONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// A time outside the range becomes a copy of the bound, time of day included: with a minimum of 10
// March 08:00, 10 March 07:30 turns into 08:00. DTM_SETRANGE refuses a minimum above the maximum,
// so the order of the two tests does not matter.
void Clamp(const PickerState& state, SYSTEMTIME& time) {
    if ((state.rangeFlags & GDTR_MIN) && Ticks(time) < Ticks(state.rangeMin))
        time = state.rangeMin;
    if ((state.rangeFlags & GDTR_MAX) && Ticks(time) > Ticks(state.rangeMax))
        time = state.rangeMax;
}

// Splits a picture into fields, left to right. "M/d/yy" gives Month "M", Literal "/", Day "d",
// Literal "/", Year "yy".
std::vector<Field> Parse(const CString& picture) {
    std::vector<Field> fields;
    const int length = picture.GetLength();
    for (int i = 0; i < length;) {
        const wchar_t c = picture[i];
        // Quoted text becomes a literal without its quotes. If the closing quote is missing the
        // literal runs to the end of the picture, and end + 1 then stops the loop.
        if (c == L'\'') {
            int end = i + 1;
            CString literal;
            while (end < length && picture[end] != L'\'')
                literal += picture[end++];
            fields.push_back({Kind::Literal, literal});
            i = end + 1;
            continue;
        }
        // A run of one character is one field, and its length is kept because the formatter reads
        // it: "d" and "dd" are days, "ddd" and "dddd" weekday names. Case matters too, M being the
        // month and m the minute.
        int run = 1;
        while (i + run < length && picture[i + run] == c)
            ++run;
        const CString piece = picture.Mid(i, run);
        Kind kind = Kind::Literal;
        switch (c) {
        case L'd':
            kind = run >= 3 ? Kind::WeekDay : Kind::Day;
            break;
        case L'M':
            kind = Kind::Month;
            break;
        case L'y':
            kind = Kind::Year;
            break;
        case L'h':
        case L'H':
            kind = Kind::Hour;
            break;
        case L'm':
            kind = Kind::Minute;
            break;
        case L's':
            kind = Kind::Second;
            break;
        case L't':
            kind = Kind::AmPm;
            break;
        default:
            break;
        }
        fields.push_back({kind, piece});
        i += run;
    }
    return fields;
}

// A format set by the program wins over the styles, then the time style, then the long date, with
// the short date as the fallback.
CString PictureOf(HWND hwnd, const PickerState& state) {
    if (!state.format.IsEmpty())
        return state.format;
    if (TimeStyle(hwnd))
        return timePicture;
    return (StyleOf(hwnd) & DTS_LONGDATEFORMAT) ? longDatePicture : shortDatePicture;
}

// Formats one field by itself in the user's locale, so that it can be measured, highlighted and
// edited apart from its neighbours.
CString FieldText(const Field& field, const SYSTEMTIME& time) {
    if (field.kind == Kind::Literal)
        return field.text;
    wchar_t buffer[64] = {};
    // Date and time pictures are understood by different calls, so the kind decides which one gets
    // the field. The buffer starts zeroed, so a call that writes nothing yields empty text.
    const bool timePart = field.kind == Kind::Hour || field.kind == Kind::Minute ||
                          field.kind == Kind::Second || field.kind == Kind::AmPm;
    if (timePart)
        GetTimeFormat(LOCALE_USER_DEFAULT, 0, &time, field.text, buffer, 64);
    else
        GetDateFormat(LOCALE_USER_DEFAULT, 0, &time, field.text, buffer, 64);
    return buffer;
}

// The weekday follows from the date, so it can be shown but not selected or changed.
bool Editable(const Field& field) {
    return field.kind != Kind::Literal && field.kind != Kind::WeekDay;
}

HFONT FontOf(const PickerState& state) {
    return state.font ? state.font : platform::controls::DefaultControlFont();
}

// Where the parts lie in client coordinates. `fields` runs parallel to the parsed field list,
// index for index, and `check` stays empty without DTS_SHOWNONE.
struct PickerLayout {
    RECT check{};
    RECT button{};
    std::vector<RECT> fields;
};

// Places the fields side by side by measuring their current text, so the result goes stale once
// the time, font or picture changes. Painting and hit testing both call it with the same inputs,
// which keeps taps in line with what is drawn.
PickerLayout MakeLayout(HWND hwnd, const PickerState& state, const std::vector<Field>& fields) {
    PickerLayout layout;
    RECT client{};
    GetClientRect(hwnd, &client);
    int x = client.left + textMargin;
    if (StyleOf(hwnd) & DTS_SHOWNONE) {
        layout.check = {client.left, client.top, client.left + checkBoxWidth, client.bottom};
        x = layout.check.right;
    }
    const int buttonWidth = GetSystemMetrics(SM_CXVSCROLL);
    layout.button = {client.right - buttonWidth, client.top, client.right, client.bottom};
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(state));
    for (const auto& field : fields) {
        const CString text = FieldText(field, state.time);
        SIZE size{};
        GetTextExtentPoint32(dc, text, text.GetLength(), &size);
        // The rectangles are not cut at the button, so long text can reach under it. Painting
        // draws the button last and OnPickerPenDown tests it before the fields for that reason.
        layout.fields.push_back({x, client.top, x + size.cx, client.bottom});
        x += size.cx;
    }
    // The DC must get its own font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return layout;
}

// Tells the parent the current state. The kept time is sent even with GDT_NONE, so the receiver
// has to look at dwFlags first.
void Report(HWND hwnd, const PickerState& state) {
    NMDATETIMECHANGE change{};
    change.dwFlags = state.none ? GDT_NONE : GDT_VALID;
    change.st = state.time;
    NotifyParent(hwnd, DTN_DATETIMECHANGE, &change.nmhdr);
}

// Sets the date (clamped to the range); reports it when it changed and `notify` asks for it.
void SetDate(HWND hwnd, PickerState& state, SYSTEMTIME time, bool notify) {
    // A date that does not exist is dropped without a word; callers that must report failure check
    // it beforehand.
    if (!Normalise(time))
        return;
    Clamp(state, time);
    // Compared after clamping, so stepping past the maximum reports nothing. Leaving the
    // switched-off state counts as a change even when the date is the same.
    const bool changed = Ticks(time) != Ticks(state.time) || state.none;
    state.time = time;
    state.none = false;
    InvalidateRect(hwnd, nullptr, TRUE);
    // The new time is stored before the parent hears of it, so a handler that asks the picker gets
    // the new value.
    if (changed && notify)
        Report(hwnd, state);
}

// Wraps a value into low..high. Wrap(13, 1, 12) gives 1. Wrap(0, 1, 12) gives 12: the remainder of
// -1 is -1 in C++, and adding the span before the second % turns it into 11.
int Wrap(int value, int low, int high) {
    const int span = high - low + 1;
    return low + ((value - low) % span + span) % span;
}

// Moves one field up or down without carrying into its neighbours: minute 59 plus 1 is minute 0 of
// the same hour. The year stops at its limits instead of wrapping.
void Step(HWND hwnd, PickerState& state, const Field& field, int delta) {
    SYSTEMTIME time = state.time;
    switch (field.kind) {
    case Kind::Day:
        time.wDay = static_cast<WORD>(Wrap(time.wDay + delta, 1, DaysIn(time.wYear, time.wMonth)));
        break;
    case Kind::Month:
        time.wMonth = static_cast<WORD>(Wrap(time.wMonth + delta, 1, 12));
        break;
    case Kind::Year:
        time.wYear =
            static_cast<WORD>(std::clamp(time.wYear + delta, int{firstYear}, int{lastYear}));
        break;
    case Kind::Hour:
        time.wHour = static_cast<WORD>(Wrap(time.wHour + delta, 0, 23));
        break;
    case Kind::Minute:
        time.wMinute = static_cast<WORD>(Wrap(time.wMinute + delta, 0, 59));
        break;
    case Kind::Second:
        time.wSecond = static_cast<WORD>(Wrap(time.wSecond + delta, 0, 59));
        break;
    case Kind::AmPm:
        // Both directions do the same here, since half a day either way lands on the same hour: 15
        // becomes 3, and 3 becomes 15.
        time.wHour = static_cast<WORD>((time.wHour + 12) % 24);
        break;
    default:
        return;
    }
    // A new month or year can be too short for the day: 31 January stepped to the next month
    // becomes 28 or 29 February. Without this SetDate would reject the date and the step would be
    // lost.
    time.wDay = static_cast<WORD>(std::min<int>(time.wDay, DaysIn(time.wYear, time.wMonth)));
    SetDate(hwnd, state, time, true);
}

// Digits typed into a numeric field: the first replaces the value, the second extends it.
void Type(HWND hwnd, PickerState& state, const Field& field, int digit) {
    // With 1 and then 5 typed in the day field, the first call gives 1 and the second 1 * 10 + 5 =
    // 15. The callers clamp the result, so the same digits in the month field end at 12.
    auto value = [&](int current) { return state.typed > 0 ? current * 10 + digit : digit; };
    SYSTEMTIME time = state.time;
    switch (field.kind) {
    case Kind::Day:
        time.wDay =
            static_cast<WORD>(std::clamp(value(time.wDay), 1, DaysIn(time.wYear, time.wMonth)));
        break;
    case Kind::Month:
        time.wMonth = static_cast<WORD>(std::clamp(value(time.wMonth), 1, 12));
        break;
    case Kind::Year: {
        // Two digits mean this century, as the short picture shows them.
        const int typed = value(state.typed > 0 ? time.wYear % 100 : 0);
        // Typing 2 gives 2002; typing 4 next takes the 2 back out with % 100 and gives 2024.
        time.wYear =
            static_cast<WORD>(std::clamp(2000 + typed % 100, int{firstYear}, int{lastYear}));
        break;
    }
    case Kind::Hour:
        // Typed hours count on the 24-hour clock whatever the picture shows, so 1 and then 5 means
        // 3 in the afternoon.
        time.wHour = static_cast<WORD>(std::clamp(value(time.wHour), 0, 23));
        break;
    case Kind::Minute:
        time.wMinute = static_cast<WORD>(std::clamp(value(time.wMinute), 0, 59));
        break;
    case Kind::Second:
        time.wSecond = static_cast<WORD>(std::clamp(value(time.wSecond), 0, 59));
        break;
    default:
        return;
    }
    state.typed = state.typed > 0 ? 0 : 1;
    time.wDay = static_cast<WORD>(std::min<int>(time.wDay, DaysIn(time.wYear, time.wMonth)));
    SetDate(hwnd, state, time, true);
}

// The nearest editable field in the given direction, or `from` when there is none. Starting at -1
// with direction 1 finds the first one: index 3, the month, in the long date picture, after the
// weekday, comma and space. At either end the selection stays put.
int NextEditable(const std::vector<Field>& fields, int from, int direction) {
    for (int i = from + direction; i >= 0 && i < static_cast<int>(fields.size()); i += direction)
        if (Editable(fields[static_cast<std::size_t>(i)]))
            return i;
    return from;
}

// Draws the whole control, background included, because WM_ERASEBKGND leaves that to it.
void PaintPicker(HWND hwnd, PickerState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    const auto fields = Parse(PictureOf(hwnd, state));
    const PickerLayout layout = MakeLayout(hwnd, state, fields);
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    FillSolid(dc, client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, FontOf(state));
    SetBkMode(dc, TRANSPARENT);
    const bool focused = GetFocus() == hwnd;
    const COLORREF text = GetSysColor(enabled && !state.none ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    if (StyleOf(hwnd) & DTS_SHOWNONE) {
        // An 11-pixel box centred in the height: in a client area 20 high it runs from 4 to 15.
        // The mark is inset by 3 on each side, which leaves 5 by 5.
        const int top = (client.top + client.bottom - 11) / 2;
        RECT box{layout.check.left + 2, top, layout.check.left + 13, top + 11};
        platform::controls::DrawFlatFrame(dc, box);
        if (!state.none) {
            RECT mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
            FillSolid(dc, mark, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        RECT rect = layout.fields[i];
        // The selection shows only while the control has the focus and a date is switched on.
        const bool highlighted = focused && static_cast<int>(i) == state.selected && !state.none;
        if (highlighted)
            FillSolid(dc, rect, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, highlighted ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        const CString shown = FieldText(fields[i], state.time);
        DrawText(dc, shown, shown.GetLength(), &rect,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    FillSolid(dc, layout.button, GetSysColor(COLOR_BTNFACE));
    platform::controls::DrawFlatFrame(dc, layout.button);
    const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
    // OnPickerPenDown uses the same condition and the same middle line to tell stepping from
    // opening the calendar, so change them together.
    if (StyleOf(hwnd) & DTS_UPDOWN || TimeStyle(hwnd)) {
        const int middle = (layout.button.top + layout.button.bottom) / 2;
        RECT up{layout.button.left, layout.button.top, layout.button.right, middle};
        RECT down{layout.button.left, middle, layout.button.right, layout.button.bottom};
        platform::controls::DrawFlatFrame(dc, up);
        platform::controls::DrawArrow(dc, up, platform::controls::Arrow::Up, arrow);
        platform::controls::DrawArrow(dc, down, platform::controls::Arrow::Down, arrow);
    } else {
        platform::controls::DrawArrow(dc, layout.button, platform::controls::Arrow::Down, arrow);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &paint);
}

void CloseDropDown(HWND hwnd, PickerState& state) {
    // The handle is cleared before anything else happens, so a second call made while the window
    // is being destroyed or the parent is being told finds nothing to close.
    HWND dropDown = std::exchange(state.dropDown, nullptr);
    if (!dropDown)
        return;
    if (GetCapture() == dropDown)
        ReleaseCapture();
    DestroyWindow(dropDown);
    // Sent after the window is gone, so DTM_GETMONTHCAL already answers null in the parent's
    // handler.
    NotifyParent(hwnd, DTN_CLOSEUP);
}

// Shows the calendar under the picker; does nothing if one is already open.
void OpenDropDown(HWND hwnd, PickerState& state) {
    if (state.dropDown)
        return;
    // The parent hears of it first, and the month is read from the state afterwards, so a date set
    // in the handler decides which month appears.
    NotifyParent(hwnd, DTN_DROPDOWN);
    RECT window{};
    GetWindowRect(hwnd, &window);
    const int width = 7 * calendarCellWidth + 2;
    // Seven rows: the weekday letters and up to six weeks. A 31-day month that starts on a Friday
    // or Saturday reaches the sixth week.
    const int height = calendarHeaderHeight + 7 * calendarCellHeight + 2;
    const SIZE screen = platform::ui::ScreenSize();
    // Moved left when it would cross the right edge, though not past 0. If it does not fit below
    // the picker it goes above: on a screen 320 high, a picker from 230 to 250 puts it at 230 -
    // 118 = 112.
    int x = std::min<int>(window.left, screen.cx - width);
    int y = window.bottom;
    if (y + height > screen.cy)
        y = std::max<int>(0, window.top - height);
    auto* create = new CalendarState{hwnd, state.time.wYear, state.time.wMonth};
    state.dropDown =
        CreateWindowEx(WS_EX_TOPMOST, dropDownClass, L"", WS_POPUP | WS_BORDER, std::max(0, x), y,
                       width, height, hwnd, nullptr, nullptr, create);
    if (!state.dropDown) {
        delete create;
        return;
    }
    // Shown without activation, so the keyboard focus stays with the picker.
    ShowWindow(state.dropDown, SW_SHOWNA);
    // With the capture, taps outside the calendar reach it as well, which is how OnCalendarTap
    // knows to close it.
    SetCapture(state.dropDown);
}

// Takes the focus, then tries the check box, the button and the fields in that order.
void OnPickerPenDown(HWND hwnd, PickerState& state, POINT point) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    const auto fields = Parse(PictureOf(hwnd, state));
    const PickerLayout layout = MakeLayout(hwnd, state, fields);
    if ((StyleOf(hwnd) & DTS_SHOWNONE) && PtInRect(&layout.check, point)) {
        // Toggled and reported directly, since the date itself does not change.
        state.none = !state.none;
        InvalidateRect(hwnd, nullptr, TRUE);
        Report(hwnd, state);
        return;
    }
    if (PtInRect(&layout.button, point)) {
        if ((StyleOf(hwnd) & DTS_UPDOWN) || TimeStyle(hwnd)) {
            // With no field selected yet, the arrows act on the first editable one.
            if (state.selected < 0)
                state.selected = NextEditable(fields, -1, 1);
            const bool up = point.y < (layout.button.top + layout.button.bottom) / 2;
            if (state.selected >= 0 && state.selected < static_cast<int>(fields.size()))
                Step(hwnd, state, fields[static_cast<std::size_t>(state.selected)], up ? 1 : -1);
        } else {
            OpenDropDown(hwnd, state);
        }
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A tap on a separator or the weekday leaves the selection as it was.
        if (PtInRect(&layout.fields[i], point) && Editable(fields[i])) {
            state.selected = static_cast<int>(i);
            state.typed = 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return;
        }
    }
}

void OnPickerKey(HWND hwnd, PickerState& state, UINT key) {
    const auto fields = Parse(PictureOf(hwnd, state));
    // Without a usable selection the first editable field is taken, and the key then acts on it at
    // once: Up steps that field, Right moves on to the next.
    if (state.selected < 0 || state.selected >= static_cast<int>(fields.size()))
        state.selected = NextEditable(fields, -1, 1);
    if (state.selected < 0)
        return;
    const Field& field = fields[static_cast<std::size_t>(state.selected)];
    switch (key) {
    case VK_UP:
        Step(hwnd, state, field, 1);
        break;
    case VK_DOWN:
        Step(hwnd, state, field, -1);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        state.selected = NextEditable(fields, state.selected, key == VK_LEFT ? -1 : 1);
        // The next digit must start a new value in the new field, not extend the old one.
        state.typed = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    default:
        break;
    }
}

// Answers the picker's own messages. Changes made through them are not reported to the parent.
LRESULT PickerMessage(HWND hwnd, PickerState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case DTM_GETSYSTEMTIME: {
        auto* to = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!to)
            return GDT_ERROR;
        // The caller's structure is left untouched in this case.
        if (state.none)
            return GDT_NONE;
        *to = state.time;
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        if (wParam == GDT_NONE) {
            // Without a check box the user could not switch the date back on by tapping it, so the
            // request is refused.
            if (!(StyleOf(hwnd) & DTS_SHOWNONE))
                return FALSE;
            state.none = true;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        auto* from = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (wParam != GDT_VALID || !from)
            return FALSE;
        SYSTEMTIME time = *from;
        time.wMilliseconds = 0;
        // Checked here because SetDate ignores a bad date silently and the caller needs a FALSE.
        if (!Normalise(time))
            return FALSE;
        SetDate(hwnd, state, time, false);
        return TRUE;
    }
    case DTM_GETRANGE: {
        auto* range = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!range)
            return 0;
        range[0] = (state.rangeFlags & GDTR_MIN) ? state.rangeMin : SYSTEMTIME{};
        range[1] = (state.rangeFlags & GDTR_MAX) ? state.rangeMax : SYSTEMTIME{};
        return state.rangeFlags;
    }
    case DTM_SETRANGE: {
        auto* range = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // Unknown bits are dropped. With no bits left the pointer is not read and the range is
        // removed.
        const DWORD flags = static_cast<DWORD>(wParam) & (GDTR_MIN | GDTR_MAX);
        if (flags && !range)
            return FALSE;
        // Both bounds are checked in local copies first, so a refused range leaves the old one in
        // force.
        SYSTEMTIME low{}, high{};
        if (flags & GDTR_MIN) {
            low = range[0];
            if (!Normalise(low))
                return FALSE;
        }
        if (flags & GDTR_MAX) {
            high = range[1];
            if (!Normalise(high))
                return FALSE;
        }
        if ((flags & GDTR_MIN) && (flags & GDTR_MAX) && Ticks(low) > Ticks(high))
            return FALSE;
        state.rangeFlags = flags;
        state.rangeMin = low;
        state.rangeMax = high;
        // The current time is pulled into the new range at once. With 20 May set and a maximum of
        // 1 May, the picker shows 1 May.
        SYSTEMTIME time = state.time;
        Clamp(state, time);
        state.time = time;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case DTM_SETFORMAT:
        state.format = lParam ? CString(reinterpret_cast<LPCWSTR>(lParam)) : CString();
        // The index belonged to the old picture's field list and could point at a different field
        // in the new one.
        state.selected = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case DTM_GETMONTHCAL:
        return reinterpret_cast<LRESULT>(state.dropDown);
    default:
        return 0;
    }
}

// The picker's window procedure. TrackState creates the state on WM_NCCREATE and frees it on
// WM_NCDESTROY, after which it answers null and the message goes to the default.
LRESULT PickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = platform::controls::TrackState<PickerState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message >= DTM_FIRST && message <= DTM_SETFORMAT)
        return PickerMessage(hwnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        // A new picker starts at the present local time, to the second.
        GetLocalTime(&state->time);
        state->time.wMilliseconds = 0;
        Normalise(state->time);
        return DefWindowProc(hwnd, message, wParam, lParam);
    // The calendar is destroyed directly rather than through CloseDropDown, so the parent gets no
    // DTN_CLOSEUP from a picker that is going away.
    case WM_DESTROY:
        if (state->dropDown) {
            HWND dropDown = std::exchange(state->dropDown, nullptr);
            DestroyWindow(dropDown);
        }
        return 0;
    case WM_PAINT:
        PaintPicker(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move between controls instead of
        // passing them on.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick taps arrives as this message
    // and has to count as a tap as well.
    case WM_LBUTTONDBLCLK:
        OnPickerPenDown(hwnd, *state, PointOf(lParam));
        return 0;
    case WM_KEYDOWN:
        OnPickerKey(hwnd, *state, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR: {
        const auto c = static_cast<wchar_t>(wParam);
        const auto fields = Parse(PictureOf(hwnd, *state));
        // Digits are ignored until a field has been selected; unlike the arrow keys, they do not
        // pick one.
        if (std::iswdigit(c) && state->selected >= 0 &&
            state->selected < static_cast<int>(fields.size()))
            Type(hwnd, *state, fields[static_cast<std::size_t>(state->selected)], c - L'0');
        return 0;
    }
    case WM_CANCELMODE:
        CloseDropDown(hwnd, *state);
        return 0;
    default:
        return platform::controls::DefControlProc(hwnd, message, wParam, lParam);
    }
}

// --- The dropped-down month calendar ---

RECT DayCell(int index) {
    // Cell 0 is the Sunday of the first week, and row + 1 skips the line of weekday letters. Index
    // 9 is column 2 of the second week: left 2 * 23 = 46, top 18 + 14 * 2 = 46.
    const int column = index % 7;
    const int row = index / 7;
    const int top = calendarHeaderHeight + calendarCellHeight * (row + 1);
    return {column * calendarCellWidth, top, (column + 1) * calendarCellWidth,
            top + calendarCellHeight};
}

// The weekday of the first of the month, 0 for Sunday, which is also the number of empty cells
// before day 1. March 2024 starts on a Friday, so it gives 5, and day 31 lands in cell 35, the
// sixth week.
int FirstWeekday(int year, int month) {
    SYSTEMTIME first{};
    first.wYear = static_cast<WORD>(year);
    first.wMonth = static_cast<WORD>(month);
    first.wDay = 1;
    Normalise(first);
    return first.wDayOfWeek;
}

void PaintCalendar(HWND hwnd, CalendarState& calendar) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(dc, client, GetSysColor(COLOR_WINDOW));
    HGDIOBJ old = SelectObject(dc, platform::controls::DefaultControlFont());
    SetBkMode(dc, TRANSPARENT);
    RECT header{client.left, client.top, client.right, calendarHeaderHeight};
    FillSolid(dc, header, GetSysColor(COLOR_BTNFACE));
    SYSTEMTIME month{};
    month.wYear = static_cast<WORD>(calendar.year);
    month.wMonth = static_cast<WORD>(calendar.month);
    // The formatter needs a date that exists, so the first of the month stands in even though the
    // title shows no day.
    month.wDay = 1;
    wchar_t title[64] = {};
    GetDateFormat(LOCALE_USER_DEFAULT, 0, &month, L"MMMM yyyy", title, 64);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, title, -1, &header, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
    // One cell wide at each end of the header, the same strips OnCalendarTap treats as back and
    // forward.
    RECT back{header.left, header.top, header.left + calendarCellWidth, header.bottom};
    RECT forward{header.right - calendarCellWidth, header.top, header.right, header.bottom};
    platform::controls::DrawArrow(dc, back, platform::controls::Arrow::Left, arrow);
    platform::controls::DrawArrow(dc, forward, platform::controls::Arrow::Right, arrow);
    static constexpr LPCWSTR weekdays[] = {L"S", L"M", L"T", L"W", L"T", L"F", L"S"};
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (int day = 0; day < 7; ++day) {
        RECT cell{day * calendarCellWidth, calendarHeaderHeight, (day + 1) * calendarCellWidth,
                  calendarHeaderHeight + calendarCellHeight};
        DrawText(dc, weekdays[day], 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    const int offset = FirstWeekday(calendar.year, calendar.month);
    // Looked up through the handle at each paint; if the picker has no state, no day is marked.
    auto* picker = platform::controls::StateOf<PickerState>(calendar.picker);
    for (int day = 1; day <= DaysIn(calendar.year, calendar.month); ++day) {
        RECT cell = DayCell(offset + day - 1);
        const bool chosen = picker && picker->time.wYear == calendar.year &&
                            picker->time.wMonth == calendar.month && picker->time.wDay == day;
        if (chosen)
            FillSolid(dc, cell, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::wstring number = std::to_wstring(day);
        DrawText(dc, number.c_str(), static_cast<int>(number.size()), &cell,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &paint);
}

// Handles a tap that reached the calendar, inside it or not. Closing the popup deletes `calendar`,
// so each path that closes it returns straight away.
void OnCalendarTap(HWND hwnd, CalendarState& calendar, POINT point) {
    HWND picker = calendar.picker;
    auto* pickerState = platform::controls::StateOf<PickerState>(picker);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (!pickerState) {
        DestroyWindow(hwnd);
        return;
    }
    if (!PtInRect(&client, point)) {
        CloseDropDown(picker, *pickerState);
        return;
    }
    if (point.y < calendarHeaderHeight) {
        int delta = 0;
        if (point.x < calendarCellWidth)
            delta = -1;
        else if (point.x >= client.right - calendarCellWidth)
            delta = 1;
        // Months counted in one number, so that the year rolls over by itself. Back from January
        // 2024: 2024 * 12 + 0 - 1 = 24287, which is year 2023 with remainder 11, so December. A
        // tap on the title has a delta of 0 and changes nothing.
        const int months = calendar.year * 12 + (calendar.month - 1) + delta;
        // At the first and last permitted year the calendar stays on the month it shows.
        if (months / 12 >= firstYear && months / 12 <= lastYear) {
            calendar.year = months / 12;
            calendar.month = months % 12 + 1;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    const int offset = FirstWeekday(calendar.year, calendar.month);
    for (int day = 1; day <= DaysIn(calendar.year, calendar.month); ++day) {
        const RECT cell = DayCell(offset + day - 1);
        if (PtInRect(&cell, point)) {
            // Starts from the picker's time so that the hour, minute and second survive the new
            // date.
            SYSTEMTIME time = pickerState->time;
            time.wYear = static_cast<WORD>(calendar.year);
            time.wMonth = static_cast<WORD>(calendar.month);
            time.wDay = static_cast<WORD>(day);
            SetDate(picker, *pickerState, time, true);
            // SetDate notifies the parent, whose handler may destroy the picker and its state with
            // it, so the window is checked before the state is used again.
            if (IsWindow(picker))
                CloseDropDown(picker, *pickerState);
            return;
        }
    }
}

// The calendar's window procedure. It does not use TrackState, which would make an empty state in
// place of the one OpenDropDown filled in.
LRESULT CalendarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The picker made the state; take it over.
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    auto* calendar = platform::controls::StateOf<CalendarState>(hwnd);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtr(hwnd, 0, 0);
        delete calendar;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (!calendar)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintCalendar(hwnd, *calendar);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        OnCalendarTap(hwnd, *calendar, PointOf(lParam));
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            if (auto* picker = platform::controls::StateOf<PickerState>(calendar->picker))
                CloseDropDown(calendar->picker, *picker);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// Runs while the library loads, so both classes exist before a dialog asks for them. The calendar
// is registered without CS_DBLCLKS, so quick taps on its month arrows each arrive as
// WM_LBUTTONDOWN.
[[maybe_unused]] const bool registered =
    platform::controls::RegisterControlClass(DATETIMEPICK_CLASS, PickerProc) &&
    platform::controls::RegisterControlClass(dropDownClass, CalendarProc, 0);

} // namespace

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

BOOL CDateTimeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(DATETIMEPICK_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Answers GDT_VALID with the time filled in, GDT_NONE when the date is switched off, or GDT_ERROR
// for a null pointer.
DWORD CDateTimeCtrl::GetTime(LPSYSTEMTIME pTimeDest) const {
    return static_cast<DWORD>(
        ::SendMessage(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)));
}

// Leaves `timeDest` alone and answers FALSE when no date is switched on.
BOOL CDateTimeCtrl::GetTime(CTime& timeDest) const {
    SYSTEMTIME time{};
    if (GetTime(&time) != GDT_VALID)
        return FALSE;
    timeDest = CTime(time);
    return TRUE;
}

// Null switches the date off, which the picker accepts only with DTS_SHOWNONE.
BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* pTimeNew) {
    return static_cast<BOOL>(::SendMessage(m_hWnd, DTM_SETSYSTEMTIME,
                                           pTimeNew ? GDT_VALID : GDT_NONE,
                                           reinterpret_cast<LPARAM>(pTimeNew)));
}

BOOL CDateTimeCtrl::SetTime(const CTime* pTimeNew) {
    // The cast picks the SYSTEMTIME overload; a bare nullptr would fit both.
    if (!pTimeNew)
        return SetTime(static_cast<const SYSTEMTIME*>(nullptr));
    SYSTEMTIME time{};
    if (!pTimeNew->GetAsSystemTime(time))
        return FALSE;
    return SetTime(&time);
}

// Either pointer may be null. The flags tell which bounds are set; a bound that is not set comes
// back zeroed.
DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* pMinRange, SYSTEMTIME* pMaxRange) const {
    SYSTEMTIME range[2] = {};
    const auto flags =
        static_cast<DWORD>(::SendMessage(m_hWnd, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    if (pMinRange)
        *pMinRange = range[0];
    if (pMaxRange)
        *pMaxRange = range[1];
    return flags;
}

// A null bound leaves that side open, and two nulls remove the range. FALSE means the range was
// refused and the old one still holds.
BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* pMinRange, const SYSTEMTIME* pMaxRange) {
    SYSTEMTIME range[2] = {};
    DWORD flags = 0;
    if (pMinRange) {
        range[0] = *pMinRange;
        flags |= GDTR_MIN;
    }
    if (pMaxRange) {
        range[1] = *pMaxRange;
        flags |= GDTR_MAX;
    }
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}

// Null goes back to the picture the style implies.
BOOL CDateTimeCtrl::SetFormat(LPCTSTR pstrFormat) {
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(pstrFormat)));
}
