/*
 * Keeps one set of contact records in memory for all contact list windows and refreshes it from a
 * background reader. The first list of m_pAllFilteredLists owns the records; the filtered lists
 * after it only point to them. The first window created loads the cache file and starts a read,
 * whose result is built apart, announced by a posted command and swapped in by FinishReader, after
 * which each window is pointed at the new data. Changes in the contacts database start further
 * reads. The last window destroyed saves the cache file and frees everything shared.
 */
#include "plugins/addressbook/SkinableContactList.h"

#include "plugins/addressbook/AddressBookSupport.h"

#include "framework/AppManager.h"
#include "framework/PIMContacts.h"
#include "framework/System.h"
#include "framework/Translator.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"

#include <algorithm>

using namestow::SkinablesTrace;

BEGIN_MESSAGE_MAP(CSkinableContactList, CWnd)
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CContactSearchBar, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kContactListClassName = L"MFCSkinableContactListCtrl";
constexpr const wchar_t* kSection = L"AddressBook";
constexpr UINT kScrollBarId = 100;
constexpr UINT kScrollThumbId = 200;
constexpr int kNameColumnMargin = 13;
// Used when the skin gives no position for the search bar.
constexpr RECT kDefaultSearchBar = {0, 0, 240, 20};
// Object-store notifications of the contacts database.
constexpr UINT kRecordCreated = 0x401;
constexpr UINT kRecordDeleted = 0x403;
constexpr UINT kRecordChanged = 0x406;
constexpr int kSearchEditLeft = 20;
constexpr int kSearchEditRight = 190;
constexpr int kSearchIconWidth = 20;

// Runs from each constructor but registers the class once; a failure shows later, when Create
// returns FALSE.
void RegisterListClass() {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(0x40000010));
        wc.lpszClassName = kContactListClassName;
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

// Inserts by name: an equal name goes before the record it equals.
void InsertByName(std::vector<tagCONTACT*>& records, tagCONTACT* record, const CString& name) {
    std::size_t low = 0;
    std::size_t high = records.size();
    // Binary search over records already in name order. Putting C into A, B, D: middle 1 is B, so
    // low becomes 2; middle 2 is D, so high becomes 2, and C goes in at 2.
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int order = name.CompareNoCase(namestow::ContactName(records[middle]));
        // Stops at whichever equal record it meets, so within a run of equal names the new one is
        // not necessarily first.
        if (order == 0) {
            low = middle;
            break;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(low), record);
}

// The reader's body, on its own thread at the lowest priority: every contact of the store
// into the target list, in name order; the result goes to the owner's window.
void ReadContacts(CSCLThreadObject* job) {
    SkinablesTrace().Output(TRACE_INFO, L"CSkinableContactList ThreadFunction thread id: %X\n",
                            static_cast<unsigned>(GetCurrentThreadId()));
    TeleContacts source{CString()};
    // A negative count would turn into a huge size in reserve below.
    const int count = std::max(0, source.getcount());
    CStringArray shortNames;
    source.getshortnames(shortNames);
    // The target list belongs to this thread alone until FinishReader has joined it, so filling it
    // needs no lock.
    std::vector<tagCONTACT*>& records = job->target->records;
    records.reserve(static_cast<std::size_t>(count));
    // The abort flag is tested before each contact, which bounds how long a joining thread waits
    // to about one contact.
    for (int j = 0; j < count && !job->abort.load(); ++j) {
        if (j % 100 == 0)
            SkinablesTrace().Output(
                TRACE_INFO, L"CSkinableContactList: reading contact no %d (of %d)\n", j, count);
        CString name;
        CString firstType;
        CMapStringToString numbers;
        long oid = 0;
        int mask = 0;
        if (!source.getcontactinfo(j, name, firstType, numbers, oid, mask))
            continue;
        // Bits outside the known entry types are dropped, and a contact left with none is not
        // listed.
        mask &= namestow::kAllEntries;
        if (mask == 0)
            continue;
        // Entries are placed by the position of their short name, and a missing one stays empty.
        // selected becomes the first position whose name equals firstType, or -1 if none does.
        CString entries[namestow::kEntryCount];
        int selected = -1;
        for (int k = 0; k < namestow::kEntryCount && k < shortNames.GetSize(); ++k) {
            CString text;
            if (numbers.Lookup(shortNames[k], text))
                entries[k] = text;
            if (selected < 0 && shortNames[k].CompareNoCase(firstType) == 0)
                selected = k;
        }
        tagCONTACT* record =
            namestow::BuildContact(name, entries, selected, static_cast<DWORD>(oid), mask);
        if (record == nullptr) {
            SkinablesTrace().Output(TRACE_ERROR,
                                    L"Failed to allocate memory to a contact. Stop reading "
                                    L"contacts\n");
            break;
        }
        InsertByName(records, record, name);
    }
    // UpdateFilteredLists accepts a new list only with this filter.
    job->target->filter = namestow::kAllEntries;
    // Posted rather than sent: the window's thread may be waiting in join, and a sent message
    // would then block both. An aborted read posts nothing, because whoever aborted it already
    // disposes of the result.
    if (!job->abort.load())
        ::PostMessage(job->owner, WM_COMMAND, CSkinableContactList::kReaderFinished, 0);
}

