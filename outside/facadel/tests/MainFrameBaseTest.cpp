// The frame's start-up order with test services, view switching, the settings dialog carrying
// the earlier preferences, and what the frame forwards to the services.

#include "FacadelTestSupport.h"

#include "outside/facadel/MainFrameBase.h"
#include "outside/facadel/SettingsView.h"
#include "outside/facadel/UIManager.h"
#include "outside/facadel/UIPreferences.h"

#include "framework/Preferences.h"

#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

#include <algorithm>
#include <functional>
#include <iterator>

using namespace facadeltest;

namespace {

constexpr UINT idPageTemplate = 3301;
const platform::ui::DialogItemTemplate pageItems[] = {
    {L"STATIC", L"Page", 3302, 0, 0, 2, 2, 60, 8},
};
const platform::ui::DialogTemplate pageTemplate = {
    WS_CHILD, 0, 0, 0, 137, 110, L"", L"System", 8, pageItems, std::size(pageItems)};

KV_RESOURCES(facadelFrameTestResources) {
    resources.Dialog(idPageTemplate, pageTemplate);
}

// A module's settings: one number.
class CounterPreferences : public ModulePreferences {
public:
    const wchar_t* getnclassname() const override { return L"CounterPreferences"; }
    bool isnclass(const wchar_t* name) const override {
        return name && std::wstring(name) == L"CounterPreferences";
    }
    bool reset() override {
        value = 1;
        return true;
    }
    // A full copy, so a snapshot taken before the pages save keeps the old number while the
    // registered object changes.
    ModulePreferences* clone() const override { return new CounterPreferences(*this); }
    bool save() override {
        Journal().push_back(L"save " + std::to_wstring(value));
        return true;
    }
    int value = 1;
};

class CounterPage : public CSettingsView {
public:
    CounterPage() : CSettingsView(idPageTemplate) {}
    const wchar_t* getnclassname() const override { return L"CounterPage"; }
    bool isnclass(const wchar_t* name) const override {
        return name && std::wstring(name) == L"CounterPage";
    }
    bool DisplaySettings() override {
        Journal().push_back(L"display");
        return true;
    }
    bool SaveSettings() override {
        Journal().push_back(L"page save");
        // Refuses before touching the preference, so a refused save leaves the value as it was.
        if (refuse)
            return false;
        // The cast relies on SettingsService having given this page a CounterPreferences. The
        // value 5 differs from the initial 1, which lets the journal tell the state before from
        // the state after.
        static_cast<CounterPreferences*>(m_pPreference)->value = 5;
        return true;
    }
    bool CancelSettings() override {
        Journal().push_back(L"cancel");
        return true;
    }
    bool OnOk() override {
        Journal().push_back(L"ok");
        return true;
    }
    bool refuse = false;
};

class SettingsService : public RecordingService {
public:
    SettingsService() : RecordingService(L"CSettingsService") {
        // The service manager and this service hold the same object. What a page writes through
        // its preference pointer is therefore visible here in preferences->value.
        CServiceManager::GetServiceManager()->RegisterPreference(preferences =
                                                                     new CounterPreferences);
    }
    PRIO OnSettingsOpenPrio(COnSettingsOpen&) override { return 2; }
    void OnSettingsOpen(COnSettingsOpen&) override {
        auto* page = new CounterPage;
        page->SetPreference(preferences);
        // The flag is copied when the dialog opens and a new page is made, so a test has to set
        // refusePage before BeginSettings.
        page->refuse = refusePage;
        CUIManager::m_uimanager->RegisterSettingsForm(L"Counter", page);
    }
    PRIO OnSettingsChangePrio(COnSettingsChange&) override { return 2; }
    void OnSettingsChange(COnSettingsChange& event) override {
        // The event carries the earlier preferences, while the member shows the current ones.
        // Without an earlier entry the line reads -1 in place of a number.
        auto* before = static_cast<CounterPreferences*>(
            event.m_prevSettings.GetPreference(L"CounterPreferences"));
        Journal().push_back(L"change before " + std::to_wstring(before ? before->value : -1) +
                            L" now " + std::to_wstring(preferences->value));
    }
    CounterPreferences* preferences = nullptr;
    bool refusePage = false;
};

class TestFrame : public CMainFrameBase {
public:
    void FillMenu(CMenu*) override { Journal().push_back(L"fill menu"); }
    int QueryFrameOptions() override {
        Journal().push_back(L"query");
        return 0;
    }
    void LoadServices() override {
        Journal().push_back(L"load services");
        CServiceManager* services = CServiceManager::GetServiceManager();
        // The order of these calls fixes the indices that the tests use: 0 is the phone service, 1
        // the box service and 2 the settings service.
        services->AddService(new RecordingService(L"CPhoneService"), nullptr);
        services->AddService(new RecordingService(L"CBoxService"), nullptr);
        services->AddService(settings = new SettingsService, nullptr);
        for (int index = 0; index < services->GetServiceCount(); ++index) {
            CView* view = services->GetServiceAt(index)->GetView();
            // The views become children of the frame, so its window has to exist before this hook
            // runs. They are created without WS_VISIBLE and stay hidden until they are shown.
            view->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), this, 0xE901 + index);
            // Service 0 gets the strip from y = 194 down, and the others share the area above it,
            // where one view at a time is shown.
            if (index == 0)
                view->MoveWindow(0, 194, 240, 75);
            else
                view->MoveWindow(0, 0, 240, 194);
        }
        services->GetServiceAt(0)->GetView()->ShowWindow(SW_SHOW);
    }
    void CheckHardwareButtons() override { Journal().push_back(L"check buttons"); }
    // Empty because the frame is a member of the fixture. The usual frame window deletes itself at
    // this point, which must not happen to an object that was not allocated with new.
    void PostNcDestroy() override {}

    SettingsService* settings = nullptr;
};

