/*
 * Runs the SMS composer form: a recipients box, a rich text body, a strip of buttons and three
 * picker lists that cover the form while shown. OnInitialUpdate builds the controls once, and from
 * then on OnCommand routes button, edit and menu events to the other methods. OnSend splits and
 * checks the recipients, has BuildMessage or TextPieces prepare the content, and raises one event
 * per recipient and piece on the GSM session. The ready flag is false during a send and makes
 * Clear and SetMessage refuse; listShown tells whether a picker is open. The preferences and the
 * session may be absent, so their users test for null.
 */
#include "plugins/messagewriter/MessageWriterDlg.h"

#include "plugins/messagewriter/MessageWriterPref.h"
#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/messagewriter/RichTextEms.h"
#include "plugins/messagewriter/SmsGroups.h"

#include "plugins/addressbook/AddressPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "framework/Translator.h"
#include "gsm/CharacterSet.h"
#include "gsm/EmsMessage.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/GsmEvents.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/base/Registry.h"
#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Shell.h"

#include <cwchar>
#include <memory>
#include <string>

IMPLEMENT_DYNCREATE(CMessageWriterDlg, CFormView)

BEGIN_MESSAGE_MAP(CMessageWriterDlg, CFormView)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONUP()
ON_COMMAND(IDOK, &CMessageWriterDlg::OnDone)
END_MESSAGE_MAP()

namespace {

// The fixed rows fit together: recipients from 0 to 32, a rule at 33, the body from 34 to 168, and
// the button strip from 168 down. Moving one edge means moving its neighbour too.
constexpr int kWidth = 240;
constexpr int kRecipientsLeft = 32;
constexpr int kRecipientsHeight = 32;
constexpr int kBodyTop = 34;
constexpr int kBodyBottom = 168;
constexpr int kTopLine = 33;
constexpr int kStripTop = 168;
constexpr int kButtonWidth = 20;
// Halfway between the Paste button, which ends at 60 + 20 = 80, and the Undo button, which starts
// at 90.
constexpr int kGreyLineX = 85;
constexpr COLORREF kGrey = RGB(0x84, 0x82, 0x84);
constexpr COLORREF kLinkBlue = RGB(0, 0, 255);
constexpr UINT kFirstPreset = CPresetMessageList::kFirstItem;
// The size entries run from 19014 to 19016, so command minus kSmallCommand is the size index 0, 1
// or 2 used by ApplyEms and UpdateEmsMenu. The menu in OnInitialUpdate spells out the same
// numbers.
constexpr int kSmallCommand = 19014;
constexpr int kLargeCommand = 19016;
constexpr int kMostRecipientLines = 2;
constexpr int kMobileOnlyFilter = 2;
constexpr int kAllNumbersFilter = 511;
// The contact list with check marks to pick several contacts, as the address book lays it out.
constexpr DWORD kContactListStyle = WS_CHILD;
constexpr DWORD kContactListControlStyle = 0x5000504D;
constexpr DWORD kContactListExtendedStyle = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
constexpr DWORD kSimListStyle = 0x5000100D;

// One button of the strip. An inactiveBitmap of 0 means that no separate picture is set for the
// inactive state; active is the state the button starts in.
struct ButtonPlace {
    UINT id;
    int left;
    UINT bitmap;
    UINT inactiveBitmap;
    bool active;
};
// Cut, Copy, Paste, Undo, New, EMS, Settings along the bottom strip.
constexpr ButtonPlace kButtons[7] = {
    {CMessageWriterDlg::kCutId, 10, 19106, 19105, false},
    {CMessageWriterDlg::kCopyId, 35, 19104, 19103, false},
    {CMessageWriterDlg::kPasteId, 60, 19108, 19107, true},
    {CMessageWriterDlg::kUndoId, 90, 19109, 19110, false},
    {CMessageWriterDlg::kNewId, 115, 19102, 0, true},
    {CMessageWriterDlg::kEmsId, 140, 19111, 0, true},
    {CMessageWriterDlg::kSettingsId, 165, 19112, 0, true},
};

// Null when no service manager exists or when the entry found is not a MessageWriterPref. Callers
// then fall back to defaults, such as a validity of 255 in BuildMessage.
MessageWriterPref* Preferences() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    return dynamic_cast<MessageWriterPref*>(
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"MessageWriterPref"));
}

const AddressPreferences* AddressBookPreferences() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    ModulePreferences* found =
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"AddressPreferences");
    // The class is checked by name before the static_cast, because that cast checks nothing
    // itself. Any mismatch gives null.
    return found && found->isnclassderivedfrom(L"AddressPreferences")
               ? static_cast<const AddressPreferences*>(found)
               : nullptr;
}

CString AppFolder() {
    return CServiceManager::ServiceManagerExists()
               ? CServiceManager::GetServiceManager()->GetAppPath()
               : CString();
}

// Where wchar_t is 32 bits wide, one character above 0xFFFF needs two UTF-16 units: 0x1F600 counts
// as 2, 0x20AC as 1.
int Utf16Units(wchar_t c) {
    return static_cast<unsigned>(c) > 0xFFFF ? 2 : 1;
}

// True when the 7-bit alphabet gives the text back unchanged; otherwise 7-bit data would turn
// its other characters into blanks.
bool SevenBitCarries(const CString& text) {
    CCharacterSetDefault alphabet;
    std::string septets;
    alphabet.TextToSeptets(text.View(), septets);
    std::wstring back;
    alphabet.SeptetsToText(reinterpret_cast<const unsigned char*>(septets.data()), septets.size(),
                           back);
    return back == text.View();
}