// Pass true for records only with a list that owns them. Filtered lists share their pointers with
// the full list, and freeing through both would free each record twice.
void FreeList(CFilteredList* list, bool records) {
    if (list == nullptr)
        return;
    if (records)
        for (tagCONTACT* record : list->records)
            namestow::FreeContact(record);
    delete list;
}

} // namespace

// Position 0 holds the contacts of all types, and later positions hold one list for each filter in
// use. Windows sharing a filter share its list.
CFilteredListArray CSkinableContactList::m_pAllFilteredLists;
std::vector<CSkinableFlatContactList*> CSkinableContactList::m_Lists;
std::vector<CSkinableContactList*> CSkinableContactList::m_Owners;
// Maps a compacted telephone number to its contact's name, or to an empty name when contacts of
// different names share the number.
CMapStringToString CSkinableContactList::m_NumberTable;
// True from StartReader until FinishReader has joined the thread; RefreshList relies on it to keep
// to one reader at a time.
bool CSkinableContactList::m_bRefreshing = false;
// Remembers that the database changed during a read, whose result may therefore already be out of
// date.
bool CSkinableContactList::m_bRefreshPending = false;
std::unique_ptr<CSCLThreadObject> CSkinableContactList::m_pReader;
// The list whose window receives the reader's finish command; ReaderFinished ignores the command
// in any other.
CSkinableContactList* CSkinableContactList::m_pReaderOwner = nullptr;
std::unique_ptr<CCeDBDatabase> CSkinableContactList::m_ContactDb;
CString CSkinableContactList::m_strCacheFile;

CSkinableContactList::CSkinableContactList() : searchBar(this) {
    RegisterListClass();
}

CSkinableContactList::~CSkinableContactList() {
    // Worked out before anything is removed, since the shared data may go only with the last list.
    // A list whose Create failed was not registered and leaves that data alone.
    const bool last = created && m_Lists.size() == 1 && m_Lists.front() == &flatList;
    if (created && m_pReaderOwner == this) {
        // Stopped, not waited for: a whole read would hold the screen still. Another list
        // still shown starts it again under its own window.
        FinishReader(true);
        if (!last)
            for (CSkinableContactList* other : m_Owners)
                if (other != this && other->created && other->m_hWnd && other->readContacts) {
                    other->StartReader();
                    break;
                }
    }
    if (last) {
        // Saving has to come before FreeAllLists, which frees the records being written.
        if (!m_pAllFilteredLists.empty() && !m_strCacheFile.IsEmpty())
            namestow::SaveContactCacheFile(m_strCacheFile, m_pAllFilteredLists.front()->records);
        FreeAllLists();
        m_NumberTable.RemoveAll();
        m_ContactDb.reset();
        m_strCacheFile.Empty();
        m_bRefreshPending = false;
    }
    // After Unload the skin repository is not asked to remove this component again.
    if (created && !unloaded)
        CSkinRepository::GetSkinRepository()->RemoveComponent(this);
    m_Lists.erase(std::remove(m_Lists.begin(), m_Lists.end(), &flatList), m_Lists.end());
    m_Owners.erase(std::remove(m_Owners.begin(), m_Owners.end(), this), m_Owners.end());
    if (m_hWnd)
        DestroyWindow();
}

