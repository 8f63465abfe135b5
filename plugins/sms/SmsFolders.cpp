/*
 * Holds the rows of the SMS folders, draws them in the box list and carries out the commands of
 * their menus. A folder owns its items, newest first; a row may be a stub that Load fills from the
 * store when its contents are needed. Delete, Move and Edit change the store, and the rows follow
 * once the store reports the change, so the commands work on copies or keys. The outbox classes
 * share m_inHand and m_bBusy under m_handLock between these commands and GetItemToSend, which
 * picks the next message to send. The root folder owns no messages: it merges pointers to its
 * sub-folders' items and leaves drawing, clicks and detail views to m_rows.
 */
#include "plugins/sms/SmsFolders.h"

#include "plugins/sms/SmsDisplay.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/SmsModule.h"
#include "plugins/sms/SmsService.h"
#include "plugins/sms/SmsTrace.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/phone/PhoneService.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/FileApi.h"
#include "platform/base/Module.h"
#include "platform/controls/ListCtrl.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "plugins/addressbook/AddConDlg.h"
#include "plugins/addressbook/AddressDlg.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Pixel layout of a row. In a row 240 wide the icon covers 3 to 19, the name runs from 25 to 155
// and the date from 165 to 240, so a long name stops 10 pixels short of the date.
constexpr int kRowHeight = 32;
constexpr int kTextLeft = 25;
constexpr int kNameRightGap = 85;
constexpr int kDateWidth = 75;
constexpr int kSecondLine = 14;
constexpr int kPreviewCharacters = 50;
constexpr const wchar_t* kFoldersCaption = L"    ";
constexpr UINT kBoldWeight = 700;
constexpr int kIconLeft = 3;
constexpr int kRowIconWidth = 16;
constexpr int kRowIconHeight = 31;
// The row icons (image, mask) in image-list order.
constexpr UINT kRowIconIds[4][2] = {{18002, 18003}, {18058, 18059}, {18007, 18006}, {18060, 18061}};
// Positions in the image list, counted from 0 in the order of kRowIconIds: kReceivedIcon is the
// pair 18058 and 18059. Reordering that table changes which icon a row shows.
enum RowIcon { kReceivedIcon = 1, kPriorityIcon = 2, kSentIcon = 3 };

CString Translate(const wchar_t* text) {
    return SmsTranslate(text);
}

// Without an application manager there is nobody to ask and the answer is IDNO, so a command that
// needs confirmation does not go ahead.
int Ask(const CString& text, UINT type, const CString& caption) {
    CAppManager* context = CAppManager::GetAppManager();
    return context ? context->MessageBoxW(text, type, caption) : IDNO;
}

void Tell(const CString& text, UINT type, const CString& caption) {
    if (CAppManager* context = CAppManager::GetAppManager())
        context->MessageBoxW(text, type, caption);
}

// Looks the service up afresh at each call and checks its class before the cast. Callers must
// expect null, for instance when no service manager exists.
CSmsService* TheSmsService() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CSmsService");
    return service && service->isnclass(L"CSmsService") ? static_cast<CSmsService*>(service)
                                                        : nullptr;
}

// Accepts classes derived from CGSMSession as well; AppendMenuW relies on this when it asks
// whether the session is a CGSMOffSession.
CGSMSession* TheGsmSession() {
    if (CSessionManager::m_mgr == nullptr)
        return nullptr;
    CSessionBase* session = CSessionManager::m_mgr->GetSession(0);
    return session && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

// The add-contact form's template is the address book's.
HINSTANCE AddressBookModule() {
    // The address of a function that lies in the address book identifies the module, so no module
    // name is needed here.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&CAddressDlg::GetAddressDlg));
}

// A file name cannot hold these: a folder name typed by the user becomes one safely.
CString SafeFileName(CString name) {
    // Each bad character becomes one underscore: "A/B: x" turns into "A_B_ x".
    for (wchar_t bad : {L'\\', L'/', L':', L'*', L'?', L'"', L'<', L'>', L'|'})
        name.Replace(bad, L'_');
    if (name == L"." || name == L"..")
        name = L"_";
    return name;
}

} // namespace

// ---- CSmsSubItemFolder -----------------------------------------------------------------------

CSmsSubItemFolder::CSmsSubItemFolder() {
    m_images.Create(kRowIconWidth, kRowIconHeight, ILC_MASK, 4, 0);
    for (const auto& pair : kRowIconIds) {
        CBitmap image;
        CBitmap mask;
        image.Attach(textwell::LoadModuleBitmap(pair[0]));
        mask.Attach(textwell::LoadModuleBitmap(pair[1]));
        // The image list copies the bitmaps it is given, so both may be destroyed at the end of
        // each pass.
        m_images.Add(&image, &mask);
    }
}

CSmsSubItemFolder::~CSmsSubItemFolder() {
    // The form goes first, while the folder's other members still exist.
    DestroyAddContact();
    m_images.DeleteImageList();
}

// The member is cleared before the window is destroyed, so code that runs during the destruction
// finds no form and cannot destroy it a second time.
void CSmsSubItemFolder::DestroyAddContact() {
    CAddConDlg* form = m_pAddContact;
    m_pAddContact = nullptr;
    // A view deletes itself with its window; one that never had a window is deleted here.
    if (form != nullptr && form->m_hWnd)
        form->DestroyWindow();
    else
        delete form;
}

// Null until the folder has a view; the methods that use the store test for this.
CSmsMessageStore* CSmsSubItemFolder::Store() const {
    return m_pView ? m_pView->GetStore() : nullptr;
}

