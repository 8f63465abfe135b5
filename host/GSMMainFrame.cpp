#include "host/GSMMainFrame.h"

#include "host/GSMApp.h"
#include "host/HostResources.h"

#include "outside/facadel/UIManager.h"
#include "outside/facadel/UIPreferences.h"
#include "outside/wkf/SkinRepository.h"

#include "framework/AppManager.h"
#include "framework/BaseService.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "framework/StringHelpers.h"
#include "framework/Timer.h"
#include "framework/Translator.h"

#include "platform/base/Module.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/StoreNotice.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

IMPLEMENT_DYNCREATE(CGSMMainFrame, CMainFrameBase)

BEGIN_MESSAGE_MAP(CGSMMainFrame, CMainFrameBase)
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kServicesKey = L"\\Services";

// What the start's helper read: the plug-in list when its key was there, and the libraries it
// mapped, each held once by the helper.
struct ReadAhead {
    std::optional<std::vector<CString>> services;
    std::vector<HMODULE> libraries;
};

// The host's start reads ahead (StartLoadingAhead) on one helper thread.
struct Ahead {
    std::mutex lock; // guards helper
    std::thread helper;
    ReadAhead read; // the helper's until it has been joined
};

Ahead& TheAhead() {
    static auto* ahead = new Ahead; // never destroyed: a helper may outlive a start cut short
    return *ahead;
}

// Waits for the helper, if one was started, and takes what it read.
ReadAhead TakeAhead() {
    Ahead& ahead = TheAhead();
    std::scoped_lock guard(ahead.lock);
    if (ahead.helper.joinable())
        ahead.helper.join();
    return std::exchange(ahead.read, {});
}

// The skin the registry names, without writing the default when it names none.
CString ReadActiveSkin() {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry key;
    CString skin;
    if (key.OpenKey(context->GetRegRoot(), context->GetRegPath(), KEY_READ) == 0)
        key.GetStrValue(L"ActiveSkin", skin);
    return skin.IsEmpty() ? CString(CGSMMainFrame::kDefaultSkin) : skin;
}

CUIPreferences* UIPreferences(CServiceManager* services) {
    if (!services)
        return nullptr;
    return dynamic_cast<CUIPreferences*>(
        services->GetApplicationPreferences()->GetPreference(L"CUIPreferences"));
}

bool HasToolImage(CBaseService* service) {
    CBitmap* first = nullptr;
    CBitmap* second = nullptr;
    if (service)
        service->GetToolBitmap(first, second);
    return first != nullptr;
}

} // namespace

BOOL CGSMMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CMainFrameBase::PreCreateWindow(cs))
        return FALSE;
    // The framework's window class under the name the framework gives a program's class, so a
    // second start of the program finds this frame.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        if (!GetClassInfo(nullptr, AFX_WND_CLASS, &wc))
            wc.lpfnWndProc = &CWnd::AfxWndProc;
        wc.lpszClassName = CGSMApp::kFrameWindowClass;
        RegisterClass(&wc);
    });
    cs.lpszClass = CGSMApp::kFrameWindowClass;
    return TRUE;
}

void CGSMMainFrame::OnClose() {
    const CServiceManager* services = CServiceManager::GetServiceManager();
    if (!IsWindowEnabled() || (services && services->IsDelivering())) {
        HostTrace().Output(TRACE_INFO, L"Close inside a modal loop: ending the loops first\n");
        ::PostQuitMessage(0);
        return;
    }
    CMainFrameBase::OnClose();
}

void CGSMMainFrame::FillMenu(CMenu* menu) {
    if (!menu || !menu->GetSafeHmenu())
        return;
    const int earlierItems = static_cast<int>(menu->GetMenuItemCount());
    menu->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_APP_ABOUT, translator.Translate(L"About"));
    menu->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_APP_HELP, translator.Translate(L"Help"));
    menu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    menu->InsertMenu(0, MF_BYPOSITION | MF_STRING, ID_APP_OPTIONS,
                     translator.Translate(L"Options..."));
    menu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // The last item is the placeholder of the menu the frame came with; a menu that came
    // empty has none, and removing its last item would take "About" away.
    if (earlierItems > 0)
        menu->RemoveMenu(menu->GetMenuItemCount() - 1, MF_BYPOSITION);
}

int CGSMMainFrame::QueryFrameOptions() {
    return 0;
}

std::vector<CString> CGSMMainFrame::ReadServiceList(bool traceMissingKey, bool* keyOpened) {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry key;
    const bool opened =
        key.OpenKey(context->GetRegRoot(), context->GetRegPath() + kServicesKey, KEY_READ) == 0;
    if (keyOpened)
        *keyOpened = opened;
    if (!opened) {
        if (traceMissingKey)
            HostTrace().Output(TRACE_ERROR, L"Failed to open Registry key\n");
        return {};
    }
    // Before the first name whose number is greater or equal: equal numbers end up in reverse
    // order of enumeration.
    std::list<CString> names;
    for (long index = 0;; ++index) {
        CString name;
        if (key.EnumValue(index, name) != 0 || name.IsEmpty())
            break;
        const int number = convert2int(name);
        auto place = names.begin();
        while (place != names.end() && convert2int(*place) < number)
            ++place;
        names.insert(place, name);
    }
    std::vector<CString> libraries;
    for (const CString& name : names) {
        CString library;
        if (key.GetStrValue(name, library) != 0)
            continue;
        bool named = false;
        for (const CString& loaded : libraries)
            named = named || loaded == library;
        if (!named)
            libraries.push_back(library);
    }
    return libraries;
}

