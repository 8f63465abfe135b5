/*
 * Presents the entries of the shared CSimData cache through a virtual list that holds just a row
 * count: whenever the list asks for a row's text or icon, the row is mapped to a cache position
 * and read from there. A finished read, another choice of memory or a shrunken cache therefore
 * comes down to counting again in ReInit. Messages from the cache drive the headers and the
 * recount, header taps have the cache sorted, and taps on the letter bar scroll the list. Mapping
 * follows showSim and showPhone, so these must agree with what ReInit last counted.
 */
#include "plugins/addressbook/SimWnd.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/ContactRecord.h"
#include "plugins/addressbook/SimData.h"

#include "gsm/NumberExtractor.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Module.h"
#include "platform/controls/HeaderCtrl.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CSimWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kClassName = L"MFCSimWnd";
constexpr int kNameWidth = 157;
constexpr int kNumberWidth = 67;
constexpr UINT kSimIcon = 154;
constexpr UINT kPhoneIcon = 155;
constexpr int kBarWidth = 240;
// Right edges, in pixels, of the first eight tabs; the ninth runs on to kBarWidth. DrawTabBar and
// TabAt both use them, so the picture and the hit test stay in step.
constexpr int kCellBorders[8] = {27, 54, 81, 107, 133, 160, 187, 214};
// A letter's position in its label is the press that reaches it: repeated taps on "cde" give c, d,
// e, then c again. ScrollToLetter indexes three characters in each label.
constexpr const wchar_t* kTabLabels[9] = {L"#ab", L"cde", L"fgh", L"ijk", L"lmn",
                                          L"opq", L"rst", L"uvw", L"xyz"};
constexpr UINT kRefresh = CSimWnd::kRefreshCommand;
constexpr UINT kSwitchToSim = CSimWnd::kSwitchToSimCommand;
constexpr UINT kSwitchToContacts = CSimWnd::kSwitchToContactsCommand;
constexpr UINT kSwitchToSimPhone = CSimWnd::kSwitchToSimPhoneCommand;

// Whatever is not in SIM memory counts as phone memory; with both flags false nothing matches.
bool Matches(const CExtractorContact* entry, bool sim, bool phone) {
    const bool isSim = entry->m_memoryType == MEMORYTYPE_SIM;
    return (sim && isSim) || (phone && !isSim);
}

} // namespace

CSimWnd::CSimWnd() {
    // The static initializer registers the class once, however many windows are made. A failed
    // registration is not reported here; it shows when Create returns FALSE.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(0x40000010));
        wc.lpszClassName = kClassName;
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

CSimWnd::~CSimWnd() {
    // Unregisters from the cache only while that cache still lives.
    if (registeredWith != nullptr && CSimData::GetSimData() == registeredWith)
        registeredWith->Unregister(this);
    registeredWith = nullptr;
    // Destroyed here rather than in the base destructor, while this class's members and overrides
    // still exist to handle the closing messages.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSimWnd::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style, DWORD listStyle,
                     DWORD extendedListStyle, bool withTabs) {
    if (!CWnd::Create(kClassName, nullptr, style, rect, parent, id))
        return FALSE;
    tabs = withTabs;
    // With tabs the list starts at y = 17, just under the bar; without them it fills the client
    // area.
    CRect client;
    GetClientRect(&client);
    if (tabs)
        client.top += kTabBarHeight;
    list.Create(listStyle, client, this, kListId);
    list.InsertColumn(0, namestow::Tr(L"Name"), LVCFMT_LEFT, kNameWidth);
    list.InsertColumn(1, namestow::Tr(L"Number"), LVCFMT_LEFT, kNumberWidth);
    list.SetExtendedStyle(extendedListStyle);
    images.Create(16, 16, ILC_COLOR | ILC_MASK, 2, 0);
    // The address of a function in this code identifies the module that holds the icons, which
    // need not be the executable.
    const HINSTANCE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Matches));
    // The order of adding fixes the image indexes that OnNotify hands out: 0 for SIM, 1 for phone.
    images.Add(::LoadIcon(module, MAKEINTRESOURCE(kSimIcon)));
    images.Add(::LoadIcon(module, MAKEINTRESOURCE(kPhoneIcon)));
    list.SetImageList(&images, LVSIL_SMALL);
    BuildMenu();
    list.SetItemCount(0);
    // The cache is remembered so that the destructor can compare it with the one current then.
    if (CSimData* cache = CSimData::GetSimData()) {
        cache->RegisterForEvents(this);
        registeredWith = cache;
    }
    LOGFONT logFont{};
    logFont.lfHeight = 14;
    logFont.lfWeight = FW_NORMAL;
    wcscpy(logFont.lfFaceName, L"Tahoma");
    font.CreateFontIndirect(&logFont);
    ReInit(showSim, showPhone);
    return TRUE;
}