// Null while no contacts are loaded. Each finished read replaces the list and frees its records,
// so the pointer must not be kept across messages.
const CFilteredList* CSkinableContactList::GetAllContacts() {
    return m_pAllFilteredLists.empty() ? nullptr : m_pAllFilteredLists.front();
}

BOOL CSkinableContactList::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style,
                                  DWORD listStyle, DWORD extendedListStyle,
                                  const CString& cachePath, int listFilter, bool read,
                                  bool phoneBox) {
    if (!CWnd::Create(kContactListClassName, nullptr, style, rect, parent, id))
        return FALSE;
    readContacts = read;
    filter = listFilter;
    cacheFile = cachePath;

    CSkinCustom probe;
    CRect barRect(kDefaultSearchBar);
    RECT skinRect{};
    // A Position in the skin replaces the default rectangle; without one the default stands.
    if (probe.Create(this, kSection, kSearchBarId) && probe.GetProperty(L"Position", skinRect))
        barRect = skinRect;
    searchBar.Create(barRect, this, kSearchBarId);

    CRect client;
    GetClientRect(&client);
    // Created at full size for now; LayOut shrinks it once the tabs and the scroll bar exist to be
    // measured.
    flatList.Create(listStyle, client, this, kFlatListId, phoneBox);
    CSkinRepository::GetSkinRepository()->AddComponent(this);
    scrollList.Create(this, kSection, kScrollBarId, kScrollThumbId);
    if (scrollList.m_hWnd) {
        scrollList.SetListCtrl(&flatList);
        flatList.SetScrollList(&scrollList);
    }
    for (int tab = 0; tab < kTabCount; ++tab)
        tabs[tab].Create(this, kSection, kFirstTab + static_cast<UINT>(tab));
    flatList.SetCmdParent(this);
    LayOut();

    flatList.SetExtendedStyle(extendedListStyle);
    CRect listClient;
    flatList.GetClientRect(&listClient);
    flatList.InsertColumn(0, L"CONTACT_NAME", LVCFMT_LEFT, listClient.Width() - kNameColumnMargin);
    flatList.InsertColumn(1, L"CONTACT_SYMBOL", LVCFMT_LEFT, 0);
    // From here on the destructor has registrations to undo. The list is entered before the size
    // test below, so a size of 1 means this is the first.
    created = true;
    m_Lists.push_back(&flatList);
    m_Owners.push_back(this);

    const int mask = listFilter & namestow::kAllEntries;
    if (m_Lists.size() == 1) {
        m_strCacheFile = cacheFile;
        if (m_pAllFilteredLists.empty())
            m_pAllFilteredLists.push_back(new CFilteredList(namestow::kAllEntries));
        if (readContacts && !cacheFile.IsEmpty()) {
            CFilteredList* all = m_pAllFilteredLists.front();
            // Cached contacts can be shown at once while the reader fetches the current ones. A
            // damaged file doesn't stop the creation.
            if (!namestow::LoadContactCacheFile(cacheFile, all->records))
                SkinablesTrace().Output(
                    TRACE_WARNING, L"CSkinableContactList: damaged cache %s ignored\n", cacheFile);
            m_ContactDb = std::make_unique<CCeDBDatabase>();
            // This window is passed so that changes to the database arrive as messages in
            // WindowProc.
            m_ContactDb->Open(platform::store::kContactsDatabaseName, 0, m_hWnd);
            // The filtered list is built from the cached records just loaded, so it too has
            // contents before the read ends.
            if (mask != namestow::kAllEntries && GetFilteredList(listFilter) == nullptr) {
                auto* list = new CFilteredList(listFilter);
                FillFilteredList(list, listFilter);
                SetFilteredList(list);
            }
            StartReader();
        } else if (mask != namestow::kAllEntries) {
            // Nothing is read in this case, so the filter starts with an empty list.
            SetFilteredList(new CFilteredList(listFilter));
        }
        FillNumberTable();
    } else if (!m_pAllFilteredLists.empty() && GetFilteredList(listFilter) == nullptr) {
        auto* list = new CFilteredList(listFilter);
        FillFilteredList(list, listFilter);
        SetFilteredList(list);
    }

    flatList.SetFilter(listFilter);
    flatList.SetDataSource(m_pAllFilteredLists);
    flatList.UpdateFromSource();
    // The font object must be empty before a new font is attached to it.
    font.DeleteObject();
    LOGFONT logFont{};
    logFont.lfHeight = 14;
    logFont.lfWeight = FW_NORMAL;
    wcscpy(logFont.lfFaceName, L"Tahoma");
    font.CreateFontIndirect(&logFont);
    // The letter tabs write their letters in the list's font: in the bold system font the wider
    // triples ("#ab", "uvw") fill their tabs from edge to edge.
    for (CSkinButton& tab : tabs)
        if (tab.m_hWnd)
            tab.SetFont(&font, FALSE);
    return TRUE;
}

