// The toolbar page: which services have a toolbar button and in which order, with a preview of
// up to eight buttons. The general page, never registered, sits here too.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"
#include "outside/facadel/UIPreferences.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

using namespace dialmere;

namespace {

// Besides naming the list control, this id marks the WM_COMMAND messages the page posts to itself.
constexpr UINT kListId = 1203;
// The slots have consecutive ids from here on, so slot 3 is control 14083; DoDataExchange counts
// on that.
constexpr UINT kFirstSlotId = 14080;
constexpr UINT kStripId = 1111;
// The colour of a tool picture that shows the tool bar beneath, as the tool bar draws it.
constexpr COLORREF kToolPictureKey = RGB(255, 0, 255);

// Null when the preference is missing or of another type. DisplaySettings then lists the services
// unchecked, and SaveSettings stores nothing.
CUIPreferences* UiPreferences() {
    return dynamic_cast<CUIPreferences*>(SettingsPreference(L"CUIPreferences"));
}

CServiceManager* Services() {
    return CServiceManager::ServiceManagerExists() ? CServiceManager::GetServiceManager() : nullptr;
}

// Only the first of the two bitmaps is used. The page merely borrows the handle and must not
// delete it; a null result means the service has no button to offer.
HBITMAP FirstToolBitmap(CBaseService* service) {
    CBitmap* first = nullptr;
    CBitmap* second = nullptr;
    if (service == nullptr)
        return nullptr;
    service->GetToolBitmap(first, second);
    return first != nullptr ? static_cast<HBITMAP>(*first) : nullptr;
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingsToolbar, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsToolbar, CSettingsView)
ON_BN_CLICKED(1204, &CSettingsToolbar::OnUp)
ON_BN_CLICKED(1205, &CSettingsToolbar::OnDown)
ON_NOTIFY(NM_CLICK, kListId, &CSettingsToolbar::OnListClick)
ON_NOTIFY(NM_DBLCLK, kListId, &CSettingsToolbar::OnListDoubleClick)
END_MESSAGE_MAP()

CSettingsToolbar::CSettingsToolbar() : CSettingsView(IDD_SETTINGS_TOOLBAR) {
    // -1 marks a slot that shows no service.
    m_slotServices.fill(-1);
}

// m_hSlotPictures holds only pictures the page made itself, as ShowInSlot stores null for borrowed
// ones. The empty picture may be in several slots at once, so it is kept apart and deleted once.
CSettingsToolbar::~CSettingsToolbar() {
    if (m_hEmpty != nullptr)
        DeleteObject(m_hEmpty);
    for (HBITMAP picture : m_hSlotPictures)
        if (picture != nullptr)
            DeleteObject(picture);
}

void CSettingsToolbar::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, static_cast<int>(kListId), m_list);
    for (int slot = 0; slot < kSlots; ++slot)
        DDX_Control(pDX, static_cast<int>(kFirstSlotId) + slot, m_slots[static_cast<size_t>(slot)]);
}

