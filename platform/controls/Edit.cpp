/*
 * Implements the edit control as a window procedure plus the CEdit wrapper that talks to it
 * through messages. EditProc fetches the window's EditState and passes each listed message to one
 * of five group handlers, and these work on the text, selection, scroll position and undo record
 * held there. Lines are not stored: Layout computes them afresh from text, font, style and width
 * whenever a handler needs them. User edits pass through ReplaceSelection or Undo and end in
 * UserChanged, which syncs the window text, scrolls to the caret, repaints and then notifies the
 * parent. The window class is registered during static initialisation, ready for CEdit::Create.
 */
#include "platform/controls/Edit.h"

#include "platform/controls/ScrollBar.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

using namespace platform::controls;

// The handheld's default limit, and what EM_LIMITTEXT 0 stands for.
constexpr int defaultTextLimit = 30000;
// EM_LIMITTEXT with zero or a negative count sets this limit, one below the largest int, so sums
// of text lengths are still compared as int.
constexpr int largestTextLimit = 0x7FFFFFFE;
// Pixels kept free at each side until EM_SETMARGINS changes them.
constexpr int defaultMargin = 1;
// Takes effect where the window has ES_PASSWORD; without that style Shown ignores it.
constexpr wchar_t defaultPasswordChar = L'*';
// Control characters typed for the clipboard and undo (Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z).
constexpr wchar_t ctrlC = 0x03, ctrlV = 0x16, ctrlX = 0x18, ctrlZ = 0x1A;

// One displayed line as a range of EditState::text. Lines made by wrapping touch, so the next
// start is start + length; after a real line break the next start lies one or two characters
// further on.
struct Line {
    int start = 0;
    int length = 0; // without the line break
};

// Everything one edit window remembers between messages. Anchor and caret are offsets into text
// from 0 to its size, and either may be the larger; when they are equal nothing is selected. Code
// that replaces the text must bring both back into range before anything measures or paints.
struct EditState {
    std::wstring text;
    // The end of the selection that stays put while Shift or a pen drag moves the caret.
    int anchor = 0;
    int caret = 0;
    int limit = defaultTextLimit;
    bool modified = false;
    // Guards undoText: WM_SETTEXT clears this flag but leaves the old string in place, so undoText
    // has meaning only while the flag is true.
    bool canUndo = false;
    // A copy of the whole text before the change, not a list of edits, so there is a single undo
    // step.
    std::wstring undoText;
    int undoAnchor = 0;
    int undoCaret = 0;
    bool typing = false; // the undo record covers a run of typed characters
    // Zero shows the real characters even in an ES_PASSWORD field.
    wchar_t passwordChar = defaultPasswordChar;
    // Null means DefaultControlFont is used for both measuring and painting.
    HFONT font = nullptr;
    bool focused = false;
    // True while a pen drag that began in the text is extending the selection.
    bool tracking = false;
    // Fixed at WM_NCCREATE from ES_MULTILINE and WS_VSCROLL; style changes made later do not alter
    // it.
    bool ownsVerticalBar = false;
    // Index into the lines Layout returns, so wrapped lines count separately. It has to be clamped
    // again when a new width, font or text changes the number of lines.
    int firstLine = 0;
    // Pixels of text hidden to the left; subtracted when drawing and added back when a pen
    // position is turned into a character.
    int scrollX = 0;
    int leftMargin = defaultMargin;
    int rightMargin = defaultMargin;
};

// Read from the window at each use rather than cached, so a style changed by EM_SETREADONLY or
// SetWindowLong counts from the next call.
DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool Multiline(HWND hwnd) {
    return (StyleOf(hwnd) & ES_MULTILINE) != 0;
}

// The selection is the half-open range [SelStart, SelEnd), whichever way it was dragged.
int SelStart(const EditState& s) {
    return std::min(s.anchor, s.caret);
}
int SelEnd(const EditState& s) {
    return std::max(s.anchor, s.caret);
}