// Offers the view that is not shown now, so it has to run again whenever showPhone changes;
// ShowPhone does this.
void CSimWnd::BuildMenu() {
    list.RemoveMenuOptions();
    list.AddMenuOption(kRefresh, namestow::Tr(L"Refresh"), -1);
    list.AddMenuOption(kSwitchToContacts, namestow::Tr(L"Switch to Contacts"), -1);
    if (showPhone)
        list.AddMenuOption(kSwitchToSim, namestow::Tr(L"Switch to SIM"), -1);
    else
        list.AddMenuOption(kSwitchToSimPhone, namestow::Tr(L"Switch to SIM+Phone"), -1);
}

// Counts by its arguments but stores neither, while TranslateVirtualIndex filters by the members.
// Without a cache the count is 0 and the list goes empty.
void CSimWnd::ReInit(bool sim, bool phone) {
    CWaitCursor wait;
    CSimData* cache = CSimData::GetSimData();
    int count = 0;
    if (cache != nullptr) {
        // With both memories shown every entry is a row, so no scan is needed.
        if (sim && phone)
            count = static_cast<int>(cache->GetSize());
        else
            for (long i = 0; i < cache->GetSize(); ++i)
                if (Matches(cache->GetContact(i), sim, phone))
                    ++count;
    }
    if (list.m_hWnd) {
        // LVSICF_NOSCROLL keeps the scroll position when the count changes. The rows' contents may
        // differ even at the same count, hence the full repaint.
        list.SetItemCountEx(count, LVSICF_NOSCROLL);
        list.Invalidate();
        list.FitColumns();
    }
}

void CSimWnd::ShowPhone(bool show) {
    // Set before the other two calls: the list may ask for rows as soon as it is recounted, and
    // BuildMenu reads the flag.
    showPhone = show;
    ReInit(true, show);
    BuildMenu();
}

void CSimWnd::Refresh() {
    if (CSimData* cache = CSimData::GetSimData())
        cache->StartCollecting();
}

// Finds the row-th matching entry by a scan from the start. With SIM only and a cache of phone,
// SIM, phone, SIM, row 1 passes the entry at 1 (seen becomes 1) and returns 3.
int CSimWnd::TranslateVirtualIndex(int row) const {
    CSimData* cache = CSimData::GetSimData();
    if (cache == nullptr || row < 0)
        return -1;
    if (showSim && showPhone)
        return row < cache->GetSize() ? row : -1;
    int seen = 0;
    for (long i = 0; i < cache->GetSize(); ++i)
        if (Matches(cache->GetContact(i), showSim, showPhone) && seen++ == row)
            return static_cast<int>(i);
    return -1;
}

// The pointer belongs to the cache and is meant for immediate use; a later read or sort can change
// what the row stands for.
CExtractorContact* CSimWnd::EntryOfRow(int row) const {
    CSimData* cache = CSimData::GetSimData();
    const int index = TranslateVirtualIndex(row);
    return cache != nullptr && index >= 0 ? cache->GetContact(index) : nullptr;
}

// Both strings come back empty when no row is selected or the row no longer has an entry.
void CSimWnd::GetSelected(CString& name, CString& number) {
    name.Empty();
    number.Empty();
    const int row = list.m_hWnd ? list.GetNextItem(-1, LVNI_SELECTED) : -1;
    if (const CExtractorContact* entry = EntryOfRow(row)) {
        name = entry->m_strName;
        number = entry->m_strNumber;
    }
}

// Searches the whole cache, including entries the current view leaves out. The first match in
// cache order wins, so sorting can change which name a shared number gives; without a match name
// is untouched.
bool CSimWnd::GetNameFromNumber(const CString& number, CString& name) {
    CSimData* cache = CSimData::GetSimData();
    if (cache == nullptr)
        return false;
    CString key = number;
    namestow::CompactNumber(key);
    for (long i = 0; i < cache->GetSize(); ++i) {
        CString candidate = cache->GetContact(i)->m_strNumber;
        namestow::CompactNumber(candidate);
        if (candidate.CompareNoCase(key) == 0) {
            name = cache->GetContact(i)->m_strName;
            return true;
        }
    }
    return false;
}

// Appends to names without clearing it, one name for each matching entry, so the same name can
// occur twice.
bool CSimWnd::GetNameListFromNumber(const CString& number, CStringList& names) {
    CSimData* cache = CSimData::GetSimData();
    if (cache == nullptr)
        return false;
    CString key = number;
    namestow::CompactNumber(key);
    bool found = false;
    for (long i = 0; i < cache->GetSize(); ++i) {
        CString candidate = cache->GetContact(i)->m_strNumber;
        namestow::CompactNumber(candidate);
        if (candidate.CompareNoCase(key) == 0) {
            names.AddTail(cache->GetContact(i)->m_strName);
            found = true;
        }
    }
    return found;
}