// What the phone can dial: digits, '*' and '#', a leading '+', and the blanks, dashes, dots,
// slashes and brackets people write between them.
bool IsPhoneNumber(const CString& entry) {
    // At least one digit, star or hash must turn up, so "+" or "()" alone is refused. "+46 (70)
    // 12" passes, while "46+70" fails because its plus stands at index 2. Entries must come
    // trimmed, as a blank before the plus would push it off index 0.
    bool digit = false;
    for (int i = 0; i < entry.GetLength(); ++i) {
        const wchar_t c = entry.GetAt(i);
        if ((c >= L'0' && c <= L'9') || c == L'*' || c == L'#')
            digit = true;
        else if (c == L'+' ? i != 0 : !std::wcschr(L" -./()", c))
            return false;
    }
    return digit;
}

} // namespace

CMessageWriterDlg::CMessageWriterDlg()
    : CFormView(IDD), m_crBackground(GetSysColor(COLOR_BTNFACE)) {
    // The seventh argument turns underlining on, which together with the blue from OnCtlColor
    // makes the "To:" label look like a link.
    m_linkFont.CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 1, 0, 0, 0, 0, 0, 0, L"Tahoma");
}

CMessageWriterDlg::~CMessageWriterDlg() {
    // Whether the contact list shows its search field is kept for the next start.
    const CAppManager* context = CAppManager::GetAppManager();
    // Without an application manager there is no registry root to write under, and the setting is
    // not saved. OnInitialUpdate reads the same value back.
    if (context) {
        CRegistry key;
        if (key.CreateKey(context->GetRegRoot(), MessageWriterPref::KeyPath(), KEY_ALL_ACCESS) == 0)
            key.SetNumValue(L"ShowSearch", showSearch ? 1 : 0);
    }
}

void CMessageWriterDlg::DoDataExchange(CDataExchange*) {}

void CMessageWriterDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // The controls may be created only once. The body's window serves as the mark that an earlier
    // call has already built the form.
    if (m_body.m_hWnd)
        return;
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CSkinCustom section;
    COLORREF colour = 0;
    // If the skin section or its colour is missing, the button face colour set by the constructor
    // stays. This must come before the brush and CreateButtons, which both take m_crBackground as
    // it is at that moment.
    if (section.Create(this, L"MessageWriter", 1, repository) &&
        section.GetProperty(L"BkgndColor", colour))
        m_crBackground = colour;
    m_backgroundBrush.CreateSolidBrush(m_crBackground);
    m_windowBrush.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    CRect client;
    GetClientRect(&client);

    if (m_send.Create(this, L"MessageWriter", kSendId, repository))
        m_send.SetText(MessageWriterTranslator().Translate(L"Send"));
    m_to.Create(MessageWriterTranslator().Translate(L"To:"), WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                CRect(2, 1, kRecipientsLeft - 2, 17), this, kToId);
    m_to.SetFont(&m_linkFont);
    m_counter.Create(L"0", WS_CHILD | WS_VISIBLE, CRect(2, 18, kRecipientsLeft - 2, 32), this,
                     kCounterId);
    m_recipients.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL,
                        CRect(kRecipientsLeft, 0, kWidth, kRecipientsHeight), this, kRecipientsId);
    m_body.Create(this, CRect(0, kBodyTop, kWidth, kBodyBottom),
                  WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, kBodyId);
    CreateButtons();

    const MessageWriterPref* pref = Preferences();
    const AddressPreferences* addressPref = AddressBookPreferences();
    // The three pickers span the whole client area and are created without WS_VISIBLE, so they
    // stay out of sight until ShowPickerList raises one. Without preferences the list takes all
    // numbers and reads the contacts.
    m_contacts.Create(this, client, kContactListId, kContactListStyle, kContactListControlStyle,
                      kContactListExtendedStyle, AppFolder() + L"\\kv_new_adrbook.dat",
                      pref && pref->OnlyMobileNbr ? kMobileOnlyFilter : kAllNumbersFilter,
                      addressPref ? addressPref->readContacts : true, false);
    m_sim.Create(this, client, kSimListId, WS_CHILD, kSimListStyle, LVS_EX_FULLROWSELECT, true);

    m_groups.Create(WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, client, this,
                    kGroupListId);
    m_groups.InsertColumn(0, MessageWriterTranslator().Translate(L"Groups"), LVCFMT_LEFT,
                          client.Width() - 20);
    // A column of width 0 keeps each group's numbers out of sight. FillGroupList writes them there
    // and OnDone reads them back for the selected row.
    m_groups.InsertColumn(1, L"", LVCFMT_LEFT, 0);
    FillGroupList();

    // The order of the first four entries matters: ApplyEms and UpdateEmsMenu turn an entry's
    // distance from kBoldCommand into an effect bit, so Bold is bit 0 and Strike is bit 3.
    m_emsMenu.CreatePopupMenu();
    m_emsMenu.AppendMenu(MF_STRING, 19010, MessageWriterTranslator().Translate(L"Bold"));
    m_emsMenu.AppendMenu(MF_STRING, 19011, MessageWriterTranslator().Translate(L"Italic"));
    m_emsMenu.AppendMenu(MF_STRING, 19012, MessageWriterTranslator().Translate(L"Underline"));
    m_emsMenu.AppendMenu(MF_STRING, 19013, MessageWriterTranslator().Translate(L"Strike"));
    m_emsMenu.AppendMenu(MF_SEPARATOR);
    m_emsMenu.AppendMenu(MF_STRING, 19014, MessageWriterTranslator().Translate(L"Small"));
    m_emsMenu.AppendMenu(MF_STRING, 19015, MessageWriterTranslator().Translate(L"Normal"));
    m_emsMenu.AppendMenu(MF_STRING, 19016, MessageWriterTranslator().Translate(L"Large"));
    m_emsMenu.AppendMenu(MF_SEPARATOR);
    m_emsMenu.AppendMenu(MF_STRING, kUnformatCommand,
                         MessageWriterTranslator().Translate(L"Unformat all text"));
    m_sendMenu.CreatePopupMenu();
    m_sendMenu.AppendMenu(MF_STRING, kDeliveryReportCommand,
                          MessageWriterTranslator().Translate(L"Delivery report"));
    m_sendMenu.AppendMenu(MF_STRING, kUnicodeCommand,
                          MessageWriterTranslator().Translate(L"Unicode"));
    ResetSettingMenu();

    const CAppManager* context = CAppManager::GetAppManager();
    if (context) {
        CRegistry key;
        DWORD value = 0;
        // A missing key or value leaves showSearch at the value it already had.
        if (key.OpenKey(context->GetRegRoot(), MessageWriterPref::KeyPath(), KEY_READ) == 0 &&
            key.GetNumValue(L"ShowSearch", &value) == 0)
            showSearch = value != 0;
    }
    if (showSearch && m_contacts.m_hWnd)
        m_contacts.ShowSearch();
    // The scroll size equals the client area, so the form view has nothing to scroll.
    SetScrollSizes(MM_TEXT, CSize(client.Width(), client.Height()));
}

