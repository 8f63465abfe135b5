/*
 * Builds the main window around one phone-book view, routes menu commands between frame and view,
 * and takes the window down again. Creation runs in a fixed order: skins, command bar, the view in
 * the space below the bar, then menu texts and check marks. A command is tried against the frame's
 * own ids first and otherwise goes to the base class, whose routing reaches the view through
 * OnCmdMsg. The settings object belongs to the view; the toggles change it, and the marks, the
 * visible lists and the saved settings all follow from it.
 */
#include "simmanager/MainFrame.h"

#include "simmanager/AboutDlg.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/Registry.h"

#include "platform/ui/Dialog.h"

#include "platform/base/Process.h"
#include "platform/base/Registry.h"

#include <mutex>

using cardvale::Tr;

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

// Pairs a command id with its English text, which is also the key handed to Tr. Ids of the view
// and of the frame share one table because the menus mix both.
struct MenuText {
    UINT id;
    const wchar_t* text;
};
// The order is the position on the menu bar: "File" goes to submenu 0 and "View" to submenu 3.
// Moving a menu in the resource means moving its title here.
constexpr const wchar_t* kMenuTitles[] = {L"File", L"Edit", L"Transfer", L"View"};
// The table does not say which menu an item belongs to. TranslateMenus tries each item in each
// popup, so the order here has no effect.
constexpr MenuText kItems[] = {
    {CPhonebookView::ID_GSM_DEVICE, L"GSM Device"},
    {CPhonebookView::ID_OPTIONS, L"Options..."},
    {CPhonebookView::ID_CONNECT, L"Connect"},
    {CPhonebookView::ID_DISCONNECT, L"Disconnect"},
    {CMainFrame::ID_HELP, L"Help"},
    {CMainFrame::ID_APP_ABOUT, L"About"},
    {CMainFrame::ID_APP_EXIT, L"Exit"},
    {CPhonebookView::ID_NEW, L"New..."},
    {CPhonebookView::ID_DELETE, L"Delete"},
    {CPhonebookView::ID_MODIFY, L"Modify..."},
    {CPhonebookView::ID_MOVE_TO_PHONE, L"Move to Phone"},
    {CPhonebookView::ID_MOVE_TO_SIM, L"Move to SIM"},
    {CPhonebookView::ID_ADD_TO_PHONEBOOK, L"Add to SIM/Phone"},
    {CPhonebookView::ID_ADD_TO_CONTACTS, L"Add to Contacts..."},
    {CPhonebookView::ID_TRANSFER_ALL, L"Transfer all to Contacts"},
    {CMainFrame::ID_VIEW_SIM, L"SIM"},
    {CMainFrame::ID_VIEW_PHONE, L"Phone"},
    {CMainFrame::ID_VIEW_CONTACTS, L"Contacts"},
};

} // namespace

CSimSkinRepository::~CSimSkinRepository() = default;

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

// The window class has to be registered before its name goes into cs, since the window is created
// from that name afterwards.
BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    // The flag is shared by all frames of the process, so a second frame reuses the class instead
    // of registering the same name again.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &CWnd::AfxWndProc;
        wc.lpszClassName = kWindowClass;
        RegisterClass(&wc);
    });
    cs.lpszClass = kWindowClass;
    return TRUE;
}

// An AppName of "\Apps\Sim\sim.exe" gives "\Apps\Sim". A key or value that can't be read gives an
// empty string, and so does a path whose last backslash is its first character.
CString CMainFrame::ProgramFolder() {
    CRegistry key;
    CString appName;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, CProgramSettings::kKey, KEY_ALL_ACCESS) != 0 ||
        key.GetStrValue(L"AppName", appName) != 0)
        return CString();
    const int slash = appName.ReverseFind(L'\\');
    return slash < 0 ? CString() : appName.Left(slash);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_pSkins = std::make_unique<CSimSkinRepository>();
    if (CSkinRepository* skins = CSkinRepository::GetSkinRepository()) {
        skins->SetSkinsFolder(ProgramFolder() + L"\\skins");
        // A skin that fails to load is logged and creation goes on, while a failed command bar or
        // view returns -1 and ends the creation of the window.
        if (!skins->LoadSkin(kDefaultSkin, nullptr, FALSE))
            SimTrace().Output(TRACE_ERROR, L"Failed to load skin %s\n", kDefaultSkin);
    }
    if (!m_commandBar.Create(this, 0x50002800, kCommandBarId) ||
        !m_commandBar.InsertMenuBar(cardvale::IDR_MAINFRAME))
        return -1;
    m_commandBar.AddAdornments(0);
    CRect client;
    GetClientRect(&client);
    // The bar must exist by now, because its height decides where the view starts: a bar 26 pixels
    // high puts the view's top at 26.
    client.top += CommandBar_Height(m_commandBar.m_hWnd);
    if (!m_view.Create(this, client, kViewId))
        return -1;
    // Needs the menu bar inserted above. The marks are set after it and the bar is redrawn last,
    // so that the new texts and marks show together.
    TranslateMenus();
    // All three marks from the settings: a mark that disagreed with the list would make the
    // first toggle show the opposite of what it says.
    const CProgramSettings& settings = m_view.Settings();
    SetCheck(ID_VIEW_SIM, settings.ShowSim);
    SetCheck(ID_VIEW_PHONE, settings.ShowPhone);
    SetCheck(ID_VIEW_CONTACTS, settings.ShowContacts);
    m_commandBar.DrawMenuBar();
    return 0;
}

