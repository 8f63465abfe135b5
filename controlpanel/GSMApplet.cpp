/*
 * Answers a control panel host: each message reaches CPlApplet, which prepares tracing and looks
 * up an applet in a table shared by all calls. CPL_INIT must come first because it fills the
 * table; until then the count is 0 and lookups give null. A select or double-click leads to Run,
 * which opens the translations, builds the property sheet and stays in it until it closes.
 * Meanwhile m_pSheet points at the sheet, so a further Run brings it to the front instead of
 * building a second one.
 */
#include "controlpanel/GSMApplet.h"

#include "controlpanel/AppletSupport.h"
#include "controlpanel/GSMAppletDlg.h"
#include "controlpanel/GSMAppletPg2.h"
#include "controlpanel/GSMAppletPg3.h"
#include "controlpanel/TandrelIds.h"

#include "common/TraceFileSink.h"
#include "framework/Registry.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Resource.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

using namespace tandrel;

namespace {

constexpr const wchar_t* kTraceFile = L"TandrelCpl.txt";
constexpr const wchar_t* kTraceKey = L"Software\\Quorvane\\Lanebraid\\Trace";
constexpr DWORD kProgramPathChars = 512;
constexpr DWORD kControlPanelGroup = 2;
constexpr int kIconPixels = 32;
constexpr int kLastStartPage = 2;
constexpr int kConnectionsShown = 1;

// The table holds pointers, so an applet keeps its address when a later CPL_INIT grows the vector,
// even while its Run is still inside DoModal.
std::vector<std::unique_ptr<CGSMApplet>>& Applets() {
    static std::vector<std::unique_ptr<CGSMApplet>> applets;
    return applets;
}

// The index comes from the host: with one applet in the table, 0 finds it, while -1 and 1 give
// null, which callers must test for.
CGSMApplet* AppletAt(LPARAM index) {
    auto& applets = Applets();
    if (index < 0 || static_cast<std::size_t>(index) >= applets.size())
        return nullptr;
    return applets[static_cast<std::size_t>(index)].get();
}

// Cuts the text to fit and terminates it: with chars 32, a text of 40 characters is stored as 31
// and the terminator. chars must be at least 1, since chars - 1 is unsigned and would wrap.
void CopyBounded(WCHAR* target, std::size_t chars, const CString& text) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), chars - 1);
    std::wmemcpy(target, static_cast<LPCWSTR>(text), count);
    target[count] = L'\0';
}

// The sink this library installed. The trace manager belongs to the framework, which a host
// that loads the applet keeps after unloading it; a sink whose code went with the library would
// be called there next. So the library takes it out again as it is unloaded.
struct InstalledSink {
    // Null while this library has installed nothing. The destructor also compares it with the
    // manager's current sink, so one that replaced ours stays in place.
    CTraceSink* sink = nullptr;
    ~InstalledSink() {
        if (sink != nullptr && GetTraceManager()->GetSink() == sink)
            GetTraceManager()->SetSink(nullptr);
    }
} installedSink;

// Called for every message, so each step guards against repetition. A sink already in the manager
// is kept, and its registry path is left alone.
void SetUpOnce() {
    CTraceManager* manager = GetTraceManager();
    if (manager->GetSink() == nullptr) {
        auto* sink = new CTraceFileSink(kTraceFile);
        sink->SetTimeStamp(true);
        sink->SetFirstLineBox(false);
        manager->SetSink(sink);
        manager->SetRegPath(HKEY_LOCAL_MACHINE, kTraceKey);
        installedSink.sink = sink;
    }
    static bool librariesTraced = false;
    if (!librariesTraced) {
        librariesTraced = true;
        // The handheld's framework needed a helper library here; nothing to load on this one.
        AppletTrace().Output(TRACE_INFO, L"olece300.dll not needed\n");
    }
}

} // namespace

CGSMApplet::CGSMApplet() {
    // GetName is virtual, but from a constructor it resolves to this class's own version, so an
    // override would not change the key. If the key can't be created, the applet is still made.
    CRegistry group;
    if (group.CreateKey(HKEY_LOCAL_MACHINE, L"ControlPanel\\" + GetName(), KEY_ALL_ACCESS) ==
        ERROR_SUCCESS)
        group.SetNumValue(L"Group", kControlPanelGroup);
}

CGSMApplet::~CGSMApplet() = default;

CString CGSMApplet::GetName() {
    return Tr(L"Tandrel");
}

CString CGSMApplet::GetInfo() {
    return L"Tandrel Configuration";
}

HICON CGSMApplet::GetIcon() {
    return static_cast<HICON>(LoadImage(AppletModule(), MAKEINTRESOURCE(IDI_APPLET), IMAGE_ICON,
                                        kIconPixels, kIconPixels, LR_DEFAULTCOLOR));
}