class MainFrameBaseTest : public FacadelTest {
protected:
    void SetUp() override {
        FacadelTest::SetUp();
        ASSERT_TRUE(
            frame.Create(nullptr, L"Kestrune GSM", WS_POPUP | WS_VISIBLE, CRect(0, 26, 240, 320)));
        // Needs the window from Create, because LoadServices makes the views its children.
        ASSERT_TRUE(frame.Initialize());
    }
    void TearDown() override {
        // The frame is destroyed before the base class pumps the last messages and restores the
        // registry values.
        frame.DestroyWindow();
        FacadelTest::TearDown();
    }
    CServiceManager* Services() { return CServiceManager::GetServiceManager(); }

    TestFrame frame;
};

TEST_F(MainFrameBaseTest, InitializeCallsTheHooksInOrderBeforeTheServicesStart) {
    // The frame's own hooks come first, and action 0 reaches the services only after "check
    // buttons". Among themselves the services start in the order in which they were added.
    const std::vector<std::wstring> expected = {
        L"fill menu",
        L"query",
        L"load services",
        L"check buttons",
        L"framework 0 CPhoneService",
        L"framework 0 CBoxService",
        L"framework 0 CSettingsService",
    };
    EXPECT_EQ(Journal(), expected);
    ASSERT_NE(CUIManager::m_uimanager, nullptr);
    EXPECT_EQ(CUIManager::m_uimanager->GetFrame(), &frame);
    EXPECT_NE(Services()->GetApplicationPreferences()->GetPreference(L"CUIPreferences"), nullptr);
}

TEST_F(MainFrameBaseTest, ExitTellsTheServicesOnceAndDeletesThem) {
    Journal().clear();
    frame.Exit();
    // The second call must do nothing: the exit action is counted once, and the services are
    // already gone.
    frame.Exit();
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), L"framework 1 CPhoneService"), 1);
    EXPECT_EQ(Services()->GetServiceCount(), 0);
}

