/*
 * Builds the statistics program's main window and moves the user between its four views. OnCreate
 * sets things up in dependency order: application context, trace sink, translator, skin and
 * settings first, then the command bar and views that read them. Toolbar commands reach OnCommand,
 * which passes them to SwitchTo; there the current view is asked to leave and the chosen one to
 * enter, both through WM_VIEW_ACTIVATE, where a nonzero reply means no. m_pCurrent and m_nChecked
 * record the outcome.
 */
#include "statistics/MainFrame.h"

#include "statistics/StatMessageBox.h"
#include "statistics/StatResources.h"

#include "common/TraceFileSink.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resource.h"

#include <algorithm>
#include <iterator>
#include <mutex>

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_ACTIVATE()
END_MESSAGE_MAP()

using tallyroot::Translate;

namespace {

// The About dialog (resource 100): the version and the build text.
class CStatAboutDlg : public CDialog {
public:
    explicit CStatAboutDlg(CWnd* parent) : CDialog(IDD_STAT_ABOUT, parent) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowText(Translate(L"About"));
        SetDlgItemText(IDC_STAT_VERSION, Translate(L"Version: 1.0"));
        SetDlgItemText(IDC_STAT_BUILD, L"Nov 14 2003 09:33:18 r");
        // TRUE leaves the initial focus to the dialog manager.
        return TRUE;
    }
};

} // namespace

namespace {

// The section and property name the skin entry that holds the bitmap; image is the index the
// button expects in m_images.
struct ToolButton {
    UINT command;
    int image;
    const wchar_t* tooltip;
    const wchar_t* section;
    const wchar_t* property;
};
// Image indices rise with the rows because BuildCommandBar appends a bitmap only while the list
// has none at that index. A fifth row would also need a larger m_tooltips, which holds four
// strings.
constexpr ToolButton kButtons[] = {
    {ID_VIEW_OVERVIEW, 0, L"Overview", L"FirstWnd", L"ToolButton"},
    {ID_VIEW_TRAFFIC, 1, L"Traffic", L"TrafficAndCostWnd", L"TrafficToolbarButton"},
    {ID_VIEW_COSTS, 2, L"Costs", L"TrafficAndCostWnd", L"CostToolbarButton"},
    {ID_VIEW_OPTIONS, 3, L"Options", L"AllSettingWnd", L"ToolbarButton"},
};

} // namespace

CMainFrame::CMainFrame() = default;

// The window goes first, while the settings still exist. The shared pointer is then cleared
// because m_pSettings, declared last, is the first member freed, before the views are destroyed.
CMainFrame::~CMainFrame() {
    if (m_hWnd)
        DestroyWindow();
    SetStatSettings(nullptr);
}

// Left empty on purpose: MFC's CFrameWnd deletes itself here, which would clash with a destructor
// that destroys the window itself.
void CMainFrame::PostNcDestroy() {}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    // The class is registered once per process, as a copy of the default frame class with its own
    // name and full repaint on resize. If the default class can't be found, the window procedure
    // is set by hand.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        if (!GetClassInfo(nullptr, AFX_WND_CLASS, &wc))
            wc.lpfnWndProc = &CWnd::AfxWndProc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpszClassName = kWindowClass;
        RegisterClass(&wc);
    });
    cs.lpszClass = kWindowClass;
    return TRUE;
}

// The window spans 240 by 294 pixels, from y 26 down to 320.
BOOL CMainFrame::Create() {
    return CFrameWnd::Create(kWindowClass, L"Tallyroot", WS_POPUP | WS_VISIBLE,
                             CRect(0, 26, 240, 320), nullptr, nullptr);
}

// Cuts the "AppName" path at its last backslash, so \A\B.exe gives \A. A missing key, a missing
// value or a path without a backslash gives an empty string.
CString CMainFrame::ProgramFolder() {
    CRegistry key;
    CString appName;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, kKey, KEY_READ) != 0 ||
        key.GetStrValue(L"AppName", appName) != 0)
        return CString();
    const int slash = appName.ReverseFind(L'\\');
    return slash < 0 ? CString() : appName.Left(slash);
}

