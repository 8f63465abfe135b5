/*
 * Draws and drives a virtual list of contacts in which a row is just an index into a shared,
 * name-ordered list of records that this control points to but does not own. The owner sets the
 * filter, hands over the shared lists and calls UpdateFromSource to publish the row count. Clicks,
 * arrow keys and choices in the phone box settle which number of a record is the chosen one, keep
 * a copy of name and number, and notify the command parent. The chosen entry lives in the record
 * itself, while ticks are kept here by contact oid, so they outlast a re-read that moves rows.
 * Painting, hit testing and the phone box share the same rules for the visible entry and the
 * number column.
 */
#include "plugins/addressbook/SkinableFlatContactList.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "framework/Translator.h"

#include "platform/controls/CustomDraw.h"
#include "platform/gdi/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

// The reflected entries are the list's own notifications, handed back by its parent. The phone box
// is a child window of this list, so its click arrives as a plain notification under kPhoneBoxId.
IMPLEMENT_DYNCREATE(CSkinableFlatContactList, CSkinListCtrl)

BEGIN_MESSAGE_MAP(CSkinableFlatContactList, CSkinListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CSkinableFlatContactList::OnCustomDraw)
ON_NOTIFY_REFLECT_EX(NM_CLICK, &CSkinableFlatContactList::OnClick)
ON_NOTIFY_REFLECT(GN_CONTEXTMENU, &CSkinableFlatContactList::OnContextMenu)
ON_NOTIFY_REFLECT(LVN_GETDISPINFO, &CSkinableFlatContactList::OnGetDispInfo)
ON_NOTIFY(NM_CLICK, CSkinableFlatContactList::kPhoneBoxId,
          &CSkinableFlatContactList::OnPhoneBoxClick)
ON_WM_KEYUP()
ON_WM_LBUTTONDOWN()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kFlatContactListClassName = L"MFCSFlatContactListCtrl";
constexpr DWORD kPhoneBoxStyle = 0x804005;
constexpr int kFontHeight = 14;
constexpr COLORREF kTagColour = RGB(0, 0, 255);
constexpr int kNumberColumnNarrow = 28;
constexpr int kNumberColumnMargin = 13;
constexpr int kWideCharacter = 16;

// The letters a tab scrolls to by its press count; tab 0's first press means the top.
constexpr const wchar_t* kTabLetters[9] = {L"#ab", L"cde", L"fgh", L"ijk", L"lmn",
                                           L"opq", L"rst", L"uvw", L"xyz"};

// Rebuilds the font in place, so a window that was given the old handle needs SetFont again. With
// no source font it takes the default face and height; with one, only the weight is replaced.
void MakeFont(CFont& font, int weight, const LOGFONT* from = nullptr) {
    font.DeleteObject();
    LOGFONT logFont{};
    if (from != nullptr)
        logFont = *from;
    else {
        logFont.lfHeight = kFontHeight;
        wcscpy(logFont.lfFaceName, L"Tahoma");
    }
    logFont.lfWeight = weight;
    font.CreateFontIndirect(&logFont);
}

} // namespace

CSkinableFlatContactList::CSkinableFlatContactList() {
    // The static initialiser runs once per process, so the window class is registered by the first
    // list constructed and later ones skip it.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(0x40000010));
        wc.lpszClassName = kFlatContactListClassName;
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    MakeFont(normalFont, FW_NORMAL);
    MakeFont(boldFont, FW_BOLD);
}

// The window goes down here, while the phone box, the fonts and this class's handlers still exist
// for the messages sent during destruction.
CSkinableFlatContactList::~CSkinableFlatContactList() {
    if (m_hWnd)
        DestroyWindow();
}

// The list window must exist first because the phone box is created as its child. When the base
// creation fails, contacts stays null, which is why later code tests it. The command parent is
// reset to the window parent here, so a call to SetCmdParent has effect only after Create.
BOOL CSkinableFlatContactList::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                                      bool withPhoneBox) {
    if (!CSkinListCtrl::Create(dwStyle, rect, pParentWnd, nID))
        return FALSE;
    contacts = std::make_unique<TeleContacts>(CString());
    contacts->getshortnames(shortNames);
    contacts->gettypes(longNames);
    SetFont(&normalFont);
    phoneBox.Create(kPhoneBoxStyle, CRect(0, 0, 0, 0), this, kPhoneBoxId, withPhoneBox);
    if (phoneBox.m_hWnd)
        phoneBox.SetFont(&normalFont);
    cmdParent = pParentWnd;
    return TRUE;
}