void CGSMMainFrame::StartLoadingAhead() {
    Ahead& ahead = TheAhead();
    std::scoped_lock guard(ahead.lock);
    if (ahead.helper.joinable())
        return; // one start at a time
    // The skin first: the libraries would wait for the loader's lock while Qt maps its own.
    ahead.helper = std::thread([&ahead] {
        if (const CString folder = CGSMApp::ReadProgramFolder(); !folder.IsEmpty())
            CSkinRepository::PrepareSkin(folder + L"\\skins", ReadActiveSkin());
        bool listed = false;
        std::vector<CString> services = ReadServiceList(false, &listed);
        for (const CString& library : services) {
            if (HMODULE module = LoadLibrary(library))
                ahead.read.libraries.push_back(module);
        }
        if (listed)
            ahead.read.services = std::move(services);
    });
}

void CGSMMainFrame::StopLoadingAhead() {
    for (HMODULE module : TakeAhead().libraries)
        FreeLibrary(module);
}

void CGSMMainFrame::LoadActiveSkin() {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry key;
    CString skin;
    const bool opened =
        key.CreateKey(context->GetRegRoot(), context->GetRegPath(), KEY_ALL_ACCESS) == 0;
    if (opened)
        key.GetStrValue(L"ActiveSkin", skin);
    if (skin.IsEmpty()) {
        skin = kDefaultSkin;
        if (opened)
            key.SetStrValue(L"ActiveSkin", skin);
    }
    if (!CSkinRepository::GetSkinRepository()->LoadSkin(skin, nullptr, FALSE, FALSE))
        HostTrace().Output(TRACE_ERROR, L"Failed to load skin %s\n", skin);
}

void CGSMMainFrame::LoadServices() {
    CServiceManager* services = CServiceManager::GetServiceManager();
    if (!services)
        return;
    // What the helper read is taken: the plug-in list as it stood moments ago in this start
    // (read here when the helper found no key, which then traces), the skin, and the libraries,
    // whose helper references go once the services hold theirs, so each library ends as loaded
    // here alone.
    const ReadAhead ahead = TakeAhead();
    CSkinRepository::GetSkinRepository()->SetSkinsFolder(services->GetAppPath() + L"\\skins");
    LoadActiveSkin();
    // Every library named is tried once, loaded or not.
    for (const CString& library : ahead.services ? *ahead.services : ReadServiceList())
        services->LoadServiceDll(library);
    for (HMODULE module : ahead.libraries)
        FreeLibrary(module);
    CreateViews();
}

void CGSMMainFrame::CreateViews() {
    CServiceManager* services = CServiceManager::GetServiceManager();
    const int count = services->GetServiceCount();

    m_nStartView = kNoStartView;
    for (int index = 1; index < count && m_nStartView == kNoStartView; ++index)
        if (HasToolImage(services->GetServiceAt(index)))
            m_nStartView = index;

    CUIPreferences* preferences = UIPreferences(services);
    if (preferences) {
        CServiceChecked& toolbar = preferences->GetServiceChecked();
        for (int entry = toolbar.GetCount() - 1; entry >= 0; --entry) {
            CBaseService* service = services->GetService(toolbar.GetServiceName(entry));
            if (!HasToolImage(service)) {
                toolbar.DelServiceNameAt(entry);
                toolbar.DelCheckedAt(entry);
            }
        }
        for (int index = 1; index < count; ++index) {
            CBaseService* service = services->GetServiceAt(index);
            if (HasToolImage(service) && toolbar.Find(service->getnclassname()) < 0)
                toolbar.Add(service->getnclassname(), true);
        }
    }
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->FillToolbar(false);

    int menuPosition = 0;
    for (int index = 1; index < count; ++index) {
        const CString tooltip = services->GetServiceAt(index)->GetTooltip();
        if (!tooltip.IsEmpty())
            AddMenuItem(index, menuPosition++, tooltip);
    }

    // Each view loads its dialogs and strings from its own library; the host's own resources
    // come back afterwards, so the host's later lookups do not land in the last plug-in.
    const HINSTANCE hostResources = AfxGetResourceHandle();
    Timer stopwatch;
    stopwatch.reset();
    for (int index = 0; index < count; ++index) {
        CBaseService* service = services->GetServiceAt(index);
        HostTrace().Output(TRACE_INFO, L"Create view %d (%s)\n", index, service->getnclassname());
        const HINSTANCE serviceResources = services->GetServiceInstance(index);
        AfxSetResourceHandle(serviceResources ? serviceResources : hostResources);
        // The registry may name plug-ins from outside the suite, and not every service shows
        // a view.
        CView* view = service->GetView();
        if (!view) {
            HostTrace().Output(TRACE_WARNING, L"Service %d (%s) has no view\n", index,
                               service->getnclassname());
            continue;
        }
        if (!view->m_hWnd && !view->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), this,
                                           kFirstViewId + static_cast<UINT>(index))) {
            HostTrace().Output(TRACE_ERROR, L"Service %d (%s): its view could not be created\n",
                               index, service->getnclassname());
            continue;
        }
        view->ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
        if (index == 0)
            view->MoveWindow(0, kStripTop, kScreenWidth, kStripHeight);
        else
            view->MoveWindow(0, 0, kScreenWidth, kUpperViewHeight);
        view->OnInitialUpdate();
        HostTrace().Output(TRACE_INFO, L"Done with %d (%s)\n", index, service->getnclassname());
        HostTrace().Output(TRACE_TIME, L"Time to create view %d: %d \n", index,
                           static_cast<int>(stopwatch.getandreset()));
    }
    AfxSetResourceHandle(hostResources);

    CBaseService* first = services->GetServiceAt(0);
    if (CView* strip = first ? first->GetView() : nullptr; strip && strip->m_hWnd) {
        strip->ShowWindow(SW_SHOW);
        SetActiveView(strip, FALSE);
        RecalcLayout();
        SetForegroundWindow();
        Invalidate();
        UpdateWindow();
    }
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(m_nStartView);
    // Written once the first view shows: the list is on screen from memory, and its commit
    // (which the disk must take before it returns) need not hold up the first paint.
    if (preferences)
        preferences->save();
}

