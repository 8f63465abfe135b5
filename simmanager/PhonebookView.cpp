/*
 * Shows the entries of the SIM card and the phone memory in one virtual list, above an optional
 * panel of contacts. A one-shot timer set in OnCreate starts RunConnectLoop, which has Connect
 * open the device and set up one extractor per memory, then ReadAll move what they read into
 * m_entries. That vector owns the entries; the list itself holds only a row count, and RowToEntry
 * maps a row to its entry through the ShowSim and ShowPhone settings. Commands come in through
 * OnCommand or OnCmdMsg and end in RunCommand.
 */
#include "simmanager/PhonebookView.h"

#include "simmanager/ConnectionDlg.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"
#include "framework/SerialDeviceSupport.h"

#include "platform/base/Module.h"
#include "platform/base/Time.h"
#include "platform/controls/HeaderCtrl.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cwctype>

using cardvale::Tr;

BEGIN_MESSAGE_MAP(CPhonebookView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kClassName = L"CardvalePhonebookView";
// These rectangles describe the layout with the contacts shown. ApplyContactsLayout derives the
// other layout from them by shifting, and OnPaint draws its bar at matching heights, so a change
// here has to be carried into both.
constexpr RECT kListRect = {0, 0, 240, 130};
constexpr RECT kSimCounterRect = {65, 132, 147, 149};
constexpr RECT kPhoneCounterRect = {148, 132, 240, 149};
constexpr RECT kContactsCaptionRect = {5, 132, 55, 149};
constexpr RECT kContactsRect = {0, 150, 240, 271};
constexpr int kNameColumnWidth = 127;
constexpr int kNumberColumnWidth = 97;
// LVS_OWNERDATA makes the list virtual: it stores no rows and asks for text and icon through
// LVN_GETDISPINFO. Whenever the number of visible entries changes, the row count has to be set
// anew, as Refill does.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | WS_BORDER;
constexpr DWORD kContactsStyle = 0x50000000;
constexpr DWORD kContactsListStyle = 0x5000504D;
constexpr DWORD kContactsFlags = 32;
constexpr int kAllNumberTypes = 0xFFF;
// Hiding the contacts moves the counters down and lengthens the list by this much.
constexpr int kContactsHeight = 120;
constexpr UINT kTimerPeriodMs = 1;
constexpr DWORD kType14SettleMs = 1000;
constexpr int kInitSizeTries = 2;
constexpr DWORD kInitSizePauseMs = 3000;
constexpr int kSetupTries = 2;
constexpr int kSetupTimeoutMs = 3000;
constexpr int kIdentifyTries = 2;
constexpr DWORD kIdentifyPauseMs = 1000;
constexpr int kStoragesTimeoutMs = 5000;
constexpr DWORD kSlowDeviceType = 14;

bool IsSim(const CExtractorContact* entry) {
    return entry->m_memoryType == MEMORYTYPE_SIM;
}

// Case-insensitive comparison, as the handheld's list does.
int CompareNoCase(const CString& a, const CString& b) {
    return a.CompareNoCase(b);
}

} // namespace

// Marks the view busy for a command; a close asked for meanwhile is done once it has ended, so
// the frame never goes away under a command that waits in a dialog.
class CBusyScope {
public:
    // The count allows nesting. If the connect loop holds 1 and a command arrives while its dialog
    // handles messages, the count goes to 2 and back to 1 without closing; only the end of the
    // loop brings it to 0 and lets a requested close through.
    explicit CBusyScope(CPhonebookView& view) : view(view) { ++view.m_nBusy; }
    ~CBusyScope() {
        // The window may have been destroyed during the command, so m_hWnd is tested before the
        // parent is asked for. Clearing the flag first keeps a later scope from asking for the
        // same close again.
        if (--view.m_nBusy == 0 && view.m_bCloseRequested && view.m_hWnd) {
            view.m_bCloseRequested = false;
            // Posted, not sent: the close is handled from the message queue after the command's
            // own stack has unwound.
            if (CWnd* frame = view.GetParent())
                frame->PostMessage(WM_CLOSE);
        }
    }
    // A copy would lower the count a second time on destruction and let a close through too early.
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    CPhonebookView& view;
};