// The folder keeps the detail and chooser pointers without owning them, so both must outlive its
// use of them. A closedBitmap of 0 means the folder has no box image, and without a chooser Move
// does nothing. The name also becomes the name of the export file.
void CSmsSubItemFolder::Init(WORD folderId, const CString& name, CDisplay* detail,
                             UINT closedBitmap, UINT openBitmap, CListCtrl* chooser) {
    m_nFolderId = folderId;
    m_strName = name;
    m_pDetail = detail;
    m_nClosedBitmap = closedBitmap;
    m_nOpenBitmap = openBitmap;
    m_pChooser = chooser;
}

// Fetching a row may read the store, because a stub is loaded before it is handed out. The folder
// still owns the item; an index out of range gives null.
CBaseItem* CSmsSubItemFolder::GetItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    CSmsItem* item = m_items[static_cast<size_t>(index)].get();
    Load(*item);
    return item;
}

// Fills a stub from the store by its key. A row that is not a stub returns at once, so callers may
// call this before each use.
void CSmsSubItemFolder::Load(CSmsItem& item) {
    if (!item.m_bStub)
        return;
    CSmsMessageStore* store = Store();
    std::unique_ptr<CSmsItem> full(store ? store->GetItem(item.m_strKey) : nullptr);
    // Gone meanwhile: the store's report removes the row; until then it shows what it has.
    if (!full)
        return;
    // The row keeps its object: the box and a detail view may hold it.
    item = *full;
}

int CSmsSubItemFolder::GetItemCount() {
    return static_cast<int>(m_items.size());
}

// Searches row by row and gives null for an unknown id. The pointer belongs to the folder and is
// valid until the row is removed.
CSmsItem* CSmsSubItemFolder::FindItem(const CString& id) {
    for (auto& item : m_items)
        if (item->m_strKey == id)
            return item.get();
    return nullptr;
}

// Draws two lines: the sender or recipient with the time on the first, the start of the text on
// the second. The item must already be loaded, which GetItem sees to.
void CSmsSubItemFolder::DrawRow(CDC* dc, CSmsItem& item, const CRect& rect) {
    CFont* shown = nullptr;
    CFont bold;
    // An unread message gets the font in use with only its weight changed. The pointer to the
    // previous font also records that there is something to restore below.
    if (item.m_nFlags & kSmsUnread) {
        LOGFONT font{};
        if (CFont* current = dc->GetCurrentFont())
            current->GetLogFont(&font);
        font.lfWeight = kBoldWeight;
        bold.CreateFontIndirect(&font);
        shown = dc->SelectObject(&bold);
    }
    const CString who =
        item.m_strName.IsEmpty() ? item.m_strNumber : CDisplay::Fnutt(item.m_strName);
    // In a row 32 high the first line covers 2 to 16 and the second 16 to 32, counted from the top
    // of the row.
    const int top = rect.top + 2;
    ClipDraw(dc, who,
             CRect(rect.left + kTextLeft, top, rect.right - kNameRightGap, top + kSecondLine));
    const CTime now = CTime::GetCurrentTime();
    // Compares calendar days, not elapsed hours: a message of 23:59 shows its date, not its time,
    // two minutes later.
    const bool today = now.GetYear() == item.m_time.GetYear() &&
                       now.GetMonth() == item.m_time.GetMonth() &&
                       now.GetDay() == item.m_time.GetDay();
    ClipDraw(dc, today ? SmsShortTime(item.m_time) : SmsShortDate(item.m_time),
             CRect(rect.right - kDateWidth, top, rect.right, top + kSecondLine));
    // Restored here for two reasons: the preview below is not drawn bold, and the bold font must
    // no longer be selected when it is destroyed at the end of the method.
    if (shown != nullptr)
        dc->SelectObject(shown);
    ClipDraw(dc, item.GetText().Left(kPreviewCharacters),
             CRect(rect.left + kTextLeft, top + kSecondLine, rect.right, rect.bottom));
    const CPoint at(rect.left + kIconLeft, rect.top);
    // The sent flag wins over the received flag, so one of these two icons is drawn at most. The
    // priority icon is then drawn over it at the same place.
    if (item.m_nFlags & kSmsSent)
        m_images.Draw(dc, kSentIcon, at, ILD_TRANSPARENT);
    else if (item.m_nFlags & kSmsReceived)
        m_images.Draw(dc, kReceivedIcon, at, ILD_TRANSPARENT);
    if (item.m_nFlags & kSmsHighPriority)
        m_images.Draw(dc, kPriorityIcon, at, ILD_TRANSPARENT);
}

// Returns the item it drew, or null when the index has no row.
CBaseItem* CSmsSubItemFolder::DrawItem(CDC* dc, int index, const CRect& rect) {
    CSmsItem* item = static_cast<CSmsItem*>(GetItem(index));
    if (item == nullptr)
        return nullptr;
    DrawRow(dc, *item, rect);
    return item;
}

// Takes ownership of the item and relies on the list being newest first already. With rows at
// 12:00, 11:00 and 10:00, a new item of 11:00 goes to index 1, before the older row of the same
// time.
void CSmsSubItemFolder::AddItem(CSmsItem* item) {
    std::unique_ptr<CSmsItem> owned(item);
    auto at = std::find_if(m_items.begin(), m_items.end(),
                           [&](const auto& other) { return other->m_time <= item->m_time; });
    m_items.insert(at, std::move(owned));
}

// Takes ownership of the item and frees it on return, whether or not a row has its key. Only the
// contents are copied; the row keeps its place in the list, and an unknown key adds nothing.
void CSmsSubItemFolder::ReplaceItem(CSmsItem* item) {
    std::unique_ptr<CSmsItem> owned(item);
    for (auto& existing : m_items) {
        if (existing->m_strKey == item->m_strKey) {
            // The box and the detail view hold the old pointer: keep the object.
            *existing = *item;
            existing->m_strText.Empty();
            return;
        }
    }
}