void CSkinableContactList::LayOut() {
    // The tabs (or the search bar) take the skin's top strip; the list fills the rest.
    CRect client;
    GetClientRect(&client);
    int top = 0;
    // Takes the lowest bottom edge: tabs ending at 17 and a search bar ending at 20 put the list
    // at 20. Hidden windows are measured too, so switching between tabs and search doesn't move
    // the list.
    for (CSkinButton& tab : tabs)
        if (tab.m_hWnd) {
            CRect rect;
            tab.GetWindowRect(&rect);
            ScreenToClient(&rect);
            top = std::max(top, static_cast<int>(rect.bottom));
        }
    if (searchBar.m_hWnd) {
        CRect rect;
        searchBar.GetWindowRect(&rect);
        ScreenToClient(&rect);
        top = std::max(top, static_cast<int>(rect.bottom));
    }
    int right = client.right;
    if (scrollList.m_hWnd) {
        CRect rect;
        scrollList.GetWindowRect(&rect);
        ScreenToClient(&rect);
        right = std::min(right, static_cast<int>(rect.left));
    }
    // The height is held at 0 or more for a window smaller than its top strip.
    if (flatList.m_hWnd)
        flatList.MoveWindow(0, top, right, std::max(0, client.Height() - top));
}

// A size message can come before the children exist, which is why LayOut tests each handle.
void CSkinableContactList::OnSize(UINT, int, int) {
    LayOut();
}

// No reader may be running: replacing a job whose thread is still joinable would end the program.
// RefreshList checks m_bRefreshing, and the destructor calls FinishReader first.
void CSkinableContactList::StartReader() {
    auto job = std::make_unique<CSCLThreadObject>();
    job->owner = m_hWnd;
    job->target = new CFilteredList(namestow::kAllEntries);
    m_bRefreshing = true;
    // The thread uses the plain pointer because ownership moves to m_pReader below. The object
    // itself stays where it is, and FinishReader joins the thread before the job is deleted.
    CSCLThreadObject* raw = job.get();
    job->thread = std::thread([raw] {
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE);
        ReadContacts(raw);
    });
    m_pReader = std::move(job);
    m_pReaderOwner = this;
}