// Gathers the services that have a tool picture, lists those named in the stored preferences
// first, in stored order and with their stored check, and then adds the rest. The preview comes
// last because it reads the finished rows.
bool CSettingsToolbar::DisplaySettings() {
    UpdateData(FALSE);
    SetText(this, 1214, L"Result:");
    // Loaded once and kept, so displaying the page again does not load a second bitmap.
    if (m_hEmpty == nullptr)
        m_hEmpty = LoadPhoneBitmap(IDB_TOOLBAR_EMPTY);
    m_list.DeleteAllItems();
    m_list.DeleteColumn(0);
    m_list.InsertColumn(0, Tr(L"Service"), LVCFMT_LEFT, 140);
    // The check box style has to be on before addRow calls SetCheck, which has no box to set
    // without it.
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);

    CServiceManager* services = Services();
    m_classNames.RemoveAll();
    std::vector<int> candidates;
    for (int index = 0; services != nullptr && index < services->GetServiceCount(); ++index) {
        CBaseService* service = services->GetServiceAt(index);
        // One name is added for each service, even a null one, so that a service index is also an
        // index into m_classNames. Service 0 gets a fixed name and never becomes a candidate.
        m_classNames.Add(index == 0 ? CString(L"CPhoneService")
                                    : CString(service != nullptr ? service->getnclassname() : L""));
        if (index > 0 && FirstToolBitmap(service) != nullptr)
            candidates.push_back(index);
    }

    // The item data carries the service index, which stays right when the row moves; the row
    // number does not. Candidates exist only if there is a service manager, so services is not
    // null here.
    const auto addRow = [&](int position, int index, bool checked) {
        CBaseService* service = services->GetServiceAt(index);
        const int row = m_list.InsertItem(position, service->GetTooltip());
        m_list.SetItemData(row, static_cast<DWORD_PTR>(index));
        m_list.SetCheck(row, checked ? TRUE : FALSE);
    };
    if (CUIPreferences* preferences = UiPreferences()) {
        const CServiceChecked& stored = preferences->GetServiceChecked();
        for (int entry = 0; entry < stored.GetCount(); ++entry) {
            const CString name = stored.GetServiceName(entry);
            // A matched candidate is taken out, so a name stored twice gives one row, and what
            // remains is what the stored list does not name. The erase invalidates the iterator,
            // hence the break.
            for (auto it = candidates.begin(); it != candidates.end(); ++it) {
                if (m_classNames[*it] == name) {
                    addRow(m_list.GetItemCount(), *it, stored.GetChecked(entry));
                    candidates.erase(it);
                    break;
                }
            }
        }
    }
    // Services the stored list does not name yet follow it, unchecked.
    const int afterStored = m_list.GetItemCount();
    // Each one is inserted at the same position and pushes the earlier ones down: candidates 4 and
    // 6 end up with 6 above 4.
    for (int index : candidates)
        addRow(afterStored, index, false);
    RefreshPreview();
    UpdateData(FALSE);
    return true;
}

// Checked rows fill the slots from the left without gaps: with rows 0 and 2 checked and row 1 not,
// slots 0 and 1 show rows 0 and 2. Checked rows beyond the last slot are left out of the preview
// only; SaveSettings still stores them. Slots left over get the empty picture.
void CSettingsToolbar::RefreshPreview() {
    CServiceManager* services = Services();
    int slot = 0;
    for (int row = 0; row < m_list.GetItemCount() && slot < kSlots; ++row) {
        if (!m_list.GetCheck(row))
            continue;
        const int index = static_cast<int>(m_list.GetItemData(row));
        HBITMAP bitmap =
            services != nullptr ? FirstToolBitmap(services->GetServiceAt(index)) : nullptr;
        if (bitmap == nullptr)
            continue;
        // If no composed picture can be made, the service's own bitmap is shown as it is and
        // passed as not owned, so it is never deleted here.
        HBITMAP shown = SlotPicture(slot, bitmap);
        ShowInSlot(slot, shown != nullptr ? shown : bitmap, shown != nullptr);
        m_slotServices[static_cast<size_t>(slot)] = index;
        ++slot;
    }
    for (; slot < kSlots; ++slot) {
        ShowInSlot(slot, m_hEmpty, false);
        m_slotServices[static_cast<size_t>(slot)] = -1;
    }
}

// With owned set, the slot takes over the picture and deletes it when the next one replaces it.
// The control gets the new picture before the old one is deleted, so it never refers to a deleted
// bitmap.
void CSettingsToolbar::ShowInSlot(int slot, HBITMAP picture, bool owned) {
    const auto at = static_cast<size_t>(slot);
    m_slots[at].SetBitmap(picture);
    if (m_hSlotPictures[at] != nullptr && m_hSlotPictures[at] != picture)
        DeleteObject(m_hSlotPictures[at]);
    m_hSlotPictures[at] = owned ? picture : nullptr;
}