// Destroys the row, so pointers to it end here; an unknown id changes nothing. Pass a copy of the
// key, not a reference into the row, because the row may be freed while the remaining rows are
// still being compared.
void CSmsSubItemFolder::RemoveItem(const CString& id) {
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const auto& item) { return item->m_strKey == id; }),
                  m_items.end());
}

void CSmsSubItemFolder::SetItems(std::vector<std::unique_ptr<CSmsItem>> items, bool newestFirst) {
    // As AddItem one by one in the order stored (a later item goes before one of the same
    // time), in one sort rather than one search per item.
    if (!newestFirst)
        std::reverse(items.begin(), items.end());
    // DeleteOne marks a deleted received message with m_nOnPhone 0; an item read in that state
    // must not return as a row.
    std::erase_if(items, [](const auto& item) { return item->m_nOnPhone == 0; });
    // Has to be a stable sort. Stored as A 10:00, B 10:00, C 11:00, the items are reversed to C,
    // B, A and stay so, just as AddItem would have placed them one after another.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a->m_time > b->m_time; });
    // A message already listed keeps its object: the box and an open detail view hold it.
    std::map<std::wstring, std::unique_ptr<CSmsItem>> kept;
    // From here until the final assignment m_items holds emptied pointers, so nothing in between
    // may look at the rows.
    for (auto& item : m_items)
        kept.emplace(item->m_strKey.GetString(), std::move(item));
    for (auto& item : items) {
        auto old = kept.find(item->m_strKey.GetString());
        if (old == kept.end())
            continue;
        // A stub takes over the full contents just read. In the other cases the old row keeps what
        // it has, so a change that reached it after the reading is not overwritten.
        if (old->second->m_bStub && !item->m_bStub)
            *old->second = *item;
        // The old object takes the place of the new one, which is freed. Its position comes from
        // the time of the item just read.
        item = std::move(old->second);
        kept.erase(old);
    }
    // Old rows without a counterpart are still in the map and are freed when it goes out of scope
    // at the end of the method.
    m_items = std::move(items);
}

// Counts the rows in memory rather than the store's records and passes both totals on through
// CountsChanged.
void CSmsSubItemFolder::CountItems() {
    const int unread =
        static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const auto& item) {
            return item->m_nFlags & kSmsUnread;
        }));
    m_nUnreadCount = unread;
    m_nCountedItems = static_cast<int>(m_items.size());
    CountsChanged(m_nUnreadCount, m_nCountedItems);
}

void CSmsSubItemFolder::DeleteAllItems() {
    CSmsMessageStore* store = Store();
    if (store == nullptr)
        return;
    // Each as Delete does: a received message still on the phone is removed there too, so it
    // does not come back with the next synchronisation.
    std::vector<CSmsItem> copies;
    // All copies are made before the first deletion, since the store's reports remove rows from
    // m_items and would upset this loop. Stubs are loaded first because DeleteOne writes the whole
    // copy back for a received message.
    for (auto& item : m_items) {
        Load(*item);
        copies.push_back(*item);
    }
    for (CSmsItem& item : copies)
        DeleteOne(item);
}

// Returns true once nothing is open. OnOK closes one layer per call: the contact form, then the
// detail view, then a pending move, so three open layers take three passes. The limit of twelve
// ends the loop when a detail view refuses to close, and the result is then false.
bool CSmsSubItemFolder::CloseDetailView() {
    if (!m_bDetailShown && !m_bMovePending && !m_pAddContact)
        return true;
    for (int attempt = 0; attempt < 12; ++attempt) {
        OnOK();
        if (!m_bDetailShown && !m_bMovePending && !m_pAddContact)
            return true;
    }
    return false;
}

// Compares addresses, not keys. This is why Load, ReplaceItem and SetItems keep a row's object
// instead of putting a new one in its place.
bool CSmsSubItemFolder::IsInDetailView(CBaseItem* item) {
    // Only the message the view shows: a change to another row leaves the view, and a Move
    // (which takes the chosen messages afresh from the store) open.
    return m_bDetailShown && m_pDetail != nullptr && item != nullptr &&
           m_pDetail->GetMessageW() == item;
}

// The second bitmap given to Init serves as the mask. The old handles are released first because
// Attach is to take over new ones; the result is false if either bitmap cannot be attached.
bool CSmsSubItemFolder::GetBoxImage(CBitmap& image, CBitmap& mask) {
    if (m_nClosedBitmap == 0)
        return false;
    image.DeleteObject();
    mask.DeleteObject();
    return image.Attach(textwell::LoadModuleBitmap(m_nClosedBitmap)) &&
           mask.Attach(textwell::LoadModuleBitmap(m_nOpenBitmap));
}

// The pointers come from the box and still belong to the folder. A caller that changes the store
// must copy the items or their keys first. The cast relies on the box listing nothing but SMS
// items for these folders.
std::vector<CSmsItem*> CSmsSubItemFolder::Selected() {
    std::vector<CSmsItem*> selected;
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    if (box == nullptr)
        return selected;
    CTypedPtrArray<CPtrArray, CBaseItem*> items;
    box->GetSelectedItems(items);
    for (int i = 0; i < items.GetSize(); ++i)
        selected.push_back(static_cast<CSmsItem*>(items[i]));
    return selected;
}