CPhonebookView::CPhonebookView() {
    // The static initializer registers the window class once per process, however many views are
    // built. The class has no background brush because OnEraseBkgnd fills the client area itself.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

// Destroying the window here runs OnDestroy while the members still exist; in the base class
// destructor they would already be gone. The calls after it cover a view whose window was never
// created, so they have to be harmless when repeated.
CPhonebookView::~CPhonebookView() {
    if (m_hWnd)
        DestroyWindow();
    m_popup.Stop();
    ReleaseExtractors();
    ClearEntries();
}

BOOL CPhonebookView::Create(CWnd* parent, const RECT& rect, UINT id) {
    return CWnd::Create(kClassName, nullptr, 0x50800000, rect, parent, id);
}

int CPhonebookView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_popup.SetOwner(this);
    m_popup.Start();

    // The labels get the same system colour that OnPaint uses for the bar behind them, so they
    // blend into it.
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    for (CColorLabel* label : {&m_simCounter, &m_phoneCounter, &m_contactsCaption})
        label->SetColors(RGB(0, 0, 0), face);
    m_simCounter.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT, kSimCounterRect, this);
    m_phoneCounter.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT, kPhoneCounterRect, this);
    m_contactsCaption.Create(Tr(L"Contacts"), WS_CHILD | WS_VISIBLE | SS_LEFT, kContactsCaptionRect,
                             this);

    m_list.Create(kListStyle, kListRect, this, kListId);
    m_list.InsertColumn(0, Tr(L"Name"), LVCFMT_LEFT, kNameColumnWidth);
    m_list.InsertColumn(1, Tr(L"Number"), LVCFMT_LEFT, kNumberColumnWidth);
    m_list.AddMenuOption(ID_DELETE, Tr(L"Delete"), -1);
    m_list.AddMenuOption(ID_MODIFY, Tr(L"Modify..."), -1);
    m_list.AddMenuOption(0, CString(), -1);
    m_list.AddMenuOption(ID_MOVE_TO_SIM, Tr(L"Move to SIM"), 1);
    m_list.AddMenuOption(ID_MOVE_TO_PHONE, Tr(L"Move to Phone"), 0);
    m_list.AddMenuOption(ID_ADD_TO_CONTACTS, Tr(L"Add to Contacts..."), -1);
    m_images.Create(16, 16, ILC_COLOR | ILC_MASK, 2, 0);
    // The address of a function in this source file finds the module this code is linked into,
    // which is where the icons are looked up.
    const HINSTANCE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&IsSim));
    // The order fixes the image indexes: 0 is the SIM icon and 1 the phone icon. OnNotify hands
    // out these numbers for each row.
    m_images.Add(::LoadIcon(module, MAKEINTRESOURCE(kSimIcon)));
    m_images.Add(::LoadIcon(module, MAKEINTRESOURCE(kPhoneIcon)));
    m_list.SetImageList(&m_images, LVSIL_SMALL);

    CString cacheFile;
    cacheFile.Format(L"%s%s", CProgramSettings::kKey, L"\\Cardvale adrbook");
    m_contacts.Create(this, kContactsRect, kContactsId, kContactsStyle, kContactsListStyle,
                      kContactsFlags, cacheFile, kAllNumberTypes, true, true);
    m_contacts.AddMenuOption(ID_DELETE, Tr(L"Delete"), -1);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);

    if (!m_settings.Load())
        m_settings.ApplyLoadFailureDefaults();

    // Connecting can wait for seconds and open dialogs, so it is left to a timer message that
    // arrives after OnCreate has returned and the window is complete.
    SetTimer(kAutoConnectTimer, kTimerPeriodMs, nullptr);
    // The controls above were created in the layout with contacts, so only the hidden state needs
    // a shift. This has to follow both the loading of the settings and the creation of the
    // controls it moves.
    if (!m_settings.ShowContacts)
        ApplyContactsLayout(false);
    UpdateCounters();
    Invalidate();
    return 0;
}

// The extractors are uninitialized first, while they still hold the device; CloseDevice then takes
// it from them, and only after that are they destroyed. Disconnect keeps the same order.
void CPhonebookView::OnDestroy() {
    m_popup.Stop();
    if (m_pSimExtractor)
        m_pSimExtractor->Uninit();
    if (m_pPhoneExtractor)
        m_pPhoneExtractor->Uninit();
    CloseDevice();
    m_pSimExtractor.reset();
    m_pPhoneExtractor.reset();
    ClearEntries();
    CWnd::OnDestroy();
}

BOOL CPhonebookView::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    return TRUE;
}

void CPhonebookView::OnPaint() {
    CPaintDC dc(this);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    // With contacts shown, the line runs along the top of the bar to x = 56, slopes down to (64,
    // 149) and follows the bottom edge, which frames the caption like a tab. Without them the bar
    // sits 120 pixels lower, under the longer list, with a plain line on top.
    if (m_settings.ShowContacts) {
        dc.FillSolidRect(0, 130, 240, 20, face);
        dc.MoveTo(0, 130);
        dc.LineTo(56, 130);
        dc.LineTo(64, 149);
        dc.LineTo(240, 149);
    } else {
        dc.FillSolidRect(0, 250, 240, 20, face);
        dc.MoveTo(0, 250);
        dc.LineTo(240, 250);
    }
    // The old pen goes back before the local pen is destroyed, since a GDI object must not be
    // deleted while it is selected into a device context.
    dc.SelectObject(old);
}