// Creates the strip from kButtons, placing each button against the bottom edge of the client area.
// m_buttons[i] belongs to kButtons[i], and GetButton relies on that shared index.
void CMessageWriterDlg::CreateButtons() {
    CRect client;
    GetClientRect(&client);
    for (int i = 0; i < 7; ++i) {
        const ButtonPlace& place = kButtons[i];
        CFlatButton& button = m_buttons[i];
        button.Create(
            CRect(place.left, client.bottom - 23, place.left + kButtonWidth, client.bottom - 1),
            this, place.id, WS_CHILD | WS_VISIBLE);
        button.SetBitmap(place.bitmap);
        if (place.inactiveBitmap)
            button.SetInactiveBitmap(place.inactiveBitmap);
        button.SetSelColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        // White in the bitmaps is treated as transparent, so the strip's background colour shows
        // through.
        button.SetTransColor(RGB(255, 255, 255));
        button.SetBgColor(m_crBackground);
        button.SetActive(place.active);
    }
}

// Finds a button by looking its id up in kButtons. An id outside that table gives null, and the
// callers here use the result unchecked, so they must pass ids from the table.
CFlatButton* CMessageWriterDlg::GetButton(UINT id) {
    for (int i = 0; i < 7; ++i)
        if (kButtons[i].id == id)
            return &m_buttons[i];
    return nullptr;
}

CString CMessageWriterDlg::GetCounterText() {
    CString text;
    if (m_counter.m_hWnd)
        m_counter.GetWindowText(text);
    return text;
}

// Paints from back to front: the window colour everywhere, the strip over its lower part, then the
// two rules and the grey divider. Returning TRUE tells the system that the background is done, so
// no default erase follows.
BOOL CMessageWriterDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    pDC->FillSolidRect(0, kStripTop, client.Width(), client.bottom - kStripTop, m_crBackground);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    pDC->FillSolidRect(0, kTopLine, client.Width(), 1, ink);
    pDC->FillSolidRect(0, kStripTop, client.Width(), 1, ink);
    pDC->FillSolidRect(kGreyLineX, client.bottom - 22, 1, 18, kGrey);
    return TRUE;
}

HBRUSH CMessageWriterDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_STATIC || !pWnd)
        return CFormView::OnCtlColor(pDC, pWnd, nCtlColor);
    // With a transparent text background, the returned brush shows behind the letters. The brushes
    // are members because the system goes on using the handle after this returns.
    pDC->SetBkMode(TRANSPARENT);
    const UINT id = static_cast<UINT>(pWnd->GetDlgCtrlID());
    pDC->SetTextColor(id == kToId ? kLinkBlue : GetSysColor(COLOR_BTNTEXT));
    return static_cast<HBRUSH>(id == kCounterId ? m_backgroundBrush.GetSafeHandle()
                                                : m_windowBrush.GetSafeHandle());
}

// Looks at plain text only, and blanks count as content: a single space in either box makes
// AskClear ask before discarding.
bool CMessageWriterDlg::IsEmpty() {
    CString to;
    m_recipients.GetWindowText(to);
    return to.IsEmpty() && m_body.GetText().IsEmpty();
}

// Refuses while ready is false, which keeps the text in place during a send. OnSend therefore has
// to set ready again before it calls this.
bool CMessageWriterDlg::Clear(CString& error) {
    if (!ready) {
        error = MessageWriterTranslator().Translate(L"Not ready");
        return false;
    }
    m_recipients.SetWindowText(L"");
    m_body.SetText(L"");
    UpdateCounter();
    UpdateRecipientsBar();
    return true;
}

// True means that the composer is empty on return, either because it was already or because the
// user agreed and Clear succeeded. A "No" or a failed Clear leaves the message as it was and gives
// false.
bool CMessageWriterDlg::AskClear() {
    if (IsEmpty())
        return true;
    if (NMessageBox(MessageWriterTranslator().Translate(L"Composing message. Discard changes?"),
                    MB_YESNO | MB_ICONEXCLAMATION,
                    MessageWriterTranslator().Translate(L"Confirm")) != IDYES)
        return false;
    CString error;
    if (!Clear(error)) {
        NMessageBox(error, MB_OK | MB_ICONSTOP, MessageWriterTranslator().Translate(L"Error"));
        return false;
    }
    return true;
}