// Send, Forward and Call are enabled for exactly one selected message. Delete and Move work on the
// whole selection, and Add to Contacts takes its first message.
void CSmsSubItemFolder::OnTapAndHold(CWnd* list, const POINT& point) {
    const bool one = Selected().size() == 1;
    const UINT oneFlag = one ? MF_ENABLED : MF_GRAYED;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | oneFlag, kSendSms, Translate(L"Send SMS"));
    menu.AppendMenu(MF_STRING | oneFlag, kForward, Translate(L"Forward SMS"));
    menu.AppendMenu(MF_STRING | oneFlag, kCall, Translate(L"Call"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kDelete, Translate(L"Delete"));
    menu.AppendMenu(MF_STRING, kDeleteAll, Translate(L"Delete all"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kMove, Translate(L"Move"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kAddContact, Translate(L"Add to Contacts..."));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kExport, Translate(L"Export all SMS to text file"));
    menu.TrackPopupMenu(TPM_LEFTALIGN, point.x, point.y, list);
}

// When several rows are selected, the first of them is opened.
void CSmsSubItemFolder::OnClick(CWnd*, const POINT&) {
    if (CSmsService* service = TheSmsService())
        service->ClearNotice();
    std::vector<CSmsItem*> selected = Selected();
    if (!selected.empty())
        ShowDetail(selected.front());
}

void CSmsSubItemFolder::OnDoubleClick(CWnd*, const POINT&) {}

// The detail view is given the row itself, not a copy, so the row must not be replaced while it is
// shown. m_bDetailShown is set at the end; OnOK and IsInDetailView go by it.
void CSmsSubItemFolder::ShowDetail(CSmsItem* item) {
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    if (m_pDetail == nullptr || box == nullptr)
        return;
    m_pDetail->SetMessage(item);
    m_pDetail->OnShow();
    m_pDetail->ShowWindow(SW_SHOW);
    m_pDetail->BringWindowToTop();
    m_pDetail->SetFocus();
    box->SetOkButtonVisible(true);
    m_bDetailShown = true;
}

// Closes the topmost open layer and returns, leaving what lies beneath for the next call. The
// contact form comes before the detail view, and the detail view before a pending move.
void CSmsSubItemFolder::OnOK() {
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    if (m_pAddContact) {
        if (m_pAddContact->m_hWnd)
            m_pAddContact->OnOK();
        DestroyAddContact();
        if (box)
            box->SetOkButtonVisible(false);
        return;
    }
    if (m_bDetailShown && m_pDetail != nullptr) {
        // True from the view means that it stays open, so neither the flag nor the OK button is
        // touched.
        if (m_pDetail->OnOK())
            return;
        // Closed before the store reports the change: the box asks open views to close.
        m_bDetailShown = false;
        if (box)
            box->SetOkButtonVisible(false);
        m_pDetail->ShowWindow(SW_HIDE);
        m_pDetail->StoreMessage();
        m_pDetail->Reset();
        return;
    }
    if (m_bMovePending)
        FinishMove();
}

// Second half of the Move command: reads the target from the chooser and moves the messages whose
// keys were remembered. The pending flag is cleared first, so the move is over even when no folder
// was chosen and the messages stay where they are.
void CSmsSubItemFolder::FinishMove() {
    m_bMovePending = false;
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    if (box)
        box->SetOkButtonVisible(false);
    if (m_pChooser == nullptr || Store() == nullptr)
        return;
    const int row = m_pChooser->GetNextItem(-1, LVNI_SELECTED);
    m_pChooser->ShowWindow(SW_HIDE);
    if (row < 0)
        return;
    // The item data of a chooser row holds the folder id.
    const WORD target = static_cast<WORD>(m_pChooser->GetItemData(row));
    // The selection is taken away so that the next Move does not open with this folder already
    // chosen.
    m_pChooser->SetItemState(row, 0, LVIS_SELECTED);
    const std::vector<CString> ids = m_moving;
    m_moving.clear();
    for (const CString& id : ids) {
        // Read again by key, because the message may have changed or gone while the chooser was
        // open. One that is gone is skipped; for the others only the folder id is altered.
        std::unique_ptr<CSmsItem> item(Store()->GetItem(id));
        if (item) {
            item->m_nFolderId = target;
            Store()->UpdateItem(*item);
        }
    }
}

// A received message is not deleted from the store but written back with its phone marks, and
// those of its parts, set to 0. A sent one is deleted outright. The received flag is tested first,
// and an item with neither flag is left alone.
void CSmsSubItemFolder::DeleteOne(CSmsItem& item) {
    CSmsMessageStore* store = Store();
    if (store == nullptr)
        return;
    CSmsItem copy = item; // the folder may drop `item` while the store reports the change
    if (copy.m_nFlags & kSmsReceived) {
        copy.m_nOnPhone = 0;
        for (SmsPartRecord& part : copy.m_parts)
            part.onPhone = 0;
        store->UpdateItem(copy);
    } else if (copy.m_nFlags & kSmsSent) {
        store->DeleteItem(copy);
    }
}

// Hands a message to the message writer and switches to it. True means the writer has taken it
// over; the Outbox deletes its own copy on that answer, so a failure must return false.
bool CSmsSubItemFolder::Compose(CSmsItem& item, ComposeAs as) {
    Load(item);
    if (!CServiceManager::ServiceManagerExists())
        return false;
    CBaseService* service =
        CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService");
    if (service == nullptr || !service->isnclass(L"CMessageWriterService"))
        return false;
    CMessageWriterDlg* composer = static_cast<CMessageWriterService*>(service)->GetDialogue();
    if (composer == nullptr || !composer->IsReady()) {
        Tell(Translate(L"Sending message."), MB_ICONSTOP, Translate(L"Error"));
        return false;
    }
    if (!composer->IsEmpty()) {
        // Refusing to discard the draft brings the writer to the front, so the user sees what is
        // still being composed, and the item is not handed over.
        if (Ask(Translate(L"Composing message. Discard changes?"), MB_YESNO | MB_ICONEXCLAMATION,
                Translate(L"Confirm")) != IDYES) {
            if (CUIManager::m_uimanager)
                CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
            return false;
        }
    }
    CString error;
    if (!composer->Clear(error)) {
        Tell(error, MB_ICONSTOP, Translate(L"Error"));
        return false;
    }
    // A reply carries the number but no text, a forward the text but no number, and an edit
    // carries both.
    const CString to = as == ComposeAs::kForward ? CString() : item.m_strNumber;
    const CString body = as == ComposeAs::kReply ? CString() : item.GetText();
    if (!composer->SetMessage(to, CString(), body, false, false)) {
        Tell(Translate(L"Unexpected error"), MB_ICONSTOP, Translate(L"Error"));
        return false;
    }
    if (!body.IsEmpty()) {
        // The formatting is applied to the writer's own RTF, so the plain text must have been set
        // before. The RTF is written back only if ApplyEmsFormatting returns true.
        CString rtf = composer->GetBodyRtfText();
        if (CSmsDisplay::ApplyEmsFormatting(item, rtf))
            composer->SetBodyRtfText(rtf);
    }
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
    return true;
}

bool CSmsSubItemFolder::OnCommand(CWnd*, UINT wParam, LPARAM) {
    // The low word of wParam is the command id; the high word carries the notification code and is
    // ignored.
    const UINT command = LOWORD(wParam);
    switch (command) {
    case kCall:
    case kDelete:
    case kDeleteAll:
    case kExport:
    case kSendSms:
    case kMove:
    case kForward:
    case kEdit:
    case kAddContact:
        return RunCommand(command, Selected());
    default:
        return false;
    }
}

// True means the command belongs to this folder, even if there was nothing to act on, such as an
// empty selection. False is returned for unknown commands only.
bool CSmsSubItemFolder::RunCommand(UINT command, std::vector<CSmsItem*> selected) {
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    switch (command) {
    case kCall:
        if (!selected.empty())
            if (CGSMSession* session = TheGsmSession())
                session->Call(selected.front()->m_strName, selected.front()->m_strNumber);
        return true;
    case kDelete: {
        // Copies: each change the store reports drops the item from its folder.
        std::vector<CSmsItem> copies;
        for (CSmsItem* item : selected)
            copies.push_back(*item);
        for (CSmsItem& item : copies)
            DeleteOne(item);
        return true;
    }
    case kDeleteAll:
        if (Ask(Translate(L"This will delete all items. Continue?"), MB_YESNO, kFoldersCaption) ==
            IDYES)
            DeleteAllItems(); // one walk over a snapshot: an item that stays ends nothing
        return true;
    case kExport: {
        const CString result = Export();
        if (!result.IsEmpty())
            Tell(result, MB_OK, kFoldersCaption);
        return true;
    }
    case kSendSms:
    case kForward:
        if (!selected.empty())
            Compose(*selected.front(),
                    command == kForward ? ComposeAs::kForward : ComposeAs::kReply);
        return true;
    // Only opens the chooser; the messages are moved in FinishMove when the user presses OK.
    case kMove:
        if (m_pChooser == nullptr || box == nullptr || selected.empty())
            return true;
        // Keys are kept rather than pointers, since rows may disappear while the chooser is open.
        m_moving.clear();
        for (CSmsItem* item : selected)
            m_moving.push_back(item->m_strKey);
        m_pChooser->ShowWindow(SW_SHOW);
        m_pChooser->BringWindowToTop();
        m_pChooser->SetFocus();
        box->SetOkButtonVisible(true);
        m_bMovePending = true;
        return true;
    case kAddContact:
        // The add-contact form of the address book, over the box.
        if (!selected.empty() && box != nullptr && m_pAddContact == nullptr) {
            m_pAddContact = new CAddConDlg;
            m_pAddContact->SetPhonenumber(selected.front()->m_strNumber);
            m_pAddContact->SetName(selected.front()->m_strName);
            CRect area(0, 0, 240, 193);
            // The template must be looked up in the address book's module, so this has to stand
            // before Create. It lasts to the end of the block.
            textwell::ResourceScope resources(AddressBookModule());
            if (!m_pAddContact->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, area, box,
                                       CAddConDlg::kTemplate, nullptr)) {
                // A view that fails to be created has deleted itself.
                m_pAddContact = nullptr;
                return true;
            }
            m_pAddContact->OnInitialUpdate();
            m_pAddContact->ShowWindow(SW_SHOW);
            // Made after the list, it lies beneath it until raised.
            m_pAddContact->BringWindowToTop();
            box->SetOkButtonVisible(true);
        }
        return true;
    default:
        return false;
    }
}