void CMainFrame::TranslateMenus() {
    CMenu* bar = m_commandBar.GetMenu();
    if (!bar)
        return;
    for (int position = 0; position < static_cast<int>(std::size(kMenuTitles)); ++position) {
        CMenu* popup = bar->GetSubMenu(position);
        if (!popup)
            continue;
        // A title has no command id, so it is addressed by position. The popup's own handle is
        // passed back in, which keeps the menu attached under its new text.
        bar->ModifyMenu(static_cast<UINT>(position), MF_BYPOSITION | MF_STRING | MF_POPUP,
                        reinterpret_cast<UINT_PTR>(popup->GetSafeHmenu()),
                        Tr(kMenuTitles[position]));
        for (const MenuText& item : kItems) {
            // GetMenuState gives -1 for an id that the popup does not hold; this is how an item
            // finds its menu.
            if (popup->GetMenuState(item.id, MF_BYCOMMAND) == static_cast<UINT>(-1))
                continue;
            // ModifyMenu replaces the item's flags along with its text, so the check mark is read
            // first and put back.
            const UINT checked = popup->GetMenuState(item.id, MF_BYCOMMAND) & MF_CHECKED;
            popup->ModifyMenu(item.id, MF_BYCOMMAND | MF_STRING | checked, item.id, Tr(item.text));
        }
    }
}

void CMainFrame::SetCheck(UINT id, bool checked) {
    if (CMenu* bar = m_commandBar.GetMenu())
        bar->CheckMenuItem(id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool CMainFrame::IsChecked(UINT id) const {
    CMenu* bar = m_commandBar.GetMenu();
    return bar && (bar->GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

// The view and the command bar are destroyed before the base class handles the message. The handle
// tests cover a creation that stopped before one of them existed.
void CMainFrame::OnDestroy() {
    m_pSkins.reset();
    if (m_view.m_hWnd)
        m_view.DestroyWindow();
    if (m_commandBar.m_hWnd)
        m_commandBar.DestroyWindow();
    CFrameWnd::OnDestroy();
}

void CMainFrame::OnClose() {
    if (m_view.m_hWnd && m_view.IsBusy()) {
        // A command waits in a modal dialog or box: end that first; the view closes the frame
        // when the command has returned.
        m_view.RequestClose();
        // The active window, when it is not the frame, is taken as the one holding up the command.
        // The message is posted, so OnClose returns before that window reacts.
        if (CWnd* active = CWnd::GetActiveWindow(); active && active->m_hWnd != m_hWnd) {
            // FromHandlePermanent finds windows that already have a C++ object. A CDialog is
            // cancelled through IDCANCEL; anything else, such as a system message box, gets
            // WM_CLOSE.
            if (dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(active->m_hWnd)))
                active->PostMessage(WM_COMMAND, IDCANCEL, 0);
            else
                active->PostMessage(WM_CLOSE);
        }
        return;
    }
    CFrameWnd::OnClose();
}

void CMainFrame::OnSetFocus(CWnd*) {
    if (m_view.m_hWnd)
        m_view.SetFocus();
}

// Returns true when the id belongs to the frame, even if the action itself failed, so that
// OnCommand does not pass it on.
bool CMainFrame::RunFrameCommand(UINT id) {
    CProgramSettings& settings = m_view.Settings();
    switch (id) {
    case ID_VIEW_SIM:
        settings.ShowSim = !settings.ShowSim;
        SetCheck(id, settings.ShowSim);
        // SIM and phone entries share one list, so both flags are passed although one changed:
        // hiding the SIM with the phone shown gives (false, true).
        m_view.ShowEntries(settings.ShowSim, settings.ShowPhone);
        settings.Save();
        return true;
    case ID_VIEW_PHONE:
        settings.ShowPhone = !settings.ShowPhone;
        SetCheck(id, settings.ShowPhone);
        m_view.ShowEntries(settings.ShowSim, settings.ShowPhone);
        settings.Save();
        return true;
    case ID_VIEW_CONTACTS:
        settings.ShowContacts = !settings.ShowContacts;
        SetCheck(id, settings.ShowContacts);
        m_view.ShowContacts(settings.ShowContacts);
        settings.Save();
        return true;
    case ID_HELP: {
        PROCESS_INFORMATION info{};
        // CreateProcess takes its command line as a writable buffer, so this is an array and not a
        // pointer to a literal.
        wchar_t arguments[] = L"file:KestruneGSM.htc";
        if (CreateProcess(L"peghelp.exe", arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          nullptr, &info)) {
            // Closing the handles does not end the help program; it gives up the frame's
            // references to it.
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        } else {
            SimTrace().Output(TRACE_ERROR, L"Failed to start peghelp.exe\n");
        }
        return true;
    }
    case ID_APP_ABOUT: {
        CAboutDlg about(this);
        about.DoModal();
        return true;
    }
    case ID_APP_EXIT:
        // Posting WM_CLOSE sends Exit through OnClose, so the check for a busy view applies here
        // too.
        PostMessage(WM_CLOSE);
        return true;
    default:
        return false;
    }
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (RunFrameCommand(LOWORD(wParam)))
        return TRUE;
    return CFrameWnd::OnCommand(wParam, lParam);
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (m_view.m_hWnd && m_view.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // The frame's commands run from OnCommand and have no message map entries, and the framework
    // grays items for which it finds no handler. A new id in RunFrameCommand needs a case here as
    // well.
    if (nCode == CN_UPDATE_COMMAND_UI) {
        switch (nID) {
        case ID_VIEW_SIM:
        case ID_VIEW_PHONE:
        case ID_VIEW_CONTACTS:
        case ID_HELP:
        case ID_APP_ABOUT:
        case ID_APP_EXIT:
            if (auto* state = static_cast<CCmdUI*>(pExtra))
                state->Enable(TRUE);
            return TRUE;
        default:
            break;
        }
    }
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