// A slot lies on the tool bar strip; a static shows its picture as it is, so the tool picture's
// key colour would show as magenta corners. The slot gets the strip beneath it with the tool
// picture drawn over it through its key colour, as the tool bar itself shows it.
HBITMAP CSettingsToolbar::SlotPicture(int slot, HBITMAP toolPicture) {
    CStatic& target = m_slots[static_cast<size_t>(slot)];
    CWnd* strip = GetDlgItem(kStripId);
    BITMAP tool{};
    // Null tells RefreshPreview to fall back to the plain tool picture.
    if (target.GetSafeHwnd() == nullptr || toolPicture == nullptr ||
        ::GetObject(toolPicture, sizeof(tool), &tool) == 0)
        return nullptr;
    CRect slotRect;
    target.GetWindowRect(&slotRect);
    ScreenToClient(&slotRect);

    CClientDC window(this); // a fresh memory DC would make a monochrome picture
    HDC canvas = ::CreateCompatibleDC(window.GetSafeHdc());
    HDC source = ::CreateCompatibleDC(window.GetSafeHdc());
    HBITMAP picture =
        ::CreateCompatibleBitmap(window.GetSafeHdc(), slotRect.Width(), slotRect.Height());
    // The original objects are kept and selected back before the DCs are deleted. The finished
    // picture in particular must be out of its DC before the static control uses it.
    HGDIOBJ oldCanvas = ::SelectObject(canvas, picture);
    const RECT whole = {0, 0, slotRect.Width(), slotRect.Height()};
    // Where the strip does not reach, the page's background as the slot's own static paints it.
    auto background =
        reinterpret_cast<HBRUSH>(SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas),
                                             reinterpret_cast<LPARAM>(target.GetSafeHwnd())));
    ::FillRect(canvas, &whole,
               background != nullptr ? background : ::GetSysColorBrush(COLOR_STATIC));
    if (strip != nullptr) {
        const auto stripPicture =
            reinterpret_cast<HBITMAP>(strip->SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP stripSize{};
        if (stripPicture != nullptr && ::GetObject(stripPicture, sizeof(stripSize), &stripSize)) {
            // Slot and strip are both brought to the page's client coordinates, and their
            // difference places the strip in the canvas: with the strip at x 10 and the slot at x
            // 50, the strip is drawn at -40, so the slot shows it from its column 40 on.
            CRect stripRect;
            strip->GetWindowRect(&stripRect);
            ScreenToClient(&stripRect);
            // The strip static draws its picture from its top-left corner, cut at its edges.
            const int width = std::min<int>(stripSize.bmWidth, stripRect.Width());
            const int height = std::min<int>(stripSize.bmHeight, stripRect.Height());
            HGDIOBJ oldSource = ::SelectObject(source, stripPicture);
            ::BitBlt(canvas, stripRect.left - slotRect.left, stripRect.top - slotRect.top, width,
                     height, source, 0, 0, SRCCOPY);
            ::SelectObject(source, oldSource);
        }
    }
    // Drawn last and unscaled from the top-left corner, so that the background and strip already
    // on the canvas show through the key-coloured pixels.
    HGDIOBJ oldSource = ::SelectObject(source, toolPicture);
    ::TransparentBlt(canvas, 0, 0, tool.bmWidth, tool.bmHeight, source, 0, 0, tool.bmWidth,
                     tool.bmHeight, kToolPictureKey);
    ::SelectObject(source, oldSource);
    ::SelectObject(canvas, oldCanvas);
    ::DeleteDC(source);
    ::DeleteDC(canvas);
    // The caller owns this bitmap; RefreshPreview hands it on to ShowInSlot as owned.
    return picture;
}

