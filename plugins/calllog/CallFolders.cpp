/*
 * Keeps the call log's folders for the box view: a root and the folders below it, each with its
 * own copies of the calls, newest first. The store reports changes to the root through its
 * observer; the root reads the record once, hands it to the folders whose flags match, then brings
 * its own list up to date. Refresh reads only enough for a first screen, and a timer fetches the
 * older calls in pieces. m_items must stay sorted and m_times must match it, because FindCall
 * searches by halves. A click opens a call in the display, and OnOK closes it and stores the
 * edits.
 */
#include "plugins/calllog/CallFolders.h"

#include "plugins/calllog/CallDisplay.h"
#include "plugins/calllog/VoiceBoxService.h"
#include "plugins/calllog/VoiceBoxSupport.h"

#include "plugins/addressbook/AddConDlg.h"
#include "plugins/addressbook/AddressDlg.h"
#include "plugins/boxes/BoxDlg.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/KVMessageHandler.h"
#include "platform/base/FileApi.h"
#include "platform/base/Module.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRowIconWidth = 16;
constexpr int kRowIconHeight = 31;
// The six row icons (image, mask) in image-list order.
constexpr UINT kRowIconIds[6][2] = {{18002, 18003}, {18004, 18005}, {18007, 18006},
                                    {18043, 18044}, {18054, 18055}, {18056, 18057}};
// The values are positions in the image list, so they have to follow the order of kRowIconIds.
enum RowIcon { kNoteIcon = 0, kPriorityIcon, kMissedIcon, kIncomingIcon, kOutgoingIcon };
constexpr int kTextLeft = 25;
constexpr int kIconLeft = 3;
// The second line starts at 14 while the first is 16 high, so the two share two pixels: 0 to 16
// and 14 to 30.
constexpr int kSecondLine = 14;
constexpr int kLineHeight = 16;
constexpr int kTimeWidth = 75;
// Measured from the right edge like kTimeWidth: in a row 240 wide the name runs from 25 to 155 and
// the time from 165 to 240.
constexpr int kNameGap = 85;
constexpr int kAddContactWidth = 240;
constexpr int kAddContactHeight = 193;

// Newest first: by time, then by key (keys rise with the time they were made).
bool Newer(const CCallItem& a, const CTime& time, const CString& key) {
    // Two calls of the same time are ordered by key, so different keys always have a fixed order.
    // A call is not newer than itself, which std::sort and the searches rely on.
    if (a.m_time != time)
        return a.m_time > time;
    return a.m_strKey.Compare(key) > 0;
}

bool Newer(const CCallItem& a, const CCallItem& b) {
    return Newer(a, b.m_time, b.m_strKey);
}

// Gives the key in the string type that m_times is indexed by, at its full length.
std::wstring KeyText(const CString& key) {
    return std::wstring(static_cast<LPCWSTR>(key), static_cast<std::size_t>(key.GetLength()));
}

// The folders that read their older calls a piece at a time, by their timer.
std::map<UINT_PTR, CCallRootItemFolder*>& Loaders() {
    // A timer procedure gets only the timer's number, so this map is how LoadStep finds the folder
    // it belongs to.
    static std::map<UINT_PTR, CCallRootItemFolder*> loaders;
    return loaders;
}

CString LocaleDate(const SYSTEMTIME& fields) {
    // Filled with zeros, so the result is an empty string if formatting fails.
    wchar_t text[64] = {};
    GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, text, 64);
    return text;
}

CString LocaleTime(const SYSTEMTIME& fields) {
    wchar_t text[64] = {};
    GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &fields, nullptr, text, 64);
    return text;
}

CVoiceBoxService* VoiceBoxService() {
    // Checked first so that the folders also work where no service manager exists; callers must
    // accept null.
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CVoiceBoxService");
    // The class is confirmed before the cast, since the lookup returns only the base type.
    return service && service->isnclass(L"CVoiceBoxService")
               ? static_cast<CVoiceBoxService*>(service)
               : nullptr;
}

HINSTANCE AddressBookModule() {
    // The address of a function inside the address book leads to the module that contains it,
    // which holds the form's template.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&CAddressDlg::GetAddressDlg));
}

} // namespace

// ---- shared by every call folder ----

CCallFolderBase::CCallFolderBase() {
    // Room for the six pairs, each an image with its mask.
    m_rowIcons.Create(kRowIconWidth, kRowIconHeight, ILC_MASK, 6, 0);
    for (const auto& pair : kRowIconIds) {
        CBitmap image;
        CBitmap mask;
        // The bitmaps own the loaded handles and free them after each turn; the image list has
        // made its own copy by then.
        image.Attach(voxwell::LoadModuleBitmap(pair[0]));
        mask.Attach(voxwell::LoadModuleBitmap(pair[1]));
        m_rowIcons.Add(&image, &mask);
    }
}

CCallFolderBase::~CCallFolderBase() {
    DestroyAddContact();
    m_rowIcons.DeleteImageList();
}

void CCallFolderBase::DestroyAddContact() {
    // The member is cleared before anything is destroyed, so code that runs while the window
    // closes no longer finds the form.
    CAddConDlg* form = m_pAddContact;
    m_pAddContact = nullptr;
    // A view deletes itself with its window; one that never had a window is deleted here.
    if (form && form->m_hWnd)
        form->DestroyWindow();
    else
        delete form;
}