void CMainFrame::LoadSkin(const CString& folder) {
    m_pSkins = std::make_unique<CSkinRepository>();
    m_pSkins->SetSkinsFolder(folder + L"\\skins");
    CRegistry phone;
    CString skin;
    if (phone.OpenKey(HKEY_LOCAL_MACHINE, kPhoneKey, KEY_READ) == 0)
        phone.GetStrValue(L"ActiveSkin", skin);
    // The default skin is tried both when no active skin is named and when the named one fails to
    // load. A second failure is only traced, and startup goes on.
    if (skin.IsEmpty() || !m_pSkins->LoadSkin(skin))
        if (!m_pSkins->LoadSkin(kDefaultSkin))
            StatTrace().Output(TRACE_ERROR, L"Failed to load skin %s\n", kDefaultSkin);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    CAppManager* context = CAppManager::GetAppManager();
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = kKey;
    context->m_strCaption = L"Tallyroot";
    context->m_strAppName = L"Tallyroot";
    context->SetMessageHandler(new CStatMessageHandler);

    auto* sink = new CTraceFileSink(L"TallyrootDbg.txt");
    sink->SetTimeStamp(true);
    GetTraceManager()->SetSink(sink);
    GetTraceManager()->SetRegPath(HKEY_LOCAL_MACHINE, CString(kKey) + L"\\Trace");

    const CString folder = ProgramFolder();
    // Must precede the command bar and the views, whose captions are translated once, as they are
    // created.
    translator.Open(folder + L"\\Tallyroot.Lan");
    SetWindowText(context->m_strAppName);

    LoadSkin(folder);
    m_pSettings = std::make_unique<CStatSettings>();
    m_pSettings->Load();
    // Published before the options view is created, since its OnCreate fills the controls from
    // GetStatSettings().
    SetStatSettings(m_pSettings.get());

    BuildCommandBar();

    m_data.Create(this);
    CRect client;
    GetClientRect(&client);
    // The command bar takes up the top of the client area, so the views start below it.
    client.top += CommandBar_Height(m_commandBar.m_hWnd);
    m_overview.SetData(&m_data);
    m_traffic.SetData(&m_data);
    m_costs.SetData(&m_data);
    m_overview.Create(this, client, WS_VISIBLE);
    m_traffic.Create(this, client, 0, 135);
    m_costs.Create(this, client, 0, 136);
    m_options.Create(this, client, 0);
    // Views are registered by window handle, so this has to follow their Create calls. The options
    // view shows no records and is not registered.
    m_data.AddView(m_overview.m_hWnd);
    m_data.AddView(m_traffic.m_hWnd);
    m_data.AddView(m_costs.m_hWnd);
    // The hidden views' controls have never painted; they paint when their view is shown.
    // Left pending, they would keep the screen from ever being settled.
    for (CWnd* hidden : {static_cast<CWnd*>(&m_traffic), static_cast<CWnd*>(&m_costs),
                         static_cast<CWnd*>(&m_options)})
        ::RedrawWindow(hidden->m_hWnd, nullptr, nullptr,
                       RDW_VALIDATE | RDW_NOERASE | RDW_ALLCHILDREN);
    m_pCurrent = &m_overview;
    return 0;
}

void CMainFrame::BuildCommandBar() {
    m_commandBar.Create(this);
    if (CMenu* menu = m_commandBar.InsertMenuBar(IDR_STAT_MAINFRAME)) {
        if (CMenu* view = menu->GetSubMenu(0)) {
            // Every insert goes in at position 0 and pushes the earlier ones down, so the items
            // are written bottom up: the menu reads Help, About, separator, Exit.
            view->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_APP_EXIT_STAT, Translate(L"Exit"));
            view->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            view->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_APP_ABOUT_STAT, Translate(L"About"));
            view->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_STAT_HELP, Translate(L"Help"));
            // Drops the last item, which came with the resource: with one such item the menu has
            // five entries, and index 4 is that one.
            view->RemoveMenu(view->GetMenuItemCount() - 1, MF_BYPOSITION);
        }
        // Only the title changes; the same submenu handle is passed again so that the entry keeps
        // its popup.
        menu->ModifyMenu(0, MF_BYPOSITION | MF_STRING | MF_POPUP,
                         reinterpret_cast<UINT_PTR>(menu->GetSubMenu(0)->GetSafeHmenu()),
                         Translate(L"View"));
        m_commandBar.DrawMenuBar();
    }
    m_images.Create(16, 16, ILC_COLOR | ILC_MASK, 5, 10);
    bool attached = false;
    for (const ToolButton& button : kButtons) {
        if (!attached) {
            m_commandBar.SetImageList(&m_images);
            attached = true;
        }
        if (m_images.GetImageCount() <= button.image) {
            CString file;
            HBITMAP image = nullptr;
            if (m_pSkins && m_pSkins->GetPropertyText(button.section, 1, button.property, file))
                image = m_pSkins->GetBitmap(button.section, file);
            CBitmap bitmap;
            // Magenta marks the transparent pixels. Detach runs on both paths, or the CBitmap
            // destructor would delete the handle that GetBitmap returned.
            if (!image || !bitmap.Attach(image) || m_images.Add(&bitmap, RGB(255, 0, 255)) < 0) {
                bitmap.Detach();
                StatTrace().Output(TRACE_ERROR, L"Failed to add bitmap to ImageList\n");
                continue;
            }
            bitmap.Detach();
        }
        TBBUTTON tb{
            button.image, static_cast<int>(button.command), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0};
        if (!m_commandBar.AddButtons(1, &tb)) {
            StatTrace().Output(TRACE_ERROR, L"Failed to AddButtons() to toolbar\n");
            continue;
        }
        // Indexed by the button's real position, not its table row: if Traffic is skipped, Costs
        // sits at index 1 and its tooltip goes there too.
        m_tooltips[m_commandBar.GetButtonCount() - 1] = Translate(button.tooltip);
    }
    LPCWSTR tips[std::size(kButtons)] = {};
    const int count = std::min<int>(m_commandBar.GetButtonCount(), std::size(kButtons));
    // The pointers lead into m_tooltips, a member, so the texts outlive this function.
    for (int i = 0; i < count; ++i)
        tips[i] = m_tooltips[i].GetString();
    m_commandBar.AddToolTips(static_cast<UINT>(count), tips);
    m_commandBar.CheckButton(ID_VIEW_OVERVIEW, TRUE);
    m_nChecked = ID_VIEW_OVERVIEW;
}