// Replaces recipients and body; the unnamed arguments are ignored. False means the composer was
// not ready and nothing was changed.
bool CMessageWriterDlg::SetMessage(CString to, CString, CString body, bool, bool) {
    if (!ready)
        return false;
    m_recipients.SetWindowText(to);
    m_body.SetText(body);
    UpdateCounter();
    UpdateRecipientsBar();
    return true;
}

void CMessageWriterDlg::AddRecipients(const CString& text) {
    CString to;
    m_recipients.GetWindowText(to);
    // The semicolon is one of the two separators that SplitRecipients cuts at, so "070" plus "071"
    // becomes "070; 071" and is later read as two entries.
    if (!to.IsEmpty())
        to += L"; ";
    to += text;
    m_recipients.SetWindowText(to);
    UpdateRecipientsBar();
}

CString CMessageWriterDlg::GetBodyRtfText() {
    return m_body.StreamOut(SF_RTF);
}

void CMessageWriterDlg::SetBodyRtfText(CString rtf) {
    m_body.StreamIn(SF_RTF, rtf);
    // The counter shows the length of the body text, so it is brought up to date after the body is
    // replaced.
    UpdateCounter();
}

void CMessageWriterDlg::ChangeContactListFilter(int filter) {
    if (m_contacts.m_hWnd)
        m_contacts.ChangeFilter(filter);
}

// Puts the two send options back to the stored preferences, dropping what the user toggled for one
// message. Without preferences the current values stay, and the ticks are set only once the menu
// exists.
void CMessageWriterDlg::ResetSettingMenu() {
    if (const MessageWriterPref* pref = Preferences()) {
        statusReport = pref->StatusReport;
        unicode = pref->UnicodeSms;
    }
    if (m_sendMenu.GetSafeHmenu()) {
        m_sendMenu.CheckMenuItem(kDeliveryReportCommand, statusReport ? MF_CHECKED : MF_UNCHECKED);
        m_sendMenu.CheckMenuItem(kUnicodeCommand, unicode ? MF_CHECKED : MF_UNCHECKED);
    }
}

void CMessageWriterDlg::FillGroupList() {
    if (!m_groups.m_hWnd)
        return;
    // Emptied first, so the list can be filled again without doubling its rows.
    m_groups.DeleteAllItems();
    int row = 0;
    for (const SmsGroup& group : CSmsGroupsFile::Read(CSmsGroupsFile::DefaultPath())) {
        m_groups.InsertItem(row, group.name);
        m_groups.SetItemText(row, 1, group.numbers);
        ++row;
    }
}

// While no picker is open this gives the preset messages, otherwise the picker's own menu. The
// latter is created with new and is not kept here, so it belongs to whoever receives it.
CMenu* CMessageWriterDlg::ActivateServiceMenu() {
    if (!listShown)
        return m_presets.BuildMenu();
    auto* menu = new CMenu;
    menu->CreatePopupMenu();
    menu->AppendMenu(MF_STRING, kRefreshViewCommand,
                     MessageWriterTranslator().Translate(L"Refresh View"));
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, kSimCommand, MessageWriterTranslator().Translate(L"SIM"));
    menu->AppendMenu(MF_STRING, kSimPhoneCommand,
                     MessageWriterTranslator().Translate(L"SIM+Phone"));
    menu->AppendMenu(MF_STRING, kContactsCommand, MessageWriterTranslator().Translate(L"Contacts"));
    menu->AppendMenu(MF_STRING, kGroupsCommand, MessageWriterTranslator().Translate(L"Groups"));
    // The current picker is not stored anywhere but worked out from which list is visible, with
    // contacts as the fallback. This works because ShowPickerList hides all three before it shows
    // one.
    UINT shown = kContactsCommand;
    if (m_sim.m_hWnd && m_sim.IsWindowVisible())
        shown = m_sim.IsPhoneShown() ? kSimPhoneCommand : kSimCommand;
    else if (m_groups.m_hWnd && m_groups.IsWindowVisible())
        shown = kGroupsCommand;
    // The radio mark is cleared across the whole id range and set on one entry, so the four view
    // commands have to keep their ids in one run from kSimCommand to kGroupsCommand.
    menu->CheckMenuRadioItem(kSimCommand, kGroupsCommand, shown, MF_BYCOMMAND);
    if (m_contacts.m_hWnd && m_contacts.IsWindowVisible()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kLetterTabsCommand,
                         MessageWriterTranslator().Translate(L"Letter tabs"));
        menu->AppendMenu(MF_STRING, kSearchCommand, MessageWriterTranslator().Translate(L"Search"));
        menu->CheckMenuRadioItem(kLetterTabsCommand, kSearchCommand,
                                 showSearch ? kSearchCommand : kLetterTabsCommand, MF_BYCOMMAND);
    }
    return menu;
}