TEST_F(MainFrameBaseTest, SwitchViewByIndexAndNameShowsOneViewAboveTheStrip) {
    CUIManager* manager = CUIManager::m_uimanager;
    Journal().clear();
    // Nothing in the upper area was active before, so this switch records an activation without a
    // deactivation. The next one deactivates the box service before it activates the settings
    // service.
    CView* box = manager->SwitchView(1);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsWindowVisible());
    CView* settings = manager->SwitchView(CString(L"CSettingsService"));
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(box->IsWindowVisible());
    EXPECT_TRUE(settings->IsWindowVisible());
    // The bottom strip stays.
    EXPECT_TRUE(Services()->GetServiceAt(0)->GetView()->IsWindowVisible());
    const std::vector<std::wstring> expected = {L"activate CBoxService", L"deactivate CBoxService",
                                                L"activate CSettingsService"};
    EXPECT_EQ(Journal(), expected);

    // With three services the valid indices are 0 to 2. An index outside them or an unknown name
    // gives null and leaves the current view, index 2, in place.
    EXPECT_EQ(manager->SwitchView(7), nullptr);
    EXPECT_EQ(manager->SwitchView(-1), nullptr);
    EXPECT_EQ(manager->SwitchView(CString(L"CNoSuchService")), nullptr);
    EXPECT_EQ(manager->GetCurrentIndex(), 2);
}

TEST_F(MainFrameBaseTest, TemporaryViewReturnsToTheViewShownBefore) {
    CUIManager* manager = CUIManager::m_uimanager;
    manager->SwitchView(1);
    // The view shown until now, index 1, is remembered. SwitchCurrentView goes back to it, returns
    // it and ends the temporary state.
    manager->SwitchTemporaryView(L"CSettingsService");
    EXPECT_TRUE(manager->IsTemporaryView());
    EXPECT_EQ(manager->GetCurrentIndex(), 2);
    CView* back = manager->SwitchCurrentView();
    EXPECT_EQ(back, Services()->GetServiceAt(1)->GetView());
    EXPECT_EQ(manager->GetCurrentIndex(), 1);
    EXPECT_FALSE(manager->IsTemporaryView());
}

TEST_F(MainFrameBaseTest, SettingsChangeCarriesThePreferencesFromBeforeThePagesSaved) {
    CUIManager* manager = CUIManager::m_uimanager;
    Journal().clear();
    ASSERT_TRUE(manager->BeginSettings());
    ASSERT_EQ(manager->GetSettingCount(), 1);
    EXPECT_NE(manager->GetSettingView(L"CounterPage"), nullptr);
    // OK is tapped on the screen, as the user does.
    CWnd* dialog = manager->GetSettingsWindow();
    ASSERT_NE(dialog, nullptr);
    CRect area;
    dialog->GetWindowRect(&area);
    // The OK button is found by its place, 20 pixels from the left edge and 10 above the bottom of
    // the dialog, so a change to the dialog's layout has to be followed here.
    platform::ui::InjectTap(area.left + 20, area.bottom - 10);
    platform::ui::PumpMessages();
    EXPECT_FALSE(manager->IsSettingsOpen());
    // The page writes 5 into the preference, is told of the OK, and then the preference itself is
    // saved. The change event comes last, with 1 from the copy made earlier and 5 from the live
    // object.
    const std::vector<std::wstring> expected = {L"display", L"page save", L"ok", L"save 5",
                                                L"change before 1 now 5"};
    EXPECT_EQ(std::vector<std::wstring>(Journal().begin(), Journal().end()), expected);
    // The pages belong to one opening of the dialog; after closing, none stays registered.
    EXPECT_EQ(manager->GetSettingCount(), 0);
}

TEST_F(MainFrameBaseTest, CancelAndRefusedSaveSendNoChange) {
    CUIManager* manager = CUIManager::m_uimanager;
    Journal().clear();
    ASSERT_TRUE(manager->BeginSettings());
    EXPECT_TRUE(manager->EndSettings(false));
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"display", L"cancel"}));

    Journal().clear();
    // Has to be set before BeginSettings, because the page takes the flag over when it is created.
    frame.settings->refusePage = true;
    ASSERT_TRUE(manager->BeginSettings());
    // A refused save makes EndSettings return false and keeps the dialog open, so the user's
    // entries are not lost. The value is still 1, and the dialog has to be closed by cancelling.
    EXPECT_FALSE(manager->EndSettings(true));
    EXPECT_TRUE(manager->IsSettingsOpen());
    EXPECT_EQ(frame.settings->preferences->value, 1);
    EXPECT_TRUE(manager->EndSettings(false));
    for (const auto& line : Journal())
        EXPECT_EQ(line.find(L"change"), std::wstring::npos) << line;
}