CBoxDlg* CCallFolderBase::Box() const {
    // A box set on the folder goes before the one of the running service. The result can be null,
    // so callers check it.
    return m_pBox ? m_pBox : voxwell::BoxDialog();
}

// The pointer is good only until the call is removed, or replaced by one with another time.
CCallItem* CCallFolderBase::GetCall(int index) const {
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].get();
}

// m_times gives the call's time, and time and key together give its place in the sorted list. With
// calls at 10:30, 10:20 and 10:10, a search for the 10:20 one skips the first and stops at index
// 1. Returns -1 for an unknown key.
int CCallFolderBase::FindCall(const CString& key) const {
    const auto known = m_times.find(KeyText(key));
    if (known == m_times.end())
        return -1;
    const auto at = std::partition_point(
        m_items.begin(), m_items.end(),
        [&](const std::unique_ptr<CCallItem>& item) { return Newer(*item, known->second, key); });
    // The search only finds where the call should be; the key shows whether it is really there.
    if (at == m_items.end() || (*at)->m_strKey != key)
        return -1;
    return static_cast<int>(at - m_items.begin());
}

CString CCallFolderBase::RowTime(const CTime& time, const CTime& now) {
    SYSTEMTIME fields{};
    if (!time.GetAsSystemTime(fields))
        return CString();
    // Compares calendar days, not hours passed: at 00:10 a call from 23:50 is already shown with
    // its date.
    const bool today = time.GetYear() == now.GetYear() && time.GetMonth() == now.GetMonth() &&
                       time.GetDay() == now.GetDay();
    return today ? LocaleTime(fields) : LocaleDate(fields);
}

CString CCallFolderBase::DateAndTime(const CTime& time) {
    SYSTEMTIME fields{};
    if (!time.GetAsSystemTime(fields))
        return CString();
    return LocaleDate(fields) + L" " + LocaleTime(fields);
}

// Returns null for a row that does not exist, and otherwise the call it has drawn.
CBaseItem* CCallFolderBase::DrawItem(CDC* dc, int index, const CRect& rect) {
    CCallItem* call = GetCall(index);
    if (!call)
        return nullptr;
    const int T = rect.top;
    const int R = rect.right;
    const CString who =
        call->m_strName.IsEmpty() ? call->m_strNumber : CCallDisplay::Fnutt(call->m_strName);
    ClipDraw(dc, who, CRect(kTextLeft, T, R - kNameGap, T + kLineHeight));
    // The current time is read for every row, so after midnight a row changes from time to date
    // the next time it is painted.
    ClipDraw(dc, RowTime(call->m_time, CTime::GetCurrentTime()),
             CRect(R - kTimeWidth, T, R, T + kLineHeight));
    // Only the start of the note is drawn; a row has no space for more.
    ClipDraw(dc, call->m_strNote.Left(kNotePreviewLength),
             CRect(kTextLeft, T + kSecondLine, rect.right, T + kSecondLine + kLineHeight));
    // All icons are drawn at this one point with transparent backgrounds, so a call with several
    // flags shows them combined.
    const CPoint at(kIconLeft, T);
    const WORD flags = call->m_wFlags;
    if (flags & kCallWithNote)
        m_rowIcons.Draw(dc, kNoteIcon, at, ILD_TRANSPARENT);
    if (flags & kCallPriority)
        m_rowIcons.Draw(dc, kPriorityIcon, at, ILD_TRANSPARENT);
    if (flags & kCallMissed)
        m_rowIcons.Draw(dc, kMissedIcon, at, ILD_TRANSPARENT);
    if (flags & kCallOutgoing)
        m_rowIcons.Draw(dc, kOutgoingIcon, at, ILD_TRANSPARENT);
    else if (flags & kCallIncoming)
        m_rowIcons.Draw(dc, kIncomingIcon, at, ILD_TRANSPARENT);
    return call;
}

void CCallFolderBase::BuildMenu(CMenu& menu, int selected) {
    // "Send SMS" and "Call" work on one call, so they are greyed when none or several are
    // selected.
    const UINT single = selected == 1 ? MF_ENABLED : MF_GRAYED;
    menu.AppendMenu(MF_STRING | single, kSendSmsCommand, voxwell::Tr(L"Send SMS"));
    menu.AppendMenu(MF_STRING | single, kCallCommand, voxwell::Tr(L"Call"));
    menu.AppendMenu(MF_SEPARATOR, 0, L"");
    menu.AppendMenu(MF_STRING, kDeleteCommand, voxwell::Tr(L"Delete"));
    menu.AppendMenu(MF_STRING, kDeleteAllCommand, voxwell::Tr(L"Delete all"));
    menu.AppendMenu(MF_SEPARATOR, 0, L"");
    menu.AppendMenu(MF_STRING, kAddContactCommand, voxwell::Tr(L"Add to Contacts..."));
    menu.AppendMenu(MF_SEPARATOR, 0, L"");
    menu.AppendMenu(MF_STRING, kExportCommand, voxwell::Tr(L"Export all items to text file"));
}

