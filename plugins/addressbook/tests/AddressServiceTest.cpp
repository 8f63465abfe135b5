// The address book service and its view in one process, without the host: names for numbers
// from the contacts and then from the SIM cache, the reader started once per device, the
// service menu, the settings, and the SIM manager started as a real program.

#include "plugins/addressbook/AddressService.h"
#include "plugins/addressbook/AddressDlg.h"
#include "plugins/addressbook/AddressPreferences.h"
#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/addressbook/SimData.h"

#include "framework/AppManager.h"
#include "framework/Events.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Runs one CAddressService without its host, with the test doing the host's part. The fixture
// points the shared application context at kAppKey, answers message boxes and collects debug
// output; TearDown puts the context back. A test first seeds the contact store, the SIM cache file
// or the registry, and then Start creates the service and its view and waits for the contact read.
// From there it calls the event handlers directly or sends WM_COMMAND to the view, and checks the
// resulting names, flags and menus. Anything the service should find at startup has to be in place
// before Start.
extern "C" CBaseService* CreateService();

namespace {

// Must name the same key as the registry texts the tests load; the "Address" settings lie in a
// subkey below it.
const wchar_t* const kAppKey = L"Software\\Quorvane\\Kestrune GSM";

// Pumps before each check, because window messages are handled here and not by a running message
// loop. guardMs counts the 5 ms sleeps alone, so 20000 means 4000 rounds and the real wait can be
// longer. Returns false when the rounds run out.
bool PumpUntil(const std::function<bool()>& condition, int guardMs = 20000) {
    for (int waited = 0; waited < guardMs; waited += 5) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Reads by position so that separators, which have no command id to ask for, are included. They
// have no text and come back as "-", which lets a test compare the whole layout at once.
std::vector<CString> MenuTexts(CMenu& menu) {
    std::vector<CString> texts;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
        CString text;
        menu.GetMenuString(i, text, MF_BYPOSITION);
        texts.push_back(text.IsEmpty() ? CString(L"-") : text);
    }
    return texts;
}

// Looks the item up by command id, so the result does not depend on which other entries the menu
// has at the moment.
bool Checked(CMenu& menu, UINT id) {
    return (menu.GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

} // namespace

class AddressServiceTest : public ::testing::Test {
protected:
    // Set once before the first fixture creates a window; the last argument replaces a value
    // already in the environment.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        platform::SetProgramFolder(KV_ADDRESSBOOK_BIN_FOLDER);
        context = CAppManager::GetAppManager();
        // The context is shared by the whole process, so its registry root and path are kept here
        // and put back in TearDown; otherwise later tests would read under this key.
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = kAppKey;
        platform::RegistryTextError error;
        ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune "
                                             L"GSM]\n\"AppName\"=sz:\\Program Files\\kvgsm.exe\n",
                                             &error),
                  ERROR_SUCCESS);
        // SeedSim writes its cache file into this folder, so it has to exist in the temporary root
        // first.
        std::filesystem::create_directories(root.path() / "Program Files");
        // The hook captures the fixture, so TearDown must remove it before the fixture goes. The
        // lock allows output from another thread while a test reads the text.
        platform::SetDebugOutputHook([this](std::wstring_view text) {
            std::scoped_lock guard(debugLock);
            debug += text;
        });
        // Any box is answered with OK at once, so a test cannot hang waiting for a user.
        platform::ui::SetMessageBoxAutoAnswer([](LPCTSTR, LPCTSTR, UINT) { return IDOK; });
        // Start makes the view a child of this window, so it must exist before Start runs.
        ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                   nullptr, nullptr));
    }

    // The order matters: the view's window goes while the service still exists, then the manager
    // with the service, and the parent frame last. A test that never called Start leaves service
    // null and skips the first step.
    void TearDown() override {
        if (service != nullptr) {
            if (CView* view = service->GetView(); view != nullptr && view->m_hWnd)
                view->DestroyWindow();
        }
        manager.reset();
        frame.DestroyWindow();
        platform::SetDebugOutputHook(nullptr);
        platform::ui::SetMessageBoxAutoAnswer(0);
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }

    void Seed(const std::wstring& text) {
        ASSERT_EQ(platform::store::LoadContactsText(text), ERROR_SUCCESS);
    }

    // Writes the entries as a SIM cache file, numbered from 1. The array holds plain pointers made
    // with new, so the entries are deleted again after saving. Call it before Start, so that the
    // service finds the file.
    void SeedSim(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> entries) {
        CExtractorContactArray array;
        int index = 1;
        for (auto& [name, number] : entries)
            array.Add(new CExtractorContact(name, number, index++, MEMORYTYPE_SIM));
        ASSERT_TRUE(namestow::SaveSimCacheFile(L"\\Program Files\\kv_simadrbook.dat", array));
        namestow::DeleteSimEntries(array);
    }

    // The service as the host makes it: the factory, then its view in the upper area.
    void Start() {
        manager = std::make_unique<CServiceManager>();
        service = static_cast<CAddressService*>(CreateService());
        // From here the manager owns the service; the fixture keeps a plain pointer for calling
        // it.
        manager->AddService(service, nullptr);
        CView* view = service->GetView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194),
                                 &frame, 0xE902));
        // Called by hand, since there is no host to do it after the window is created.
        view->OnInitialUpdate();
        // Names can be looked up reliably only after the background read has ended, so each test
        // begins with a finished contact list.
        ASSERT_TRUE(PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }));
    }

    // Asks the service each time instead of keeping the pointer, because a test that restarts the
    // service gets a new view.
    CAddressDlg* View() { return static_cast<CAddressDlg*>(service->GetView()); }

    // Does what the host's dispatch would do: asks for the priority, which must be 2, and then
    // runs the handler. The event carries the number in and the name out, so an empty result means
    // the handler set no name.
    CString Resolve(const CString& number) {
        COnResolveNumber event(number);
        EXPECT_EQ(service->OnResolveNumberPrio(event), 2);
        service->OnResolveNumber(event);
        return event.m_strName;
    }

    // Returns a copy made under the lock, so a test can search it while output still arrives.
    std::wstring Debug() {
        std::scoped_lock guard(debugLock);
        return debug;
    }

    // Declared first and therefore destroyed last, so the device root outlives the windows, the
    // manager and their files.
    platform::testing::TempDeviceRoot root;
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
    CWnd frame;
    std::unique_ptr<CServiceManager> manager;
    // Not valid between manager.reset() and the next Start, which assigns the new service.
    CAddressService* service = nullptr; // the manager's
    std::mutex debugLock;
    std::wstring debug;
};