TEST_F(MainFrameBaseTest, BoundMessagesAndHardwareButtonsReachTheirServices) {
    CServiceManager* services = Services();
    // Once bound, a message sent to the frame is handed to this one service with both parameters
    // unchanged, here 250 and 7.
    services->GetWMBindings()->Bind(3025, services->GetServiceAt(1));
    Journal().clear();
    frame.SendMessage(3025, 250, 7);
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"message 3025 250 7 CBoxService"}));

    // Binding to a service that does not exist is refused with false, and the next call can still
    // bind the same key.
    EXPECT_FALSE(frame.BHardwareButton(0xC1, L"CNoSuchService", 1));
    EXPECT_TRUE(frame.BHardwareButton(0xC1, L"CBoxService", 3));
    Journal().clear();
    // A press and its release together must run the action once, not once for each of the two
    // messages.
    platform::ui::InjectKey(0xC1, true);
    platform::ui::InjectKey(0xC1, false);
    platform::ui::PumpMessages();
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), L"action 3 CBoxService"), 1);

    // Unbinding gives the key back: the press no longer runs the action.
    EXPECT_TRUE(frame.BHardwareButton(0xC1, CUIPreferences::kNoService, 0));
    Journal().clear();
    platform::ui::InjectKey(0xC1, true);
    platform::ui::InjectKey(0xC1, false);
    platform::ui::PumpMessages();
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), L"action 3 CBoxService"), 0);
}

TEST_F(MainFrameBaseTest, ToolbarListsCheckedServicesWithABitmap) {
    auto* preferences = static_cast<CUIPreferences*>(
        Services()->GetApplicationPreferences()->GetPreference(L"CUIPreferences"));
    CServiceChecked& list = preferences->GetServiceChecked();
    // This service is checked, yet it has no bitmap, so being checked is not enough for a button.
    // The next one lacks both conditions.
    list.Add(L"CBoxService", true);
    list.Add(L"CSettingsService", false);
    // Without a tool bitmap no service gets a button.
    CUIManager::m_uimanager->FillToolbar(true);
    EXPECT_TRUE(CUIManager::m_uimanager->GetToolbarServices().empty());
}

// A service with a one-colour tool bitmap.
class ToolService : public RecordingService {
public:
    explicit ToolService(std::wstring name) : RecordingService(std::move(name)) {
        // Any bitmap is enough to qualify a service for the toolbar, so a plain 16 by 16 square
        // serves.
        const std::vector<DWORD> pixels(16 * 16, 0x00C03020);
        m_bmpTool1.CreateBitmap(16, 16, 1, 32, pixels.data());
    }
};

// (id, text) of each item of a menu, separators as (0, "").
std::vector<std::pair<UINT, std::wstring>> ItemsOf(HMENU menu) {
    std::vector<std::pair<UINT, std::wstring>> items;
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        // Cleared for each item, so that an item without text, such as a separator, gives an empty
        // string and not the text of the item before. The buffer holds up to 63 characters.
        wchar_t text[64] = {};
        GetMenuString(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
        items.emplace_back(GetMenuItemID(menu, position), text);
    }
    return items;
}