// A row is moved by deleting it and inserting it again, so its text, data and check are read
// first. The target index suits both directions: moving row 2 down, the old row 3 slides to 2 and
// the insertion at 3 lands below it.
void CSettingsToolbar::Move(int by) {
    m_list.SetFocus();
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    const int target = row + by;
    if (row >= 0 && target >= 0 && target < m_list.GetItemCount()) {
        const CString text = m_list.GetItemText(row, 0);
        const DWORD_PTR data = m_list.GetItemData(row);
        const BOOL checked = m_list.GetCheck(row);
        m_list.DeleteItem(row);
        const int moved = m_list.InsertItem(target, text);
        m_list.SetItemData(moved, data);
        m_list.SetCheck(moved, checked);
        m_list.SetItemState(moved, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        RefreshPreview();
    } else if (row >= 0) {
        // At either end of the list the row stays where it is and is only marked again.
        m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    UpdateData(FALSE);
}

void CSettingsToolbar::OnUp() {
    Move(-1);
}

void CSettingsToolbar::OnDown() {
    Move(1);
}

void CSettingsToolbar::OnListClick(NMHDR*, LRESULT* result) {
    // The check box changes after the click; the preview follows once it has.
    PostMessage(WM_COMMAND, MAKEWPARAM(kListId, 0), 1);
    if (result != nullptr)
        *result = 0;
}

// Posts the same command as a click but with lParam 0, which OnCommand takes without redrawing the
// preview.
void CSettingsToolbar::OnListDoubleClick(NMHDR*, LRESULT* result) {
    PostMessage(WM_COMMAND, MAKEWPARAM(kListId, 0), 0);
    if (result != nullptr)
        *result = 0;
}

// Catches the commands posted by the list handlers: the list's id with notification code 0. A
// non-zero lParam asks for a new preview. All others go on to the base class.
BOOL CSettingsToolbar::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kListId && HIWORD(wParam) == 0) {
        if (lParam != 0)
            RefreshPreview();
        return TRUE;
    }
    return CSettingsView::OnCommand(wParam, lParam);
}

// The row number becomes the position in the stored list, so the order on the page is the order
// saved.
bool CSettingsToolbar::SaveSettings() {
    UpdateData(TRUE);
    CUIPreferences* preferences = UiPreferences();
    if (preferences == nullptr)
        return true;
    CServiceChecked& list = preferences->GetServiceChecked();
    const int rows = m_list.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        // The name is looked up through the service index from DisplaySettings, not taken from the
        // row's text, which is a tooltip.
        const int index = static_cast<int>(m_list.GetItemData(row));
        list.SetServiceName(row, index >= 0 && index < m_classNames.GetSize() ? m_classNames[index]
                                                                              : CString());
        list.SetChecked(row, m_list.GetCheck(row) != FALSE);
    }
    // Entries beyond the rows name services no longer loaded: they go from the saved list.
    while (list.GetCount() > rows) {
        // The second call reads the count after the name has gone and relies on it having dropped
        // by one: from 5 entries, name 4 goes, the count is 4, and check 4 goes too.
        list.DelServiceNameAt(list.GetCount() - 1);
        list.DelCheckedAt(list.GetCount());
    }
    return true;
}

// Order and checks live in the list control until they are saved, so there is nothing to take
// back.
bool CSettingsToolbar::CancelSettings() {
    return true;
}

IMPLEMENT_DYNCREATE(CSettingsGeneral, CSettingsView)

CSettingsGeneral::CSettingsGeneral() : CSettingsView(IDD_SETTINGS_GENERAL) {}

// UpdateData sets the direction: FALSE in DisplaySettings fills the check box from m_nAutoStart,
// TRUE in SaveSettings reads it back.
void CSettingsGeneral::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Check(pDX, 1113, m_nAutoStart);
}

bool CSettingsGeneral::DisplaySettings() {
    UpdateData(FALSE);
    return true;
}

bool CSettingsGeneral::SaveSettings() {
    UpdateData(TRUE);
    return true;
}