void CCallFolderBase::OnTapAndHold(CWnd*, const POINT& screenPoint) {
    CBoxDlg* box = Box();
    if (!box)
        return;
    CTypedPtrArray<CPtrArray, CBaseItem*> selected;
    box->GetSelectedItems(selected);
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    BuildMenu(menu, selected.GetSize());
    // The box is the menu's owner, so the chosen command goes to it as a message and comes back to
    // this folder in OnCommand.
    menu.TrackPopupMenu(TPM_LEFTALIGN, screenPoint.x, screenPoint.y, box);
    menu.DestroyMenu();
}

void CCallFolderBase::OnClick(CWnd*, const POINT&) {
    OpenSelected();
}

// Does nothing, since a single click already opens the call.
void CCallFolderBase::OnDoubleClick(CWnd*, const POINT&) {}

void CCallFolderBase::OpenSelected() {
    CBoxDlg* box = Box();
    // Without a display window there is nothing to open, and the list stays as it is.
    if (!box || !m_pDisplay || !m_pDisplay->m_hWnd)
        return;
    CTypedPtrArray<CPtrArray, CBaseItem*> selected;
    if (!box->GetSelectedItems(selected) || selected.GetSize() == 0)
        return;
    if (CVoiceBoxService* service = VoiceBoxService())
        service->HideMissedCallNotice();
    // The display keeps a copy of its own: the folders may drop theirs while it is open.
    m_pDisplay->ShowCall(*static_cast<CCallItem*>(selected[0]));
    // Shown only after ShowCall has filled it. OnShow comes last because it moves the focus on to
    // the note field.
    m_pDisplay->ShowWindow(SW_SHOW);
    m_pDisplay->BringWindowToTop();
    m_pDisplay->SetFocus();
    m_pDisplay->OnShow();
    box->ShowCtrls(false);
    // The flag outlasts a switch to another view: the box uses it to show the Done button again
    // when it comes back. ShowDoneButton below changes the button right away.
    box->m_bOkBtnVisible = true;
    m_bDetailOpen = true;
    ShowDoneButton(true);
}

void CCallFolderBase::ShowDoneButton(bool show) {
    if (CBoxDlg* box = Box())
        box->ShowDoneButton(show);
}

// Closes the display without storing anything, for a call that is being removed. OnOK is the way
// that saves.
void CCallFolderBase::DropDetailView() {
    if (!m_bDetailOpen)
        return;
    // Cleared first, so a second call made while the controls change returns at once.
    m_bDetailOpen = false;
    CBoxDlg* box = Box();
    if (box)
        box->ShowCtrls(true);
    if (m_pDisplay && m_pDisplay->m_hWnd) {
        m_pDisplay->ShowWindow(SW_HIDE);
        // Reset comes before Forget, because folding the header needs the call.
        m_pDisplay->Reset();
        m_pDisplay->Forget();
    }
    ShowDoneButton(false);
    if (box)
        box->m_bOkBtnVisible = false;
}

void CCallFolderBase::FinishAddContact() {
    if (!m_pAddContact)
        return;
    // The form can act on OK only while it has a window; without one it is just deleted.
    if (m_pAddContact->m_hWnd)
        m_pAddContact->OnOK();
    DestroyAddContact();
}

// Each call closes one layer. An open contact form goes first and leaves the display open, then
// the display's own chooser, and only then the display itself, which stores its edits.
void CCallFolderBase::OnOK() {
    CBoxDlg* box = Box();
    if (m_bDetailOpen) {
        if (box)
            box->ShowCtrls(true);
        // Storing makes the folders report changes to the box. If that leads back to
        // CloseDetailView, the flag makes it return at once instead of starting a second close.
        m_bClosing = true;
        if (m_pAddContact) {
            FinishAddContact();
        } else if (!m_pDisplay || !m_pDisplay->OnOK()) {
            if (m_pDisplay) {
                // The order matters: storing reads the controls and the copy, Reset needs the call
                // to fold the header, and Forget drops it last.
                m_pDisplay->StoreMessage();
                m_pDisplay->ShowWindow(SW_HIDE);
                m_pDisplay->Reset();
                m_pDisplay->Forget();
            }
            m_bDetailOpen = false;
            ShowDoneButton(false);
            if (box)
                box->m_bOkBtnVisible = false;
        }
    } else if (m_pAddContact) {
        // The form was opened from the list with no call on display, so the Done button has no
        // further use.
        FinishAddContact();
        ShowDoneButton(false);
        if (box)
            box->m_bOkBtnVisible = false;
    }
    m_bClosing = false;
}

bool CCallFolderBase::CloseDetailView() {
    // The close already under way will finish the job, so the answer is yes.
    if (m_bClosing)
        return true;
    // One OnOK may remove only the form or the chooser, so it is repeated until the display is
    // closed; the bound ends the loop if it refuses to.
    for (int attempt = 0; attempt < kCloseAttempts && m_bDetailOpen; ++attempt)
        OnOK();
    return !m_bDetailOpen;
}