void CSkinableFlatContactList::SetFilter(int newFilter) {
    filter = newFilter;
}

// Picks the shared list whose mask equals this control's filter, so SetFilter has to come first.
// Without a match the source is null and the list counts as empty; with several matches the last
// one wins. The control's row count changes only with the following UpdateFromSource.
void CSkinableFlatContactList::SetDataSource(const CFilteredListArray& lists) {
    source = nullptr;
    for (CFilteredList* list : lists)
        if (list != nullptr && list->filter == filter)
            source = list;
}

void CSkinableFlatContactList::SetCmdParent(CWnd* parent) {
    if (parent != nullptr)
        cmdParent = parent;
}

void CSkinableFlatContactList::UpdateFromSource() {
    const int count = source != nullptr ? source->GetSize() : 0;
    if (m_hWnd) {
        // Keeps the scroll position when the count changes, so a background re-read does not throw
        // the user back to the top.
        SetItemCountEx(count, LVSICF_NOSCROLL);
        OnListChanged();
        Invalidate();
    }
}

void CSkinableFlatContactList::GetSelected(CString& name, CString& number) const {
    name = selectedName;
    number = selectedNumber;
}

// Accepts any row number: -1 from RowOfOid or SelectedRow and rows past the end give null. The
// index is checked against both the control's count and, in GetAt, the source's size, since the
// two can differ until UpdateFromSource runs.
tagCONTACT* CSkinableFlatContactList::GetItemAt(int index) const {
    if (source == nullptr || index < 0 || index >= GetItemCount())
        return nullptr;
    return source->GetAt(index);
}

bool CSkinableFlatContactList::IsChecked(int row) const {
    const tagCONTACT* record =
        source != nullptr && row >= 0 && row < source->GetSize() ? source->GetAt(row) : nullptr;
    return record != nullptr && checkedOids.count(record->oid) != 0;
}

int CSkinableFlatContactList::RowOfOid(DWORD oid) const {
    for (int row = 0; source != nullptr && row < source->GetSize(); ++row)
        if (const tagCONTACT* record = source->GetAt(row); record != nullptr && record->oid == oid)
            return row;
    return -1;
}

void CSkinableFlatContactList::ClearChecks() {
    checkedOids.clear();
    if (m_hWnd)
        Invalidate();
}

// Joins the ticked contacts in list order, not in the order of ticking, as "A (12); B (34)" with
// names or "12; 34" without. A contact whose chosen entry is empty is left out, and so is a ticked
// oid that has no row in the current source.
void CSkinableFlatContactList::GetChecked(CString& text, bool names) {
    text.Empty();
    if (source == nullptr)
        return;
    for (int row = 0; row < source->GetSize(); ++row) {
        if (!IsChecked(row))
            continue;
        tagCONTACT* record = source->GetAt(row);
        if (!namestow::HasEntry(record, record->selected))
            continue;
        if (!text.IsEmpty())
            text += L"; ";
        const CString number = namestow::ContactEntry(record, record->selected);
        if (names) {
            CString item;
            item.Format(L"%s (%s)", namestow::ContactName(record).GetString(), number.GetString());
            text += item;
        } else {
            text += number;
        }
    }
}

void CSkinableFlatContactList::AddMenuOption(UINT id, const CString& text, int image) {
    menuOptions.push_back({text, id, image});
}

void CSkinableFlatContactList::RemoveMenuOptions() {
    menuOptions.clear();
}

// Id 0 marks a separator among the options, so it is refused here and cannot be forwarded as a
// command.
bool CSkinableFlatContactList::MenuCommand(UINT id) const {
    if (id == 0)
        return false;
    return std::any_of(menuOptions.begin(), menuOptions.end(),
                       [id](const MenuOption& option) { return option.id == id; });
}

// The position in shortNames is also the entry index in a record, so the match can be used
// directly as the chosen entry. Case is ignored; -1 means no such name.
int CSkinableFlatContactList::EntryOfShortName(const CString& shortName) const {
    for (int i = 0; i < shortNames.GetSize() && i < namestow::kEntryCount; ++i)
        if (shortNames[i].CompareNoCase(shortName) == 0)
            return i;
    return -1;
}