TEST_F(MainFrameBaseTest, ToolbarButtonsSwitchViewsAndTheMenuButtonOpensTheFrameMenu) {
    CServiceManager* services = Services();
    services->AddService(new ToolService(L"CToolOne"), nullptr);
    services->AddService(new ToolService(L"CToolTwo"), nullptr);
    // These services are added after Initialize, so LoadServices did not give them windows. Their
    // views are created here the same way, at indices 3 and 4.
    for (int index = 3; index < 5; ++index) {
        CView* view = services->GetServiceAt(index)->GetView();
        view->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 240, 194), &frame, 0xE901 + index);
    }
    auto* preferences = static_cast<CUIPreferences*>(
        services->GetApplicationPreferences()->GetPreference(L"CUIPreferences"));
    // The toolbar follows the order of this list, not the service indices: CToolTwo (4) comes
    // before CToolOne (3). CBoxService is checked too but drops out for want of a bitmap, which
    // gives {4, 3}.
    preferences->GetServiceChecked().Add(L"CToolTwo", true);
    preferences->GetServiceChecked().Add(L"CBoxService", true);
    preferences->GetServiceChecked().Add(L"CToolOne", true);
    CUIManager* manager = CUIManager::m_uimanager;
    manager->FillToolbar(true);
    EXPECT_EQ(manager->GetToolbarServices(), (std::vector<int>{4, 3}));
    CRect bar;
    manager->GetToolbar()->GetWindowRect(&bar);
    const int middle = (bar.top + bar.bottom) / 2;

    // The second button shows the service listed second.
    platform::ui::InjectTap(bar.left + CUIManager::kToolbarButtonWidth + 5, middle);
    platform::ui::PumpMessages();
    EXPECT_EQ(manager->GetCurrentIndex(), 3);

    // The menu: the view entries, then the program's items with its leading separator.
    frame.AddMenuItem(1, 0, L"Box");
    frame.AddMenuItem(4, 1, L"Two");
    CMenu* own = frame.GetFrameMenu();
    own->AppendMenu(MF_SEPARATOR);
    own->AppendMenu(MF_STRING, CMainFrameBase::kOptionsCommand, L"Options...");
    own->AppendMenu(MF_SEPARATOR);
    own->AppendMenu(MF_STRING, 0xE140, L"About");
    // Static, so that the hook below can fill them without captures; they are checked after the
    // menu has closed.
    static std::vector<std::pair<UINT, std::wstring>> shown;
    static bool shownOnScreen = false;
    platform::ui::SetPopupMenuShownHook([](HWND popup, HMENU menu) {
        shown = ItemsOf(menu);
        RECT place{};
        GetWindowRect(popup, &place);
        shownOnScreen = place.bottom <= 296 && place.right <= 240;
        RECT item{};
        // Position 1 is the entry "Two", whose view has index 4. The tap is injected while the
        // menu is open and chooses that entry.
        ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 1, &item));
        platform::ui::InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
    platform::ui::InjectTap(bar.right - CUIManager::kMenuButtonWidth / 2, middle);
    platform::ui::PumpMessages();
    platform::ui::SetPopupMenuShownHook(nullptr);
    const std::vector<std::pair<UINT, std::wstring>> expected = {
        {CUIManager::kViewCommandFirst + 1, L"Box"},
        {CUIManager::kViewCommandFirst + 4, L"Two"},
        {0, L""},
        {CMainFrameBase::kOptionsCommand, L"Options..."},
        {0, L""},
        {0xE140, L"About"}};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(shownOnScreen) << "the menu opens above the toolbar";
    // The entry chosen switched the view.
    EXPECT_EQ(manager->GetCurrentIndex(), 4);
    // The stored menus are what the program made; the shown one is a copy.
    EXPECT_EQ(frame.GetViewMenu()->GetMenuItemCount(), 2u);
    EXPECT_EQ(frame.GetFrameMenu()->GetMenuItemCount(), 4u);
}