// Writes the folder's rows to one text file and returns the sentence to show the user, not the
// exported text. The name line is left out for messages without a name.
CString CSmsSubItemFolder::Export() {
    CString text;
    for (auto& item : m_items) {
        // A stub may lack the text, so each row is loaded before it is written.
        Load(*item);
        const CString date = SmsDateAndTime(item->m_time);
        CString entry;
        if (!item->m_strName.IsEmpty())
            entry.Format(L"%s %s\n%s %s\n%s %s\n%s %s\n\n", Translate(L"Name:").GetString(),
                         item->m_strName.GetString(), Translate(L"Number:").GetString(),
                         item->m_strNumber.GetString(), Translate(L"Date:").GetString(),
                         date.GetString(), Translate(L"Text:").GetString(),
                         item->GetText().GetString());
        else
            entry.Format(L"%s %s\n%s %s\n%s %s\n\n", Translate(L"Number:").GetString(),
                         item->m_strNumber.GetString(), Translate(L"Date:").GetString(),
                         date.GetString(), Translate(L"Text:").GetString(),
                         item->GetText().GetString());
        text += entry;
    }
    CString path;
    // A folder called "A/B" is saved as A_B.txt.
    path.Format(L"%s%s.txt", L"\\My Documents\\", SafeFileName(m_strName).GetString());
    // An existing file is overwritten. Text mode turns each newline into a carriage return and
    // line feed, and the c flag makes a flush go through to the disk.
    FILE* file = _wfopen(path.GetString(), L"wct");
    bool written = file != nullptr;
    if (file != nullptr) {
        const CString content = text + L"\n";
        written = fputws(content.GetString(), file) >= 0;
        // The file is closed first in this expression, so that happens even after a failed write.
        // Closing flushes the buffer, and an error that shows up only then also counts as a
        // failure.
        written = std::fclose(file) == 0 && written;
    }
    CString result;
    if (written)
        result.Format(Translate(L"%s data is saved to: %s\n\n"), m_strName.GetString(),
                      path.GetString());
    else
        result.Format(Translate(L"Failed to save %s.\n\n"), m_strName.GetString());
    return result;
}