TEST_F(AddressServiceTest, IncomingNumbersResolveFromContactsThenFromTheSimList) {
    Seed(L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=+46 70 123 45 67\n"
         L"[contact]\nFirstName=Bo\nLastName=Alm\nHomeTelephoneNumber=031 1\n"
         L"[contact]\nFirstName=Cia\nLastName=Berg\nBusinessTelephoneNumber=031 1\n");
    // "Anna Sim" has the same number as the contact Anna Ek in another written form, so the test
    // can tell which source is asked first; Simon is found on the SIM alone.
    SeedSim({{L"Simon", L"+46702223344"}, {L"Anna Sim", L"+46701234567"}});
    Start();
    // CompactNumber turns both 070-1234567 and +46 70 123 45 67 into 701234567, and the SIM entry
    // +46701234567 as well. Both sources match, and the contact's name must win.
    EXPECT_EQ(Resolve(L"070-1234567"), L"Ek, Anna") << "the contacts come first";
    EXPECT_EQ(Resolve(L"0702223344"), L"Simon") << "a national number finds the SIM's +46 entry";
    EXPECT_EQ(Resolve(L"031 1"), L"") << "a shared number has no name";
    EXPECT_EQ(Resolve(L"0709999999"), L"") << "an unknown number leaves the name";
    // With no number there is nothing to look up, so the handler supplies a fixed name, unlike an
    // unknown number, whose name stays empty.
    EXPECT_EQ(Resolve(L""), L"Anonymous");

    CStringList names;
    // +46 31 1 and 031 1 both compact to 311, the number Bo and Cia share. The single lookup gives
    // no name for it, but the list lookup gives both.
    EXPECT_TRUE(View()->GetNameListFromNumber(L"+46 31 1", names));
    EXPECT_EQ(names.GetCount(), 2);
}