// Moves the counters and resizes the list relative to where they are now, so a call has to change
// the state: two calls in a row with the same value would shift twice. Hiding takes the list
// height from 130 to 250 and the counters' top from 132 to 252; showing takes both back.
void CPhonebookView::ApplyContactsLayout(bool show) {
    const int shift = show ? -kContactsHeight : kContactsHeight;
    m_contacts.ShowWindow(show ? SW_SHOW : SW_HIDE);
    m_contactsCaption.ShowWindow(show ? SW_SHOW : SW_HIDE);
    CRect sim;
    m_simCounter.GetWindowRect(&sim);
    ScreenToClient(&sim);
    CRect phone;
    m_phoneCounter.GetWindowRect(&phone);
    ScreenToClient(&phone);
    if (show) {
        m_simCounter.MoveWindow(70, sim.top + shift, 77, sim.Height());
        m_phoneCounter.MoveWindow(148, phone.top + shift, 92, phone.Height());
    } else {
        m_simCounter.MoveWindow(20, sim.top + shift, 100, sim.Height());
        m_phoneCounter.MoveWindow(130, phone.top + shift, 120, phone.Height());
    }
    CRect list;
    m_list.GetWindowRect(&list);
    ScreenToClient(&list);
    m_list.MoveWindow(list.left, list.top, list.Width(), list.Height() + shift);
    m_list.FitColumns();
}

void CPhonebookView::ShowContacts(bool show) {
    m_settings.ShowContacts = show;
    ApplyContactsLayout(show);
    Invalidate();
}

void CPhonebookView::ShowEntries(bool showSim, bool showPhone) {
    m_settings.ShowSim = showSim;
    m_settings.ShowPhone = showPhone;
    Refill();
}

// Sets the row count from the two filter settings: the whole vector if both are on, none if both
// are off. With just one on, ShowSim alone decides: true counts the SIM entries, false the phone
// entries. RowToEntry has to use the same test, or rows and entries would drift apart.
void CPhonebookView::Refill() {
    CWaitCursor wait;
    int count = 0;
    if (m_settings.ShowSim && m_settings.ShowPhone)
        count = static_cast<int>(m_entries.size());
    else if (m_settings.ShowSim || m_settings.ShowPhone)
        count = static_cast<int>(
            std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
                return IsSim(entry.get()) == m_settings.ShowSim;
            }));
    // LVSICF_NOSCROLL keeps the scroll position when the count changes. The rows' content may
    // differ even at an equal count, hence the explicit repaint.
    m_list.SetItemCountEx(count, LVSICF_NOSCROLL);
    m_list.Invalidate();
    m_list.FitColumns();
}

// Returns a pointer that m_entries keeps owning, or null only when there are no entries. A row out
// of range gives the first entry, not null, so a result does not prove that the row exists.
CExtractorContact* CPhonebookView::RowToEntry(int row) const {
    if (m_entries.empty())
        return nullptr;
    if (m_settings.ShowSim && m_settings.ShowPhone)
        return row >= 0 && row < static_cast<int>(m_entries.size())
                   ? m_entries[static_cast<std::size_t>(row)].get()
                   : m_entries.front().get();
    int seen = 0;
    // The counter rises only for entries that pass the filter, because && skips seen++ for the
    // others. With SIM A, phone B, SIM C and only SIM shown, row 1 passes A (seen 0), skips B and
    // returns C (seen 1).
    for (const auto& entry : m_entries)
        if (IsSim(entry.get()) == m_settings.ShowSim && seen++ == row)
            return entry.get();
    return m_entries.front().get();
}

int CPhonebookView::EntryIndex(const CExtractorContact* entry) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].get() == entry)
            return static_cast<int>(i);
    return -1;
}

CNumberExtractor* CPhonebookView::Extractor(MEMORYTYPE memory) const {
    return memory == MEMORYTYPE_SIM ? m_pSimExtractor.get() : m_pPhoneExtractor.get();
}

int CPhonebookView::MemorySize(MEMORYTYPE memory) const {
    return memory == MEMORYTYPE_SIM ? m_nSimSize : m_nPhoneSize;
}

// An empty memory name marks a store the phone does not offer; OpenDevice blanks the names missing
// from the phone's own list. This says nothing about whether the extractor works, which is the
// matter of IsReady.
bool CPhonebookView::IsAvailable(MEMORYTYPE memory) const {
    return !(memory == MEMORYTYPE_SIM ? m_devicePref.m_strSimMemory : m_devicePref.m_strPhoneMemory)
                .IsEmpty();
}

bool CPhonebookView::IsConnected() const {
    // The simulated port has phone books but no device.
    return m_pDevice != nullptr || m_pSimExtractor != nullptr || m_pPhoneExtractor != nullptr;
}

bool CPhonebookView::IsReady(MEMORYTYPE memory) const {
    CNumberExtractor* extractor = Extractor(memory);
    return extractor != nullptr && extractor->IsOk();
}

// Counts every entry of the memory, including those the list filter hides at the moment, so the
// counters do not depend on ShowEntries.
CString CPhonebookView::GetCounterText(MEMORYTYPE memory) const {
    const int count =
        static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
            return entry->m_memoryType == memory;
        }));
    CString text;
    if (memory == MEMORYTYPE_SIM)
        text.Format(Tr(L"Sim: %d/%d"), count, m_nSimSize);
    else
        text.Format(Tr(L"Phone: %d/%d"), count, m_nPhoneSize);
    return text;
}

