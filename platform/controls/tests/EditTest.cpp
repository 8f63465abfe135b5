// Edit controls: typing, selection, clipboard, undo, limits and styles, lines and scrolling.

#include "BasicControlTest.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"

using namespace controltest;

namespace {

class EditTest : public ControlTest {
protected:
    // Creation and the focus change send notifications of their own. They are pumped and dropped
    // here, so a test's first Take or TakeCodes sees just what the test caused.
    HWND MakeEdit(DWORD style, LPCWSTR text = L"", int width = 150, int height = 20) {
        HWND edit = Make(WC_EDIT, text, style | WS_BORDER, 10, 10, width, height, 50);
        SetFocus(edit);
        platform::ui::PumpMessages();
        Take();
        return edit;
    }
    static std::wstring Text(HWND edit) { return platform::controls::WindowTextOf(edit); }
    // Uses the pointer form of EM_GETSEL, because the packed return value has only 16 bits for
    // each end.
    static std::pair<int, int> Sel(HWND edit) {
        DWORD start = 0, end = 0;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                    reinterpret_cast<LPARAM>(&end));
        return {static_cast<int>(start), static_cast<int>(end)};
    }
};

TEST_F(EditTest, TypingInsertsAtTheCaretAndNotifiesEachChange) {
    HWND edit = MakeEdit(ES_AUTOHSCROLL);
    Type(L"ab");
    EXPECT_EQ(Text(edit), L"ab");
    EXPECT_EQ(TakeCodes(WM_COMMAND),
              (std::vector<UINT>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    // The caret moves from 2 to 1, X goes in there and leaves it at 2. Backspace then removes the
    // X before the caret, and Delete removes the "b" after it.
    Key(VK_LEFT);
    Type(L"X");
    EXPECT_EQ(Text(edit), L"aXb");
    EXPECT_EQ(Sel(edit), std::make_pair(2, 2));
    Type(L"\b");
    EXPECT_EQ(Text(edit), L"ab");
    Key(VK_DELETE);
    EXPECT_EQ(Text(edit), L"a");
    // Enter and tab do nothing in a single-line edit.
    Take();
    Type(L"\r\t");
    EXPECT_EQ(Text(edit), L"a");
    EXPECT_TRUE(Take().empty());
    // The flag was set by the earlier typing; the ignored keys do not clear it.
    EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, SelectionMessagesClampAndReportInOrder) {
    HWND edit = MakeEdit(0, L"0123456789");
    struct Case {
        WPARAM start;
        LPARAM end;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {2, 5, {2, 5}},
        {5, 2, {2, 5}},   // reversed: reported in order
        {0, -1, {0, 10}}, // -1: to the end
        {3, 99, {3, 10}},
        {static_cast<WPARAM>(-1), 0, {10, 10}}, // -1 start: no selection, caret kept
        {7, 7, {7, 7}},
    };
    // The edit is shared by the rows, and the -1 start depends on the row before it: that one
    // selects 3 to 10 and leaves the caret at 10, which is where the empty selection appears.
    for (const auto& c : cases) {
        SendMessage(edit, EM_SETSEL, c.start, c.end);
        EXPECT_EQ(Sel(edit), c.expected) << c.start << "," << c.end;
    }
    SendMessage(edit, EM_SETSEL, 2, 5);
    EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELONG(2, 5));
    // Typing replaces the selected "234" with the dash.
    Type(L"-");
    EXPECT_EQ(Text(edit), L"01-56789");
    // Shift and arrows extend from the anchor.
    SendMessage(edit, EM_SETSEL, 1, 1);
    // The anchor stays at 1 while two steps right move the caret to 3. Shift is released
    // afterwards so that it does not affect later keys.
    platform::ui::InjectKey(VK_SHIFT, true);
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    platform::ui::InjectKey(VK_SHIFT, false);
    platform::ui::PumpMessages();
    EXPECT_EQ(Sel(edit), std::make_pair(1, 3));
}

TEST_F(EditTest, ClipboardAndUndoWorkTogether) {
    HWND edit = MakeEdit(0, L"hello world");
    EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
    // Six characters include the space, so "hello " goes to the clipboard and "world" is left.
    // Pasting at 5, the new end, puts it back in the other order.
    SendMessage(edit, EM_SETSEL, 0, 6);
    SendMessage(edit, WM_CUT, 0, 0);
    EXPECT_EQ(Text(edit), L"world");
    EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
    SendMessage(edit, EM_SETSEL, 5, 5);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), L"worldhello ");
    // There is a single undo step, and undoing swaps it with the current state, so a second
    // EM_UNDO acts as a redo.
    EXPECT_TRUE(SendMessage(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(Text(edit), L"world");
    // Undoing the undo brings the paste back.
    EXPECT_TRUE(SendMessage(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(Text(edit), L"worldhello ");
    // A run of typing undoes as one.
    SendMessage(edit, EM_SETSEL, 0, 0);
    Type(L"abc");
    EXPECT_EQ(Text(edit), L"abcworldhello ");
    SendMessage(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(Text(edit), L"worldhello ");
    // Copy leaves the text; clear deletes the selection; WM_SETTEXT forgets the undo.
    SendMessage(edit, EM_SETSEL, 0, 5);
    // The copy puts "world" on the clipboard, and WM_CLEAR deletes the same text without touching
    // the clipboard. That is why Ctrl+V at the end of "hello " gives "hello world", not a second
    // "hello ".
    SendMessage(edit, WM_COPY, 0, 0);
    SendMessage(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(Text(edit), L"hello ");
    SendMessage(edit, EM_SETSEL, 6, 6);
    Type(L"\x16"); // Ctrl+V
    EXPECT_EQ(Text(edit), L"hello world");
    SetWindowText(edit, L"new");
    EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
    EXPECT_FALSE(SendMessage(edit, EM_UNDO, 0, 0));
    EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
}

TEST_F(EditTest, StylesFilterWhatTheUserPutsIn) {
    struct Case {
        DWORD style;
        std::wstring typed;
        std::wstring pasted;
        std::wstring expected;
    };
    const Case cases[] = {
        {ES_NUMBER, L"1a2", L"34", L"1234"},
        {ES_NUMBER, L"7", L"8x", L"7"}, // a paste with letters is refused whole
        {ES_UPPERCASE, L"ab", L"cD", L"ABCD"},
        {ES_LOWERCASE, L"AB", L"Cd", L"abcd"},
        {0, L"a", L"b\r\nc", L"ab"}, // single line: a paste stops at the line break
        {ES_READONLY, L"abc", L"x", L""},
    };
    // Each row gets a fresh edit, types first and then pastes at the caret. For the first row the
    // typed "a" is dropped, leaving "12", and the paste adds "34".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HWND edit = MakeEdit(c.style);
        Type(c.typed);
        // The clipboard has to be emptied before it takes new data, and closed again before
        // WM_PASTE, so that the edit can open it.
        OpenClipboard(edit);
        EmptyClipboard();
        // LPTR zeroes the block, so copying the characters alone leaves a terminating NUL. After
        // SetClipboardData the block belongs to the clipboard and must not be freed here.
        HLOCAL block = LocalAlloc(LPTR, (c.pasted.size() + 1) * sizeof(wchar_t));
        std::wmemcpy(static_cast<wchar_t*>(block), c.pasted.c_str(), c.pasted.size());
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
        SendMessage(edit, WM_PASTE, 0, 0);
        EXPECT_EQ(Text(edit), c.expected);
        DestroyWindow(edit);
    }
}

TEST_F(EditTest, ReadOnlyAndPasswordFieldsKeepTheirRules) {
    HWND readOnly = MakeEdit(ES_READONLY, L"fixed");
    SendMessage(readOnly, EM_SETSEL, 0, -1);
    SendMessage(readOnly, WM_CUT, 0, 0);
    EXPECT_EQ(Text(readOnly), L"fixed");
    // The program may still change it.
    SendMessage(readOnly, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"set"));
    // EM_REPLACESEL still worked on the whole selected text, so read-only holds back the user's
    // editing and not the program's. Once the style is lifted, typing goes on at the end of "set".
    EXPECT_EQ(Text(readOnly), L"set");
    SendMessage(readOnly, EM_SETREADONLY, FALSE, 0);
    Type(L"!");
    EXPECT_EQ(Text(readOnly), L"set!");

    HWND password = MakeEdit(ES_PASSWORD, L"secret");
    EXPECT_EQ(SendMessage(password, EM_GETPASSWORDCHAR, 0, 0), L'*');
    // Emptied first, since text left by an earlier copy would make the format available whatever
    // the password edit does.
    OpenClipboard(password);
    EmptyClipboard();
    CloseClipboard();
    SendMessage(password, EM_SETSEL, 0, -1);
    SendMessage(password, WM_COPY, 0, 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(EditTest, TheLimitTruncatesInsertionsAndReportsIt) {
    HWND edit = MakeEdit(0);
    SendMessage(edit, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 4);
    // The first four characters fit; the fifth is refused and EN_MAXTEXT is the last notice sent.
    Type(L"12345");
    EXPECT_EQ(Text(edit), L"1234");
    const auto codes = TakeCodes(WM_COMMAND);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), static_cast<UINT>(EN_MAXTEXT));
    SendMessage(edit, EM_SETSEL, 0, 0);
    // The limit holds for EM_REPLACESEL too: with four characters already there, no room is left
    // and nothing is inserted.
    SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"ab"));
    EXPECT_EQ(Text(edit), L"1234");
    // WM_SETTEXT is not held to the limit; EM_LIMITTEXT 0 lifts it.
    SetWindowText(edit, L"longer text");
    EXPECT_EQ(Text(edit), L"longer text");
    SendMessage(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_GT(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 30000);
}

TEST_F(EditTest, MultiLineEditsCountWrapAndScrollLines) {
    HWND edit = MakeEdit(ES_MULTILINE | WS_VSCROLL | ES_WANTRETURN, L"", 100, 40);
    SetWindowText(edit, L"one\r\ntwo\r\nthree\r\nfour\r\nfive");
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    };
    const Case cases[] = {
        {EM_GETLINECOUNT, 0, 5},  {EM_LINEINDEX, 0, 0},   {EM_LINEINDEX, 2, 10},
        {EM_LINEINDEX, 5, -1},    {EM_LINELENGTH, 10, 5}, {EM_LINEFROMCHAR, 11, 2},
        {EM_LINEFROMCHAR, 99, 4},
    };
    // Offsets count both characters of a line break, so the lines start at 0, 5, 10, 17 and 23.
    // EM_LINELENGTH takes a character index, not a line number: 10 is the start of "three", hence
    // 5. An index past the text, such as 99, belongs to the last line, while a line number past
    // the end gives -1.
    for (const auto& c : cases)
        EXPECT_EQ(SendMessage(edit, c.message, c.wParam, 0), c.expected) << c.message;
    // EM_GETLINE reads the buffer's size from its first element, so it must be filled in before
    // the call. The text is compared by its returned length, as the message does not promise a
    // NUL.
    wchar_t line[16] = {16};
    EXPECT_EQ(SendMessage(edit, EM_GETLINE, 3, reinterpret_cast<LPARAM>(line)), 4);
    EXPECT_EQ(std::wstring(line, 4), L"four");
    EXPECT_EQ(SendMessage(edit, EM_GETLINE, 0, 0), 0); // a null buffer

    // The vertical scroll bar counts in lines, so its position equals the first visible line.
    EXPECT_TRUE(SendMessage(edit, EM_LINESCROLL, 0, 2));
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), 2);
    SendMessage(edit, EM_SETSEL, 0, 0);
    SendMessage(edit, EM_SCROLLCARET, 0, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The bar scrolls the text; the parent hears EN_VSCROLL.
    Take();
    SendMessage(edit, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{EN_VSCROLL}));

    // Enter breaks the line; a long line wraps at the width.
    SetWindowText(edit, L"");
    Type(L"a\rb");
    EXPECT_EQ(Text(edit), L"a\r\nb");
    SetWindowText(edit, L"word word word word word word word word");
    EXPECT_GT(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 2);
    // "word " has five characters, so a line that starts at a multiple of 5 begins with a whole
    // word. How many words fit depends on the font, which is why the line count is only bounded
    // from below.
    EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 1, 0) % 5, 0); // wrapped after a word
    EXPECT_EQ(SendMessage(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

TEST_F(EditTest, TapsPlaceTheCaretAndBadArgumentsFailQuietly) {
    HWND edit = MakeEdit(0, L"abcdef");
    // The focus must be elsewhere first, or the tap would not produce the EN_SETFOCUS checked
    // below. The second tap finds the edit already focused and adds no notice.
    SetFocus(parent);
    platform::ui::PumpMessages();
    Take();
    // x 140 is beyond the six letters, so the caret goes to the end of the text.
    Tap(edit, 140, 10);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Sel(edit), std::make_pair(6, 6));
    Tap(edit, 0, 10); // a second tap elsewhere: no double tap
    EXPECT_EQ(Sel(edit), std::make_pair(0, 0));
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{EN_SETFOCUS}));
    // The packed position is passed straight back, and the low word of the answer is the character
    // index again.
    const LRESULT at = SendMessage(edit, EM_POSFROMCHAR, 3, 0);
    EXPECT_EQ(LOWORD(SendMessage(edit, EM_CHARFROMPOS, 0, at)), 3);
    EXPECT_EQ(SendMessage(edit, EM_POSFROMCHAR, 99, 0), -1);

    // A null buffer copies nothing. With a real one the size includes the NUL, so 4 leaves room
    // for three characters.
    EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 10, 0), 0);
    wchar_t small[4] = {};
    EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
    EXPECT_EQ(std::wstring(small), L"abc");
    SendMessage(edit, EM_REPLACESEL, FALSE, 0);
    EXPECT_EQ(Text(edit), L"abcdef");
    // Messages of other control classes get their error value, not 0, which would look like an
    // empty list.
    EXPECT_EQ(SendMessage(edit, LB_GETCOUNT, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(edit, CB_GETCOUNT, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(edit, EM_LINESCROLL, 0, 1), FALSE); // single line
}

TEST_F(EditTest, ColoursComeFromTheParentAndSelectionIsHighlighted) {
    // Set before the edit is made, so that its first painting already asks for this colour. The
    // pixel at x 140 lies right of the text and shows the background alone.
    ParentBrush() = CreateSolidBrush(RGB(255, 255, 0));
    HWND edit = MakeEdit(0, L"WWWW");
    EXPECT_EQ(PixelOf(edit, 140, 10), qRgb(255, 255, 0));
    SendMessage(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(PixelOf(edit, 2, 2), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    // Without the focus the selection hides.
    SetFocus(parent);
    EXPECT_EQ(PixelOf(edit, 2, 2), qRgb(255, 255, 0));
}

TEST_F(EditTest, CEditWrapsTheMessages) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 200, 60),
                            CWnd::FromHandle(parent), 60));
    edit.SetWindowText(L"first\r\nsecond");
    EXPECT_EQ(edit.GetLineCount(), 2);
    // "first" and its line break take seven characters, so "second" starts at 7.
    EXPECT_EQ(edit.LineIndex(1), 7);
    wchar_t buffer[10] = {};
    EXPECT_EQ(edit.GetLine(1, buffer, 10), 6);
    EXPECT_EQ(edit.GetLine(1, nullptr, 10), 0);
    edit.SetSel(0, 5);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    // TRUE makes the replacement undoable; with it, Undo can bring back "first".
    edit.ReplaceSel(L"1st", TRUE);
    EXPECT_TRUE(edit.CanUndo());
    EXPECT_TRUE(edit.Undo());
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"first\r\nsecond");
    // The parent window outlives this local object, so the edit's window is destroyed before the
    // object goes.
    edit.DestroyWindow();
}

} // namespace