// A border pixel belongs to the tab on its left: x = 27 is tab 0, x = 28 tab 1, and 215 to 239 is
// tab 8.
int CSimWnd::TabAt(CPoint point) {
    if (point.x < 0 || point.x >= kBarWidth)
        return -1;
    for (int tab = 0; tab < 8; ++tab)
        if (point.x <= kCellBorders[tab])
            return tab;
    return 8;
}

void CSimWnd::ScrollToLetter(int tab, int press) {
    const int count = list.GetItemCount();
    if (count == 0 || tab < 0 || tab >= kTabCount || press < 0 || press > 2)
        return;
    // Tab 0, press 0 is "#", which stands for the top of the list and needs no search.
    int row = 0;
    if (tab != 0 || press != 0) {
        const CString letter(kTabLabels[tab][press]);
        // Falls back to the last row when no name reaches the letter. The test finds the first
        // name at or after the letter, which presumes rows in ascending name order.
        row = count - 1;
        // Among the rows shown: with SIM only, cache positions and rows differ.
        for (int i = 0; i < count; ++i) {
            const CExtractorContact* entry = EntryOfRow(i);
            if (entry != nullptr && entry->m_strName.CompareNoCase(letter) >= 0) {
                row = i;
                break;
            }
        }
    }
    list.SetRedraw(FALSE);
    CRect target;
    CRect top;
    // Scroll takes a distance in pixels: with rows 14 high, going from top row 4 to row 10 scrolls
    // by 84.
    if (list.GetItemRect(row, &target, LVIR_BOUNDS) &&
        list.GetItemRect(list.GetTopIndex(), &top, LVIR_BOUNDS))
        list.Scroll(CSize(0, target.top - top.top));
    const int mark = list.GetSelectionMark();
    if (mark >= 0)
        list.SetItemState(mark, 0, LVIS_SELECTED);
    // The row gets the focus but not the selection, so a jump by letter does not by itself pick an
    // entry for GetSelected.
    list.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    list.SetSelectionMark(row);
    list.SetRedraw(TRUE);
    list.Invalidate();
    list.SetFocus();
}

void CSimWnd::SetHeaders(const wchar_t* first, const wchar_t* second) {
    if (!list.m_hWnd)
        return;
    const wchar_t* texts[2] = {first, second};
    for (int column = 0; column < 2; ++column) {
        CString text = namestow::Tr(texts[column]);
        LVCOLUMN item{};
        // Only the text is masked in, so the column widths survive the blinking.
        item.mask = LVCF_TEXT;
        item.pszText = text.GetBuffer();
        list.SetColumn(column, &item);
        text.ReleaseBuffer();
    }
}

CString CSimWnd::GetHeaderText(int column) {
    // The zeroed buffer makes the result empty if the column can't be read; longer texts are cut
    // at 63 characters.
    wchar_t buffer[64] = {};
    LVCOLUMN item{};
    item.mask = LVCF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 64;
    list.GetColumn(column, &item);
    return CString(buffer);
}

void CSimWnd::HeaderClick(int column) {
    CSimData* cache = CSimData::GetSimData();
    if (cache == nullptr)
        return;
    // A tap on the column already sorted by reverses the order; a tap on the other starts
    // ascending. From the initial state, Name gives descending, then Number ascending, then Number
    // again descending.
    if (column == 0) {
        ascending = sortByName ? !ascending : true;
        sortByName = true;
    } else {
        ascending = sortByName ? true : !ascending;
        sortByName = false;
    }
    // Rows have no order of their own, so sorting the cache and repainting is enough. The selected
    // row may now show another entry, and the parent is told so that it can ask again.
    cache->SortData(ascending, sortByName);
    list.Invalidate();
    NotifyParent();
}

// Reports a click as coming from this window, not from the inner list, so the parent deals with
// one control id. SendMessage returns after the parent has handled it.
void CSimWnd::NotifyParent() {
    if (CWnd* parent = GetParent()) {
        NMHDR header{};
        header.hwndFrom = m_hWnd;
        header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        header.code = NM_CLICK;
        parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    }
}