// A DC for measuring with the control's font; released when it goes.
class MeasureDC {
public:
    // The font must be selected before any measuring, and it must be the one Paint selects, or the
    // caret, wrapping and pen hits would drift from the drawn text.
    MeasureDC(HWND hwnd, const EditState& state) : hwnd(hwnd), dc(GetDC(hwnd)) {
        old = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    }
    // The old font goes back first, so the control's font is not left selected in a DC that has
    // been given up.
    ~MeasureDC() {
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
    // A copy would release the same DC a second time.
    MeasureDC(const MeasureDC&) = delete;
    MeasureDC& operator=(const MeasureDC&) = delete;
    // Lets a MeasureDC be passed straight to the helpers that take an HDC.
    operator HDC() const { return dc; }

private:
    HWND hwnd;
    HDC dc;
    HGDIOBJ old = nullptr;
};

// The text as it appears on screen. Masking replaces characters one for one, so offsets into the
// result match offsets into the real text; everything that measures goes through here, so widths
// are those of the mask. Start must not exceed the text size, or substr throws.
std::wstring Shown(HWND hwnd, const EditState& state, int start, int length) {
    std::wstring part =
        state.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    if ((StyleOf(hwnd) & ES_PASSWORD) && state.passwordChar)
        std::fill(part.begin(), part.end(), state.passwordChar);
    return part;
}

int Width(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

int LineHeight(HDC dc) {
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    // At least 1, because CharAt and VisibleLines divide by this height.
    return std::max(1, static_cast<int>(metrics.tmHeight));
}

// The client area less the side margins. If the margins are wider than the window, right is held
// at left, giving an empty area rather than a negative width.
RECT TextArea(HWND hwnd, const EditState& state) {
    RECT client{};
    GetClientRect(hwnd, &client);
    client.left += state.leftMargin;
    client.right = std::max(client.left, client.right - state.rightMargin);
    return client;
}

// Lines as shown: paragraphs split at line breaks and, without ES_AUTOHSCROLL, wrapped at words.
std::vector<Line> Layout(HWND hwnd, const EditState& state, HDC dc) {
    // The result holds at least one line, even for empty text, so callers may index the line
    // LineOfChar gives them without checking. Offsets refer to the real text, and breaks belong to
    // no line: "ab\r\n" gives {0,2} and {4,0}.
    std::vector<Line> lines;
    const int size = static_cast<int>(state.text.size());
    // A single-line field is one line whatever it contains; it is neither split nor wrapped.
    if (!Multiline(hwnd)) {
        lines.push_back({0, size});
        return lines;
    }
    const bool wrap = !(StyleOf(hwnd) & ES_AUTOHSCROLL);
    const RECT area = TextArea(hwnd, state);
    // Keeps the wrapping width positive when the margins leave no room.
    const int width = std::max(1, static_cast<int>(area.right - area.left));
    int start = 0;
    while (true) {
        int end = start;
        while (end < size && state.text[static_cast<std::size_t>(end)] != L'\r' &&
               state.text[static_cast<std::size_t>(end)] != L'\n')
            ++end;
        // One paragraph [start, end): wrap it.
        int from = start;
        // The body runs once even when the paragraph is empty, which is how a blank line gets its
        // own entry.
        do {
            int fit = end - from;
            if (wrap && fit > 0) {
                const std::wstring rest = Shown(hwnd, state, from, end - from);
                // Sets fit to the number of characters from the start of rest that fit in width.
                GetTextExtentExPoint(dc, rest.c_str(), static_cast<int>(rest.size()), width, &fit,
                                     nullptr, nullptr);
                // At least one character is taken even if none fits; with zero, from would not
                // advance and the loop would not end.
                fit = std::clamp(fit, 1, end - from);
                if (from + fit < end) {
                    // Steps back to just after the last space that fits, so the space stays on the
                    // upper line. With "one two three" and room for 9 characters, text[8] is 't'
                    // and text[7] is a space, giving {0,8} and then {8,5}. If there is no space in
                    // reach, fit stays as it was and the word is cut.
                    int space = fit;
                    while (space > 0 &&
                           state.text[static_cast<std::size_t>(from + space - 1)] != L' ')
                        --space;
                    if (space > 0)
                        fit = space;
                }
            }
            lines.push_back({from, fit});
            from += fit;
        } while (from < end);
        if (end >= size)
            break;
        // Skip the break: "\r\n", a lone "\r" or "\n".
        start = end + 1;
        if (state.text[static_cast<std::size_t>(end)] == L'\r' && start < size &&
            state.text[static_cast<std::size_t>(start)] == L'\n')
            ++start;
        // Text that ends in a line break still has an empty last line for the caret to stand on.
        if (start >= size) {
            lines.push_back({start, 0});
            break;
        }
    }
    return lines;
}

// Searches from the end for the last line starting at or before index. An offset where two wrapped
// lines meet therefore belongs to the lower one: with lines {0,8} and {8,5}, offset 8 is on the
// second. An offset inside a line break belongs to the line before it.
int LineOfChar(const std::vector<Line>& lines, int index) {
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (lines[static_cast<std::size_t>(i)].start <= index)
            return i;
    return 0;
}

// How far a centred or right-aligned line is pushed in from the left. In a 100-pixel area a
// 60-pixel line moves 40 when right-aligned and 20 when centred; a line wider than the area gets
// 0, so that scrolling starts from its first character.
int AlignOffset(HWND hwnd, const EditState& state, HDC dc, const Line& line, const RECT& area) {
    const DWORD align = StyleOf(hwnd) & (ES_CENTER | ES_RIGHT);
    if (align == ES_LEFT)
        return 0;
    const int width = Width(dc, Shown(hwnd, state, line.start, line.length));
    const int room = static_cast<int>(area.right - area.left) - width;
    return align == ES_RIGHT ? std::max(0, room) : std::max(0, room / 2);
}

// Client coordinates of the top left corner of the character at index, or of the line's end for
// offsets in its break. Positions scrolled out of view are returned as they are, so they may be
// negative or beyond the window.
POINT PositionOf(HWND hwnd, const EditState& state, HDC dc, const std::vector<Line>& lines,
                 int index) {
    const RECT area = TextArea(hwnd, state);
    const int lineIndex = LineOfChar(lines, index);
    const Line& line = lines[static_cast<std::size_t>(lineIndex)];
    const int within = std::clamp(index - line.start, 0, line.length);
    const int x = static_cast<int>(area.left) + AlignOffset(hwnd, state, dc, line, area) +
                  Width(dc, Shown(hwnd, state, line.start, within)) - state.scrollX;
    return {x, (lineIndex - state.firstLine) * LineHeight(dc) + static_cast<int>(area.top)};
}

// The reverse of PositionOf: the gap between characters nearest to a point. Points above or below
// the text use the first or last line, and points beside a line use its ends, so the result is a
// valid caret offset even when a drag leaves the window.
int CharAt(HWND hwnd, const EditState& state, HDC dc, const std::vector<Line>& lines, POINT at) {
    const RECT area = TextArea(hwnd, state);
    const int lineIndex =
        std::clamp(state.firstLine + static_cast<int>(at.y - area.top) / LineHeight(dc), 0,
                   static_cast<int>(lines.size()) - 1);
    const Line& line = lines[static_cast<std::size_t>(lineIndex)];
    const int x = at.x - static_cast<int>(area.left) - AlignOffset(hwnd, state, dc, line, area) +
                  state.scrollX;
    int previous = 0;
    for (int i = 1; i <= line.length; ++i) {
        const int width = Width(dc, Shown(hwnd, state, line.start, i));
        // Compares with the middle of each character. With characters 6 pixels wide, x = 8 passes
        // the first middle at 3 but not the second at 9, so the gap is 1; x = 10 gives 2.
        if (x < (previous + width) / 2)
            return line.start + i - 1;
        previous = width;
    }
    return line.start + line.length;
}

// Counts whole lines, so a line cut off at the bottom is left out and the caret is scrolled fully
// into view. At least 1, so that paging moves even in a very low window.
int VisibleLines(HWND hwnd, const EditState& state, HDC dc) {
    const RECT area = TextArea(hwnd, state);
    return std::max(1, static_cast<int>(area.bottom - area.top) / LineHeight(dc));
}

void UpdateScrollBar(HWND hwnd, EditState& state, HDC dc, const std::vector<Line>& lines) {
    if (!state.ownsVerticalBar)
        return;
    // The range is inclusive, so 20 lines give 0 to 19, with the visible lines as the page.
    // SIF_DISABLENOSCROLL greys the bar when everything fits instead of hiding it, which would
    // change the client width and with it the wrapping.
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_ALL | SIF_DISABLENOSCROLL,
                    0,
                    static_cast<int>(lines.size()) - 1,
                    static_cast<UINT>(VisibleLines(hwnd, state, dc)),
                    state.firstLine,
                    0};
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// Scrolls so the caret shows: lines vertically, pixels horizontally.
void ScrollToCaret(HWND hwnd, EditState& state) {
    // Text, caret, font and margins must already have their new values, because the layout is
    // computed from them here. Repainting is left to the caller.
    MeasureDC dc(hwnd, state);
    const auto lines = Layout(hwnd, state, dc);
    const int caretLine = LineOfChar(lines, state.caret);
    const int visible = VisibleLines(hwnd, state, dc);
    const int before = state.firstLine;
    if (caretLine < state.firstLine)
        state.firstLine = caretLine;
    else if (caretLine >= state.firstLine + visible)
        state.firstLine = caretLine - visible + 1;
    // Text that has become shorter can leave the old first line past the end.
    state.firstLine =
        std::clamp(state.firstLine, 0, std::max(0, static_cast<int>(lines.size()) - 1));
    const RECT area = TextArea(hwnd, state);
    const int width = static_cast<int>(area.right - area.left);
    const Line& line = lines[static_cast<std::size_t>(caretLine)];
    const int caretX = Width(dc, Shown(hwnd, state, line.start, state.caret - line.start));
    // The caret is one pixel wide and needs the last column for itself. With width 100, scrollX 0
    // and the caret at 120, scrollX becomes 21 and the caret is drawn at 99.
    if (caretX < state.scrollX)
        state.scrollX = caretX;
    else if (caretX > state.scrollX + width - 1)
        state.scrollX = caretX - width + 1;
    UpdateScrollBar(hwnd, state, dc, lines);
    // Tested after the scroll bar has been updated, so a parent that reacts to EN_VSCROLL finds it
    // agreeing with the new first line.
    if (before != state.firstLine && Multiline(hwnd))
        NotifyCommand(hwnd, EN_VSCROLL);
}

// The common last step after text, selection, size, font or margins change. The background is not
// erased, as Paint fills it anyway.
void Changed(HWND hwnd, EditState& state) {
    ScrollToCaret(hwnd, state);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Sets both ends, clamped to the text, and scrolls to the caret. It also ends a run of typing, so
// characters typed after the caret was moved get an undo record of their own.
void SetSelection(HWND hwnd, EditState& state, int anchor, int caret) {
    const int size = static_cast<int>(state.text.size());
    state.anchor = std::clamp(anchor, 0, size);
    state.caret = std::clamp(caret, 0, size);
    state.typing = false;
    Changed(hwnd, state);
}

void SyncWindowText(HWND hwnd, const EditState& state) {
    // Calls DefWindowProc directly. Sending WM_SETTEXT would come back through EditProc and reset
    // the caret, the undo record and the modified flag.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
}

// After the user's change to the text: the window text follows and the parent hears of it.
void UserChanged(HWND hwnd, EditState& state) {
    // The state and window text are complete before the notifications go out, so a parent that
    // reads the control while handling EN_UPDATE or EN_CHANGE gets the new text.
    state.modified = true;
    SyncWindowText(hwnd, state);
    Changed(hwnd, state);
    NotifyCommand(hwnd, EN_UPDATE);
    NotifyCommand(hwnd, EN_CHANGE);
}

// What the user's typing or pasting may put in: case folding, digits only, one line.
bool FilterInput(HWND hwnd, std::wstring& insert) {
    // Applies to typed characters and WM_PASTE; EM_REPLACESEL and WM_SETTEXT do not pass through
    // here. False means the whole insert is refused.
    const DWORD style = StyleOf(hwnd);
    if (!(style & ES_MULTILINE)) {
        // The cut comes before the digit test, so pasting "123\r\n" into a single-line number
        // field leaves "123" and is accepted.
        const auto lineBreak = insert.find_first_of(L"\r\n");
        if (lineBreak != std::wstring::npos)
            insert.resize(lineBreak);
    }
    if (style & ES_NUMBER) {
        // Pasted text is held to the same rule as typed text: a number field never gets letters.
        for (wchar_t c : insert)
            if (c < L'0' || c > L'9')
                return false;
    }
    if (style & ES_UPPERCASE)
        for (auto& c : insert)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    if (style & ES_LOWERCASE)
        for (auto& c : insert)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return true;
}

// Replaces the selection; false when nothing changed.
bool ReplaceSelection(HWND hwnd, EditState& state, std::wstring insert, bool undoable, bool typed) {
    const int start = SelStart(state), end = SelEnd(state);
    // The selected characters are about to go, so they count as room: with limit 10 and 8
    // characters of which 3 are selected, 10 - (8 - 3) = 5 may be inserted. WM_SETTEXT does not
    // apply the limit, so the text may already exceed it; room is then held at 0 or more.
    const int room =
        std::max(0, state.limit - (static_cast<int>(state.text.size()) - (end - start)));
    bool overflow = false;
    // An insert that is too long is cut to fit rather than refused, and the parent is told with
    // EN_MAXTEXT once the change is done.
    if (static_cast<int>(insert.size()) > room) {
        insert.resize(static_cast<std::size_t>(room));
        overflow = true;
    }
    if (insert.empty() && start == end) {
        if (overflow)
            NotifyCommand(hwnd, EN_MAXTEXT);
        return false;
    }
    // A run of typing keeps the record made at its first character. Typing "c" and "d" after "ab"
    // saves "ab" once, so one undo removes both. Changes that are not typed record afresh if they
    // are undoable.
    if (undoable && !(typed && state.typing)) {
        state.undoText = state.text;
        state.undoAnchor = state.anchor;
        state.undoCaret = state.caret;
        state.canUndo = true;
    }
    state.text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                       insert);
    // The caret ends after the inserted text with nothing selected.
    state.anchor = state.caret = start + static_cast<int>(insert.size());
    state.typing = typed;
    UserChanged(hwnd, state);
    if (overflow)
        NotifyCommand(hwnd, EN_MAXTEXT);
    return true;
}

bool Undo(HWND hwnd, EditState& state) {
    if (!state.canUndo)
        return false;
    // Undoing twice redoes, as on the handheld: the record swaps with the text.
    std::swap(state.text, state.undoText);
    // The present selection is saved for the text that has just gone into the record, so a second
    // undo restores both. canUndo stays true for the same reason.
    const int anchor = state.anchor, caret = state.caret;
    state.anchor = std::min(state.undoAnchor, static_cast<int>(state.text.size()));
    state.caret = std::min(state.undoCaret, static_cast<int>(state.text.size()));
    state.undoAnchor = anchor;
    state.undoCaret = caret;
    // The next typed character must record the text again, or it would join a run that has just
    // been undone.
    state.typing = false;
    UserChanged(hwnd, state);
    return true;
}

bool CopySelection(HWND hwnd, const EditState& state) {
    const int start = SelStart(state), end = SelEnd(state);
    // Password text is not put on the clipboard. WM_CUT deletes only after a true result, so in a
    // password field it removes nothing.
    if (start == end || (StyleOf(hwnd) & ES_PASSWORD))
        return false;
    if (!OpenClipboard(hwnd))
        return false;
    EmptyClipboard();
    const std::size_t count = static_cast<std::size_t>(end - start);
    // LPTR fills the block with zeros, so the one extra character serves as the terminator: 3
    // selected characters take 4.
    HLOCAL block = LocalAlloc(LPTR, (count + 1) * sizeof(wchar_t));
    if (block) {
        std::wmemcpy(static_cast<wchar_t*>(block), state.text.data() + start, count);
        // Once SetClipboardData succeeds the block belongs to the clipboard and must not be freed
        // here; it is freed only when the call fails.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            LocalFree(block);
    }
    CloseClipboard();
    return block != nullptr;
}

// Returns a copy, since the clipboard's own memory may not be relied on after CloseClipboard.
// Empty when the clipboard cannot be opened or holds no Unicode text.
std::wstring ClipboardText(HWND hwnd) {
    std::wstring text;
    if (!OpenClipboard(hwnd))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto* chars = static_cast<const wchar_t*>(data);
        // The block's size bounds the search, so text without a terminator is not read past its
        // end.
        const std::size_t most = LocalSize(data) / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < most && chars[length])
            ++length;
        text.assign(chars, length);
    }
    CloseClipboard();
    return text;
}