// Reloads the folder from the store; without a store it ends up empty.
void CSmsSubItemFolder::Refresh() {
    CloseDetailView();
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    // The box refers to the row objects, so it lets go of them before SetItems may free some, and
    // lists them again afterwards.
    if (box)
        box->RemoveAll(this);
    std::vector<std::unique_ptr<CSmsItem>> items;
    if (CSmsMessageStore* store = Store())
        items = store->ListNewest(m_nFolderId);
    SetItems(std::move(items), true);
    if (box)
        box->Refresh(this);
    UpdateCounts();
}

// ---- Outbox and Not Sent ---------------------------------------------------------------------

void COutSmsItemFolder::OnTapAndHold(CWnd* list, const POINT& point) {
    std::vector<CSmsItem*> selected = Selected();
    // This only decides what the menu offers. Sending may begin while the menu is open, so
    // RunCommand tests the message again.
    const bool usable = selected.size() == 1 && !IsInHand(selected.front()->m_strKey);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | (usable ? MF_ENABLED : MF_GRAYED), kDelete, Translate(L"Delete"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | (usable ? MF_ENABLED : MF_GRAYED), kEdit, Translate(L"Edit"));
    menu.TrackPopupMenu(TPM_LEFTALIGN, point.x, point.y, list);
}

void CSmsNotSentItemFolder::OnTapAndHold(CWnd* list, const POINT& point) {
    std::vector<CSmsItem*> selected = Selected();
    const bool usable = selected.size() == 1 && !IsInHand(selected.front()->m_strKey);
    const UINT flag = usable ? MF_ENABLED : MF_GRAYED;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | flag, kSend, Translate(L"Send"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | flag, kDelete, Translate(L"Delete"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | flag, kEdit, Translate(L"Edit"));
    menu.TrackPopupMenu(TPM_LEFTALIGN, point.x, point.y, list);
}

// The lock is released on return, so the answer describes that moment only. An empty m_inHand
// means that nothing is being sent and matches no id.
bool COutSmsItemFolder::IsInHand(const CString& id) {
    std::scoped_lock guard(m_handLock);
    return !m_inHand.IsEmpty() && m_inHand == id;
}

// Asks the store, not m_items, so the answer does not depend on the rows being loaded.
bool COutSmsItemFolder::HasItems() {
    CSmsMessageStore* store = Store();
    if (store == nullptr)
        return false;
    return !store->ListHeads(m_nFolderId).empty();
}

bool COutSmsItemFolder::RunCommand(UINT command, std::vector<CSmsItem*> selected) {
    CSmsMessageStore* store = Store();
    if (store == nullptr)
        return true;
    {
        std::scoped_lock guard(m_handLock);
        // While this is set, GetItemToSend gives up at its check instead of picking a message. The
        // lock is held only for the assignment, because IsInHand and done take it again below.
        m_bBusy = true;
    }
    // Must run on every way out once the flag is set; otherwise the Outbox would hand out nothing
    // more.
    auto done = [this] {
        std::scoped_lock guard(m_handLock);
        m_bBusy = false;
    };
    switch (command) {
    case kDelete: {
        std::vector<CSmsItem> copies;
        for (CSmsItem* item : selected)
            copies.push_back(*item);
        for (CSmsItem& item : copies) {
            // The message being sent is reported and skipped, and the rest of the selection is
            // still deleted.
            if (IsInHand(item.m_strKey)) {
                Tell(Translate(L"The message could not be deleted"), MB_OK, kFoldersCaption);
                continue;
            }
            store->DeleteItem(item);
        }
        done();
        return true;
    }
    case kDeleteAll: {
        if (Ask(Translate(L"This will delete all items. Continue?"), MB_YESNO, kFoldersCaption) !=
            IDYES) {
            done();
            return true;
        }
        // First to last, over a snapshot; the item being sent stops the deletion.
        std::vector<CSmsItem> copies;
        for (auto& item : m_items)
            copies.push_back(*item);
        for (CSmsItem& item : copies) {
            if (IsInHand(item.m_strKey)) {
                Tell(Translate(L"All messages could not be deleted"), MB_OK, kFoldersCaption);
                break;
            }
            store->DeleteItem(item);
        }
        done();
        return true;
    }
    case kEdit: {
        std::vector<CSmsItem> copies;
        for (CSmsItem* item : selected)
            copies.push_back(*item);
        for (CSmsItem& item : copies) {
            if (IsInHand(item.m_strKey))
                continue;
            // The order matters: the message leaves the store only after the writer has accepted
            // it. If the user keeps an older draft, the message stays in the folder.
            if (Compose(item, ComposeAs::kEdit)) {
                // The composer now holds it: recipient and text.
                store->DeleteItem(item);
            }
        }
        done();
        return true;
    }
    default:
        // Cleared before the shared command runs, so that sending is not held up by it.
        done();
        return CSmsSubItemFolder::RunCommand(command, selected);
    }
}

bool CSmsNotSentItemFolder::RunCommand(UINT command, std::vector<CSmsItem*> selected) {
    if (command != kSend)
        return COutSmsItemFolder::RunCommand(command, selected);
    CSmsMessageStore* store = Store();
    if (store == nullptr)
        return true;
    std::vector<CSmsItem> copies;
    for (CSmsItem* item : selected)
        copies.push_back(*item);
    // Each message returns to the Outbox with its flags replaced as a whole, so its earlier flags,
    // the not-sent one included, are gone. Sending starts once, after all of them have been moved.
    for (CSmsItem& item : copies) {
        item.m_nFlags = kSmsInOutbox;
        store->SetItemFolder(item, kSmsFolderOutbox);
    }
    if (m_pView)
        m_pView->StartSmsSend();
    return true;
}

// Acts only when the folder changes between empty and not empty: the first message shows the icon,
// a second changes nothing, and removing the last hides it. The folder id is tested because the
// Not Sent folder inherits this method and must not touch the icon.
void COutSmsItemFolder::UpdateIcon() {
    const bool empty = m_items.empty();
    if (empty == m_bWasEmpty || m_nFolderId != kSmsFolderOutbox)
        return;
    m_bWasEmpty = empty;
    CSmsService* service = TheSmsService();
    CBaseService* phone = CServiceManager::ServiceManagerExists()
                              ? CServiceManager::GetServiceManager()->GetService(L"CPhoneService")
                              : nullptr;
    if (service == nullptr || phone == nullptr || !phone->isnclass(L"CPhoneService"))
        return;
    auto* phoneService = static_cast<CPhoneService*>(phone);
    if (empty)
        phoneService->HideIcon(service, CSmsService::kOutboxIcon);
    else
        phoneService->ShowIcon(service, CSmsService::kOutboxIcon, L"SMS", -1, false);
}

void COutSmsItemFolder::AddItem(CSmsItem* item) {
    CSmsSubItemFolder::AddItem(item);
    UpdateIcon();
}

void COutSmsItemFolder::RemoveItem(const CString& id) {
    CSmsSubItemFolder::RemoveItem(id);
    UpdateIcon();
}

void COutSmsItemFolder::SetItems(std::vector<std::unique_ptr<CSmsItem>> items, bool newestFirst) {
    CSmsSubItemFolder::SetItems(std::move(items), newestFirst);
    UpdateIcon();
}

// Picks the first message that can be sent and marks it as in hand. The caller owns the returned
// copy and must call ItemDone when finished, or later calls yield nothing. Each pass either ends
// the loop or moves the first message out of the folder, so the next pass sees another one.
CSmsItem* COutSmsItemFolder::GetItemToSend() {
    CSmsMessageStore* store = Store();
    CGSMSession* session = TheGsmSession();
    if (store == nullptr || session == nullptr || !session->IsDevice())
        return nullptr;
    while (true) {
        {
            std::scoped_lock guard(m_handLock);
            // Leaving the loop this way leads to the kFailedToSendAll message below, whereas an
            // empty Outbox returns null quietly.
            if (m_bBusy || !m_inHand.IsEmpty())
                break;
        }
        // The oldest item first: ids grow with time.
        const std::vector<CString> ids = store->ListHeads(m_nFolderId);
        if (ids.empty())
            return nullptr;
        std::unique_ptr<CSmsItem> item(store->GetItem(ids.front()));
        if (!item)
            return nullptr;
        // Every part has its record (parts already sent keep theirs without a PDU).
        bool whole = !item->m_parts.empty();
        for (const SmsPartRecord& part : item->m_parts)
            whole = whole && !part.id.IsEmpty();
        // The last part decides. With three parts of which the first two have lost their PDU, the
        // third is still to be sent and the item is returned. If the last has none either, the
        // message has gone out completely.
        if (whole && !item->m_parts.back().pdu.IsEmpty()) {
            std::scoped_lock guard(m_handLock);
            m_inHand = item->m_strKey;
            // The row in the folder is untouched; this is a separate object read from the store.
            return item.release();
        }
        if (whole) {
            // Its last part went out before the program ended: the item was sent.
            store->DeleteItem(*item);
            continue;
        }
        // An item that lacks a part can never be sent whole; it used to stay the item in
        // hand and block the Outbox for ever.
        SmsTrace().Output(TRACE_ERROR,
                          L"COutSmsItemFolder::GetItemToSend() returns NULL because we do not "
                          L"have all parts of the sms\n");
        // Moving it to Not Sent takes it out of the way, so the loop can go on with the next
        // message.
        item->m_nFlags = kSmsNotSent;
        store->SetItemFolder(*item, kSmsFolderNotSent);
    }
    // Reached only by the break above. The message is posted, so this thread does not wait for the
    // view, and the device is checked again because it may have gone since the start.
    if (m_pView != nullptr && session->IsDevice())
        PostMessage(m_pView->GetSafeHwnd(), CSmsDlg::kFailedToSendAll, 0, 0);
    return nullptr;
}

// Frees the Outbox for the next message. It neither deletes nor moves the one just handled; that
// has to be done separately.
void COutSmsItemFolder::ItemDone() {
    std::scoped_lock guard(m_handLock);
    m_inHand.Empty();
}

// ---- root ------------------------------------------------------------------------------------

CSmsRootItemFolder::CSmsRootItemFolder() {
    m_strName = SmsTranslate(L"SMSbox");
}

// Rebuilds the root's list from the sub-folders marked for it. The pointers are borrowed, so the
// list must be rebuilt, or the item taken out with Unmerged, whenever a folder drops a row. Items
// of the same time keep the order of their folders.
void CSmsRootItemFolder::Merge() {
    m_merged.clear();
    for (int i = 0; i < m_subFolders.GetSize(); ++i) {
        auto* folder = static_cast<CSmsSubItemFolder*>(m_subFolders[i]);
        if (!folder->m_bListedInRoot)
            continue;
        for (auto& item : folder->Items())
            m_merged.push_back(item.get());
    }
    std::stable_sort(m_merged.begin(), m_merged.end(),
                     [](CSmsItem* a, CSmsItem* b) { return a->m_time > b->m_time; });
}

// Adds one item without sorting again, which works only while m_merged is in order. The item still
// belongs to its folder.
void CSmsRootItemFolder::Merged(CSmsItem* item) {
    // Before the first item not later than it, as a folder places it.
    auto at = std::find_if(m_merged.begin(), m_merged.end(),
                           [&](CSmsItem* other) { return other->m_time <= item->m_time; });
    m_merged.insert(at, item);
}

// Looks for the pointer, not the key, and does nothing if the item is not listed.
void CSmsRootItemFolder::Unmerged(CSmsItem* item) {
    std::erase(m_merged, item);
}

// Goes by the folder id stored in the item, so after a change of that id it names the new folder.
// Null if no sub-folder has the id.
CSmsSubItemFolder* CSmsRootItemFolder::FolderOf(CSmsItem* item) {
    for (int i = 0; i < m_subFolders.GetSize(); ++i) {
        auto* folder = static_cast<CSmsSubItemFolder*>(m_subFolders[i]);
        if (folder->m_nFolderId == item->m_nFolderId)
            return folder;
    }
    return nullptr;
}

CBaseItem* CSmsRootItemFolder::GetItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    CSmsItem* item = m_merged[static_cast<size_t>(index)];
    // Loading goes through the store of m_rows, so m_rows needs a view of its own; without one a
    // stub stays a stub.
    m_rows.Load(*item);
    return item;
}

