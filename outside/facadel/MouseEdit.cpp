/*
 * Turns a stylus hold on an edit field into a popup menu and carries out or forwards the command
 * picked there. OnLButtonDown records the tap point and asks the shell whether the tap is a hold;
 * if so, OnContextMenu builds the menu for that point, and the choice comes back through
 * OnCommand. Cut, Copy and Paste are done here, while the number commands and the caller's items
 * are posted to the parent. The word functions isolate the phone number under the stylus.
 */
#include "outside/facadel/MouseEdit.h"

#include "framework/Translator.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"

#include <cwctype>

IMPLEMENT_DYNAMIC(CMouseEdit, CEdit)

BEGIN_MESSAGE_MAP(CMouseEdit, CEdit)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

namespace {
constexpr UINT kItemBase = 0x400;

bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n';
}
} // namespace

CMouseEdit::CMouseEdit(bool numberDetection) : m_bNumberDetection(numberDetection) {}

CMouseEdit::~CMouseEdit() = default;

UINT CMouseEdit::AddMenuItem(const CString& text) {
    const UINT id = kItemBase + static_cast<UINT>(m_nNextOffset);
    ++m_nNextOffset;
    // Ids grow by one and the map sorts by them, so the menu lists the items in the order they
    // were added.
    m_items[static_cast<WORD>(id & 0xFFFF)] = text;
    return id;
}

// Walks back until the character before position is blank, which gives the index of the word's
// first character: in "call 0123456 now" position 8 gives 5. A position beyond the text is first
// pulled back to its length, so text[position - 1] stays in range.
int CMouseEdit::FindStartOfWord(const CString& text, int position) {
    position = std::min(position, text.GetLength());
    while (position > 0 && !IsBlank(text[position - 1]))
        --position;
    return std::max(position, 0);
}

// Walks forward to the next blank or the end, so the result is one past the word: position 8 in
// "call 0123456 now" gives 12, and 12 - 5 is the number's 7 characters.
int CMouseEdit::FindEndOfWord(const CString& text, int position) {
    position = std::max(position, 0);
    while (position < text.GetLength() && !IsBlank(text[position]))
        ++position;
    return position;
}

// Checks length and character set, not the order of the characters: +49123 passes with exactly 6,
// 12345 is too short and 555-1234 fails on the hyphen.
bool CMouseEdit::IsValidNumber(const CString& text) {
    if (text.GetLength() < kMinNumberLength)
        return false;
    for (int index = 0; index < text.GetLength(); ++index) {
        const wchar_t ch = text[index];
        if (ch != L'(' && ch != L')' && ch != L'+' && !(ch >= L'0' && ch <= L'9'))
            return false;
    }
    return true;
}

CString CMouseEdit::Clean(const CString& text) {
    CString cleaned = text;
    cleaned.TrimLeft();
    cleaned.TrimRight();
    return cleaned;
}

void CMouseEdit::OnLButtonDown(UINT nFlags, CPoint point) {
    // Stored first because OnContextMenu ignores its arguments and works from m_downPoint.
    m_downPoint = point;
    CEdit::OnLButtonDown(nFlags, point);
    if (!m_hWnd)
        return;
    SHRGINFO gesture{};
    gesture.cbSize = sizeof(gesture);
    gesture.hwndClient = m_hWnd;
    gesture.ptDown = point;
    // With this flag the shell returns the recognised gesture instead of sending a message, so the
    // menu is opened directly below. The window is tested again after the call because it may have
    // gone while the gesture was awaited.
    gesture.dwFlags = SHRG_RETURNCMD;
    if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU && m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        OnContextMenu(this, screen);
    }
}

void CMouseEdit::OnLButtonUp(UINT nFlags, CPoint point) {
    // Posted, not sent, so the parent handles it later; the flags and the point are not passed on.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_LBUTTONUP, 0, 0);
    CEdit::OnLButtonUp(nFlags, point);
}