BOOL CGSMMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kStoreNoticeCommand && lParam == 0) {
        ShowStoreNotices();
        return TRUE;
    }
    // The shell posts the Done button's IDOK to the frame, whose active view stays the strip's
    // all the time; the button belongs to the view the user sees above it, and views take it
    // in OnCommand as well as in their message maps.
    if (LOWORD(wParam) == IDOK && lParam == 0 && CUIManager::m_uimanager) {
        CView* shown = CUIManager::m_uimanager->GetCurrentView();
        if (shown && shown->m_hWnd && shown != GetActiveView()) {
            shown->SendMessage(WM_COMMAND, wParam, lParam);
            return TRUE;
        }
    }
    if (LOWORD(wParam) == ID_APP_HELP && lParam == 0) {
        ShowHelp();
        return TRUE;
    }
    if (LOWORD(wParam) == ID_APP_ABOUT && lParam == 0) {
        MessageBox(CGSMApp::kProductName, translator.Translate(L"About"),
                   MB_OK | MB_ICONINFORMATION);
        return TRUE;
    }
    return CMainFrameBase::OnCommand(wParam, lParam);
}

void CGSMMainFrame::ShowHelp() {
    // The help viewer of the handheld, with the suite's help file.
    std::wstring commandLine = kHelpFile;
    PROCESS_INFORMATION process{};
    if (!CreateProcess(kHelpViewer, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, &process)) {
        HostTrace().Output(TRACE_WARNING, L"%s cannot start\n", kHelpViewer);
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void CGSMMainFrame::ShowStoreNotices() {
    // A box already up (the start-up tip) is answered first: the notice waits until the frame
    // takes input again, so that the key closing that box cannot close this one unread.
    if (!::IsWindowEnabled(m_hWnd)) {
        ::SetTimer(m_hWnd, kStoreNoticeCommand, kStoreNoticeRetryMs,
                   [](HWND window, UINT, UINT_PTR id, DWORD) {
                       ::KillTimer(window, id);
                       ::PostMessage(window, WM_COMMAND, kStoreNoticeCommand, 0);
                   });
        return;
    }
    for (const platform::StoreNotice& notice : platform::TakeStoreNotices())
        CAppManager::GetAppManager()->MessageBoxW(
            CString(platform::StoreNoticeText(notice).c_str()), MB_ICONEXCLAMATION | MB_OK,
            CString(platform::StoreNoticeCaption(notice).c_str()));
}

void CGSMMainFrame::CheckHardwareButtons() {
    CUIPreferences* preferences = UIPreferences(CServiceManager::GetServiceManager());
    if (!preferences)
        return;
    CString refused;
    for (int index = 0; index < preferences->GetButtonCount(); ++index) {
        const CButtonBinding binding = preferences->GetButton(index);
        if (BHardwareButton(binding.m_nKey, binding.m_strService, binding.m_nActionId))
            continue;
        CString line;
        line.Format(L"\n%d, %s, %d", binding.m_nKey, binding.m_strService, binding.m_nActionId);
        refused += line;
    }
    if (!refused.IsEmpty())
        CAppManager::GetAppManager()->MessageBoxW(
            CString(L"You can not use all associated hardwarebuttons:") + refused, MB_ICONHAND,
            L"    ");
}