bool CCallFolderBase::IsInDetailView(CBaseItem* item) {
    // Only the call the display shows: an update of another call leaves the view open.
    if (!m_bDetailOpen)
        return false;
    // A null item asks about the detail view in general, not about one call.
    if (!item || !m_pDisplay)
        return true;
    // While StoreMessage is writing, the shown key is empty, so an item with a key does not match
    // then.
    return m_pDisplay->ShownKey() == item->m_strKey;
}

CBaseItem* CCallFolderBase::GetItem(int index) {
    return GetCall(index);
}

int CCallFolderBase::GetItemCount() {
    return static_cast<int>(m_items.size());
}

int CCallFolderBase::GetItemHeight() {
    return kRowHeight;
}

bool CCallFolderBase::IsMultiSelectable() {
    return true;
}

// Puts the copy at its sorted place and returns the index: with 12:00, 11:00 and 09:00 in the
// list, a call of 10:00 gets index 2. Callers check FindCall first, since a key already present is
// not refused here.
int CCallFolderBase::InsertCopy(const CCallItem& call) {
    auto at = std::partition_point(
        m_items.begin(), m_items.end(),
        [&](const std::unique_ptr<CCallItem>& item) { return Newer(*item, call); });
    at = m_items.insert(at, std::make_unique<CCallItem>(call));
    m_times[KeyText(call.m_strKey)] = call.m_time;
    return static_cast<int>(at - m_items.begin());
}

// The quick way for calls that arrive from newest to oldest. Returns false when the call did not
// belong at the end and was put between others, which TellBox has to report differently.
bool CCallFolderBase::AppendCopy(const CCallItem& call) {
    if (!m_items.empty() && !Newer(*m_items.back(), call)) {
        InsertCopy(call);
        return false;
    }
    m_items.push_back(std::make_unique<CCallItem>(call));
    m_times[KeyText(call.m_strKey)] = call.m_time;
    return true;
}

// Needed after m_items has been filled directly, because FindCall does not see a call that m_times
// lacks.
void CCallFolderBase::Reindex() {
    m_times.clear();
    for (const auto& item : m_items)
        m_times[KeyText(item->m_strKey)] = item->m_time;
}

bool CCallFolderBase::RemoveCall(const CString& key) {
    const int index = FindCall(key);
    if (index < 0)
        return false;
    // The display is closed before the call goes, and nothing is stored, so a deleted call is not
    // written back.
    if (m_bDetailOpen && m_pDisplay && m_pDisplay->ShownKey() == key)
        DropDetailView();
    // Kept alive until the end of the method, because the box is handed its pointer. It leaves the
    // list before that, so the box already sees the new count.
    std::unique_ptr<CCallItem> gone = std::move(m_items[static_cast<std::size_t>(index)]);
    m_items.erase(m_items.begin() + index);
    m_times.erase(KeyText(key));
    if (CBoxDlg* box = Box()) {
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        items.Add(gone.get());
        box->ItemsDeleted(items, this);
    }
    return true;
}

// Returns the call's index afterwards, or -1 if there was none at the given index.
int CCallFolderBase::ReplaceCopy(int index, const CCallItem& call) {
    CCallItem* copy = GetCall(index);
    if (!copy)
        return -1;
    // With the time unchanged the place is right too, so the copy is overwritten and its pointer
    // stays valid. Otherwise the old copy is freed and a new one inserted, so callers must fetch
    // the pointer again.
    if (copy->m_time == call.m_time) {
        *copy = call;
        return index;
    }
    // Kept in time order.
    m_times.erase(KeyText(copy->m_strKey));
    m_items.erase(m_items.begin() + index);
    return InsertCopy(call);
}

// m_times holds times and not positions, so sorting does not upset it.
void CCallFolderBase::SortCalls() {
    std::sort(m_items.begin(), m_items.end(),
              [](const std::unique_ptr<CCallItem>& a, const std::unique_ptr<CCallItem>& b) {
                  return Newer(*a, *b);
              });
}

void CCallFolderBase::ClearCalls() {
    // Frees the calls, so the box must have dropped its rows first, as both Refresh methods make
    // sure.
    m_items.clear();
    m_times.clear();
}

// Returns copies of the keys instead of pointers, because deleting the calls frees the items while
// the caller is still going through the list.
std::vector<CString> CCallFolderBase::SelectedKeys() {
    std::vector<CString> keys;
    CBoxDlg* box = Box();
    CTypedPtrArray<CPtrArray, CBaseItem*> selected;
    if (!box || !box->GetSelectedItems(selected))
        return keys;
    for (int i = 0; i < selected.GetSize(); ++i)
        keys.push_back(selected[i]->m_strKey);
    return keys;
}

std::vector<CString> CCallFolderBase::AllKeys() const {
    std::vector<CString> keys;
    keys.reserve(m_items.size());
    for (const auto& item : m_items)
        keys.push_back(item->m_strKey);
    return keys;
}

CString CCallFolderBase::ExportAll() {
    // An empty text means there is nothing to report, and OnCommand then shows no message.
    return CString();
}