void CPhonebookView::UpdateCounters() {
    if (m_simCounter.m_hWnd)
        m_simCounter.SetWindowText(GetCounterText(MEMORYTYPE_SIM));
    if (m_phoneCounter.m_hWnd)
        m_phoneCounter.SetWindowText(GetCounterText(MEMORYTYPE_PHONE));
}

// The sort is stable, so entries with equal keys keep their former order. After ReadAll, which
// appends SIM entries before phone entries, a name found in both shows the SIM entry first. Both
// directions use a strict comparison, as the algorithm requires; negating the ascending result
// would break that for equal keys.
void CPhonebookView::Sort(bool ascending, bool byName) {
    std::stable_sort(m_entries.begin(), m_entries.end(), [&](const auto& a, const auto& b) {
        const int order = byName ? CompareNoCase(a->m_strName, b->m_strName)
                                 : CompareNoCase(a->m_strNumber, b->m_strNumber);
        return ascending ? order < 0 : order > 0;
    });
}

// A click on the current sort column flips the direction, and a click on the other column starts
// ascending. From names ascending, clicking column 1 gives numbers ascending, and clicking it
// again gives numbers descending. A repaint is enough afterwards, as the number of rows is
// unchanged.
void CPhonebookView::HeaderClick(int column) {
    const bool byName = column == 0;
    m_bAscending = m_bSortByName == byName ? !m_bAscending : true;
    m_bSortByName = byName;
    Sort(m_bAscending, m_bSortByName);
    m_list.Invalidate();
}

// Finds the lowest slot of a memory that no entry in m_entries occupies. It relies on that vector
// alone and does not ask the device, so the entries have to be up to date. With size 5, first
// index 1 and slots 1, 2 and 4 taken, it returns 3.
int CPhonebookView::FindFreeIndex(MEMORYTYPE memory) {
    CNumberExtractor* extractor = Extractor(memory);
    // No extractor (not connected): no slot to give.
    if (extractor == nullptr)
        return kNoFreeIndex;
    const int size = MemorySize(memory);
    if (size <= 0)
        return kNoFreeIndex;
    // One more element than the size, because slot numbers run up to and including size. Entries
    // with an index outside 0 to size are passed over, as they would write outside the vector.
    std::vector<bool> used(static_cast<std::size_t>(size) + 1, false);
    for (const auto& entry : m_entries)
        if (entry->m_memoryType == memory && entry->m_nIndex >= 0 && entry->m_nIndex <= size)
            used[static_cast<std::size_t>(entry->m_nIndex)] = true;
    // A negative first index is raised to 0 to keep the lookup inside the vector. If all slots are
    // taken, the index stops at size + 1, which the return line turns into kNoFreeIndex.
    int index = std::max(extractor->GetFirstIndex(), 0);
    while (index <= size && used[static_cast<std::size_t>(index)])
        ++index;
    return index > size ? kNoFreeIndex : index;
}

Ptr<CGSMDevice> CPhonebookView::GetDevicePtr() {
    SimTrace().Output(TRACE_INFO, L"GetDevicePtr()\n");
    return m_pDevice ? *m_pDevice : Ptr<CGSMDevice>();
}

// Opens the port from the settings, checks that the device answers and finds out which memories it
// has. When it returns false the device may still be open, so the caller has to call CloseDevice,
// as Connect does.
bool CPhonebookView::OpenDevice() {
    m_devicePref.m_strComPort = m_settings.ComPort;
    m_devicePref.m_dwSpeed = m_settings.Speed;
    CSerialDeviceSupport ports;
    SimTrace().Output(TRACE_INFO, L"Open com port %d\n", ports.convertport2int(m_settings.ComPort));
    // The device gets the address of m_devicePref, not a separate set of values. Port and speed
    // therefore have to be filled in before this line, and the device type is read back from the
    // same object after identification.
    m_pDevice = std::make_unique<Ptr<CGSMDevice>>(CGSMDevice::createptr(&m_devicePref));
    {
        Ptr<CGSMDevice> device = GetDevicePtr();
        if (device.isnull() || !device->init(HWND{}, 0, 0, 0, 0, 0, 0, 0)) {
            m_pDevice.reset();
            return false;
        }
        device->SetPortOwnerName(L"Cardvale");
        bool answered = false;
        for (int attempt = 0; attempt < kSetupTries && !answered; ++attempt)
            answered = device->execute_set(L"&FV1E1", kSetupTimeoutMs);
        if (!answered)
            return false;
        m_devicePref.m_dwDeviceType = 0;
        bool identified = false;
        for (int attempt = 0; attempt < kIdentifyTries && !identified; ++attempt) {
            identified = device->identifycard();
            if (!identified)
                Sleep(kIdentifyPauseMs);
        }
        if (identified) {
            SimTrace().Output(TRACE_INFO, L"Identified phone card to be: %d\n",
                              static_cast<int>(m_devicePref.m_dwDeviceType));
        } else {
            SimTrace().Output(TRACE_INFO, L"Failed to identify GSM device.\n");
            // An unidentified device can still be used if it can list its phone book storages; the
            // memories it does not name are then switched off. Only an empty reply makes the
            // connection fail.
            const CString reply =
                device->execute_question(L"+CPBS", L"=?", kStoragesTimeoutMs, false, false);
            if (reply.IsEmpty()) {
                SimTrace().Output(TRACE_INFO, L"Failed to identify supported storages.\n");
                return false;
            }
            // Takes the text between the first parenthesis and the one closing it. Without a
            // closing one the rest of the reply is used, and without an opening one the list is
            // empty, so both memories count as not listed.
            const int open = reply.Find(L'(');
            const int close = open < 0 ? -1 : reply.Find(L')', open + 1);
            const CString list =
                open < 0 ? CString()
                         : reply.Mid(open + 1, (close < 0 ? reply.GetLength() : close) - open - 1);
            bool simListed = false;
            bool phoneListed = false;
            int start = 0;
            // For the list "SM","FD" the first pass cuts at the comma, strips quotes and spaces
            // and compares SM; the second finds no comma, takes the rest and compares FD. Then
            // start lies one past the length, which ends the loop.
            while (start <= list.GetLength()) {
                int comma = list.Find(L',', start);
                if (comma < 0)
                    comma = list.GetLength();
                CString name = list.Mid(start, comma - start);
                name.Remove(L'"');
                name.Trim();
                simListed |= name.CompareNoCase(m_devicePref.m_strSimMemory) == 0;
                phoneListed |= name.CompareNoCase(m_devicePref.m_strPhoneMemory) == 0;
                start = comma + 1;
            }
            if (!simListed)
                m_devicePref.m_strSimMemory.Empty();
            if (!phoneListed)
                m_devicePref.m_strPhoneMemory.Empty();
        }
    }
    m_popup.SetText(Tr(L"Phone device found."));
    return true;
}