TEST_F(AddressServiceTest, DeviceEventsStartTheReaderOncePerDevice) {
    Start();
    COnDeviceInit init;
    service->OnDeviceInit(init);
    EXPECT_TRUE(service->IsSimReaderStarted());
    // No session in this process: the reader ends at once, failed; the cache stays.
    ASSERT_TRUE(PumpUntil([&] { return !View()->GetSimDataObject()->IsCollecting(); }));
    // The first reader has already ended, so what holds back a second start is the started mark,
    // not a reader still at work.
    service->OnDeviceInit(init);
    const std::wstring twice = Debug();
    EXPECT_NE(twice.find(L"CAddressService::OnDeviceInit SIM thread not running, starting it"),
              std::wstring::npos);
    // The inner find locates the first start message and the outer one searches from one character
    // later. If there were no first message, npos + 1 would wrap to 0 and this check would still
    // pass, so the check above it is needed too.
    EXPECT_EQ(twice.find(L"starting it", twice.find(L"starting it") + 1), std::wstring::npos)
        << "the second init starts nothing";

    // The two status events differ just in their second argument: 0 keeps the started mark, 1
    // clears it as a disconnect does.
    COnDeviceStatus notSuspended(1, 0);
    service->OnDeviceStatus(notSuspended);
    EXPECT_TRUE(service->IsSimReaderStarted());
    COnDeviceStatus suspended(1, 1);
    EXPECT_EQ(service->OnDeviceStatusPrio(suspended), 3);
    service->OnDeviceStatus(suspended);
    EXPECT_FALSE(service->IsSimReaderStarted());
    service->OnDeviceInit(init);
    EXPECT_TRUE(service->IsSimReaderStarted()) << "after a disconnect the next init starts it";
    // The init above set the mark again, so this check shows that the disconnect event clears it
    // by itself and does not merely find it already cleared.
    COnDeviceDisconnect disconnect;
    service->OnDeviceDisconnect(disconnect);
    EXPECT_FALSE(service->IsSimReaderStarted());
}

TEST_F(AddressServiceTest, ReadSimOffStartsNoReaderAndAChangeWhileLoggedOffIsKept) {
    platform::RegistryTextError error;
    // Loaded before Start, so the service begins with reading turned off.
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune "
                                         L"GSM\\Address]\n\"ReadSim\"=dword:0\n",
                                         &error),
              ERROR_SUCCESS);
    Start();
    // The view is told directly that the device is ready; with ReadSim at 0 that must not begin
    // collecting.
    View()->DeviceReady();
    EXPECT_FALSE(View()->GetSimDataObject()->IsCollecting());

    // The user turns reading on while no session is logged on.
    COnSettingsChange change;
    // The previous application settings equal the current ones, so the service's own readSim is
    // the one difference the handler can react to.
    change.m_prevSettings = *manager->GetApplicationPreferences();
    service->GetPreferences()->readSim = true;
    service->OnSettingsChange(change);
    EXPECT_TRUE(View()->IsReadSim());
}