void CCallFolderBase::AddToContacts() {
    CBoxDlg* box = Box();
    CTypedPtrArray<CPtrArray, CBaseItem*> selected;
    // One form at a time: while m_pAddContact is set, a second request is ignored.
    if (!box || !box->GetSelectedItems(selected) || selected.GetSize() == 0 || m_pAddContact)
        return;
    const auto* call = static_cast<CCallItem*>(selected[0]);
    m_pAddContact = new CAddConDlg;
    // Number and name are set before the window exists, so they are there when the form is created
    // and gets its first update.
    m_pAddContact->SetPhonenumber(call->m_strNumber);
    m_pAddContact->SetName(call->m_strName);
    // The form's template is the address book's.
    voxwell::ResourceScope resources(AddressBookModule());
    if (!m_pAddContact->Create(nullptr, nullptr, WS_CHILD,
                               CRect(0, 0, kAddContactWidth, kAddContactHeight), box,
                               kAddContactFormId, nullptr)) {
        // A view that fails to be created has deleted itself.
        m_pAddContact = nullptr;
        return;
    }
    m_pAddContact->ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
    // Called by hand, since the form is created directly and not through a document template.
    m_pAddContact->OnInitialUpdate();
    m_pAddContact->ShowWindow(SW_SHOW);
    m_pAddContact->BringWindowToTop();
    box->m_bOkBtnVisible = true;
    ShowDoneButton(true);
}

// True means the command was taken, even if nothing was selected and nothing happened; false
// leaves it to others.
bool CCallFolderBase::OnCommand(CWnd*, UINT wParam, LPARAM) {
    CBoxDlg* box = Box();
    // Only the folder the box shows answers its menu.
    if (!box || box->GetShownFolder() != this)
        return false;
    const UINT command = LOWORD(wParam);
    switch (command) {
    case kCallCommand: {
        CTypedPtrArray<CPtrArray, CBaseItem*> selected;
        if (box->GetSelectedItems(selected) && selected.GetSize() > 0) {
            const auto* call = static_cast<CCallItem*>(selected[0]);
            CSessionManager* sessions = CSessionManager::GetManager();
            // Calls go out through session 0; without a manager or a session nothing is dialled.
            if (CSessionBase* session = sessions ? sessions->GetSession(0) : nullptr)
                session->Call(call->m_strName, call->m_strNumber);
        }
        return true;
    }
    case kDeleteCommand:
        // Nothing is removed from the list here: the store reports each deletion to the root,
        // which takes the call out of all folders.
        if (m_pStore)
            for (const CString& key : SelectedKeys())
                m_pStore->DeleteCall(key);
        return true;
    case kDeleteAllCommand:
        if (NMessageBox(voxwell::Tr(L"This will delete all items. Continue?"), MB_YESNO,
                        voxwell::kBoxCaption) == IDYES &&
            m_pStore) {
            // Calls not read yet are in no folder, so without this "Delete all" would leave the
            // older ones in the store.
            LoadEverything();
            // AllKeys returns a list of its own, which stays whole while the deletions empty
            // m_items.
            for (const CString& key : AllKeys())
                m_pStore->DeleteCall(key);
        }
        return true;
    case kExportCommand: {
        const CString message = ExportAll();
        if (!message.IsEmpty())
            NMessageBox(message, MB_OK, voxwell::kBoxCaption);
        return true;
    }
    case kSendSmsCommand: {
        CTypedPtrArray<CPtrArray, CBaseItem*> selected;
        if (box->GetSelectedItems(selected) && selected.GetSize() > 0)
            voxwell::SendSmsTo(static_cast<CCallItem*>(selected[0])->m_strNumber);
        return true;
    }
    case kAddContactCommand:
        AddToContacts();
        return true;
    default:
        return false;
    }
}

// ---- the three folders under "Voicebox" ----

CCallItemFolder::CCallItemFolder(WORD mask, const wchar_t* fileName, const wchar_t* savedText,
                                 const wchar_t* failedText, UINT image, UINT maskImage,
                                 bool shownInTop)
    : m_strFileName(fileName), m_strSaved(savedText), m_strFailed(failedText), m_nImage(image),
      m_nMask(maskImage), m_bShownInTop(shownInTop) {
    // The folder's number is also its flag mask: Refresh passes it to the store to find the calls
    // that belong here.
    m_nFolderId = mask;
}

CCallsFolder::CCallsFolder()
    : CCallItemFolder(kCallInCalls, L"Calls.txt", L"Calls are saved to:", L"Failed to save calls.",
                      18037, 18038, true) {}

// Not shown in the root: its flag only says that a call has a note, and one that is in "Calls" or
// "Missed Calls" is listed in the root through that folder.
CCallsNoteFolder::CCallsNoteFolder()
    : CCallItemFolder(kCallWithNote, L"Calls w. note.txt", L"Calls w. note are saved to:",
                      L"Failed to save calls w. note.", 18039, 18040, false) {}

CMissedCallsFolder::CMissedCallsFolder()
    : CCallItemFolder(kCallMissed, L"Missed Calls.txt", L"Missed calls are saved to:",
                      L"Failed to save missed calls.", 18041, 18042, true) {}

bool CCallItemFolder::GetBoxImage(CBitmap& image, CBitmap& mask) {
    // The old bitmaps are released first, because Attach is meant for an object that holds none.
    // The caller's objects own the new handles.
    image.DeleteObject();
    mask.DeleteObject();
    return image.Attach(voxwell::LoadModuleBitmap(m_nImage)) &&
           mask.Attach(voxwell::LoadModuleBitmap(m_nMask));
}