// Returns the entry to show and keeps record->selected in step with it. A filled choice that the
// filter allows stays; otherwise the first filled and allowed entry is stored. With selected 2
// empty, entries 0 and 5 filled and only 5 allowed, the loop passes 0, stores 5 and returns 5. The
// store goes into the shared record, so other lists showing this contact see it too.
int CSkinableFlatContactList::FixChosenEntry(tagCONTACT* record) {
    if (record == nullptr)
        return -1;
    if (contacts && contacts->ValidType(filter, record->selected) &&
        namestow::HasEntry(record, record->selected))
        return record->selected;
    for (int i = 0; i < namestow::kEntryCount; ++i)
        if (namestow::HasEntry(record, i) && contacts && contacts->ValidType(filter, i)) {
            record->selected = static_cast<short>(i);
            return i;
        }
    // With nothing allowed by the filter, a filled choice of another type is still shown rather
    // than none; -1 means the row has no number to show.
    return namestow::HasEntry(record, record->selected) ? record->selected : -1;
}

int CSkinableFlatContactList::ShownEntry(int row) {
    return FixChosenEntry(GetItemAt(row));
}

int CSkinableFlatContactList::SelectedRow() const {
    return GetNextItem(-1, LVNI_SELECTED);
}

// Fills the selected fields before notifying, because SendMessage runs the parent's handler at
// once and it may read them through GetSelected. A missing record or empty entry clears the fields
// and is still reported, so the parent does not keep a stale number.
void CSkinableFlatContactList::Report(int row, int entry) {
    tagCONTACT* record = GetItemAt(row);
    if (record != nullptr && namestow::HasEntry(record, entry)) {
        selectedName = namestow::ContactName(record);
        selectedNumber = namestow::ContactEntry(record, entry);
        selectedOid = record->oid;
    } else {
        selectedName.Empty();
        selectedNumber.Empty();
        selectedOid = 0;
    }
    if (cmdParent != nullptr && cmdParent->m_hWnd) {
        NMHDR header{};
        header.hwndFrom = m_hWnd;
        header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        header.code = kSelectionChanged;
        cmdParent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    }
}

// The left edge of the type tag column, used by both OnClick and DrawRow so that the tapped area
// matches the painted one. In a client 240 wide, an X of 8 pixels gives 240 - 28 = 212, and an X
// of 16 gives 240 - (16 + 13) = 211.
int CSkinableFlatContactList::NumberColumnLeft() {
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&normalFont);
    const int width = dc.GetTextExtent(L"X", 1).cx;
    dc.SelectObject(old);
    return width >= kWideCharacter ? client.Width() - (width + kNumberColumnMargin)
                                   : client.Width() - kNumberColumnNarrow;
}

BOOL CSkinableFlatContactList::OnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    SetFocus();
    const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
    const int row = activate->iItem;
    tagCONTACT* record = GetItemAt(row);
    if (record == nullptr)
        return FALSE;
    const int numberLeft = NumberColumnLeft();
    const bool inNumberColumn = activate->ptAction.x >= numberLeft;
    if ((GetExtendedStyle() & LVS_EX_CHECKBOXES) && !inNumberColumn) {
        // Ticks follow the contact: a re-read of the list may put it on another row.
        if (!checkedOids.erase(record->oid))
            checkedOids.insert(record->oid);
        RedrawItems(row, row);
    }
    const int entry = FixChosenEntry(record);
    Report(row, entry);
    if (entry >= 0 && inNumberColumn)
        OpenPhoneBox(row);
    // FALSE from a reflected handler lets the click travel on to the parent's own handler.
    return FALSE;
}

// Offers the numbers of a contact that are filled and allowed by the filter, below the right end
// of its row. The oid goes into the box instead of the row, because the list may be re-read while
// the box is open.
void CSkinableFlatContactList::OpenPhoneBox(int row) {
    tagCONTACT* record = GetItemAt(row);
    if (record == nullptr || !phoneBox.m_hWnd)
        return;
    phoneBox.ClearList();
    phoneBox.SetContact(static_cast<unsigned>(record->oid));
    int shown = 0;
    for (int i = 0; i < namestow::kEntryCount; ++i) {
        if (!namestow::HasEntry(record, i) || !contacts || !contacts->ValidType(filter, i))
            continue;
        CString longName;
        longNames.Lookup(shortNames[i], longName);
        phoneBox.AddPhoneNumber(namestow::ContactEntry(record, i), longName, shortNames[i]);
        if (i == record->selected)
            phoneBox.SelectPhoneNumber(shown);
        ++shown;
    }
    CRect rect;
    GetItemRect(row, &rect, LVIR_BOUNDS);
    CPoint corner(rect.right, rect.bottom);
    ClientToScreen(&corner);
    phoneBox.Display(corner);
    phoneBox.SetFocus();
}