// Any other command gives null, which SwitchTo reports as false.
CWnd* CMainFrame::ViewOf(UINT command) {
    switch (command) {
    case ID_VIEW_OVERVIEW:
        return &m_overview;
    case ID_VIEW_TRAFFIC:
        return &m_traffic;
    case ID_VIEW_COSTS:
        return &m_costs;
    case ID_VIEW_OPTIONS:
        return &m_options;
    default:
        return nullptr;
    }
}

bool CMainFrame::SwitchTo(UINT command) {
    CWnd* chosen = ViewOf(command);
    if (!chosen || !chosen->m_hWnd)
        return false;
    if (chosen == m_pCurrent)
        return true;
    // Asked before anything is changed, so a refusal leaves the view, the buttons and the settings
    // flag as they were.
    if (m_pCurrent && m_pCurrent->SendMessage(WM_VIEW_ACTIVATE, 0, 0) != 0)
        return false;
    // Leaving the options with changed settings recomputes the overview at once and marks the
    // other two charts dirty. The flag is cleared only after all three have been told.
    if (m_pCurrent == &m_options && m_pSettings && m_pSettings->Changed) {
        m_traffic.SetDirty();
        m_costs.SetDirty();
        m_overview.ComputeChart(true, tallyroot::ViewNow());
        m_pSettings->Changed = false;
    }
    m_pCurrent = chosen;
    if (chosen->SendMessage(WM_VIEW_ACTIVATE, 1, 0) == 0) {
        m_commandBar.CheckButton(static_cast<int>(m_nChecked), FALSE);
        m_commandBar.CheckButton(static_cast<int>(command), TRUE);
        m_nChecked = command;
        for (CWnd* view : {static_cast<CWnd*>(&m_overview), static_cast<CWnd*>(&m_traffic),
                           static_cast<CWnd*>(&m_costs), static_cast<CWnd*>(&m_options)})
            view->ShowWindow(view == chosen ? SW_SHOW : SW_HIDE);
    }
    return true;
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT command = LOWORD(wParam);
    switch (command) {
    case ID_VIEW_OVERVIEW:
    case ID_VIEW_TRAFFIC:
    case ID_VIEW_COSTS:
    case ID_VIEW_OPTIONS:
        SwitchTo(command);
        return TRUE;
    case ID_STAT_HELP: {
        PROCESS_INFORMATION info{};
        // A writable array, because CreateProcess takes its command line as a non-const buffer.
        wchar_t arguments[] = L"file:KestruneGSM.htc";
        if (CreateProcess(L"peghelp.exe", arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          nullptr, &info)) {
            // Closing the handles does not end the help program; it only releases this process's
            // references to it.
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        return TRUE;
    }
    case ID_APP_ABOUT_STAT: {
        CStatAboutDlg about(this);
        about.DoModal();
        return TRUE;
    }
    case ID_APP_EXIT_STAT:
        // Posted, so the window closes after this command has returned.
        PostMessage(WM_CLOSE);
        return TRUE;
    default:
        return CFrameWnd::OnCommand(wParam, lParam);
    }
}

void CMainFrame::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CFrameWnd::OnActivate(nState, pWndOther, bMinimized);
    // Only the overview follows the activation of the frame. m_pCurrent is null until OnCreate
    // ends, so an earlier activation sends nothing.
    if (m_pCurrent == &m_overview && m_overview.m_hWnd)
        m_overview.SendMessage(WM_VIEW_ACTIVATE, nState == WA_INACTIVE ? 0 : 1, 0);
}