// Takes the device from the extractors before dropping the view's own handle, so that none of them
// goes on using it. The extractors themselves stay; the callers release them.
void CPhonebookView::CloseDevice() {
    if (m_settings.ComPort != CProgramSettings::kSimulatedPort) {
        // Only extractors that exist: the first connect has none yet.
        for (CNumberExtractor* extractor : {m_pSimExtractor.get(), m_pPhoneExtractor.get()})
            if (auto* real = dynamic_cast<CSIMExtractor*>(extractor))
                real->SetDevice(Ptr<CGSMDevice>());
    }
    if (m_pDevice) {
        m_pDevice.reset();
        SimTrace().Output(TRACE_INFO, L"GSM Device closed\n");
    }
}

void CPhonebookView::ReleaseExtractors() {
    m_pSimExtractor.reset();
    m_pPhoneExtractor.reset();
}

void CPhonebookView::ClearEntries() {
    m_entries.clear();
}

// Drops the old connection, then opens the port in the settings and initializes both phone books.
// True means that the connect loop may end, not that a phone is there: an empty port, left by a
// cancelled dialog, also returns true, with no extractors. A failed phone book does not make it
// false either.
bool CPhonebookView::Connect() {
    CloseDevice();
    ReleaseExtractors();
    // The old entries stay in m_entries until ReadAll clears them; setting the row count to 0
    // takes them off the screen at once.
    if (m_list.m_hWnd)
        m_list.SetItemCountEx(0, LVSICF_NOSCROLL);
    if (m_settings.ComPort.IsEmpty())
        return true;
    m_popup.SetText(Tr(L"Connecting to phone."));
    m_popup.Show();
    if (m_settings.ComPort == CProgramSettings::kSimulatedPort) {
        m_pSimExtractor = std::make_unique<CSimulatedExtractor>(MEMORYTYPE_SIM);
        m_pPhoneExtractor = std::make_unique<CSimulatedExtractor>(MEMORYTYPE_PHONE);
        // The simulated phone books are both there, whatever a former phone listed.
        m_devicePref = CGSMCorePref();
    } else {
        // The extractors are kept in locals until the device is open. If that fails, the members
        // stay null and IsConnected does not report a connection that never came about.
        auto sim = std::make_unique<CSIMExtractor>(MEMORYTYPE_SIM);
        auto phone = std::make_unique<CSIMExtractor>(MEMORYTYPE_PHONE);
        // Starts from fresh preferences, because OpenDevice may have blanked memory names for the
        // phone connected before.
        m_devicePref = CGSMCorePref();
        if (!OpenDevice()) {
            CloseDevice();
            m_popup.Hide();
            return false;
        }
        sim->SetDevice(GetDevicePtr());
        phone->SetDevice(GetDevicePtr());
        m_pSimExtractor = std::move(sim);
        m_pPhoneExtractor = std::move(phone);
        if (m_devicePref.m_dwDeviceType == kSlowDeviceType)
            Sleep(kType14SettleMs);
    }
    struct Book {
        MEMORYTYPE memory;
        const wchar_t* skip;
        const wchar_t* initFailed;
        const wchar_t* sizeFailed;
    };
    const Book books[] = {
        {MEMORYTYPE_SIM, L"Skip reading sim memory\n",
         L"Error initializing connection to the SIM card", L"Error getting info from the SIM card"},
        {MEMORYTYPE_PHONE, L"Skip reading phone memory\n",
         L"Error initializing connection to the phone", L"Error getting info from the phone"},
    };
    // Each memory is handled on its own: if one is missing or fails, the other is still tried.
    // Both branches above have set both extractors, so the pointer is not null here.
    for (const Book& book : books) {
        CNumberExtractor* extractor = Extractor(book.memory);
        if (!IsAvailable(book.memory)) {
            SimTrace().Output(TRACE_INFO, book.skip);
            continue;
        }
        if (!extractor->Init()) {
            Message(book.initFailed);
            continue;
        }
        bool sized = false;
        for (int attempt = 0; attempt < kInitSizeTries && !sized; ++attempt) {
            sized = extractor->InitSize();
            // The pause lies only between tries; after the last failure the message comes without
            // a further wait.
            if (!sized && attempt + 1 < kInitSizeTries)
                Sleep(kInitSizePauseMs);
        }
        if (!sized)
            Message(book.sizeFailed);
    }
    return true;
}