namespace {

// A picker list covers the composer's own controls, which were made before it.
void ShowOnTop(CWnd& list) {
    ::SetWindowPos(list.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    list.SetFocus();
}

} // namespace

void CMessageWriterDlg::HidePickerLists() {
    for (CWnd* list : {static_cast<CWnd*>(&m_contacts), static_cast<CWnd*>(&m_sim),
                       static_cast<CWnd*>(&m_groups)})
        if (list->m_hWnd)
            list->ShowWindow(SW_HIDE);
}

// Switches to the list for the given command; a command that names neither a SIM view nor the
// groups shows the contacts. If that list was never created, all lists simply stay hidden.
void CMessageWriterDlg::ShowPickerList(UINT command) {
    HidePickerLists();
    switch (command) {
    case kSimCommand:
    case kSimPhoneCommand:
        if (m_sim.m_hWnd) {
            m_sim.ShowPhone(command == kSimPhoneCommand);
            // ShowPhone comes first, so the list is already in the wanted mode when it appears.
            ShowOnTop(m_sim);
        }
        break;
    case kGroupsCommand:
        if (m_groups.m_hWnd)
            ShowOnTop(m_groups);
        break;
    default:
        if (m_contacts.m_hWnd)
            ShowOnTop(m_contacts);
        break;
    }
}

void CMessageWriterDlg::OpenPicker() {
    if (CWnd* top = GetTopLevelParent())
        SHDoneButton(top->m_hWnd, SHDB_SHOW);
    listShown = true;
    // Marks left from an earlier visit are removed; otherwise OnDone would add those contacts to
    // the recipients a second time.
    if (m_contacts.m_hWnd)
        m_contacts.ClearChecks();
    ShowPickerList(kContactsCommand);
}

void CMessageWriterDlg::OnDone() {
    // IDOK can also arrive while the composer itself is showing, and then there is no choice to
    // take over.
    if (!listShown)
        return;
    if (CWnd* top = GetTopLevelParent())
        SHDoneButton(top->m_hWnd, SHDB_HIDE);
    listShown = false;
    CString chosen;
    // Visibility decides which list the choice is read from, so each branch asks before hiding its
    // own list. The contacts come last, without a visibility test, as the fallback.
    if (m_sim.m_hWnd && m_sim.IsWindowVisible()) {
        CString name;
        m_sim.GetSelected(name, chosen);
        m_sim.ShowWindow(SW_HIDE);
    } else if (m_groups.m_hWnd && m_groups.IsWindowVisible()) {
        const int row = m_groups.GetNextItem(-1, LVNI_SELECTED);
        // The row is -1 when no group is selected; chosen then stays empty and the recipients are
        // left alone.
        if (row >= 0)
            chosen = m_groups.GetItemText(row, 1);
        m_groups.ShowWindow(SW_HIDE);
    } else if (m_contacts.m_hWnd) {
        m_contacts.ShowWindow(SW_HIDE);
        m_contacts.GetChecked(chosen, false);
    }
    // The composer and its controls come back whole from under the list.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    if (!chosen.IsEmpty())
        AddRecipients(chosen);
}

// Cuts at commas and semicolons, trims each entry and drops empty ones. "070 ; ,0701" first gives
// "070", then an empty entry before the comma, which is skipped, then "0701". Each pass removes at
// least the separator, so the loop ends, and text made of separators alone gives an empty list.
std::vector<CString> CMessageWriterDlg::SplitRecipients(CString text) {
    std::vector<CString> entries;
    for (;;) {
        text.Trim();
        if (text.IsEmpty())
            break;
        const int separator = text.FindOneOf(L",;");
        CString entry = separator < 0 ? text : text.Left(separator);
        text = separator < 0 ? CString() : text.Mid(separator + 1);
        entry.Trim();
        if (!entry.IsEmpty())
            entries.push_back(entry);
    }
    return entries;
}

// Cuts text into pieces of at most kTextPieceUnits UTF-16 units, in order and without loss. If one
// unit is left and the next character needs two, the piece is closed one unit short and the
// character opens the next. Empty text gives no pieces.
std::vector<CString> CMessageWriterDlg::TextPieces(const CString& text) {
    std::vector<CString> pieces;
    CString piece;
    int units = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text.GetAt(i);
        // A character outside the 16-bit range is a surrogate pair: it never straddles pieces.
        if (units + Utf16Units(c) > kTextPieceUnits) {
            pieces.push_back(piece);
            piece.Empty();
            units = 0;
        }
        piece += c;
        units += Utf16Units(c);
    }
    if (!piece.IsEmpty())
        pieces.push_back(piece);
    return pieces;
}

void CMessageWriterDlg::UpdateCounter() {
    if (!m_counter.m_hWnd)
        return;
    CString count;
    // Counts the characters of the stripped text, the same form that OnSend sends, and not SMS
    // parts.
    count.Format(L"%d", CRichTextEms::StripText(m_body.GetText()).GetLength());
    m_counter.SetWindowText(count);
}

// False also when the clipboard cannot be opened, for instance while another window holds it. Once
// opened it must be closed again, or other programs could not use it.
bool CMessageWriterDlg::ClipboardHasText() {
    if (!OpenClipboard(m_hWnd))
        return false;
    const bool text = IsClipboardFormatAvailable(CF_TEXT) ||
                      IsClipboardFormatAvailable(CF_OEMTEXT) ||
                      IsClipboardFormatAvailable(CF_UNICODETEXT);
    CloseClipboard();
    return text;
}

// Copy needs a selection; Cut also needs the body to have the focus and to be writable. A bare
// caret, say start 3 and end 3, is no selection, and neither is the -1 that stays when no
// positions are filled in.
void CMessageWriterDlg::UpdateEditButtons(bool bodyFocused) {
    int start = -1, end = -1;
    m_body.GetSelText(start, end);
    const bool selection = start >= 0 && end > start;
    GetButton(kCopyId)->SetActive(selection);
    GetButton(kCutId)->SetActive(selection && bodyFocused && !m_body.IsReadOnly());
}