TEST_F(AddressServiceTest, SaveLeavesTheListFilterAsItWas) {
    platform::RegistryTextError error;
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune "
                                         L"GSM\\Address]\n\"ContactListFilter\"=dword:2\n",
                                         &error),
              ERROR_SUCCESS);
    AddressPreferences preferences;
    ASSERT_TRUE(preferences.load());
    EXPECT_EQ(preferences.contactListFilter, 2);
    // Changed in memory alone: save() must write readSim but leave the stored filter at 2 instead
    // of replacing it with 511.
    preferences.contactListFilter = 511;
    preferences.readSim = false;
    ASSERT_TRUE(preferences.save());
    // Reads the stored values directly rather than through AddressPreferences, so an object that
    // merely remembers its own values cannot pass.
    CRegistry key(HKEY_LOCAL_MACHINE, AddressPreferences::GetKey(), KEY_READ);
    // 7 is neither expected value, so a read that leaves the variable untouched shows up.
    DWORD value = 7;
    ASSERT_EQ(key.GetNumValue(L"ContactListFilter", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(key.GetNumValue(L"ReadSim", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
}

TEST_F(AddressServiceTest, ServiceMenuFollowsTheViewAndItsCommandsSwitchIt) {
    Start();
    // The caller owns the returned menu. It reflects the view at the time of the call, so the test
    // fetches a new one after each switch.
    std::unique_ptr<CMenu> menu(service->ActivateServiceMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTexts(*menu),
              (std::vector<CString>{L"Refresh View", L"-", L"SIM", L"SIM+Phone", L"Contacts", L"-",
                                    L"Letter tabs", L"Search"}));
    EXPECT_TRUE(Checked(*menu, CAddressDlg::kSwitchToContacts));
    EXPECT_TRUE(Checked(*menu, CAddressDlg::kSwitchToTabs));

    // SendMessage returns after the view has handled the command, so the state can be checked at
    // once without pumping.
    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToSimPhone, 0);
    EXPECT_TRUE(View()->IsSimShown());
    EXPECT_FALSE(View()->GetContactList().IsWindowVisible());
    menu.reset(service->ActivateServiceMenu());
    EXPECT_TRUE(Checked(*menu, CAddressDlg::kSwitchToSimPhone));
    // Of the eight entries above, the second separator, "Letter tabs" and "Search" go, leaving
    // five.
    EXPECT_EQ(MenuTexts(*menu).size(), 5u) << "no letter tabs or search while the SIM shows";

    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToSim, 0);
    menu.reset(service->ActivateServiceMenu());
    EXPECT_TRUE(Checked(*menu, CAddressDlg::kSwitchToSim));

    // Back to the contacts first, since the search belongs to the contact list and has no menu
    // entry while the SIM shows.
    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToContacts, 0);
    EXPECT_FALSE(View()->IsSimShown());
    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToSearch, 0);
    EXPECT_TRUE(View()->IsSearchShown());
    menu.reset(service->ActivateServiceMenu());
    EXPECT_TRUE(Checked(*menu, CAddressDlg::kSwitchToSearch));
}

TEST_F(AddressServiceTest, SearchChoiceSurvivesARestart) {
    Start();
    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToSearch, 0);
    // Takes everything down in the same order as TearDown. The temporary root and registry stay,
    // so the choice can reach the second service only through what was stored.
    View()->DestroyWindow();
    manager.reset();
    Start();
    EXPECT_TRUE(View()->IsSearchShown());
    // The view and its contact list each report the search state, and after the restart the two
    // must agree.
    EXPECT_TRUE(View()->GetContactList().IsSearchShown());
}

TEST_F(AddressServiceTest, TheSimManagerIsOfferedOnlyWhenItsProgramExistsAndStartsAsAProcess) {
    Start();
    // Builds a new menu on each call, so a registry change made between two calls is seen.
    auto offered = [&] {
        std::unique_ptr<CMenu> menu(service->ActivateServiceMenu());
        const auto texts = MenuTexts(*menu);
        return std::find(texts.begin(), texts.end(), CString(L"Cardvale")) != texts.end();
    };
    EXPECT_FALSE(offered()) << "no key";
    platform::RegistryTextError error;
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale]\n"
                                         L"\"AppName\"=sz:\\Program Files\\Cardvale\\Missing.exe\n",
                                         &error),
              ERROR_SUCCESS);
    EXPECT_FALSE(offered()) << "a program that does not exist";
    // Replaces the AppName loaded above under the same key, so the program path is all that
    // differs from the refused case.
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale]\n"
                                         L"\"AppName\"=sz:\\Program "
                                         L"Files\\Cardvale\\KvProcessProbe.exe\n",
                                         &error),
              ERROR_SUCCESS);
    // An assertion that stops the test, because the command below makes sense only when the entry
    // is offered.
    ASSERT_TRUE(offered());
    View()->SendMessage(WM_COMMAND, CAddressDlg::kSwitchToCardvale, 0);
    const auto record = root.path() / "probe-output.txt";
    // The program runs as a separate process, so its output file appears some time after the
    // command returns. The guard here is 10000 ms instead of the default.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(record); }, 10000));
    EXPECT_EQ(std::filesystem::file_size(record), 0u) << "an empty command line";
}