// Ends the current read, if there is one. After the finish command the join is short, as the
// thread has nothing left to do; with abort the partial result is thrown away.
void CSkinableContactList::FinishReader(bool abort) {
    if (!m_pReader)
        return;
    // Taken out of the static first, so a repeated call finds no reader and returns.
    std::unique_ptr<CSCLThreadObject> job = std::move(m_pReader);
    m_pReaderOwner = nullptr;
    if (abort)
        job->abort = true;
    if (job->thread.joinable())
        job->thread.join();
    m_bRefreshing = false;
    if (abort || m_pAllFilteredLists.empty()) {
        FreeList(job->target, true);
        return;
    }
    // Ownership of the target passes on here.
    UpdateFilteredLists(job->target);
    // The records the windows were showing have just been freed, so each window is pointed at the
    // new lists before any of them can repaint.
    for (CSkinableFlatContactList* list : m_Lists) {
        list->SetDataSource(m_pAllFilteredLists);
        list->UpdateFromSource();
    }
    FillNumberTable();
}

void CSkinableContactList::ReaderFinished() {
    // A result posted by a reader that was already taken over is stale.
    if (m_pReaderOwner != this || !m_pReader)
        return;
    FinishReader(false);
    // However many changes came during the read, one further read covers them.
    if (m_bRefreshPending) {
        m_bRefreshPending = false;
        RefreshList(true);
    }
}

// FALSE means a read is already under way, with a message box unless silent. A list created
// without reading returns TRUE and does nothing.
BOOL CSkinableContactList::RefreshList(bool silent) {
    if (m_bRefreshing) {
        if (!silent)
            CAppManager::GetAppManager()->MessageBoxW(
                translator.Translate(L"List is currently refreshing. Try again."),
                MB_ICONEXCLAMATION | MB_OK, L"    ");
        return FALSE;
    }
    if (!readContacts)
        return TRUE;
    StartReader();
    return TRUE;
}

void CSkinableContactList::ChangeFilter(int mask) {
    if (m_pAllFilteredLists.empty())
        return;
    // A filter's list is built on first use and then kept; UpdateFilteredLists refills it after
    // each read.
    if (GetFilteredList(mask) == nullptr) {
        auto* list = new CFilteredList(mask);
        FillFilteredList(list, mask);
        SetFilteredList(list);
    }
    filter = mask;
    flatList.SetFilter(mask);
    flatList.SetDataSource(m_pAllFilteredLists);
    flatList.UpdateFromSource();
}

// Returns the copies OnNotify took at the last selection change, so they stay valid after a read
// has replaced the records.
void CSkinableContactList::GetSelected(CString& name, CString& number) {
    name = selectedName;
    number = selectedNumber;
}

void CSkinableContactList::GetSelected(CString& name, CMapStringToString& numbers) {
    name = selectedName;
    numbers.RemoveAll();
    // The numbers come from the record now in the selected row, while the name is the stored copy.
    // Without a record the map stays empty though name is set.
    const int row = flatList.GetNextItem(-1, LVNI_SELECTED);
    tagCONTACT* record = flatList.GetItemAt(row);
    if (record == nullptr)
        return;
    CStringArray shortNames;
    TeleContacts(CString()).getshortnames(shortNames);
    for (int i = 0; i < namestow::kTelephoneEntryCount && i < shortNames.GetSize(); ++i)
        if (namestow::HasEntry(record, i))
            numbers.SetAt(shortNames[i], namestow::ContactEntry(record, i));
}

void CSkinableContactList::ClearChecks() {
    flatList.ClearChecks();
}

void CSkinableContactList::GetChecked(CString& text, bool names) {
    flatList.GetChecked(text, names);
}

void CSkinableContactList::AddMenuOption(UINT id, const CString& text, int image) {
    flatList.AddMenuOption(id, text, image);
}

void CSkinableContactList::RemoveMenuOptions() {
    flatList.RemoveMenuOptions();
}

unsigned long CSkinableContactList::GetSelectedOID() const {
    return flatList.GetSelectedOID();
}

void CSkinableContactList::ScrollToChars(const CString& text) {
    flatList.ScrollToChars(text);
}