void CMessageWriterDlg::UpdateRecipientsBar() {
    if (!m_recipients.m_hWnd)
        return;
    ::ShowScrollBar(m_recipients.m_hWnd, SB_VERT,
                    m_recipients.GetLineCount() > kMostRecipientLines);
}

// Covers the controls that could change or resend a message while it is going out. The strip's
// buttons and the picker lists are not touched.
void CMessageWriterDlg::EnableComposer(bool enable) {
    for (CWnd* control : {static_cast<CWnd*>(&m_send), static_cast<CWnd*>(&m_recipients),
                          static_cast<CWnd*>(&m_body), static_cast<CWnd*>(&m_to)})
        if (control->m_hWnd)
            control->EnableWindow(enable);
}

// Releasing the stylus may have ended a selection, so Cut and Copy are judged afresh.
void CMessageWriterDlg::OnLButtonUp(UINT, CPoint) {
    UpdateEditButtons(m_body.IsFocused());
}

void CMessageWriterDlg::UpdateEmsMenu() {
    int start = -1, end = -1;
    m_body.GetSelText(start, end);
    // With no valid start position these defaults stand: no effect is ticked, and the size mark
    // goes to Normal.
    int effects = 0, size = CPPRichInk::kNormal;
    if (start >= 0)
        m_body.GetFontAndSize(start, end, effects, size);
    // Each effect is one bit, in menu order. An effects value of 5 has bits 0 and 2 set and ticks
    // Bold and Underline.
    for (int bit = 0; bit < 4; ++bit)
        m_emsMenu.CheckMenuItem(kBoldCommand + bit,
                                start >= 0 && (effects & (1 << bit)) ? MF_CHECKED : MF_UNCHECKED);
    for (int index = 0; index < 3; ++index)
        m_emsMenu.CheckMenuItem(kSmallCommand + index, size == index ? MF_CHECKED : MF_UNCHECKED);
}

void CMessageWriterDlg::ApplyEms(UINT command) {
    int start = -1, end = -1;
    m_body.GetSelText(start, end);
    if (start < 0 && end < 0)
        return;
    if (command == kUnformatCommand) {
        // Writing the plain text back over itself drops all formatting. This applies to the whole
        // body, whatever is selected.
        m_body.SetText(m_body.GetText());
    } else if (command >= kBoldCommand && command < kBoldCommand + 4) {
        // The distance from kBoldCommand becomes the effect bit: Italic is 1, giving 1 << 1 = 2,
        // and Strike is 3, giving 8.
        m_body.SetFont(start, end, 1 << (command - kBoldCommand), true);
    } else if (command >= static_cast<UINT>(kSmallCommand) &&
               command <= static_cast<UINT>(kLargeCommand)) {
        m_body.SetSize(start, end, static_cast<int>(command) - kSmallCommand, true);
    }
    UpdateCounter();
}

// Inserts a preset text at the caret of whichever edit has the focus. Without focus in the body or
// the recipients nothing happens, and the clipboard is not touched.
void CMessageWriterDlg::InsertPreset(UINT id) {
    m_presets.Open();
    const CString text = m_presets.GetItem(id) + L" ";
    CWnd* focus = GetFocus();
    const bool intoBody = focus == &m_body;
    if (!intoBody && focus != &m_recipients)
        return;
    // Through the clipboard, whose earlier text is put back afterwards.
    std::wstring earlier;
    bool hadText = false;
    if (OpenClipboard(m_hWnd)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            const auto* chars = static_cast<const wchar_t*>(data);
            // The scan for the terminator is bounded by the size of the block, so text without a
            // closing null is not read past its end. The characters are copied out here because
            // EmptyClipboard frees the block.
            const std::size_t most = LocalSize(data) / sizeof(wchar_t);
            std::size_t length = 0;
            while (length < most && chars[length])
                ++length;
            earlier.assign(chars, length);
            hadText = true;
        }
        EmptyClipboard();
        const std::wstring preset(text.View());
        // LPTR zeroes the memory, and the block is one character longer than the text, so the
        // closing null is already there after the copy.
        HLOCAL block = LocalAlloc(LPTR, (preset.size() + 1) * sizeof(wchar_t));
        if (block) {
            std::copy(preset.begin(), preset.end(), static_cast<wchar_t*>(block));
            // On success the clipboard owns the block and it must not be freed here. Only after a
            // refusal does it still belong to this code.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                LocalFree(block);
        }
        // Closed before the paste, since the edit control has to open the clipboard itself to read
        // from it.
        CloseClipboard();
    } else {
        return;
    }
    if (intoBody) {
        m_body.Paste();
        UpdateCounter();
    } else {
        m_recipients.Paste();
        m_recipients.SetModify(TRUE);
        UpdateRecipientsBar();
    }
    if (OpenClipboard(m_hWnd)) {
        // The preset is removed in any case; if there was no Unicode text before, the clipboard is
        // left empty.
        EmptyClipboard();
        if (hadText) {
            HLOCAL block = LocalAlloc(LPTR, (earlier.size() + 1) * sizeof(wchar_t));
            if (block) {
                std::copy(earlier.begin(), earlier.end(), static_cast<wchar_t*>(block));
                if (!SetClipboardData(CF_UNICODETEXT, block))
                    LocalFree(block);
            }
        }
        CloseClipboard();
    }
}

void CMessageWriterDlg::ShowMenu(CMenu& menu, int x, int y) {
    // The menu's right edge is put at x, so it opens to the left. The chosen entry comes back to
    // this window as a command and is handled in OnCommand.
    menu.TrackPopupMenu(TPM_RIGHTALIGN, x, y, this);
}