TEST_F(MainFrameBaseTest, ACommandLineFromASecondStartReachesProcessCommandLine) {
    struct Case {
        std::wstring text;
        bool withNul;
        LRESULT expected;
    };
    // The final null is optional: "abc" is accepted with 8 bytes as well as with 6. The empty
    // line, 2 bytes of null alone, is answered with FALSE.
    const Case cases[] = {{L"abc", true, TRUE}, {L"abc", false, TRUE}, {L"", true, FALSE}};
    for (const Case& c : cases) {
        // The data is sent as 16-bit units whatever the width of wchar_t, hence the copy and the
        // factor 2 in cbData. The string keeps a null after its last unit, so counting it stays
        // inside the buffer.
        std::u16string data(c.text.begin(), c.text.end());
        COPYDATASTRUCT copy{};
        copy.dwData = CMainFrameBase::kCommandLineTag;
        copy.cbData = static_cast<DWORD>((data.size() + (c.withNul ? 1 : 0)) * 2);
        copy.lpData = data.data();
        EXPECT_EQ(frame.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), c.expected)
            << c.text.size() << c.withNul;
    }
    // Another tag is not a command line.
    COPYDATASTRUCT other{};
    other.dwData = 7;
    EXPECT_EQ(frame.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), FALSE);
}