BOOL CSkinableContactList::ShowWindow(int nCmdShow) {
    if (nCmdShow == SW_HIDE)
        HidePhoneBox();
    return CWnd::ShowWindow(nCmdShow);
}

void CSkinableContactList::HidePhoneBox() {
    flatList.ClosePhoneBox();
}

void CSkinableContactList::ShowSearch() {
    // Recorded even if the search bar could not be created, so IsSearchShown tells the mode asked
    // for.
    searchShown = true;
    if (!searchBar.m_hWnd)
        return;
    searchBar.ShowWindow(SW_SHOW);
    // The bar and the tabs share the top strip, and the bar has to lie above the tabs to be seen.
    searchBar.BringWindowToTop();
    searchBar.FocusEdit();
}

// Only the bar is hidden; the tabs stay visible beneath it all the while.
void CSkinableContactList::ShowTabs() {
    searchShown = false;
    if (searchBar.m_hWnd)
        searchBar.ShowWindow(SW_HIDE);
}

bool CSkinableContactList::IsSearchShown() const {
    return searchShown;
}

bool CSkinableContactList::CompactNumber(CString& number) {
    return namestow::CompactNumber(number);
}

int CSkinableContactList::GetCountryCodeLength(const CString& text) {
    return namestow::GetCountryCodeLength(text);
}

void CSkinableContactList::FillNumberTable() {
    m_NumberTable.RemoveAll();
    if (m_pAllFilteredLists.empty())
        return;
    const CFilteredList* all = m_pAllFilteredLists.front();
    // The hash table can be sized only while the map is empty, hence after RemoveAll. 500 contacts
    // give 600 buckets.
    if (all->GetSize() > 0)
        m_NumberTable.InitHashTable(static_cast<UINT>(all->GetSize() * 1.2));
    for (const tagCONTACT* record : all->records) {
        const CString name = namestow::ContactName(record);
        // Telephone entries only: digits of an e-mail address must not mark a real number as
        // one that several contacts share.
        for (int i = 0; i < namestow::kTelephoneEntryCount; ++i) {
            if (!namestow::HasEntry(record, i))
                continue;
            CString key = namestow::ContactEntry(record, i);
            namestow::CompactNumber(key);
            CString existing;
            // If Ann and Bob share a number its name becomes empty, and it stays empty, since a
            // later Ann differs from the empty name too. One name holding the number twice keeps
            // it.
            if (m_NumberTable.Lookup(key, existing)) {
                if (existing != name)
                    m_NumberTable.SetAt(key, CString());
            } else {
                m_NumberTable.SetAt(key, name);
            }
        }
    }
}

// True with an empty name means that several contacts share the number; GetNameListFromNumber then
// gives their names. On false, name is unchanged.
bool CSkinableContactList::GetNameFromNumber(const CString& number, CString& name) {
    CString key = number;
    namestow::CompactNumber(key);
    CString found;
    if (!m_NumberTable.Lookup(key, found))
        return false;
    name = found;
    return true;
}

bool CSkinableContactList::GetNameListFromNumber(const CString& number, CStringList& names) {
    CString key = number;
    namestow::CompactNumber(key);
    // Earlier contents are dropped, so the return value speaks for this search alone.
    names.RemoveAll();
    if (m_pAllFilteredLists.empty())
        return false;
    for (const tagCONTACT* record : m_pAllFilteredLists.front()->records)
        for (int i = 0; i < namestow::kTelephoneEntryCount; ++i) {
            if (!namestow::HasEntry(record, i))
                continue;
            CString entry = namestow::ContactEntry(record, i);
            namestow::CompactNumber(entry);
            if (entry.CompareNoCase(key) == 0) {
                names.AddTail(namestow::ContactName(record));
                // One match is enough, so a contact with the number under two entries is listed
                // once.
                break;
            }
        }
    return !names.IsEmpty();
}