void CSkinableFlatContactList::ClosePhoneBox() {
    if (phoneBox.m_hWnd)
        phoneBox.Close();
}

// Finds the contact again by the oid stored in OpenPhoneBox; if it has left the list, nothing is
// changed. The short name given to the box as description leads back to the entry index, which
// becomes the record's choice.
void CSkinableFlatContactList::OnPhoneBoxClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    SetFocus();
    const int row = RowOfOid(static_cast<DWORD>(phoneBox.GetContact()));
    tagCONTACT* record = GetItemAt(row);
    if (record == nullptr)
        return;
    if (GetExtendedStyle() & LVS_EX_CHECKBOXES)
        checkedOids.insert(record->oid);
    const int entry = EntryOfShortName(phoneBox.GetSelectedDescription());
    if (namestow::HasEntry(record, entry))
        record->selected = static_cast<short>(entry);
    Report(row, record->selected);
    Invalidate();
}

// Acts on key-up because the control moves its selection on key-down, so SelectedRow already gives
// the new row. The box is closed on a move, as it belongs to the row just left.
void CSkinableFlatContactList::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    const int row = SelectedRow();
    if (row >= 0) {
        if (nChar == VK_LEFT || nChar == VK_UP || nChar == VK_RIGHT || nChar == VK_DOWN) {
            ClosePhoneBox();
            Report(row, FixChosenEntry(GetItemAt(row)));
        } else if (nChar == VK_RETURN && IsWindowVisible()) {
            OpenPhoneBox(row);
        }
    }
    CSkinListCtrl::OnKeyUp(nChar, nRepCnt, nFlags);
}

BOOL CSkinableFlatContactList::PreTranslateMessage(MSG* pMsg) {
    // Enter acts on key-up only.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        // The frame still sees the press: held, it opens the service menu.
        if (CFrameWnd* frame = GetParentFrame())
            frame->PreTranslateMessage(pMsg);
        return TRUE;
    }
    return CSkinListCtrl::PreTranslateMessage(pMsg);
}

void CSkinableFlatContactList::OnLButtonDown(UINT nFlags, CPoint point) {
    lastPenDown = point;
    CSkinListCtrl::OnLButtonDown(nFlags, point);
}

BOOL CSkinableFlatContactList::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

void CSkinableFlatContactList::OnContextMenu(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 1;
    const auto* info = reinterpret_cast<NMRGINFO*>(pNMHDR);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kRefreshCommand, translator.Translate(L"Refresh list"));
    for (const MenuOption& option : menuOptions) {
        if (option.id == 0)
            menu.AppendMenu(MF_SEPARATOR);
        else
            menu.AppendMenu(MF_STRING, option.id, option.text);
    }
    // This window owns the menu, so the chosen command comes to OnCommand below, which passes it
    // to the command parent.
    menu.TrackPopupMenu(TPM_LEFTALIGN, info->ptAction.x, info->ptAction.y, this);
}

BOOL CSkinableFlatContactList::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if ((id == kRefreshCommand || MenuCommand(id)) && cmdParent != nullptr && cmdParent->m_hWnd) {
        // A refresh is sent under the list's own control id, while the added options keep theirs.
        // CSkinableContactList gives kFlatListId and kRefreshRequest the same value, 25002, so
        // that id reads as the refresh request there.
        const UINT sent = id == kRefreshCommand ? static_cast<UINT>(GetDlgCtrlID()) : id;
        // Posted, not sent: the parent acts after this handler has returned, with the list's
        // handle in lParam to tell the source.
        cmdParent->PostMessage(WM_COMMAND, sent, reinterpret_cast<LPARAM>(m_hWnd));
        return TRUE;
    }
    return CSkinListCtrl::OnCommand(wParam, lParam);
}