void CMouseEdit::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_LBUTTONDBLCLK, 0, 0);
    CEdit::OnLButtonDblClk(nFlags, point);
}

bool CMouseEdit::BuildContextMenu(CPoint clientPoint, CMenu& menu) {
    if (!m_hWnd || !menu.CreatePopupMenu())
        return false;
    if (!m_items.empty()) {
        for (const auto& [id, text] : m_items)
            menu.AppendMenu(MF_STRING, id, text);
        menu.AppendMenu(MF_SEPARATOR);
    }
    // A read-only field cannot change, so Cut and Paste are greyed while Copy stays available.
    const bool readOnly = (GetStyle() & ES_READONLY) != 0;
    menu.AppendMenu(MF_STRING | (readOnly ? MF_GRAYED : 0), kCutCommand,
                    translator.Translate(L"Cut"));
    menu.AppendMenu(MF_STRING, kCopyCommand, translator.Translate(L"Copy"));
    menu.AppendMenu(MF_STRING | (readOnly ? MF_GRAYED : 0), kPasteCommand,
                    translator.Translate(L"Paste"));

    if (!m_bNumberDetection)
        return true;
    int start = 0;
    int end = 0;
    GetSel(start, end);
    CString text;
    GetWindowText(text);
    // The low word of the result is the character index. A tap on a blank or past the text still
    // yields a valid menu, only without the number commands.
    const int index = LOWORD(static_cast<DWORD>(CharFromPos(clientPoint)));
    if (index < 0 || index >= text.GetLength() || IsBlank(text[index]))
        return true;
    const int first = FindStartOfWord(text, index);
    const int last = FindEndOfWord(text, index);
    const CString word = Clean(text.Mid(first, last - first));
    if (!IsValidNumber(word))
        return true;
    // The number is selected only if nothing was selected before; a selection made by the user
    // stays, and Cut and Copy still apply to it.
    if (start == end) {
        SetSel(first, last);
        SendMessage(EM_SCROLLCARET);
    }
    CString call;
    call.Format(translator.Translate(L"Call %s"), word);
    CString sms;
    sms.Format(translator.Translate(L"SMS %s"), word);
    menu.AppendMenu(MF_STRING, kCallCommand, call);
    menu.AppendMenu(MF_STRING, kSmsCommand, sms);
    menu.AppendMenu(MF_STRING, kAddContactCommand, translator.Translate(L"Add to Contacts..."));
    // Kept for GetNumber, because the command posted to the parent carries the id but not the
    // number.
    m_strNumber = word;
    return true;
}

void CMouseEdit::OnContextMenu(CWnd*, CPoint) {
    CMenu menu;
    if (!BuildContextMenu(m_downPoint, menu))
        return;
    CPoint screen = m_downPoint;
    ClientToScreen(&screen);
    menu.TrackPopupMenu(TPM_LEFTALIGN, screen.x, screen.y, this);
}

BOOL CMouseEdit::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    int start = 0;
    int end = 0;
    switch (id) {
    case kCutCommand:
        GetSel(start, end);
        // Without a selection the command still counts as handled but does nothing.
        if (start != end)
            Cut();
        return TRUE;
    case kCopyCommand:
        GetSel(start, end);
        if (start != end)
            Copy();
        return TRUE;
    case kPasteCommand:
        Paste();
        return TRUE;
    default:
        break;
    }
    // The highest caller id handed out. Without items it is 0x400 + 4 - 1 = 0x403, which leaves
    // the range test below empty; with two items it is 0x405.
    const UINT lastItem = kItemBase + static_cast<UINT>(m_nNextOffset) - 1;
    if (id == kCallCommand || id == kSmsCommand || id == kAddContactCommand ||
        (id >= kCallCommand && id <= lastItem)) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_COMMAND, id, 0);
        return TRUE;
    }
    return CEdit::OnCommand(wParam, lParam);
}