// Takes over newList in every case: a list that can't be used is freed together with its records.
void CSkinableContactList::UpdateFilteredLists(CFilteredList* newList) {
    if (newList == nullptr || newList->filter != namestow::kAllEntries ||
        m_pAllFilteredLists.empty()) {
        FreeList(newList, true);
        return;
    }
    CFilteredList* old = m_pAllFilteredLists.front();
    // The new list goes in front first, because FillFilteredList draws on the front list.
    m_pAllFilteredLists.front() = newList;
    for (std::size_t i = 1; i < m_pAllFilteredLists.size(); ++i) {
        const int mask = m_pAllFilteredLists[i]->filter;
        // Deleting a filtered list drops its pointers only; the records go with the old full list
        // at the end, once no filtered list refers to them.
        delete m_pAllFilteredLists[i];
        auto* list = new CFilteredList(mask);
        FillFilteredList(list, mask);
        m_pAllFilteredLists[i] = list;
    }
    FreeList(old, true);
}

// Takes ownership of list and replaces one with the same filter. A full list is refused, since
// position 0 is filled elsewhere; only the list object is deleted then, not its records.
void CSkinableContactList::SetFilteredList(CFilteredList* list) {
    if (list == nullptr)
        return;
    if (list->filter == namestow::kAllEntries || m_pAllFilteredLists.empty()) {
        delete list;
        return;
    }
    for (std::size_t i = 1; i < m_pAllFilteredLists.size(); ++i)
        if (m_pAllFilteredLists[i]->filter == list->filter) {
            delete m_pAllFilteredLists[i];
            m_pAllFilteredLists[i] = list;
            return;
        }
    m_pAllFilteredLists.push_back(list);
}

// Masks must be equal, not merely overlap. The mask for all entries finds the front list.
CFilteredList* CSkinableContactList::GetFilteredList(int mask) {
    for (CFilteredList* list : m_pAllFilteredLists)
        if (list->filter == mask)
            return list;
    return nullptr;
}

// Adds to what the list already holds, in the name order of the full list. One shared bit is
// enough: mask 6 keeps a record with typeMask 4 and leaves out one with 1.
void CSkinableContactList::FillFilteredList(CFilteredList* list, int mask) {
    if (!m_pAllFilteredLists.empty())
        for (tagCONTACT* record : m_pAllFilteredLists.front()->records)
            if ((record->typeMask & static_cast<DWORD>(mask)) != 0)
                list->records.push_back(record);
    list->filter = mask;
}

void CSkinableContactList::FreeAllLists() {
    // The records are freed with the first list; the others are then deleted without following
    // their pointers.
    for (std::size_t i = 0; i < m_pAllFilteredLists.size(); ++i)
        FreeList(m_pAllFilteredLists[i], i == 0);
    m_pAllFilteredLists.clear();
}

BOOL CSkinableContactList::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // The finish command is handled here, on the window's thread, so the shared lists are swapped
    // without a lock.
    if (id == kReaderFinished) {
        ReaderFinished();
        return TRUE;
    }
    if (id == kRefreshRequest) {
        RefreshList(false);
        return TRUE;
    }
    if (id >= kFirstTab && id < kFirstTab + kTabCount) {
        OnButtonClick(id);
        return TRUE;
    }
    if (flatList.MenuCommand(id)) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CSkinableContactList::OnButtonClick(UINT id) {
    const int tab = static_cast<int>(id - kFirstTab);
    // Presses on one tab run through 0, 1, 2 and back to 0; another tab starts at 0.
    pressCount = tab == lastTab ? (pressCount + 1) % 3 : 0;
    lastTab = tab;
    flatList.ScrollToLetter(tab, pressCount);
}