// Replaces all entries with what the extractors deliver. It runs after Connect, which has set the
// row count to 0, so the list has no rows to ask for while the vector is being refilled. Without
// usable extractors both sizes become 0 and the list ends up empty.
void CPhonebookView::ReadAll() {
    ClearEntries();
    CExtractorContactArray simEntries;
    CExtractorContactArray phoneEntries;
    m_popup.SetText(Tr(L"Reading phone numbers\nfrom SIM memory."));
    if (IsAvailable(MEMORYTYPE_SIM) && IsReady(MEMORYTYPE_SIM)) {
        m_nSimSize = m_pSimExtractor->GetMemorySize();
        if (m_nSimSize <= 0 || !m_pSimExtractor->GetAll(simEntries))
            Message(L"Error reading from SIM card");
    } else {
        m_nSimSize = 0;
    }
    m_popup.SetText(Tr(L"Reading phone numbers\nfrom phone memory."));
    if (IsAvailable(MEMORYTYPE_PHONE) && IsReady(MEMORYTYPE_PHONE)) {
        m_nPhoneSize = m_pPhoneExtractor->GetMemorySize();
        if (!m_pPhoneExtractor->GetAll(phoneEntries))
            Message(L"Error reading from phone");
    } else {
        m_nPhoneSize = 0;
    }
    m_popup.SetText(Tr(L"Updating."));
    // The entries read before a failure are kept: a phone gone mid-read loses nothing read.
    for (CExtractorContactArray* read : {&simEntries, &phoneEntries}) {
        for (int i = 0; i < read->GetSize(); ++i)
            m_entries.emplace_back((*read)[i]);
        read->RemoveAll();
    }
    if (!m_settings.ComPort.IsEmpty() && m_pSimExtractor && m_pPhoneExtractor) {
        // The positions matter: phone name, phone number, SIM name, SIM number. TakeReportedLimits
        // gets the array as a whole and can tell the values apart only by their place.
        m_reported[0] = m_pPhoneExtractor->GetMaxNameSize();
        m_reported[1] = m_pPhoneExtractor->GetMaxNumberSize();
        m_reported[2] = m_pSimExtractor->GetMaxNameSize();
        m_reported[3] = m_pSimExtractor->GetMaxNumberSize();
        if (m_settings.UseDefault)
            TakeReportedLimits(m_settings, m_reported);
    }
    m_bSortByName = true;
    m_bAscending = true;
    Sort(true, true);
    UpdateCounters();
    Refill();
}

// Lets the user choose port and speed, starting from the current settings. The settings are
// touched only after OK; false means cancelled, and the caller decides what that leads to.
bool CPhonebookView::RunPortDialog(const CString& prompt) {
    CConnectionDlg dialog(this);
    dialog.m_strComPort = m_settings.ComPort;
    dialog.m_strFriendlyName = m_settings.TapiDevice;
    dialog.m_bVirtual = m_settings.VirtualPort;
    dialog.m_dwSpeed = m_settings.Speed;
    dialog.m_strPrompt = prompt;
    if (dialog.DoModal() != IDOK)
        return false;
    const bool changed =
        dialog.m_strFriendlyName != m_settings.TapiDevice || dialog.m_dwSpeed != m_settings.Speed;
    m_settings.ComPort = dialog.m_strComPort;
    m_settings.TapiDevice = dialog.m_strFriendlyName;
    m_settings.VirtualPort = dialog.m_bVirtual;
    m_settings.Speed = dialog.m_dwSpeed;
    if (changed)
        m_settings.Save();
    return true;
}