void CCallItemFolder::Insert(const CCallItem& call) {
    // A call already held is left alone, so being told twice about the same one does not make two
    // rows.
    if (FindCall(call.m_strKey) >= 0)
        return;
    CCallItem* inserted = GetCall(InsertCopy(call));
    if (CBoxDlg* box = Box()) {
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        items.Add(inserted);
        box->ItemsInserted(items, this);
    }
}

void CCallItemFolder::Remove(const CString& key) {
    RemoveCall(key);
}

// What happens depends on whether the call is held and whether its flags fit: insert it, leave it
// out, remove it or replace it. When a note is erased, the note folder still holds the call but
// the flag is gone, so it is removed there.
void CCallItemFolder::UpdateItem(const CCallItem& call) {
    const int index = FindCall(call.m_strKey);
    const bool belongs = Holds(call.m_wFlags);
    if (index < 0) {
        if (belongs)
            Insert(call);
        return;
    }
    if (!belongs) {
        Remove(call.m_strKey);
        return;
    }
    ReplaceCopy(index, call);
    if (CBoxDlg* box = Box()) {
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        // Searched again, because a changed time moves the call and puts a new copy in its place.
        items.Add(GetCall(FindCall(call.m_strKey)));
        box->ItemsUpdated(items, this);
    }
}

void CCallItemFolder::Refresh() {
    // Closing comes first, so edits are stored before the list is read anew. The box then drops
    // its rows before ClearCalls frees the items behind them.
    CloseDetailView();
    if (CBoxDlg* box = Box())
        box->RemoveAll(this);
    ClearCalls();
    if (m_pStore && m_pStore->FindFirst(m_nFolderId))
        while (CCallItem* found = m_pStore->FindNext())
            m_items.emplace_back(found);
    // Key order is time order only while the clock never went back.
    SortCalls();
    // The loop bypassed InsertCopy, so the index has to be built now.
    Reindex();
    if (CBoxDlg* box = Box())
        box->Refresh(this);
}

void CCallItemFolder::LoadEverything() {
    // The root does the reading for all folders; a folder without a root loads nothing.
    if (m_pRoot)
        m_pRoot->LoadEverything();
}

// Writes one block per call, closed by an empty line. The name and note lines are left out when
// they are empty; number, date and duration are always there.
CString CCallItemFolder::ExportText() const {
    CString text;
    for (const auto& call : m_items) {
        if (!call->m_strName.IsEmpty())
            text += voxwell::Tr(L"Name:") + L" " + call->m_strName + L"\n";
        text += voxwell::Tr(L"Number:") + L" " + call->m_strNumber + L"\n";
        text += voxwell::Tr(L"Date:") + L" " + DateAndTime(call->m_time) + L"\n";
        text += voxwell::Tr(L"Duration:") + L" " +
                CTimeSpan(static_cast<std::int64_t>(call->m_dwDuration)).Format(L"%H:%M:%S") +
                L"\n";
        if (!call->m_strNote.IsEmpty())
            text += voxwell::Tr(L"Note:") + L" " + call->m_strNote + L"\n";
        text += L"\n";
    }
    return text;
}

// Returns the text to show the user, for success and failure alike. An earlier export with the
// same name is replaced.
CString CCallItemFolder::Export(const CString& text) {
    const CString path = CString(L"\\My Documents\\") + m_strFileName;
    CString message;
    FILE* file = _wfopen(path, L"wct");
    if (!file) {
        message = voxwell::Tr(m_strFailed);
        return message;
    }
    const bool written = fputws(text, file) >= 0 && fputws(L"\n", file) >= 0;
    // Closed on its own line so that it also happens after a failed write. Its result counts,
    // because buffered text may only reach the disk now and fail there.
    const bool closed = fclose(file) == 0;
    if (!written || !closed)
        return voxwell::Tr(m_strFailed);
    message.Format(L"%s %s.", static_cast<LPCTSTR>(voxwell::Tr(m_strSaved)),
                   static_cast<LPCTSTR>(path));
    return message;
}

CString CCallItemFolder::ExportAll() {
    return ExportFolder();
}

// ---- the store's observer ----

void CCallStoreObserver::Deleted(const CString& key, WORD oldFlags) {
    m_pRoot->OnDeleted(key, oldFlags);
}

void CCallStoreObserver::Updated(const CString& key) {
    m_pRoot->OnUpdated(key);
}

void CCallStoreObserver::Inserted(const CString& key) {
    m_pRoot->OnInserted(key);
}

// ---- "Voicebox" ----

CCallRootItemFolder::CCallRootItemFolder() : m_observer(this) {
    // No flag of its own: what the root lists is decided by AnyShownInTop.
    m_nFolderId = 0;
}

CCallRootItemFolder::~CCallRootItemFolder() {
    // The timer and the store both keep a pointer to this folder or its observer, so both must be
    // told before it goes.
    StopLoading();
    if (m_pStore)
        m_pStore->RemoveObserver(&m_observer);
}