int CSmsRootItemFolder::GetItemCount() {
    return static_cast<int>(m_merged.size());
}

CBaseItem* CSmsRootItemFolder::DrawItem(CDC* dc, int index, const CRect& rect) {
    CSmsItem* item = static_cast<CSmsItem*>(GetItem(index));
    if (item != nullptr)
        m_rows.DrawRow(dc, *item, rect);
    return item;
}

void CSmsRootItemFolder::OnTapAndHold(CWnd* list, const POINT& point) {
    m_rows.OnTapAndHold(list, point);
}

void CSmsRootItemFolder::OnClick(CWnd* list, const POINT& point) {
    m_rows.OnClick(list, point);
}

// Synchronising, stopping and exporting work whichever folder the box shows. The remaining
// commands act on the selected rows and are therefore refused unless the root itself is shown.
bool CSmsRootItemFolder::OnCommand(CWnd* wnd, UINT wParam, LPARAM lParam) {
    const UINT command = LOWORD(wParam);
    if (command == CSmsSubItemFolder::kSync) {
        if (m_pView)
            m_pView->StartSync(true, true);
        return true;
    }
    if (command == CSmsSubItemFolder::kStopSync) {
        if (CSmsService* service = TheSmsService())
            service->Stop();
        return true;
    }
    // Caught before m_rows sees it, so exporting from the root writes one file per sub-folder,
    // including those not listed in the root. The results are joined into a single message.
    if (command == CSmsSubItemFolder::kExport) {
        CString all;
        for (int i = 0; i < m_subFolders.GetSize(); ++i)
            all += static_cast<CSmsSubItemFolder*>(m_subFolders[i])->Export() + L"\n\n";
        if (!all.IsEmpty())
            Tell(all, MB_OK, kFoldersCaption);
        return true;
    }
    CBoxDlg* box = m_pView ? m_pView->GetBox() : nullptr;
    if (box == nullptr || box->GetShownFolder() != this)
        return false;
    return m_rows.OnCommand(wnd, wParam, lParam);
}