BOOL CSkinableContactList::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == flatList.m_hWnd &&
        header->code == CSkinableFlatContactList::kSelectionChanged) {
        // Copied before the parent is told, since it may call GetSelected while handling the
        // click.
        flatList.GetSelected(selectedName, selectedNumber);
        if (CWnd* parent = GetParent()) {
            NMHDR click{};
            click.hwndFrom = m_hWnd;
            click.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            click.code = NM_CLICK;
            parent->SendMessage(WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
        }
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

// The database messages reach the window that opened it in Create, and they still go on to the
// base class.
LRESULT CSkinableContactList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRecordCreated || message == kRecordDeleted || message == kRecordChanged) {
        // A change while a read runs is read again once that read ends.
        if (m_bRefreshing)
            m_bRefreshPending = true;
        else
            RefreshList(true);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSkinableContactList::OnSetFocus(CWnd*) {
    // The container takes no keys itself, so the focus goes on to the list.
    if (flatList.m_hWnd)
        flatList.SetFocus();
}

BOOL CSkinableContactList::OnEraseBkgnd(CDC*) {
    // Nothing is painted beneath the children, which avoids flicker.
    return TRUE;
}

void CSkinableContactList::Unload() {
    unloaded = true;
}

void CSkinableContactList::OnUpdate() {
    // Being updated means the component is in use again, so the destructor removes it from the
    // repository once more.
    unloaded = false;
    if (!flatList.m_hWnd)
        return;
    CRect client;
    flatList.GetClientRect(&client);
    // The list's width may have changed with the skin, so the name column is fitted again: 200
    // pixels give 187.
    flatList.SetColumnWidth(0, client.Width() - kNameColumnMargin);
    flatList.SetColumnWidth(1, 0);
}

// The search bar

BOOL CContactSearchBar::Create(const RECT& rect, CWnd* parent, UINT id) {
    // Without WS_VISIBLE the bar stays hidden until ShowSearch.
    return CWnd::Create(nullptr, nullptr, WS_CHILD, rect, parent, id);
}

int CContactSearchBar::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    // Returning -1 makes the creation of the window fail.
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    CRect client;
    GetClientRect(&client);
    // The edit field starts at 20, just right of the icon's strip.
    edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                CRect(kSearchEditLeft, 1, kSearchEditRight, client.Height() - 1), this, kEditId);
    CSkinCustom probe;
    CString iconName;
    if (probe.Create(this, kSection, CSkinableContactList::kSearchBarId) &&
        probe.GetProperty(L"IconName", iconName)) {
        // Without a bitmap the bar simply has no icon.
        if (HBITMAP bitmap =
                CSkinRepository::GetSkinRepository()->GetBitmap(kSection, iconName, TRUE)) {
            icon.Create(nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE,
                        CRect(0, 0, kSearchIconWidth - 1, client.Height()), this, kIconId);
            icon.SetBitmap(bitmap);
        }
    }
    clearButton.Create(this, kSection, kClearButtonId);
    return 0;
}

BOOL CContactSearchBar::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_3DFACE));
    return TRUE;
}

BOOL CContactSearchBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kEditId) {
        // Each change of the text scrolls the list to match it as the user types.
        if (code == EN_CHANGE && owner != nullptr) {
            owner->ScrollToChars(GetText());
        } else if (code == EN_SETFOCUS) {
            // The on-screen keyboard follows the focus of the edit field.
            CSystem::SipPreference(m_hWnd, SIP_UP);
        } else if (code == EN_KILLFOCUS) {
            CSystem::SipPreference(m_hWnd, SIP_DOWN);
        }
        return TRUE;
    }
    if (id == kClearButtonId) {
        // Setting the text raises EN_CHANGE, so clearing also passes an empty text to
        // ScrollToChars.
        SetText(CString());
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CContactSearchBar::FocusEdit() {
    if (edit.m_hWnd)
        edit.SetFocus();
}

// Gives an empty string while the edit field doesn't exist.
CString CContactSearchBar::GetText() const {
    CString text;
    if (edit.m_hWnd)
        edit.GetWindowText(text);
    return text;
}

void CContactSearchBar::SetText(const CString& text) {
    if (edit.m_hWnd)
        edit.SetWindowText(text);
}