BOOL CSimWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr)
        return CWnd::OnNotify(wParam, lParam, pResult);
    if (header->hwndFrom == list.m_hWnd) {
        if (header->code == LVN_GETDISPINFO) {
            auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
            const CExtractorContact* entry = EntryOfRow(info->item.iItem);
            if (entry == nullptr) {
                // The cache shrank under the list: count again instead of showing stale rows.
                ReInit(showSim, showPhone);
                *pResult = 0;
                return TRUE;
            }
            if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr &&
                info->item.cchTextMax > 0) {
                const CString& text =
                    info->item.iSubItem == 0 ? entry->m_strName : entry->m_strNumber;
                // One place is kept for the terminator: a buffer of 260 takes at most 259
                // characters.
                const int count = std::min(text.GetLength(), info->item.cchTextMax - 1);
                wmemcpy(info->item.pszText, text.GetString(), static_cast<std::size_t>(count));
                info->item.pszText[count] = 0;
            }
            if (info->item.mask & LVIF_IMAGE)
                info->item.iImage = entry->m_memoryType == MEMORYTYPE_SIM ? 0 : 1;
            *pResult = 0;
            return TRUE;
        }
        if (header->code == CMenuListCtrl::kRowTapped) {
            OutputDebugStringW(L"CSimWnd getting child notification:: ListClick\r\n");
            NotifyParent();
            *pResult = 0;
            return TRUE;
        }
    }
    // Header notifications carry the header control's handle in hwndFrom, so they are tested
    // outside the list's block.
    if (header->code == HDN_ITEMCLICK) {
        HeaderClick(reinterpret_cast<NMHEADER*>(lParam)->iItem);
        *pResult = 0;
        return TRUE;
    }
    if (header->code == HDN_BEGINTRACK) {
        list.BeginColumnDrag();
        *pResult = 0;
        return TRUE;
    }
    if (header->code == HDN_ENDTRACK) {
        list.EndColumnDrag(reinterpret_cast<NMHEADER*>(lParam)->iItem);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

BOOL CSimWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Refresh is carried out here and stops here; the other menu options go to the parent with
    // their parameters unchanged.
    if (id == kRefresh) {
        Refresh();
        return TRUE;
    }
    if (list.IsMenuOption(id)) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CSimWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CSimData::kCollecting) {
        // The count starts at 0, so the first message shows "Reading" and the next "Name", in
        // turn. The reset on completion makes each read begin the same way.
        if (blinkCount % 2 == 1)
            SetHeaders(L"Name", L"Number");
        else
            SetHeaders(L"Reading", L"Data");
        ++blinkCount;
        return 0;
    }
    if (message == CSimData::kCollected) {
        SetHeaders(L"Name", L"Number");
        blinkCount = 0;
        ReInit(showSim, showPhone);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSimWnd::DrawTabBar(CDC* dc) {
    if (!tabs)
        return;
    const COLORREF black = RGB(0, 0, 0);
    dc->FillSolidRect(0, 0, kBarWidth, kTabBarHeight - 1, RGB(255, 255, 255));
    dc->FillSolidRect(0, kTabBarHeight - 1, kBarWidth, 1, black);
    for (int border : kCellBorders)
        dc->FillSolidRect(border, 0, 1, kTabBarHeight - 1, black);
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(black);
    int left = 0;
    for (int tab = 0; tab < kTabCount; ++tab) {
        const int right = tab < 8 ? kCellBorders[tab] : kBarWidth;
        CRect cell(left, 0, right, kTabBarHeight - 1);
        dc->DrawText(kTabLabels[tab], &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Skips the border pixel: the first cell spans 0 to 27 and the second starts at 28.
        left = right + 1;
    }
    // The window's font must not stay selected in a device context that may outlive this call.
    dc->SelectObject(old);
}

BOOL CSimWnd::OnEraseBkgnd(CDC* pDC) {
    DrawTabBar(pDC);
    // TRUE says the background is done, so no default erase paints over the bar.
    return TRUE;
}

void CSimWnd::OnPaint() {
    CPaintDC dc(this);
    DrawTabBar(&dc);
}

void CSimWnd::OnLButtonDown(UINT nFlags, CPoint point) {
    if (!tabs) {
        CWnd::OnLButtonDown(nFlags, point);
        return;
    }
    if (point.y >= 1 && point.y <= kTabBarHeight) {
        const int tab = TabAt(point);
        // The press is counted on the way down, even if the release then lands elsewhere. Another
        // tab starts again at its first letter.
        pressCount = tab == lastTab ? (pressCount + 1) % 3 : 0;
        lastTab = tab;
        pressed = true;
        // Capture brings the release here even when the pen leaves the window; otherwise pressed
        // could stay set.
        SetCapture();
    } else {
        lastTab = -1;
        pressCount = 0;
        pressed = false;
    }
}

void CSimWnd::OnLButtonUp(UINT nFlags, CPoint point) {
    if (!tabs || !pressed) {
        CWnd::OnLButtonUp(nFlags, point);
        return;
    }
    pressed = false;
    if (GetCapture() == this)
        ReleaseCapture();
    // Scrolls only if the release is over the tab that was pressed. Right of the bar both are -1,
    // which ScrollToLetter rejects.
    if (point.y > 0 && point.y < kTabBarHeight + 1 && TabAt(point) == lastTab)
        ScrollToLetter(lastTab, pressCount);
}