// A message opened from the root is shown by m_rows, not by the folder that owns it, so the open
// state is kept there.
bool CSmsRootItemFolder::CloseDetailView() {
    return m_rows.CloseDetailView();
}

bool CSmsRootItemFolder::IsInDetailView(CBaseItem* item) {
    return m_rows.IsInDetailView(item);
}

// Synchronising is offered only in a CGSMOffSession, where a busy service turns the entry into its
// stop command. In another session the entry is greyed, and without a sync thread or session
// nothing is added.
void CSmsRootItemFolder::AppendMenuW(CMenu* menu) {
    if (m_pView == nullptr || !m_pView->HasSyncThread())
        return;
    CGSMSession* session = TheGsmSession();
    if (session == nullptr)
        return;
    if (session->isnclass(L"CGSMOffSession")) {
        CSmsService* service = TheSmsService();
        if (service != nullptr && service->IsBusy())
            menu->AppendMenu(MF_STRING, CSmsSubItemFolder::kStopSync, Translate(L"Stop sync SMS"));
        else
            menu->AppendMenu(MF_STRING, CSmsSubItemFolder::kSync, Translate(L"Sync SMS"));
    } else {
        menu->AppendMenu(MF_STRING | MF_GRAYED, CSmsSubItemFolder::kSync, Translate(L"Sync SMS"));
    }
}

void CSmsRootItemFolder::OnOK() {
    m_rows.OnOK();
}

void CSmsRootItemFolder::Refresh() {
    // The order matters: refreshing the sub-folders may free items that m_merged still points to,
    // so the list is merged again before the box draws from it.
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        m_subFolders[i]->Refresh();
    Merge();
    if (m_pView && m_pView->GetBox())
        m_pView->GetBox()->Refresh(this);
}