// Leaves the old store before joining the new one, and accepts null to disconnect. Nothing is read
// here; the lists stay as they are until Refresh.
void CCallRootItemFolder::Connect(CCallMessageStore* store) {
    StopLoading();
    if (m_pStore)
        m_pStore->RemoveObserver(&m_observer);
    m_pStore = store;
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i))
            sub->SetStore(store);
    if (store)
        store->AddObserver(&m_observer);
}

void CCallRootItemFolder::AddSubItemFolder(CBaseItemFolder* folder) {
    CBaseItemFolder::AddSubItemFolder(folder);
    // The cast is unchecked, so only a CCallItemFolder may be added here.
    auto* sub = static_cast<CCallItemFolder*>(folder);
    // A display the folder already has is kept. Store and box are always the root's at this
    // moment, and Connect passes on a later store.
    if (!sub->GetDisplay())
        sub->SetDisplay(m_pDisplay);
    sub->SetStore(m_pStore);
    sub->SetBox(m_pBox);
    sub->SetRoot(this);
}

CCallItemFolder* CCallRootItemFolder::SubFolder(int index) const {
    if (index < 0 || index >= m_subFolders.GetSize())
        return nullptr;
    return static_cast<CCallItemFolder*>(m_subFolders[index]);
}

bool CCallRootItemFolder::AnyShownInTop(WORD flags) const {
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i); sub && sub->ShownInTop() && sub->Holds(flags))
            return true;
    return false;
}

bool CCallRootItemFolder::Unread(const CString& key) const {
    // True for a call older than the reading has got to. Such news can be ignored, because the
    // call will be read later as it is by then. If the oldest key read is "0500", then "0420" is
    // skipped and "0510" is handled.
    return !m_bLoaded && !m_strOldestRead.IsEmpty() && key.Compare(m_strOldestRead) < 0;
}

void CCallRootItemFolder::OnInserted(const CString& key) {
    if (!m_pStore || Unread(key))
        return;
    // The store returns a copy that belongs to this method; each folder makes its own from it.
    std::unique_ptr<CCallItem> call(m_pStore->GetCall(key));
    if (!call)
        return;
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i); sub && sub->Holds(call->m_wFlags))
            sub->Insert(*call);
    // The root's list is checked on its own, since the call may be in a subfolder without showing
    // here.
    if (AnyShownInTop(call->m_wFlags) && FindCall(key) < 0) {
        CCallItem* inserted = GetCall(InsertCopy(*call));
        if (CBoxDlg* box = Box()) {
            CTypedPtrArray<CPtrArray, CBaseItem*> items;
            items.Add(inserted);
            box->ItemsInserted(items, this);
        }
    }
}

// The subfolders sort out their own copies first. The root then handles the same cases for itself,
// going by whether any folder shown in the top holds the call.
void CCallRootItemFolder::OnUpdated(const CString& key) {
    if (!m_pStore || Unread(key))
        return;
    std::unique_ptr<CCallItem> call(m_pStore->GetCall(key));
    if (!call)
        return;
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i))
            sub->UpdateItem(*call);
    const int index = FindCall(key);
    const bool belongs = AnyShownInTop(call->m_wFlags);
    if (index >= 0 && !belongs) {
        RemoveCall(key);
    } else if (index < 0 && belongs) {
        CCallItem* inserted = GetCall(InsertCopy(*call));
        if (CBoxDlg* box = Box()) {
            CTypedPtrArray<CPtrArray, CBaseItem*> items;
            items.Add(inserted);
            box->ItemsInserted(items, this);
        }
    } else if (index >= 0) {
        // The index after replacing is used, because a new time may have moved the call.
        CCallItem* updated = GetCall(ReplaceCopy(index, *call));
        if (CBoxDlg* box = Box()) {
            CTypedPtrArray<CPtrArray, CBaseItem*> items;
            items.Add(updated);
            box->ItemsUpdated(items, this);
        }
    }
}

void CCallRootItemFolder::OnDeleted(const CString& key, WORD) {
    // Every folder drops its own copy by key, whatever the flags claim: no copy outlives its
    // record, and none is freed twice.
    RemoveCall(key);
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i))
            sub->Remove(key);
}

// Adds a call that was just read without telling the box. An entry in grown means that the folder
// got rows, and its value whether at least one went between others; once true it stays true for
// the whole batch.
void CCallRootItemFolder::Take(const CCallItem& call, Grown& grown) {
    for (int i = 0; i < m_subFolders.GetSize(); ++i) {
        CCallItemFolder* sub = SubFolder(i);
        // A call reported by the store while loading may be here already, and is skipped.
        if (!sub || !sub->Holds(call.m_wFlags) || sub->FindCall(call.m_strKey) >= 0)
            continue;
        const bool between = !sub->AppendCopy(call);
        grown[sub] = grown[sub] || between;
    }
    if (AnyShownInTop(call.m_wFlags) && FindCall(call.m_strKey) < 0) {
        const bool between = !AppendCopy(call);
        grown[this] = grown[this] || between;
    }
}