TEST_F(MainFrameBaseTest, KeysOnTheFrameReachEveryServiceAsKeyboardEvents) {
    CView* box = CUIManager::m_uimanager->SwitchView(1);
    ASSERT_NE(box, nullptr);
    frame.SetForegroundWindow();
    box->SetFocus();
    // Handles the messages from the focus change first, so the journal cleared below holds just
    // what the key causes.
    platform::ui::PumpMessages();
    Journal().clear();
    platform::ui::InjectKey('7', true);
    platform::ui::InjectKey('7', false);
    // The program's loop: messages pass the windows' PreTranslateMessage first.
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A message that a window takes in its pre-translation is not dispatched as well, which
        // would deliver the key a second time. The counts of exactly one below depend on this.
        if (!platform::ui::PreTranslate(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    for (const wchar_t* service : {L"CPhoneService", L"CBoxService", L"CSettingsService"}) {
        // 55 is the code of the character '7'. Press and release are told apart by the message
        // number in the line.
        const std::wstring down = L"key " + std::to_wstring(WM_KEYDOWN) + L" 55 " + service;
        const std::wstring up = L"key " + std::to_wstring(WM_KEYUP) + L" 55 " + service;
        EXPECT_EQ(std::count(Journal().begin(), Journal().end(), down), 1) << down;
        EXPECT_EQ(std::count(Journal().begin(), Journal().end(), up), 1) << up;
    }
}

TEST_F(MainFrameBaseTest, KeepAliveRunsWhileAnyReasonHoldsIt) {
    frame.StartKeepAlive(KEEPALIVE_IDLE);
    frame.StartKeepAlive(KEEPALIVE_BUSY);
    EXPECT_TRUE(frame.IsKeepAliveRunning());
    // Two reasons are held, so dropping one leaves the timer running for the other.
    frame.StopKeepAlive(KEEPALIVE_BUSY);
    EXPECT_TRUE(frame.IsKeepAliveRunning());
    // A passive phone drops its own reason.
    frame.SetKeepAliveState(KEEPALIVE_BUSY);
    EXPECT_FALSE(frame.IsKeepAliveRunning());
}

} // namespace

// A tool service whose menu has two entries; its view records the commands it receives.
class MenuService : public ToolService {
public:
    class CommandView : public PlainView {
    protected:
        BOOL OnCommand(WPARAM wParam, LPARAM) override {
            Journal().push_back(L"command " + std::to_wstring(LOWORD(wParam)));
            // Reports the command as handled. The base class is not called, so the journal line is
            // the one effect of a chosen entry.
            return TRUE;
        }
    };
    explicit MenuService(std::wstring name) : ToolService(std::move(name)) {
        // The base constructor has already made a PlainView. It has no window yet, so it can be
        // deleted directly before the recording view takes its place.
        delete m_pView;
        m_pView = new CommandView;
    }
    CMenu* ActivateServiceMenu() override {
        // Builds a new menu on each call and keeps no pointer to it, so opening it repeatedly
        // always starts from the same two entries.
        auto* menu = new CMenu;
        menu->CreatePopupMenu();
        menu->AppendMenu(MF_STRING, 5001, L"First");
        menu->AppendMenu(MF_STRING, 5002, L"Second");
        return menu;
    }
};

TEST_F(MainFrameBaseTest, ASecondTapOnTheShownViewsButtonOpensItsServiceMenuByPenAndByKeys) {
    CServiceManager* services = Services();
    services->AddService(new ToolService(L"CToolOne"), nullptr);
    services->AddService(new MenuService(L"CMenuOne"), nullptr);
    for (int index = 3; index < 5; ++index) {
        CView* view = services->GetServiceAt(index)->GetView();
        view->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 240, 194), &frame, 0xE901 + index);
    }
    auto* preferences = static_cast<CUIPreferences*>(
        services->GetApplicationPreferences()->GetPreference(L"CUIPreferences"));
    preferences->GetServiceChecked().Add(L"CToolOne", true);
    preferences->GetServiceChecked().Add(L"CMenuOne", true);
    CUIManager* manager = CUIManager::m_uimanager;
    manager->FillToolbar(true);
    ASSERT_EQ(manager->GetToolbarServices(), (std::vector<int>{3, 4}));
    CRect bar;
    manager->GetToolbar()->GetWindowRect(&bar);
    const int middle = (bar.top + bar.bottom) / 2;
    const int second = bar.left + CUIManager::kToolbarButtonWidth + 5;

    static std::vector<std::pair<UINT, std::wstring>> shown;
    static RECT place{};
    static std::function<void(HMENU)> choose;
    // Statics keep their values between runs in one process, so what an earlier run left is
    // removed.
    shown.clear();
    platform::ui::SetPopupMenuShownHook([](HWND popup, HMENU menu) {
        shown = ItemsOf(menu);
        GetWindowRect(popup, &place);
        // Calls whatever the current step has stored. A step that expects a menu must set choose
        // before its tap, because calling an empty std::function throws.
        choose(menu);
    });

    // The first tap shows the view, without a menu.
    platform::ui::InjectTap(second, middle);
    platform::ui::PumpMessages();
    EXPECT_EQ(manager->GetCurrentIndex(), 4);
    EXPECT_TRUE(shown.empty());

    // The second opens its menu beside the button, above the toolbar; a tap on an entry sends
    // that command to the view.
    Journal().clear();
    // Picks the entry at position 1, "Second", so the view should receive command 5002.
    choose = [](HMENU menu) {
        RECT item{};
        ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 1, &item));
        platform::ui::InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    };
    platform::ui::InjectTap(second, middle);
    platform::ui::PumpMessages();
    const std::vector<std::pair<UINT, std::wstring>> expected = {{5001, L"First"},
                                                                 {5002, L"Second"}};
    EXPECT_EQ(shown, expected);
    // Takes the service index and not the place in the toolbar: 4 is CMenuOne, the second button.
    const CRect button = manager->ToolbarButtonRect(4);
    EXPECT_EQ(place.left, button.right) << "left-aligned right of a button left of the centre";
    EXPECT_LE(place.bottom, 300);
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"command 5002"}));
    EXPECT_EQ(manager->GetCurrentIndex(), 4);

    // Opened the same way, the direction pad walks the entries and its action button chooses.
    Journal().clear();
    choose = [](HMENU) {
        // The menu opens with nothing highlighted: the first down reaches "First", the second
        // reaches "Second", and return sends 5002, the same command as the tap with the pen.
        for (UINT key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
            platform::ui::InjectKey(key, true);
            platform::ui::InjectKey(key, false);
        }
    };
    platform::ui::InjectTap(second, middle);
    platform::ui::PumpMessages();
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{L"command 5002"}));

    // A service without a menu: its second tap changes nothing.
    shown.clear();
    // The first tap switches from view 4 to view 3, so only the second one falls on the button of
    // the view already shown. CToolOne supplies no menu, hence shown stays empty.
    platform::ui::InjectTap(bar.left + 5, middle);
    platform::ui::InjectTap(bar.left + 5, middle);
    platform::ui::PumpMessages();
    EXPECT_EQ(manager->GetCurrentIndex(), 3);
    EXPECT_TRUE(shown.empty());
    // The hook would otherwise stay set and act on menus that later tests open.
    platform::ui::SetPopupMenuShownHook(nullptr);
}