// Supplies text when the control asks for it, since a virtual list stores none; DrawRow does not
// go through here. A row without a record yields an empty string.
void CSkinableFlatContactList::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    if (!(info->item.mask & LVIF_TEXT) || info->item.pszText == nullptr ||
        info->item.cchTextMax <= 0)
        return;
    tagCONTACT* record = GetItemAt(info->item.iItem);
    CString text;
    if (record != nullptr) {
        if (info->item.iSubItem == 0)
            text = namestow::ContactName(record);
        else if (record->selected >= 0 && record->selected < shortNames.GetSize())
            text = shortNames[record->selected];
    }
    // One place is kept for the terminator: a buffer of 8 takes at most 7 characters.
    const int count = std::min(text.GetLength(), info->item.cchTextMax - 1);
    wmemcpy(info->item.pszText, text.GetString(), static_cast<std::size_t>(count));
    info->item.pszText[count] = 0;
}

// The first stage must ask for per-item calls, or the item stage would not arrive. There DrawRow
// paints the whole row and CDRF_SKIPDEFAULT keeps the control from drawing over it.
void CSkinableFlatContactList::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT: {
        CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        UINT state = GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
        DrawRow(dc, row, draw->nmcd.rc, state);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        *pResult = CDRF_DODEFAULT;
    }
}