// Repeats asking and connecting until Connect returns true. With askEveryPass the dialog comes up
// even when a port is known; otherwise it appears first only if the port is empty, and after that
// following each failed try.
void CPhonebookView::RunConnectLoop(bool askEveryPass) {
    bool firstPass = true;
    for (;;) {
        if (askEveryPass || !firstPass || m_settings.ComPort.IsEmpty()) {
            const CString prompt =
                firstPass ? Tr(L"Where is the GSM device?") : Tr(L"Cannot find GSM device.");
            if (!RunPortDialog(prompt)) {
                // Cancel changes nothing: a connection that works stays as it is.
                if (firstPass && askEveryPass)
                    return;
                // An empty port is the way out of the loop: Connect returns true for it without
                // opening anything, and ReadAll then clears the view.
                m_settings.ComPort.Empty();
            }
        }
        firstPass = false;
        if (Connect())
            break;
    }
    ReadAll();
    m_popup.Hide();
    ++m_nConnectLoops;
}

void CPhonebookView::Disconnect() {
    if (m_pSimExtractor)
        m_pSimExtractor->Uninit();
    if (m_pPhoneExtractor)
        m_pPhoneExtractor->Uninit();
    CloseDevice();
    ReleaseExtractors();
    // The row count goes to 0 before the entries are cleared, so the list does not keep rows that
    // have nothing behind them.
    m_list.SetItemCountEx(0, LVSICF_NOSCROLL);
    ClearEntries();
    UpdateCounters();
}

void CPhonebookView::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kAutoConnectTimer) {
        CWnd::OnTimer(nIDEvent);
        return;
    }
    // Stopped before the loop starts: the dialogs inside it handle messages, and a timer still
    // running would enter the loop a second time.
    KillTimer(kAutoConnectTimer);
    CBusyScope busy(*this);
    RunConnectLoop(false);
}

// Translates the text itself, so callers pass the untranslated string. Without an application
// manager nothing is shown.
void CPhonebookView::Message(const wchar_t* text, UINT type) {
    if (CAppManager* context = CAppManager::GetAppManager())
        context->MessageBoxW(Tr(text), type, context->m_strCaption);
}