// Null when there is no session manager, no session 0, or a session of another class, for instance
// while the phone is off. The session stays owned by its manager.
CGSMSession* CMessageWriterDlg::GsmSession() {
    CSessionManager* sessions = CSessionManager::GetManager();
    CSessionBase* session = sessions ? sessions->GetSession(0) : nullptr;
    // Session 0 is used only as a GSM session.
    if (!session || !session->isnclassderivedfrom(L"CGSMSession"))
        return nullptr;
    return static_cast<CGSMSession*>(session);
}

// Fills the message with the options, the coding and the formatted text, then checks how many
// parts it makes. False means that nothing may be sent, either because a limit was hit or because
// the user declined; the text stays in the composer.
bool CMessageWriterDlg::BuildMessage(CEmsMessage& message, const CString& text) {
    const MessageWriterPref* pref = Preferences();
    message.m_text = text;
    if (gsmpref)
        message.m_serviceCenter = gsmpref->m_strSMSC;
    message.m_statusReportRequest = statusReport;
    // The value is cut down to one byte, so a stored Validity has to lie between 0 and 255.
    message.SetValidityPeriod(static_cast<BYTE>(pref ? pref->Validity : 255));
    // Text the 7-bit alphabet cannot carry goes as UCS-2 whatever the option says.
    if (unicode || !SevenBitCarries(text))
        message.m_dataCoding = 8;
    CRichTextEms::CreateEmsFromRichIncText(
        message, CRichTextEms::StripRichInkText(m_body.StreamOut(SF_RTF)));
    // Counted after the coding and formatting are set, because both affect how much text fits into
    // one part.
    const int parts = message.GetSmsCount();
    if (parts <= 0) {
        NMessageBox(
            MessageWriterTranslator().Translate(L"The message cannot be split into SMS parts."),
            MB_OK | MB_ICONSTOP, MessageWriterTranslator().Translate(L"Error"));
        return false;
    }
    // The part limit and the question belong to the SendConfirm option. With it off, or without
    // preferences, a message of any countable length goes out unasked.
    if (!pref || !pref->SendConfirm)
        return true;
    if (parts > kMostParts) {
        NMessageBox(MessageWriterTranslator().Translate(
                        L"The long SMS has more then 6 concatenated parts. You "
                        L"need to shorten the SMS."),
                    MB_OK, L"    ");
        return false;
    }
    if (parts >= 2) {
        CString question;
        question.Format(L"%d %s", parts,
                        static_cast<LPCTSTR>(MessageWriterTranslator().Translate(
                            L"SMS will be sent to every recipiant. Continue?")));
        return NMessageBox(question, MB_YESNO, L"    ") == IDYES;
    }
    return true;
}

void CMessageWriterDlg::OnSend() {
    CString to;
    m_recipients.GetWindowText(to);
    if (to.IsEmpty())
        return;
    const CString text = CRichTextEms::StripText(m_body.GetText());
    const std::vector<CString> recipients = SplitRecipients(to);
    // A box holding just separators or blanks is not empty text but still names nobody.
    if (recipients.empty())
        return;
    // One entry that is no number and nothing goes out, rather than one message failing
    // later with an empty number while the others are sent.
    for (const CString& recipient : recipients) {
        if (IsPhoneNumber(recipient))
            continue;
        CString refusal;
        refusal.Format(
            MessageWriterTranslator().Translate(L"\"%s\" is not a phone number. Nothing was sent."),
            recipient.GetString());
        NMessageBox(refusal, MB_OK | MB_ICONSTOP, MessageWriterTranslator().Translate(L"Error"));
        return;
    }
    // From here until the end of the send, Clear and SetMessage refuse and the inputs are
    // disabled, so the message cannot change while message boxes or event handlers run. Every path
    // below passes through the lines that undo both.
    ready = false;
    EnableComposer(false);
    CGSMSession* session = GsmSession();
    bool confirmed = false;
    if (!session) {
        // Nothing is raised without a GSM session; the message stays for another try.
        NMessageBox(
            MessageWriterTranslator().Translate(L"No phone connection: the message was not sent."),
            MB_OK | MB_ICONSTOP, MessageWriterTranslator().Translate(L"Error"));
    } else {
        const bool textMode = gsmpref && gsmpref->m_dwSMSMode != 0;
        CEmsMessage message;
        // Text mode skips BuildMessage, so the message carries no formatting, options or part
        // check, and TextPieces does the cutting. Otherwise the whole text goes as one piece and
        // the split into parts concerns the message itself.
        confirmed = textMode || BuildMessage(message, text);
        if (confirmed) {
            const std::vector<CString> pieces =
                textMode ? TextPieces(text) : std::vector<CString>{text};
            // Three recipients and two pieces raise six events, with all pieces for one recipient
            // before the next begins.
            for (const CString& recipient : recipients) {
                message.m_address = recipient;
                for (const CString& piece : pieces) {
                    message.m_text = piece;
                    auto event = std::make_unique<COnSmsSend>();
                    // The event points at the local message, which the next pass rewrites, and the
                    // event itself is freed at the end of this pass. A handler that needs either
                    // of them later has to take its own copy.
                    event->m_pMessage = &message;
                    session->NotifyEvent(event.get(), false);
                }
            }
        }
    }
    // Set before Clear, which would otherwise refuse and leave the sent text in the composer.
    ready = true;
    // A message that was declined or had no session stays for another try; one that was raised is
    // removed, and the send options return to their stored values for the next.
    if (confirmed) {
        CString error;
        Clear(error);
        ResetSettingMenu();
    }
    SHSipPreference(m_hWnd, SIP_FORCEDOWN);
    EnableComposer(true);
}