void CSkinableFlatContactList::DrawRow(CDC* dc, int row, const RECT& bounds, UINT state) {
    tagCONTACT* record = GetItemAt(row);
    if (record == nullptr)
        return;
    // Painting can therefore change record->selected, when the stored choice is empty or outside
    // the filter.
    const int entry = FixChosenEntry(record);
    // Without the focus the selection and focus marks are hidden, unless the list has the style
    // that shows them permanently.
    const bool active = (GetStyle() & LVS_SHOWSELALWAYS) || GetFocus() == this;
    const bool highlighted = (state & LVIS_SELECTED) && active;
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    CRect rect(bounds);
    dc->FillSolidRect(&rect, highlighted ? highlight : window);
    if ((state & LVIS_FOCUSED) && active) {
        dc->FillSolidRect(rect.left, rect.top, rect.Width(), 1, highlight);
        dc->FillSolidRect(rect.left, rect.bottom - 1, rect.Width(), 1, highlight);
    }
    int textLeft = rect.left + 4;
    if (GetExtendedStyle() & LVS_EX_CHECKBOXES) {
        const COLORREF frame = GetSysColor(COLOR_WINDOWTEXT);
        CRect box(rect.left + 2, rect.top + 2, rect.left + 14, rect.bottom - 3);
        dc->FillSolidRect(box.left, box.top, box.Width(), 1, frame);
        dc->FillSolidRect(box.left, box.bottom - 1, box.Width(), 1, frame);
        dc->FillSolidRect(box.left, box.top, 1, box.Height(), frame);
        dc->FillSolidRect(box.right - 1, box.top, 1, box.Height(), frame);
        if (IsChecked(row)) {
            CPen pen(PS_SOLID, 1, frame);
            CPen* old = dc->SelectObject(&pen);
            // Two passes one pixel apart make the cross thicker. LineTo leaves out its end point,
            // hence the uneven offsets: for a box from 2 to 14, one stroke runs from x 4 to just
            // before 12, the other from 11 to just before 3.
            for (int offset = 0; offset < 2; ++offset) {
                dc->MoveTo(box.left + 2 + offset, box.top + 2);
                dc->LineTo(box.right - 2 + offset, box.bottom - 2);
                dc->MoveTo(box.right - 3 + offset, box.top + 2);
                dc->LineTo(box.left + 1 + offset, box.bottom - 2);
            }
            // The pen must leave the device context before its destructor deletes it at the end of
            // the block.
            dc->SelectObject(old);
        }
        textLeft = rect.left + 20;
    }
    dc->SetBkMode(TRANSPARENT);
    const int numberLeft = rect.left + NumberColumnLeft();
    CRect nameRect(textLeft, rect.top, numberLeft, rect.bottom);
    CFont* old = dc->SelectObject(&normalFont);
    dc->SetTextColor(highlighted ? window : GetSysColor(COLOR_WINDOWTEXT));
    ClipDraw(dc, namestow::ContactName(record), nameRect);
    if (entry >= 0 && entry < shortNames.GetSize()) {
        dc->SelectObject(&boldFont);
        dc->SetTextColor(highlighted ? window : kTagColour);
        CRect tagRect(numberLeft, rect.top, rect.right - 1, rect.bottom);
        dc->DrawText(shortNames[entry], &tagRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    dc->SelectObject(old);
}

// Shortens text that is too wide and adds "...". A first cut by average character width saves
// measuring long names letter by letter: 30 characters in 60 pixels at 6 each drop to 10 at once.
// The loop then removes single characters until the text and the dots fit by real measurement.
// DT_NOPREFIX keeps an ampersand in a name visible.
void CSkinableFlatContactList::ClipDraw(CDC* dc, const CString& text, const RECT& rect) {
    CRect area(rect);
    const int width = area.Width();
    CString shown = text;
    if (dc->GetTextExtent(shown, shown.GetLength()).cx > width) {
        TEXTMETRIC metrics{};
        dc->GetTextMetrics(&metrics);
        if (metrics.tmAveCharWidth > 0 && width / metrics.tmAveCharWidth < shown.GetLength())
            shown = shown.Left(std::max(0, width / metrics.tmAveCharWidth));
        // Stops at the empty text: when not even "..." fits there is nothing left to cut.
        while (!shown.IsEmpty() &&
               dc->GetTextExtent(shown + L"...", shown.GetLength() + 3).cx > width)
            shown = shown.Left(shown.GetLength() - 1);
        shown += L"...";
    }
    dc->DrawText(shown, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Takes the description out of the given font before either member font is rebuilt, so both come
// from the same copy. The list and the phone box still hold the old handle afterwards and must be
// given the new one.
void CSkinableFlatContactList::ChangeFont(CFont* font) {
    LOGFONT logFont{};
    if (font == nullptr || font->GetLogFont(&logFont) == 0)
        return;
    MakeFont(normalFont, FW_NORMAL, &logFont);
    MakeFont(boldFont, FW_BOLD, &logFont);
    if (m_hWnd)
        SetFont(&normalFont);
    if (phoneBox.m_hWnd)
        phoneBox.SetFont(&normalFont);
}

// Maps a tab and its press count to a letter: tab 2 with press 1 gives "g". The first press on tab
// 0 passes an empty key, which means the first row. Values outside 9 tabs and 3 presses are
// ignored.
void CSkinableFlatContactList::ScrollToLetter(int tab, int press) {
    if (GetItemCount() == 0 || tab < 0 || tab > 8 || press < 0 || press > 2)
        return;
    if (tab == 0 && press == 0) {
        ScrollToKey(CString(), true);
        return;
    }
    ScrollToKey(CString(kTabLetters[tab][press]), true);
}

// Leaves the focus where it is, so that text can go on being typed in another field while the list
// follows.
void CSkinableFlatContactList::ScrollToChars(const CString& text) {
    if (GetItemCount() == 0)
        return;
    ScrollToKey(text, false);
}

// Brings the first name not below the key to the top, relying on the records' name order. With
// Ash, Elm and Oak, "f" finds Oak at row 2, and "z" finds nothing and stays on the last row, also
// 2. The callers turn away an empty list, for which no valid row exists.
void CSkinableFlatContactList::ScrollToKey(const CString& key, bool takeFocus) {
    const int count = GetItemCount();
    int row = 0;
    if (!key.IsEmpty()) {
        row = count - 1;
        for (int i = 0; i < count; ++i)
            if (namestow::ContactName(source->GetAt(i)).CompareNoCase(key) >= 0) {
                row = i;
                break;
            }
    }
    // Drawing is held back so the scroll and the mark changes appear as one step; the Invalidate
    // after switching it on again paints the result.
    SetRedraw(FALSE);
    CRect target;
    CRect top;
    // Both rectangles move with the scroll position, so their difference is the distance to go:
    // from top row 4 to row 10 at 16 pixels each, 96.
    if (GetItemRect(row, &target, LVIR_BOUNDS) && GetItemRect(GetTopIndex(), &top, LVIR_BOUNDS))
        Scroll(CSize(0, target.top - top.top));
    const int mark = GetSelectionMark();
    if (mark >= 0)
        SetItemState(mark, 0, LVIS_SELECTED);
    // The row found is only focused, not selected, and no Report is made, so GetSelected keeps
    // returning the last reported contact.
    SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    SetSelectionMark(row);
    SetRedraw(TRUE);
    Invalidate();
    OnListChanged();
    if (takeFocus)
        SetFocus();
}

void CSkinableFlatContactList::OnUpdate() {
    CSkinListCtrl::OnUpdate();
}