// Reads up to the given number of older records and returns whether there are more. Without a
// store it counts as fully loaded, so the loops calling it end.
bool CCallRootItemFolder::ReadPiece(std::size_t records, Grown& grown) {
    if (m_bLoaded || !m_pStore) {
        m_bLoaded = true;
        return false;
    }
    bool more = false;
    for (const auto& call : m_pStore->ReadOlder(m_strOldestRead, records, more)) {
        // Moved along with each record, so the next piece goes on where this one stopped and
        // Unread knows the border.
        m_strOldestRead = call->m_strKey;
        Take(*call, grown);
    }
    m_bLoaded = !more;
    return more;
}

void CCallRootItemFolder::TellBox(const Grown& grown) {
    CBoxDlg* box = Box();
    if (!box)
        return;
    // Each folder is reported once for the batch. Rows added at the end need only ItemsAppended;
    // rows in between are reported as inserted, with an empty list instead of single items.
    for (const auto& [folder, between] : grown) {
        if (between)
            box->ItemsInserted(CTypedPtrArray<CPtrArray, CBaseItem*>(), folder);
        else
            box->ItemsAppended(folder);
    }
}

bool CCallRootItemFolder::LoadMore(std::size_t records) {
    Grown grown;
    const bool more = ReadPiece(records, grown);
    TellBox(grown);
    // The timer repeats by itself, so it has to be stopped when nothing is left to read.
    if (!more)
        StopLoading();
    return more;
}

// Reads the rest in one go, with the timer stopped first because its work is done here. The box
// hears of it once at the end and not after each piece.
void CCallRootItemFolder::LoadEverything() {
    StopLoading();
    Grown grown;
    while (ReadPiece(kPieceRecords, grown)) {
    }
    TellBox(grown);
}

// A folder with few calls may never reach kFirstRows, so the caller must limit how far it looks.
bool CCallRootItemFolder::FirstScreenFilled() const {
    if (m_items.size() < kFirstRows)
        return false;
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i); sub && sub->Calls().size() < kFirstRows)
            return false;
    return true;
}

void CCallRootItemFolder::LoadStep(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer message can still arrive after StopLoading; its number is then no longer in the map
    // and it is ignored.
    const auto found = Loaders().find(timer);
    if (found != Loaders().end())
        found->second->LoadMore(kPieceRecords);
}

void CCallRootItemFolder::StartLoading() {
    // A timer already running is kept, so a folder has no more than one.
    if (m_nLoadTimer != 0)
        return;
    m_nLoadTimer = ::SetTimer(nullptr, 0, kPieceIntervalMs, &CCallRootItemFolder::LoadStep);
    // The timer has no window, so its number comes from the system and is known only now. If none
    // could be made, everything is read at once so that no calls are left out.
    if (m_nLoadTimer != 0)
        Loaders()[m_nLoadTimer] = this;
    else
        LoadEverything();
}

void CCallRootItemFolder::StopLoading() {
    if (m_nLoadTimer == 0)
        return;
    ::KillTimer(nullptr, m_nLoadTimer);
    // The entry goes together with the timer, so LoadStep cannot reach a folder that has stopped
    // loading or is gone.
    Loaders().erase(m_nLoadTimer);
    m_nLoadTimer = 0;
}

void CCallRootItemFolder::Refresh() {
    // An old timer must not add pieces while the lists are emptied and read again.
    StopLoading();
    CBoxDlg* box = Box();
    std::vector<CCallFolderBase*> folders{this};
    for (int i = 0; i < m_subFolders.GetSize(); ++i)
        if (CCallItemFolder* sub = SubFolder(i))
            folders.push_back(sub);
    // All folders are emptied before the first read, because each record read may go into several
    // of them. In each, the view closes first, then the box drops its rows, then the calls are
    // freed.
    for (CCallFolderBase* folder : folders) {
        folder->CloseDetailView();
        if (box)
            box->RemoveAll(folder);
        folder->ClearCalls();
    }
    // An empty key makes the reading start over and stops Unread from holding back news of any
    // call.
    m_strOldestRead.Empty();
    m_bLoaded = false;
    // The first screen: each folder's newest rows, from a bounded number of records, so it
    // costs the same however many calls the log holds.
    Grown grown;
    // Ends at whichever comes first: every folder has its first rows, the record limit is reached,
    // or the store has no more. The limit is what stops it when a folder has hardly any calls.
    for (std::size_t looked = 0; looked < kFirstRecords && !FirstScreenFilled();
         looked += kFirstPiece)
        if (!ReadPiece(kFirstPiece, grown))
            break;
    // The box is refreshed for every folder, also for those that got nothing, so grown is not
    // needed here.
    if (box)
        for (CCallFolderBase* folder : folders)
            box->Refresh(folder);
    if (!m_bLoaded)
        StartLoading();
}

// Exports each subfolder to its own file and joins the results with an empty line between them, so
// the user gets one message for all. The root's own list is not exported, since its calls come
// from those folders.
CString CCallRootItemFolder::ExportAll() {
    CString joined;
    for (int i = 0; i < m_subFolders.GetSize(); ++i) {
        CCallItemFolder* sub = SubFolder(i);
        if (!sub)
            continue;
        const CString message = sub->ExportFolder();
        if (message.IsEmpty())
            continue;
        if (!joined.IsEmpty())
            joined += L"\n\n";
        joined += message;
    }
    return joined;
}