bool ReadOnly(HWND hwnd) {
    return (StyleOf(hwnd) & ES_READONLY) != 0;
}

void Paint(HWND hwnd, EditState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    RECT client{};
    GetClientRect(hwnd, &client);
    // Read-only and disabled fields ask the parent for static colours instead of edit colours.
    const bool grey = ReadOnly(hwnd) || !IsWindowEnabled(hwnd);
    HBRUSH back = ControlColour(hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, back);
    // Read after ControlColour, because the parent's handler may set the text colour on this DC.
    // Disabled text is grey whatever the parent chose.
    const COLORREF textColour =
        IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    SetBkMode(dc, TRANSPARENT);
    const auto lines = Layout(hwnd, state, dc);
    const RECT area = TextArea(hwnd, state);
    // Clips after the background fill: the margins get the background, but text scrolled sideways
    // is not drawn over them.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const int height = LineHeight(dc);
    const bool showSelection = state.focused || (StyleOf(hwnd) & ES_NOHIDESEL);
    const int selStart = SelStart(state), selEnd = SelEnd(state);
    for (int i = state.firstLine; i < static_cast<int>(lines.size()); ++i) {
        const Line& line = lines[static_cast<std::size_t>(i)];
        const int y = static_cast<int>(area.top) + (i - state.firstLine) * height;
        // Stops at the first line wholly below the area, so one that is partly visible is still
        // drawn.
        if (y >= area.bottom)
            break;
        const int x =
            static_cast<int>(area.left) + AlignOffset(hwnd, state, dc, line, area) - state.scrollX;
        const std::wstring shown = Shown(hwnd, state, line.start, line.length);
        SetTextColor(dc, textColour);
        TextOut(dc, x, y, shown.c_str(), static_cast<int>(shown.size()));
        // The part of the selection on this line, as offsets within the line. For a line starting
        // at 10 with length 8 and a selection from 6 to 13, from is 0 and to is 3. Lines the
        // selection misses give from >= to.
        const int from = std::max(selStart, line.start) - line.start;
        const int to = std::min(selEnd, line.start + line.length) - line.start;
        if (showSelection && from < to) {
            const int left = x + Width(dc, shown.substr(0, static_cast<std::size_t>(from)));
            const int right = x + Width(dc, shown.substr(0, static_cast<std::size_t>(to)));
            RECT selected{left, y, right, y + height};
            FillRect(dc, &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            // The whole line is already drawn in the normal colour; the selected part is drawn
            // again on top of the highlight, placed by the width of the text before it.
            const std::wstring part =
                shown.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            TextOut(dc, left, y, part.c_str(), static_cast<int>(part.size()));
        }
    }
    // The caret is a one-pixel bar drawn as part of the painting, so moving it requires the
    // repaint that Changed asks for.
    if (state.focused) {
        const POINT at = PositionOf(hwnd, state, dc, lines, state.caret);
        RECT caret{at.x, at.y, at.x + 1, at.y + height};
        HBRUSH caretBrush = CreateSolidBrush(textColour);
        FillRect(dc, &caret, caretBrush);
        DeleteObject(caretBrush);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// With extend the anchor stays and the selection grows or shrinks; without it both ends meet at
// the new place.
void MoveCaret(HWND hwnd, EditState& state, int caret, bool extend) {
    SetSelection(hwnd, state, extend ? state.anchor : caret, caret);
}

void KeyDown(HWND hwnd, EditState& state, WPARAM key) {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const int size = static_cast<int>(state.text.size());
    MeasureDC dc(hwnd, state);
    const auto lines = Layout(hwnd, state, dc);
    const int lineIndex = LineOfChar(lines, state.caret);
    const Line& line = lines[static_cast<std::size_t>(lineIndex)];
    auto verticalMove = [&](int delta) {
        const int target = lineIndex + delta;
        if (target < 0 || target >= static_cast<int>(lines.size()))
            return;
        POINT at = PositionOf(hwnd, state, dc, lines, state.caret);
        at.y += delta * LineHeight(dc);
        MoveCaret(hwnd, state, CharAt(hwnd, state, dc, lines, at), shift);
    };
    switch (key) {
    case VK_LEFT:
        // Without Shift, an arrow key pressed on a selection collapses it to that side and does
        // not move further.
        if (!shift && state.anchor != state.caret)
            MoveCaret(hwnd, state, SelStart(state), false);
        else
            MoveCaret(hwnd, state, std::max(0, state.caret - 1), shift);
        break;
    case VK_RIGHT:
        if (!shift && state.anchor != state.caret)
            MoveCaret(hwnd, state, SelEnd(state), false);
        else
            MoveCaret(hwnd, state, std::min(size, state.caret + 1), shift);
        break;
    case VK_HOME:
        MoveCaret(hwnd, state, line.start, shift);
        break;
    case VK_END:
        MoveCaret(hwnd, state, line.start + line.length, shift);
        break;
    case VK_UP:
        verticalMove(-1);
        break;
    case VK_DOWN:
        verticalMove(1);
        break;
    case VK_DELETE:
        if (ReadOnly(hwnd))
            break;
        // With nothing selected, the character after the caret is selected first and then removed
        // like any selection. The undo record is taken after that, so undoing brings the character
        // back selected.
        if (state.anchor == state.caret) {
            if (state.caret >= size)
                break;
            // A line break goes as one.
            int next = state.caret + 1;
            if (state.text[static_cast<std::size_t>(state.caret)] == L'\r' && next < size &&
                state.text[static_cast<std::size_t>(next)] == L'\n')
                ++next;
            state.anchor = next;
        }
        ReplaceSelection(hwnd, state, L"", true, false);
        break;
    default:
        break;
    }
}

void Char(HWND hwnd, EditState& state, wchar_t c) {
    switch (c) {
    case ctrlC:
        CopySelection(hwnd, state);
        return;
    case ctrlX:
        // Sent as messages so that cutting and pasting from the keyboard follow the same path,
        // read-only test included, as WM_CUT and WM_PASTE from elsewhere.
        SendMessage(hwnd, WM_CUT, 0, 0);
        return;
    case ctrlV:
        SendMessage(hwnd, WM_PASTE, 0, 0);
        return;
    case ctrlZ:
        if (!ReadOnly(hwnd))
            Undo(hwnd, state);
        return;
    default:
        break;
    }
    // Stands after the control characters, so copying still works in a read-only field.
    if (ReadOnly(hwnd)) {
        MessageBeep(0);
        return;
    }
    if (c == VK_BACK) {
        if (state.anchor == state.caret) {
            if (state.caret == 0)
                return;
            // Backspace selects the character before the caret, taking "\r\n" as one: in "ab\r\n"
            // with the caret at 4, previous goes from 3 to 2 and both characters go.
            int previous = state.caret - 1;
            if (state.text[static_cast<std::size_t>(previous)] == L'\n' && previous > 0 &&
                state.text[static_cast<std::size_t>(previous - 1)] == L'\r')
                --previous;
            state.anchor = previous;
        }
        ReplaceSelection(hwnd, state, L"", true, false);
        return;
    }
    std::wstring insert;
    // Either Enter character is stored as "\r\n". A single-line field ignores Enter and Tab
    // without a beep.
    if (c == L'\r' || c == L'\n') {
        if (!Multiline(hwnd))
            return;
        insert = L"\r\n";
    } else if (c == L'\t') {
        if (!Multiline(hwnd))
            return;
        insert = L"\t";
    } else if (c < L' ') {
        return;
    } else {
        insert.assign(1, c);
    }
    if (!FilterInput(hwnd, insert)) {
        MessageBeep(0);
        return;
    }
    // Marked as typed, which lets this character join the current undo run.
    ReplaceSelection(hwnd, state, insert, true, true);
}

// Moves the view and leaves the caret alone. The clamp lets the last line come up to the top of
// the window, and a request that changes nothing causes no repaint or EN_VSCROLL.
void ScrollLines(HWND hwnd, EditState& state, int delta) {
    MeasureDC dc(hwnd, state);
    const auto lines = Layout(hwnd, state, dc);
    const int before = state.firstLine;
    state.firstLine =
        std::clamp(state.firstLine + delta, 0, std::max(0, static_cast<int>(lines.size()) - 1));
    if (state.firstLine != before) {
        UpdateScrollBar(hwnd, state, dc, lines);
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCommand(hwnd, EN_VSCROLL);
    }
}

// The window's life, painting and focus.
LRESULT WindowMessage(HWND hwnd, EditState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        // The initial text is put straight into the state, so creating the control sends no
        // EN_CHANGE and leaves it unmodified.
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        state->ownsVerticalBar = (create->style & ES_MULTILINE) && (create->style & WS_VSCROLL);
        if (create->lpszName)
            state->text = create->lpszName;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CREATE:
        if (state->ownsVerticalBar) {
            MeasureDC dc(hwnd, *state);
            UpdateScrollBar(hwnd, *state, dc, Layout(hwnd, *state, dc));
        }
        return 0;
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    // Reports the background as erased. Paint covers the whole client area itself, and erasing
    // beforehand would make it flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        // A new width changes the wrapping, so the caret's line and the scroll range have to be
        // found again.
        Changed(hwnd, *state);
        return 0;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            Changed(hwnd, *state);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCommand(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        state->tracking = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCommand(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE: {
        // Tells a dialog which keys to leave to this control. A multi-line field with
        // ES_WANTRETURN asks for all keys, so that Enter makes a new line instead of pressing the
        // default button.
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (Multiline(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The text, the clipboard, undo and the selection.
LRESULT TextMessage(HWND hwnd, EditState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        // New text from the program starts afresh: caret at the beginning, no scrolling, no undo,
        // unmodified. The text limit is not applied, and null counts as empty.
        state->text = text ? text : L"";
        state->anchor = state->caret = 0;
        state->firstLine = 0;
        state->scrollX = 0;
        state->canUndo = false;
        state->typing = false;
        state->modified = false;
        DefWindowProc(hwnd, message, wParam, lParam);
        Changed(hwnd, *state);
        // A multi-line field does not notify the parent when its text is set by the program.
        if (!Multiline(hwnd)) {
            NotifyCommand(hwnd, EN_UPDATE);
            NotifyCommand(hwnd, EN_CHANGE);
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // wParam counts the terminator too: with wParam 4, "abcdef" yields "abc" and a return
        // value of 3.
        const std::size_t count =
            std::min(state->text.size(), static_cast<std::size_t>(wParam) - 1);
        std::wmemcpy(buffer, state->text.data(), count);
        buffer[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(state->text.size());
    case WM_CUT:
        if (!ReadOnly(hwnd) && CopySelection(hwnd, *state))
            ReplaceSelection(hwnd, *state, L"", true, false);
        return 0;
    case WM_COPY:
        CopySelection(hwnd, *state);
        return 0;
    case WM_PASTE: {
        if (ReadOnly(hwnd))
            return 0;
        std::wstring text = ClipboardText(hwnd);
        if (text.empty())
            return 0;
        if (!FilterInput(hwnd, text)) {
            MessageBeep(0);
            return 0;
        }
        state->typing = false;
        ReplaceSelection(hwnd, *state, text, true, false);
        return 0;
    }
    case WM_CLEAR:
        // Does nothing without a selection, unlike the Delete key, which then takes the next
        // character.
        if (!ReadOnly(hwnd) && state->anchor != state->caret) {
            state->typing = false;
            ReplaceSelection(hwnd, *state, L"", true, false);
        }
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        return Undo(hwnd, *state) ? TRUE : FALSE;
    case EM_CANUNDO:
        return state->canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        state->canUndo = false;
        state->typing = false;
        state->undoText.clear();
        return 0;
    case EM_GETSEL: {
        const DWORD start = static_cast<DWORD>(SelStart(*state));
        const DWORD end = static_cast<DWORD>(SelEnd(*state));
        if (auto* out = reinterpret_cast<DWORD*>(wParam))
            *out = start;
        if (auto* out = reinterpret_cast<DWORD*>(lParam))
            *out = end;
        // The packed result has 16 bits for each end, so larger offsets are reported as 65535. The
        // two pointers receive the full values.
        return static_cast<LRESULT>(
            MAKELONG(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF)));
    }
    case EM_SETSEL: {
        const int start = static_cast<int>(wParam);
        int end = static_cast<int>(lParam);
        // A start of -1 drops the selection and leaves the caret in place. Otherwise a negative
        // end means the end of the text, so (0, -1) selects everything. The end becomes the caret,
        // even if it lies before the start.
        if (start == -1) {
            SetSelection(hwnd, *state, state->caret, state->caret);
            return 0;
        }
        if (end < 0)
            end = static_cast<int>(state->text.size());
        SetSelection(hwnd, *state, start < 0 ? 0 : start, end);
        return 0;
    }
    // Works in a read-only field too, since neither this case nor ReplaceSelection tests for it.
    // The text limit applies, and the parent is notified as for a user's change.
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        state->typing = false;
        ReplaceSelection(hwnd, *state, text ? text : L"", wParam != 0, false);
        return 0;
    }
    case EM_LIMITTEXT: {
        const int limit = static_cast<int>(wParam);
        // Text already longer than the new limit is kept; the limit acts on later insertions.
        state->limit = limit <= 0 ? largestTextLimit : limit;
        return 0;
    }
    case EM_GETLIMITTEXT:
        return state->limit;
    case EM_GETMODIFY:
        return state->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        state->modified = wParam != 0;
        return 0;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Stylus, keys and the scroll bar.
LRESULT InputMessage(HWND hwnd, EditState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        const POINT at = PointOf(lParam);
        const int index = CharAt(hwnd, *state, dc, lines, at);
        if (message == WM_LBUTTONDBLCLK) {
            // A double tap selects the word under the pen.
            int start = index, end = index;
            auto isWord = [&](int i) {
                return std::iswalnum(static_cast<wint_t>(state->text[static_cast<std::size_t>(i)]));
            };
            while (start > 0 && isWord(start - 1))
                --start;
            while (end < static_cast<int>(state->text.size()) && isWord(end))
                ++end;
            SetSelection(hwnd, *state, start, end);
            return 0;
        }
        const bool extend = (wParam & MK_SHIFT) != 0;
        SetSelection(hwnd, *state, extend ? state->anchor : index, index);
        state->tracking = true;
        // Capture keeps the pen's moves coming when it leaves the window. CharAt then gives a line
        // or end beyond the view, and SetSelection scrolls there, so dragging outside scrolls the
        // text.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state->tracking) {
            MeasureDC dc(hwnd, *state);
            const auto lines = Layout(hwnd, *state, dc);
            const POINT at = PointOf(lParam);
            SetSelection(hwnd, *state, state->anchor, CharAt(hwnd, *state, dc, lines, at));
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->tracking) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to this same procedure.
            state->tracking = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        state->tracking = false;
        return 0;
    case WM_KEYDOWN:
        KeyDown(hwnd, *state, wParam);
        return 0;
    case WM_CHAR:
        Char(hwnd, *state, static_cast<wchar_t>(wParam));
        return 0;
    case WM_VSCROLL: {
        if (!Multiline(hwnd))
            return 0;
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_VERT, &info);
        // Range and page come from the bar, but the position is taken from the state, which is the
        // one that decides what is shown. ScrollLines wants a distance, hence the subtraction
        // below.
        info.nPos = state->firstLine;
        const int target =
            ScrolledPosition(info, LOWORD(wParam), 1, static_cast<short>(HIWORD(wParam)));
        ScrollLines(hwnd, *state, target - state->firstLine);
        return 0;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Lines and scrolling.
LRESULT LineMessage(HWND hwnd, EditState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case EM_GETLINECOUNT: {
        MeasureDC dc(hwnd, *state);
        return static_cast<LRESULT>(Layout(hwnd, *state, dc).size());
    }
    case EM_LINEINDEX: {
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        int line = static_cast<int>(wParam);
        // -1 asks for the line with the caret; other numbers outside the layout give -1.
        if (line == -1)
            line = LineOfChar(lines, state->caret);
        if (line < 0 || line >= static_cast<int>(lines.size()))
            return -1;
        return lines[static_cast<std::size_t>(line)].start;
    }
    case EM_LINELENGTH: {
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        // This is a character offset, not a line number; the answer is the length of the line
        // holding that character.
        const int index = static_cast<int>(wParam);
        if (index == -1) {
            // The characters of the selection's lines that are not selected.
            const Line& first =
                lines[static_cast<std::size_t>(LineOfChar(lines, SelStart(*state)))];
            const Line& last = lines[static_cast<std::size_t>(LineOfChar(lines, SelEnd(*state)))];
            // Counts from the first line's start to the selection and from the selection to the
            // last line's end. For one line of 10 characters with 3 to 5 selected that is 3 + 5 =
            // 8.
            return (SelStart(*state) - first.start) + (last.start + last.length - SelEnd(*state));
        }
        if (index < 0 || index > static_cast<int>(state->text.size()))
            return 0;
        return lines[static_cast<std::size_t>(LineOfChar(lines, index))].length;
    }
    case EM_LINEFROMCHAR: {
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        const int index = static_cast<int>(wParam);
        // A negative index asks for the line where the selection starts; one past the end gives
        // the last line.
        return LineOfChar(lines, index < 0 ? SelStart(*state)
                                           : std::min(index, static_cast<int>(state->text.size())));
    }
    case EM_GETLINE: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer)
            return 0;
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        const int line = static_cast<int>(wParam);
        // The buffer's first word holds its size in characters.
        const int room = static_cast<int>(static_cast<WORD>(buffer[0]));
        if (line < 0 || line >= static_cast<int>(lines.size()) || room <= 0)
            return 0;
        const Line& found = lines[static_cast<std::size_t>(line)];
        // No terminator is written, so the caller has to use the returned count.
        const int count = std::min(room, found.length);
        std::wmemcpy(buffer, state->text.data() + found.start, static_cast<std::size_t>(count));
        return count;
    }
    case EM_LINESCROLL:
        if (!Multiline(hwnd))
            return FALSE;
        if (wParam) {
            MeasureDC dc(hwnd, *state);
            // Horizontal steps are widths of "x" in the control's font, and a negative count
            // scrolls back, no further than the left edge.
            state->scrollX =
                std::max(0, state->scrollX + static_cast<int>(wParam) * Width(dc, L"x"));
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        ScrollLines(hwnd, *state, static_cast<int>(lParam));
        return TRUE;
    case EM_SCROLL: {
        if (!Multiline(hwnd))
            return FALSE;
        MeasureDC dc(hwnd, *state);
        const int page = VisibleLines(hwnd, *state, dc);
        int delta = 0;
        switch (wParam) {
        case SB_LINEUP:
            delta = -1;
            break;
        case SB_LINEDOWN:
            delta = 1;
            break;
        case SB_PAGEUP:
            delta = -page;
            break;
        case SB_PAGEDOWN:
            delta = page;
            break;
        default:
            return FALSE;
        }
        const int before = state->firstLine;
        ScrollLines(hwnd, *state, delta);
        return MAKELONG(static_cast<WORD>(state->firstLine - before), TRUE);
    }
    case EM_SCROLLCARET:
        ScrollToCaret(hwnd, *state);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case EM_GETFIRSTVISIBLELINE:
        if (Multiline(hwnd))
            return state->firstLine;
        {
            MeasureDC dc(hwnd, *state);
            const auto lines = Layout(hwnd, *state, dc);
            // For a single-line field the answer is a character offset: the gap nearest the left
            // edge at the present horizontal scroll.
            return CharAt(hwnd, *state, dc, lines, {TextArea(hwnd, *state).left, 0});
        }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// How the text shows: read-only, password, margins and the text rectangle.
LRESULT LookMessage(HWND hwnd, EditState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(hwnd);
        // The style bit is the sole record of being read-only; ReadOnly tests it again for each
        // message, so nothing else needs updating.
        SetWindowLong(hwnd, GWL_STYLE,
                      static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        if (Multiline(hwnd))
            return 0;
        state->passwordChar = static_cast<wchar_t>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case EM_GETPASSWORDCHAR:
        // Without ES_PASSWORD the answer is 0, although the state still holds a character.
        return (StyleOf(hwnd) & ES_PASSWORD) ? state->passwordChar : 0;
    case EM_SETMARGINS:
        // Each side changes only if its flag is given. Margins affect the wrapping width, hence
        // the full update at the end.
        if (wParam & EC_LEFTMARGIN)
            state->leftMargin = std::max(0, static_cast<int>(LOWORD(lParam)));
        if (wParam & EC_RIGHTMARGIN)
            state->rightMargin = std::max(0, static_cast<int>(HIWORD(lParam)));
        Changed(hwnd, *state);
        return 0;
    case EM_GETMARGINS:
        return MAKELONG(state->leftMargin, state->rightMargin);
    case EM_GETRECT: {
        auto* rect = reinterpret_cast<LPRECT>(lParam);
        if (rect)
            *rect = TextArea(hwnd, *state);
        return 0;
    }
    case EM_POSFROMCHAR: {
        const int index = static_cast<int>(wParam);
        // An index equal to the text size is valid and means the place after the last character.
        if (index < 0 || index > static_cast<int>(state->text.size()))
            return -1;
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        const POINT at = PositionOf(hwnd, *state, dc, lines, index);
        // Coordinates left of or above the window are negative and wrap in the 16-bit halves, so a
        // reader must take them as signed: -3 is stored as 0xFFFD.
        return MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
    }
    case EM_CHARFROMPOS: {
        MeasureDC dc(hwnd, *state);
        const auto lines = Layout(hwnd, *state, dc);
        const POINT at = PointOf(lParam);
        const int index = CharAt(hwnd, *state, dc, lines, at);
        // The character offset is in the low word and its line in the high word, each cut to 16
        // bits.
        return MAKELONG(static_cast<WORD>(index), static_cast<WORD>(LineOfChar(lines, index)));
    }
    case EM_FMTLINES:
    case EM_SETTABSTOPS:
    case EM_SETRECT:
    case EM_SETRECTNP:
        // These are accepted but change nothing.
        return message == EM_SETTABSTOPS ? TRUE : 0;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Sorts messages by group. A message handled in one of the group functions must also be listed
// here, or it goes to DefControlProc and its case is not reached.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<EditState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // The window's scroll bar gets pen messages first; one it takes must not go on to move the
    // caret or start a selection.
    if ((message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP ||
         message == WM_LBUTTONDBLCLK) &&
        WindowScrollBarPen(hwnd, message, lParam))
        return 0;
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_SIZE:
    case WM_SETFONT:
    case WM_GETFONT:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_GETDLGCODE:
        return WindowMessage(hwnd, state, message, wParam, lParam);
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_CANUNDO:
    case EM_EMPTYUNDOBUFFER:
    case EM_GETSEL:
    case EM_SETSEL:
    case EM_REPLACESEL:
    case EM_LIMITTEXT:
    case EM_GETLIMITTEXT:
    case EM_GETMODIFY:
    case EM_SETMODIFY:
        return TextMessage(hwnd, state, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_VSCROLL:
        return InputMessage(hwnd, state, message, wParam, lParam);
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETLINE:
    case EM_LINESCROLL:
    case EM_SCROLL:
    case EM_SCROLLCARET:
    case EM_GETFIRSTVISIBLELINE:
        return LineMessage(hwnd, state, message, wParam, lParam);
    case EM_SETREADONLY:
    case EM_SETPASSWORDCHAR:
    case EM_GETPASSWORDCHAR:
    case EM_SETMARGINS:
    case EM_GETMARGINS:
    case EM_GETRECT:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
    case EM_FMTLINES:
    case EM_SETTABSTOPS:
    case EM_SETRECT:
    case EM_SETRECTNP:
        return LookMessage(hwnd, state, message, wParam, lParam);
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The constructor of the single constant object registers the class, so no start-up code has to
// call anything.
struct Registration {
    Registration() { RegisterControlClass(WC_EDIT, EditProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CEdit, CWnd)

CEdit::~CEdit() = default;

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_EDIT, L"", dwStyle, rect, pParentWnd, nID);
}

BOOL CEdit::CanUndo() const {
    return static_cast<BOOL>(SendMessage(EM_CANUNDO));
}
// Calling this twice restores the undone change, because the control swaps text and record.
BOOL CEdit::Undo() {
    return static_cast<BOOL>(SendMessage(EM_UNDO));
}
void CEdit::EmptyUndoBuffer() {
    SendMessage(EM_EMPTYUNDOBUFFER);
}
// Counts lines as displayed, wrapped ones included; empty text counts as 1.
int CEdit::GetLineCount() const {
    return static_cast<int>(SendMessage(EM_GETLINECOUNT));
}
BOOL CEdit::GetModify() const {
    return static_cast<BOOL>(SendMessage(EM_GETMODIFY));
}
void CEdit::SetModify(BOOL bModified) {
    SendMessage(EM_SETMODIFY, static_cast<WPARAM>(bModified));
}
// Start in the low word and end in the high word, each capped at 65535; the overload with two
// references has no such cap.
DWORD CEdit::GetSel() const {
    return static_cast<DWORD>(SendMessage(EM_GETSEL));
}
void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    DWORD start = 0, end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    nStartChar = static_cast<int>(start);
    nEndChar = static_cast<int>(end);
}
void CEdit::SetSel(DWORD dwSelection, BOOL bNoScroll) {
    // Taking the halves as signed turns 0xFFFF into -1, which keeps the meanings "no selection"
    // and "to the end". Offsets above 32767 need the overload with two ints.
    SetSel(static_cast<short>(LOWORD(dwSelection)), static_cast<short>(HIWORD(dwSelection)),
           bNoScroll);
}
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), static_cast<LPARAM>(nEndChar));
}
void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo),
                reinterpret_cast<LPARAM>(lpszNewText));
}
void CEdit::LimitText(int nChars) {
    SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars));
}
UINT CEdit::GetLimitText() const {
    return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT));
}
void CEdit::SetLimitText(UINT nMax) {
    SendMessage(EM_SETLIMITTEXT, nMax);
}
int CEdit::LineIndex(int nLine) const {
    return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(nLine)));
}
// nLine is passed on as a character offset, as EM_LINELENGTH expects; -1 asks about the
// selection's lines.
int CEdit::LineLength(int nLine) const {
    return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(nLine)));
}
int CEdit::LineFromChar(int nIndex) const {
    return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(nIndex)));
}
int CEdit::GetLine(int nIndex, LPTSTR lpszBuffer, int nMaxLength) const {
    if (!lpszBuffer || nMaxLength <= 0)
        return 0;
    // The control reads the buffer's size from its first character, a 16-bit word, hence the cap.
    // The buffer is overwritten even if the line does not exist, and the text comes back without a
    // terminator.
    lpszBuffer[0] = static_cast<TCHAR>(std::min(nMaxLength, 0xFFFF));
    return static_cast<int>(
        SendMessage(EM_GETLINE, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
}
void CEdit::LineScroll(int nLines, int nChars) {
    // The message takes the characters first and the lines second, the reverse of this method's
    // parameters.
    SendMessage(EM_LINESCROLL, static_cast<WPARAM>(nChars), static_cast<LPARAM>(nLines));
}
// A line number for a multi-line field, a character offset for a single-line one.
int CEdit::GetFirstVisibleLine() const {
    return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE));
}
BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(bReadOnly)));
}
void CEdit::SetPasswordChar(TCHAR ch) {
    SendMessage(EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch));
}
TCHAR CEdit::GetPasswordChar() const {
    return static_cast<TCHAR>(SendMessage(EM_GETPASSWORDCHAR));
}
CPoint CEdit::PosFromChar(UINT nChar) const {
    const LRESULT at = SendMessage(EM_POSFROMCHAR, nChar);
    // Signed halves bring back negative coordinates; the control's -1 for an invalid index becomes
    // (-1, -1).
    return CPoint(static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at)));
}
// Returns both values packed: the character offset in the low word, the line in the high word.
int CEdit::CharFromPos(CPoint pt) const {
    return static_cast<int>(SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(pt.x, pt.y)));
}
void CEdit::Clear() {
    SendMessage(WM_CLEAR);
}
void CEdit::Copy() {
    SendMessage(WM_COPY);
}
void CEdit::Cut() {
    SendMessage(WM_CUT);
}
void CEdit::Paste() {
    SendMessage(WM_PASTE);
}