BOOL CMessageWriterDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The ready signal is accepted both as a notification here and as a command in OnCommand, with
    // the same effect.
    if (wParam == kReadyNotifierId) {
        ready = true;
        EnableComposer(true);
    }
    return CFormView::OnNotify(wParam, lParam, pResult);
}

// Handles the ready signal, the two edits and the presets first, then the fixed ids in the switch,
// and last the range of formatting commands. Whatever none of them claims goes to the base class.
BOOL CMessageWriterDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    CRect client;
    GetClientRect(&client);
    if (id == kReadyNotifierId) {
        ready = true;
        EnableComposer(true);
        return TRUE;
    }
    if (id == kBodyId) {
        // Undo and Paste are judged when the body gains the focus, since the clipboard may have
        // changed while the user was elsewhere.
        if (code == EN_SETFOCUS) {
            SHSipPreference(m_hWnd, SIP_UP);
            GetButton(kUndoId)->SetActive(!m_body.IsReadOnly() && m_body.CanUndo());
            GetButton(kPasteId)->SetActive(!m_body.IsReadOnly() && ClipboardHasText());
        } else if (code == EN_CHANGE) {
            UpdateCounter();
            // A change made while the body lacks the focus, such as text put in by the program,
            // does not switch Undo on.
            if (m_body.IsFocused())
                GetButton(kUndoId)->SetActive(true);
            UpdateEditButtons(m_body.IsFocused());
        }
        return TRUE;
    }
    if (id == kRecipientsId) {
        if (code == EN_SETFOCUS)
            SHSipPreference(m_hWnd, SIP_UP);
        else if (code == EN_CHANGE)
            UpdateRecipientsBar();
        return TRUE;
    }
    // The range is half open: with kSlots entries, the last valid id is kFirstPreset + kSlots - 1.
    if (id >= kFirstPreset && id < kFirstPreset + CPresetMessageList::kSlots) {
        InsertPreset(id);
        return TRUE;
    }
    int start = -1, end = -1;
    m_body.GetSelText(start, end);
    const bool selection = start >= 0 && end > start;
    switch (id) {
    case kSendId:
        OnSend();
        return TRUE;
    case kToId:
        // The label also reports enable changes (the composer is disabled during a send); only
        // a tap opens the picker.
        if (code == STN_CLICKED || code == STN_DBLCLK)
            OpenPicker();
        return TRUE;
    case IDOK:
        OnDone();
        return TRUE;
    case kRefreshViewCommand:
        // The groups list has no refresh of its own here; while it is shown, the command reloads
        // the contacts.
        if (m_sim.m_hWnd && m_sim.IsWindowVisible())
            m_sim.Refresh();
        else if (m_contacts.m_hWnd)
            m_contacts.RefreshList(true);
        return TRUE;
    case kSimCommand:
    case kSimPhoneCommand:
    case kContactsCommand:
    case kGroupsCommand:
        ShowPickerList(id);
        return TRUE;
    // The SIM list's own "Switch to ..." entries.
    case CSimWnd::kSwitchToSimCommand:
        ShowPickerList(kSimCommand);
        return TRUE;
    case CSimWnd::kSwitchToSimPhoneCommand:
        ShowPickerList(kSimPhoneCommand);
        return TRUE;
    case CSimWnd::kSwitchToContactsCommand:
        ShowPickerList(kContactsCommand);
        return TRUE;
    case kLetterTabsCommand:
    case kSearchCommand:
        // Kept even when the contact list does not exist, because the destructor stores this
        // choice for the next start.
        showSearch = id == kSearchCommand;
        if (m_contacts.m_hWnd) {
            if (showSearch)
                m_contacts.ShowSearch();
            else
                m_contacts.ShowTabs();
        }
        return TRUE;
    case kNewId:
        // AskClear is also true for a composer that was empty already, so New then still puts the
        // send options back.
        if (AskClear())
            ResetSettingMenu();
        return TRUE;
    case kCutId:
        if (selection) {
            m_body.Cut();
            // The cut text is now on the clipboard, so Paste has something to insert.
            GetButton(kPasteId)->SetActive(true);
        }
        return TRUE;
    case kCopyId:
        if (selection) {
            m_body.Copy();
            GetButton(kPasteId)->SetActive(true);
        }
        return TRUE;
    case kPasteId:
        if (m_body.IsFocused())
            m_body.Paste();
        return TRUE;
    case kUndoId:
        m_body.Undo();
        UpdateEditButtons(m_body.IsFocused());
        return TRUE;
    case kEmsId:
        UpdateEmsMenu();
        ShowMenu(m_emsMenu, 150, client.bottom - 60);
        return TRUE;
    case kSettingsId:
        // The toggles below change only the members, so the ticks are brought in line each time
        // the menu opens.
        m_sendMenu.CheckMenuItem(kDeliveryReportCommand, statusReport ? MF_CHECKED : MF_UNCHECKED);
        m_sendMenu.CheckMenuItem(kUnicodeCommand, unicode ? MF_CHECKED : MF_UNCHECKED);
        ShowMenu(m_sendMenu, 175, client.bottom - 5);
        return TRUE;
    case kDeliveryReportCommand:
        statusReport = !statusReport;
        return TRUE;
    case kUnicodeCommand:
        unicode = !unicode;
        return TRUE;
    default:
        break;
    }
    // ApplyEms tells the ids in this range apart and changes no formatting for one it does not
    // know.
    if (id >= kBoldCommand && id <= kUnformatCommand) {
        ApplyEms(id);
        return TRUE;
    }
    return CFormView::OnCommand(wParam, lParam);
}