void CGSMApplet::Run() {
    wchar_t program[kProgramPathChars] = {};
    // The null module stands for the host's program, so the translations are sought beside that
    // executable, not beside this library. A length equal to the buffer size means the path was
    // cut, so no folder is taken from it.
    const DWORD length = GetModuleFileName(nullptr, program, kProgramPathChars);
    if (length == 0 || length >= kProgramPathChars)
        return;
    CString folder(program);
    folder = folder.Left(std::max(folder.ReverseFind(L'\\'), 0));
    AppletTranslator().Open(folder + L"\\Tandrel.lan");

    // A first check only, repeated below once the page count is known: with just the Device page
    // in the sheet, 1 passes here and becomes 0 there.
    if (m_nStartPage > kLastStartPage || m_nStartPage < 0)
        m_nStartPage = 0;
    if (m_pSheet != nullptr) {
        m_pSheet->SetForegroundWindow();
        return;
    }
    DWORD showConnections = 0;
    {
        CRegistry key;
        if (key.OpenKey(HKEY_LOCAL_MACHINE, kPortSwitchKey, KEY_ALL_ACCESS) != ERROR_SUCCESS ||
            key.GetNumValue(L"ShowConnections", &showConnections) != ERROR_SUCCESS)
            showConnections = 0;
    }
    // The sheet is declared after the pages and so destroyed before them, while the pages it was
    // given still exist.
    auto devicePage = std::make_unique<CGSMAppletPg2>();
    auto connectionsPage = std::make_unique<CGSMAppletPg3>();
    auto sheet = std::make_unique<CGSMAppletDlg>(Tr(L"Settings"), devicePage.get());
    sheet->AddPage(devicePage.get());
    if (showConnections == kConnectionsShown)
        sheet->AddPage(connectionsPage.get());
    // A start page the sheet does not have opens the Device page.
    sheet->m_psh.nStartPage =
        m_nStartPage < sheet->GetPageCount() ? static_cast<UINT>(m_nStartPage) : 0;
    // DoModal handles messages until the sheet closes, so Run can be entered again meanwhile. The
    // pointer is therefore set before it, and cleared before the sheet is destroyed.
    m_pSheet = sheet.get();
    sheet->DoModal();
    m_pSheet = nullptr;
}

LONG CPlApplet(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2) {
    const CAppletResources resources;
    SetUpOnce();
    const auto handle = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hwndCPl));
    switch (msg) {
    case CPL_INIT:
        Applets().push_back(std::make_unique<CGSMApplet>());
        return 1;
    case CPL_GETCOUNT:
        AppletTrace().Output(TRACE_INFO, L"CplGetCount(0x%x, %d, %d, %d)\n", handle,
                             static_cast<int>(msg), static_cast<int>(lParam1),
                             static_cast<int>(lParam2));
        return static_cast<LONG>(Applets().size());
    case CPL_SELECT:
        AppletTrace().Output(TRACE_INFO, L"CplSelect(0x%x, %d, %d, %d)\n", handle,
                             static_cast<int>(msg), static_cast<int>(lParam1),
                             static_cast<int>(lParam2));
        if (CGSMApplet* applet = AppletAt(lParam1))
            applet->Run();
        return 0;
    case CPL_DBLCLK:
        AppletTrace().Output(TRACE_INFO, L"CplDblClick(0x%x, %d, %d, %d)\n", handle,
                             static_cast<int>(msg), static_cast<int>(lParam1),
                             static_cast<int>(lParam2));
        if (CGSMApplet* applet = AppletAt(0)) {
            // Here lParam1 is the page to open, not an applet index. It stays in the applet, so a
            // later CPL_SELECT starts from it too.
            applet->m_nStartPage = static_cast<int>(lParam1);
            applet->Run();
        }
        return 0;
    case CPL_NEWINQUIRE: {
        AppletTrace().Output(TRACE_INFO, L"CplNewInquire(0x%x, %d, %d, %d)\n", handle,
                             static_cast<int>(msg), static_cast<int>(lParam1),
                             static_cast<int>(lParam2));
        CGSMApplet* applet = AppletAt(lParam1);
        auto* info = reinterpret_cast<NEWCPLINFO*>(lParam2);
        if (applet && info) {
            info->dwSize = sizeof(NEWCPLINFO);
            info->lData = 0;
            info->hIcon = applet->GetIcon();
            CopyBounded(info->szName, std::size(info->szName), applet->GetName());
            CopyBounded(info->szInfo, std::size(info->szInfo), applet->GetInfo());
        }
        return 0;
    }
    case CPL_IDNAME: {
        AppletTrace().Output(TRACE_INFO, L"CplIdName(0x%x, %d, %d, %d)\n", handle,
                             static_cast<int>(msg), static_cast<int>(lParam1),
                             static_cast<int>(lParam2));
        CGSMApplet* applet = AppletAt(lParam1);
        if (!applet)
            return 1;
        // The host's buffer holds CPL_IDNAME_CHARS characters with the terminator.
        if (auto* buffer = reinterpret_cast<WCHAR*>(lParam2))
            CopyBounded(buffer, CPL_IDNAME_CHARS, applet->GetName());
        return 0;
    }
    default:
        return 0;
    }
}