BOOL CPhonebookView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr)
        return CWnd::OnNotify(wParam, lParam, pResult);
    // Supplies a row of the virtual list on demand. The mask says which parts are wanted, and only
    // those are filled in.
    if (header->hwndFrom == m_list.m_hWnd && header->code == LVN_GETDISPINFO) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
        const CExtractorContact* entry = RowToEntry(info->item.iItem);
        if (entry != nullptr) {
            if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr &&
                info->item.cchTextMax > 0) {
                const CString& text =
                    info->item.iSubItem == 0 ? entry->m_strName : entry->m_strNumber;
                // One place is kept for the terminating zero: with a buffer of 10, a name of 12
                // characters is cut to 9 and ended at position 9.
                const int count = std::min(text.GetLength(), info->item.cchTextMax - 1);
                wmemcpy(info->item.pszText, text.GetString(), static_cast<std::size_t>(count));
                info->item.pszText[count] = 0;
            }
            if (info->item.mask & LVIF_IMAGE)
                info->item.iImage = IsSim(entry) ? 0 : 1;
        }
        *pResult = 0;
        return TRUE;
    }
    if (header->code == HDN_ITEMCLICK) {
        HeaderClick(reinterpret_cast<NMHEADER*>(lParam)->iItem);
        *pResult = 0;
        return TRUE;
    }
    if (header->code == HDN_BEGINTRACK) {
        m_list.BeginColumnDrag();
        *pResult = 0;
        return TRUE;
    }
    if (header->code == HDN_ENDTRACK) {
        m_list.EndColumnDrag(reinterpret_cast<NMHEADER*>(lParam)->iItem);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

// Notifications from child controls also arrive as WM_COMMAND with the control's id in the low
// word, so control ids must not coincide with the command ids RunCommand handles.
BOOL CPhonebookView::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (RunCommand(LOWORD(wParam)))
        return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

// Answers for the commands that reach the view through command routing. The cases have to match
// those in RunCommand: an id missing here is passed to the base class, so the view would neither
// set its enabled state nor run it on this path.
BOOL CPhonebookView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    switch (nID) {
    case ID_ADD_TO_CONTACTS:
    case ID_MOVE_TO_PHONE:
    case ID_MOVE_TO_SIM:
    case ID_DELETE:
    case ID_ADD_TO_PHONEBOOK:
    case ID_MODIFY:
    case ID_TRANSFER_ALL:
    case ID_NEW:
    case ID_OPTIONS:
    case ID_GSM_DEVICE:
    case ID_CONNECT:
    case ID_DISCONNECT:
        if (nCode == CN_UPDATE_COMMAND_UI) {
            if (auto* state = static_cast<CCmdUI*>(pExtra))
                state->Enable(IsCommandEnabled(nID) ? TRUE : FALSE);
            return TRUE;
        }
        if (nCode == CN_COMMAND) {
            // A non-null pHandlerInfo means that the framework is only asking whether a handler
            // exists, so nothing may run then. TRUE is returned for a disabled command too, which
            // ends its routing here.
            if (pExtra == nullptr && pHandlerInfo == nullptr && IsCommandEnabled(nID))
                RunCommand(nID);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

bool CPhonebookView::ListHasFocus() const {
    return m_list.m_hWnd && ::GetFocus() == m_list.m_hWnd;
}

// The focus may lie in a window inside the contacts panel, so descendants count as well; for the
// list, comparing its own handle is enough.
bool CPhonebookView::ContactsHaveFocus() const {
    const HWND focus = ::GetFocus();
    return m_contacts.m_hWnd && focus &&
           (focus == m_contacts.m_hWnd || ::IsChild(m_contacts.m_hWnd, focus));
}

bool CPhonebookView::IsCommandEnabled(UINT id) const {
    const bool anyReady = IsReady(MEMORYTYPE_SIM) || IsReady(MEMORYTYPE_PHONE);
    const bool rowSelected = m_list.m_hWnd && m_list.GetSelectedCount() > 0;
    // True as soon as one selected entry lies in the given memory, so a mixed selection enables
    // moving in both directions if both memories are ready.
    const auto selectedOf = [&](MEMORYTYPE memory) {
        for (CExtractorContact* entry : SelectedEntries())
            if (entry->m_memoryType == memory)
                return true;
        return false;
    };
    switch (id) {
    case ID_ADD_TO_CONTACTS:
        return ListHasFocus() && rowSelected;
    case ID_MOVE_TO_PHONE:
        return IsAvailable(MEMORYTYPE_PHONE) && IsReady(MEMORYTYPE_PHONE) && ListHasFocus() &&
               selectedOf(MEMORYTYPE_SIM);
    case ID_MOVE_TO_SIM:
        return IsAvailable(MEMORYTYPE_SIM) && IsReady(MEMORYTYPE_SIM) && ListHasFocus() &&
               selectedOf(MEMORYTYPE_PHONE);
    case ID_DELETE:
        // Delete serves two lists. With the focus in the phone book list and a memory ready, the
        // selected rows decide; in all other cases it depends on whether a contact is selected.
        if (ListHasFocus() && anyReady)
            return rowSelected;
        return m_contacts.m_hWnd &&
               const_cast<CSkinableContactList&>(m_contacts).GetSelectedOID() != 0;
    case ID_ADD_TO_PHONEBOOK: {
        if (!anyReady || !ContactsHaveFocus())
            return false;
        CString name;
        CMapStringToString numbers;
        const_cast<CSkinableContactList&>(m_contacts).GetSelected(name, numbers);
        return numbers.GetCount() > 0;
    }
    case ID_MODIFY:
        return anyReady && ListHasFocus() && rowSelected;
    case ID_NEW:
        return anyReady;
    case ID_CONNECT:
        return !IsConnected();
    case ID_DISCONNECT:
        return IsConnected();
    case ID_TRANSFER_ALL:
    case ID_OPTIONS:
    case ID_GSM_DEVICE:
    default:
        return true;
    }
}

std::vector<int> CPhonebookView::SelectedRows() const {
    std::vector<int> rows;
    if (!m_list.m_hWnd)
        return rows;
    // The search starts before the first row and continues after each hit, so the rows come out in
    // ascending order.
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = m_list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

// The pointers still belong to m_entries and are valid only as long as their entries stay in it. A
// command that removes entries must not use a pointer from here after its entry is gone.
std::vector<CExtractorContact*> CPhonebookView::SelectedEntries() const {
    std::vector<CExtractorContact*> entries;
    for (int row : SelectedRows())
        if (CExtractorContact* entry = RowToEntry(row))
            entries.push_back(entry);
    return entries;
}

void CPhonebookView::ShellNotify(bool on) {
    if (CWnd* frame = AfxGetMainWnd())
        SHShellFunction21(frame->m_hWnd, on ? TRUE : FALSE);
}

bool CPhonebookView::RunCommand(UINT id) {
    // Covers the whole command, including any dialog it opens, and ends only on return, after the
    // handler has finished.
    CBusyScope busy(*this);
    switch (id) {
    case ID_ADD_TO_CONTACTS:
        OnAddToContacts();
        return true;
    case ID_MOVE_TO_PHONE:
        OnMove(MEMORYTYPE_SIM, MEMORYTYPE_PHONE);
        return true;
    case ID_MOVE_TO_SIM:
        OnMove(MEMORYTYPE_PHONE, MEMORYTYPE_SIM);
        return true;
    case ID_DELETE:
        OnDelete();
        return true;
    case ID_ADD_TO_PHONEBOOK:
        OnAddToPhonebook();
        return true;
    case ID_MODIFY:
        OnModify();
        return true;
    case ID_TRANSFER_ALL:
        OnTransferAll();
        return true;
    case ID_NEW:
        OnNew();
        return true;
    case ID_OPTIONS:
        OnOptions();
        return true;
    case ID_GSM_DEVICE:
        // Asks for the port even if one is set, and cancelling the first dialog leaves the present
        // connection alone. ID_CONNECT passes false instead and goes straight to the stored port
        // if there is one.
        RunConnectLoop(true);
        return true;
    case ID_CONNECT:
        RunConnectLoop(false);
        return true;
    case ID_DISCONNECT:
        Disconnect();
        return true;
    default:
        return false;
    }
}
