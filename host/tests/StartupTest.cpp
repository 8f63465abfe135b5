// The host's start-up in this process: the application context, the plug-ins' loading order,
// the views on the screen, the first view, the skin value, the menus, and the mended faults
// (services without a view, the resource module left at the last plug-in).

#include "HostTestSupport.h"

#include "outside/facadel/UIManager.h"
#include "outside/facadel/UIPreferences.h"
#include "outside/wkf/SkinRepository.h"

#include "framework/BaseService.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"

#include "platform/ui/Resource.h"

#include <QImage>

using namespace hosttest;

namespace {

// Goes through the service manager by index, so the names come back in loading order. Without a
// manager the loop never runs and the result is empty, which shows up as a failed comparison
// rather than a crash.
std::vector<std::wstring> LoadedClasses() {
    std::vector<std::wstring> names;
    CServiceManager* services = CServiceManager::GetServiceManager();
    for (int index = 0; services && index < services->GetServiceCount(); ++index)
        names.push_back(services->GetServiceAt(index)->getnclassname());
    return names;
}

// The colour HostTestPlugin.cpp paints a view of that class with, as the screen holds it.
unsigned ClassColour(const wchar_t* className) {
    // FNV-1a in 32 bits, taken over whole wide characters instead of bytes. The unsigned product
    // wraps, as the algorithm wants. Both the constants and the step must match what the plug-in
    // does, or the pixel checks fail.
    unsigned hash = 2166136261u;
    for (const wchar_t* c = className; *c; ++c)
        hash = (hash ^ static_cast<unsigned>(*c)) * 16777619u;
    // Swaps the first and third bytes, because a COLORREF keeps red in its low byte and a QImage
    // pixel keeps it in bits 16 to 23. Low hash bits 0x123456 become 0x563412.
    return ((hash & 0xFF) << 16) | (hash & 0xFF00) | ((hash >> 16) & 0xFF);
}

// Opens the key anew at the call, so a test compares what the start stored in the registry, not
// what the host holds in memory.
CString ReadProductValue(const wchar_t* name) {
    CRegistry key;
    CString value;
    key.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM", KEY_READ);
    key.GetStrValue(name, value);
    return value;
}

} // namespace

// Adds nothing to its base. SetUp has already emptied the factory's service list, so a test seeds
// its own plug-ins, and it must do so before Start(), which reads them.
class StartupTest : public InProcessHostTest {};

TEST_F(StartupTest, ApplicationContextTraceMasksAndFrameAreSetUp) {
    Seed(kTraceEverything + ServicesText({{L"10", L"KvHostTestPhone.dll"}}));
    ASSERT_TRUE(Start());
    const CAppManager* context = CAppManager::GetAppManager();
    EXPECT_EQ(context->GetRegRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(context->GetRegPath(), CString(L"Software\\Quorvane\\Kestrune GSM"));
    EXPECT_EQ(context->m_strAppName, CString(L"Kestrune GSM"));
    EXPECT_EQ(context->m_strCaption, CString(L"Kestrune GSM"));
    EXPECT_EQ(GetTraceManager()->GetRegRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(GetTraceManager()->GetRegPath(), CString(L"Software\\Quorvane\\Kestrune GSM\\Trace"));
    EXPECT_EQ(CGSMApp::ReadProgramFolder(), CString(host::kProgramFolder));

    // A second start looks for the frame by its class and by its title.
    HWND frame = Frame()->GetSafeHwnd();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(FindWindow(L"WCE_KVCLASS", nullptr), frame);
    EXPECT_EQ(FindWindow(nullptr, L"Kestrune GSM"), frame);
    // The plain name must be registered under the application's instance too, besides the prefixed
    // class under which the frame was just found.
    WNDCLASS registered{};
    EXPECT_TRUE(GetClassInfo(app->m_hInstance, L"KVCLASS", &registered));

    // Separator, "Options...", separator, "Help", "About": nothing of an empty menu is lost.
    CMenu* menu = Frame()->GetFrameMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);
    // A separator reports command 0, so positions 0 and 2 expect that value. The count is asserted
    // first because the loop relies on five entries.
    const UINT commands[] = {0, 32770, 0, 32771, 0xE140};
    for (UINT position = 0; position < 5; ++position)
        EXPECT_EQ(menu->GetMenuItemID(static_cast<int>(position)), commands[position]) << position;
}

// Nine entries give six services. "25" repeats the Alpha library already listed at "20", "40"
// names a disabled plug-in and "60" a library that does not exist; none of the three stops the
// entries after it.
TEST_F(StartupTest, ServicesLoadInNumericOrderEqualNumbersReversedDuplicatesOnce) {
    Seed(ServicesText({{L"30", L"KvHostTestBeta.dll"},
                       {L"10", L"KvHostTestPhone.dll"},
                       {L"20", L"KvHostTestAlpha.dll"},
                       {L"020", L"KvHostTestGamma.dll"},
                       {L"25", L"KvHostTestAlpha.dll"},
                       {L"40", L"KvHostTestDisabled.dll"},
                       {L"50", L"KvHostTestNoView.dll"},
                       {L"60", L"NoSuchPlugin.dll"},
                       {L"70", L"KvHostTestPlain.dll"}}));
    // Which of "20" and "020" the registry enumerates first decides their order.
    CRegistry key;
    ASSERT_EQ(
        key.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services", KEY_READ),
        0);
    std::vector<std::wstring> twenties;
    // Has no count to go by: the enumeration ends at the first error or empty name. It runs after
    // seeding and before the start, so it sees the same values the host will read.
    for (long index = 0;; ++index) {
        CString name;
        if (key.EnumValue(index, name) != 0 || name.IsEmpty())
            break;
        if (name == L"20")
            twenties.push_back(L"CTestAlpha");
        if (name == L"020")
            twenties.push_back(L"CTestGamma");
    }
    // Also guards the two subscripts below.
    ASSERT_EQ(twenties.size(), 2u);

    ASSERT_TRUE(Start());
    // Equal numbers load in the reverse of their enumeration. If "20" is enumerated first,
    // twenties is Alpha, Gamma and the expected order is Phone, Gamma, Alpha, Beta, NoView, Plain.
    const std::vector<std::wstring> expected = {L"CTestPhone", twenties[1],    twenties[0],
                                                L"CTestBeta",  L"CTestNoView", L"CTestPlain"};
    EXPECT_EQ(LoadedClasses(), expected);
    // The duplicate is already gone from the list the host reads, so this checks the list itself,
    // where the comparison above checks the loaded services.
    const std::vector<CString> libraries = CGSMMainFrame::ReadServiceList();
    EXPECT_EQ(std::count(libraries.begin(), libraries.end(), CString(L"KvHostTestAlpha.dll")), 1);
}

// The start maps the listed libraries ahead on a helper thread; the services hold them after
// as if they had been loaded alone: one the services refuse goes, each is traced once.
TEST_F(StartupTest, ALibraryTheServicesRefuseIsUnloadedThoughItWasMappedAhead) {
    // Needed before the start, since the counts at the end are taken from trace lines written
    // while the plug-ins load.
    TraceEverything();
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"},
                       {L"20", L"KvTestNoFactory.dll"},
                       {L"30", L"KvTestNullFactory.dll"},
                       {L"40", L"KvHostTestAlpha.dll"}}));
    ASSERT_TRUE(Start());
    const std::vector<std::wstring> expected = {L"CTestPhone", L"CTestAlpha"};
    EXPECT_EQ(LoadedClasses(), expected);
    EXPECT_NE(GetModuleHandle(L"KvHostTestPhone.dll"), nullptr);
    EXPECT_NE(GetModuleHandle(L"KvHostTestAlpha.dll"), nullptr);
    // GetModuleHandle finds a library only while it is mapped. Null therefore shows that the
    // helper thread's reference was given up as well as the one the services took.
    EXPECT_EQ(GetModuleHandle(L"KvTestNoFactory.dll"), nullptr);
    EXPECT_EQ(GetModuleHandle(L"KvTestNullFactory.dll"), nullptr);
    const auto messages = TraceMessages(TraceFile());
    // Four listed libraries, four lines: the refused ones are announced too, and mapping them
    // ahead adds no line of its own.
    EXPECT_EQ(Containing(messages, "Loading service").size(), 4u);
    EXPECT_EQ(Containing(messages, "Failed to find CreateService in KvTestNoFactory.dll").size(),
              1u);
}

TEST_F(StartupTest, ViewsArePlacedOnTheScreenAndTheFirstToolbarServiceIsShown) {
    // Registry numbers only set the order; from here on the test uses service indexes: Phone 0,
    // NoView 1, Plain 2, Alpha 3, Beta 4.
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"},
                       {L"20", L"KvHostTestNoView.dll"},
                       {L"30", L"KvHostTestPlain.dll"},
                       {L"40", L"KvHostTestAlpha.dll"},
                       {L"50", L"KvHostTestBeta.dll"}}));
    ASSERT_TRUE(Start());
    CServiceManager* services = CServiceManager::GetServiceManager();
    ASSERT_EQ(services->GetServiceCount(), 5);

    // The service without a view gets no window and stops nothing after it.
    EXPECT_EQ(Frame()->GetDlgItem(0xE901 + 1), nullptr);
    struct Case {
        int index;
        int top;
        int height;
    };
    // Service 0 has the bottom strip, 75 high from 194 down to 269. The others share the 194 above
    // it and overlap completely, which is why the visibility checks below allow just one of them.
    const Case cases[] = {{0, 194, 75}, {2, 0, 194}, {3, 0, 194}, {4, 0, 194}};
    CRect client;
    // Screen coordinates of the whole frame; subtracting its corner makes the expected positions
    // independent of where the frame stands.
    Frame()->GetWindowRect(&client);
    for (const Case& c : cases) {
        CWnd* view = Frame()->GetDlgItem(0xE901 + c.index);
        ASSERT_NE(view, nullptr) << c.index;
        EXPECT_EQ(view, static_cast<CWnd*>(services->GetServiceAt(c.index)->GetView()));
        CRect rect;
        view->GetWindowRect(&rect);
        EXPECT_EQ(rect.left - client.left, 0) << c.index;
        EXPECT_EQ(rect.top - client.top, c.top) << c.index;
        EXPECT_EQ(rect.Width(), 240) << c.index;
        EXPECT_EQ(rect.Height(), c.height) << c.index;
        EXPECT_EQ(view->GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u) << c.index;
    }

    // The first service from index 1 with a toolbar image is Alpha (index 3), above the strip.
    EXPECT_EQ(Frame()->GetStartView(), 3);
    EXPECT_EQ(CUIManager::m_uimanager->GetCurrentIndex(), 3);
    // Each test view fills itself with its class's colour: the strip shows the phone, the
    // area above it Alpha.
    platform::ui::PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    auto pixelInView = [&](int index) {
        CRect rect;
        Frame()->GetDlgItem(0xE901 + index)->GetWindowRect(&rect);
        // Samples five pixels in from the view's corner and masks off the alpha byte, which
        // ClassColour leaves at zero.
        return screen.pixel(rect.left + 5, rect.top + 5) & 0xFFFFFFu;
    };
    EXPECT_EQ(pixelInView(0), ClassColour(L"CTestPhone"));
    EXPECT_EQ(pixelInView(3), ClassColour(L"CTestAlpha"));
    EXPECT_TRUE(Frame()->GetDlgItem(0xE901 + 0)->IsWindowVisible());
    EXPECT_TRUE(Frame()->GetDlgItem(0xE901 + 3)->IsWindowVisible());
    EXPECT_FALSE(Frame()->GetDlgItem(0xE901 + 2)->IsWindowVisible());
    EXPECT_FALSE(Frame()->GetDlgItem(0xE901 + 4)->IsWindowVisible());
    // Being shown and being active are separate: Alpha fills the upper area while the phone's view
    // stays the active one.
    EXPECT_EQ(Frame()->GetActiveView(), services->GetServiceAt(0)->GetView());

    // Menu entries from index 1 for services with a tooltip, in order; never service 0.
    CMenu* viewMenu = Frame()->GetViewMenu();
    ASSERT_EQ(viewMenu->GetMenuItemCount(), 2u);
    // The command carries the service index, not the menu position: the first entry is
    // kViewCommandFirst + 3 because services 1 and 2 have no entry.
    EXPECT_EQ(viewMenu->GetMenuItemID(0), CUIManager::kViewCommandFirst + 3);
    EXPECT_EQ(viewMenu->GetMenuItemID(1), CUIManager::kViewCommandFirst + 4);
}

TEST_F(StartupTest, WithoutAToolbarServiceNoViewIsSwitchedIn) {
    // Only these two: the factory's services of the plug-ins in the build have toolbar images.
    CRegistry product;
    // Removes the whole key; the seeded text below creates it again with two values.
    product.DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services");
    Seed(ServicesText({{L"10", L"KvHostTestAlpha.dll"}, {L"20", L"KvHostTestPlain.dll"}}));
    ASSERT_TRUE(Start());
    // Alpha has an image but sits at index 0, where the search does not look, and Plain at index 1
    // has none, so no candidate is left.
    EXPECT_EQ(Frame()->GetStartView(), CGSMMainFrame::kNoStartView);
    EXPECT_EQ(CUIManager::m_uimanager->GetCurrentIndex(), -1);
    // Service 0 has a toolbar image but never gets a toolbar entry from the host.
    auto* preferences = dynamic_cast<CUIPreferences*>(
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"CUIPreferences"));
    ASSERT_NE(preferences, nullptr);
    // Find gives a negative index for a name that is not in the list.
    EXPECT_LT(preferences->GetServiceChecked().Find(L"CTestAlpha"), 0);
}

TEST_F(StartupTest, ToolbarListKeepsLoadedServicesWithImagesAndAppendsTheNewOnes) {
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"},
                       {L"20", L"KvHostTestPlain.dll"},
                       {L"30", L"KvHostTestGamma.dll"},
                       {L"40", L"KvHostTestBeta.dll"}}));
    CAppManager* context = CAppManager::GetAppManager();
    // The preferences are saved before Start() has set up the application context, so the registry
    // root and path are filled in by hand with the values the start will use.
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = CGSMApp::kRegistryPath;
    {
        CUIPreferences before;
        before.reset();
        before.GetServiceChecked().RemoveAll();
        before.GetServiceChecked().Add(L"CTestGone", true);  // not loaded
        before.GetServiceChecked().Add(L"CTestPlain", true); // loaded, no image
        before.GetServiceChecked().Add(L"CTestBeta", false); // stays, unchecked
        ASSERT_TRUE(before.save());
    }
    ASSERT_TRUE(Start());
    CUIPreferences after;
    ASSERT_TRUE(after.load());
    const CServiceChecked& list = after.GetServiceChecked();
    // Gone and Plain are dropped, Beta keeps its unchecked state, and Gamma is appended checked.
    // Beta stays ahead of Gamma although its service index is higher: the stored order wins.
    // Phone, at index 0, is not added.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetServiceName(0), CString(L"CTestBeta"));
    EXPECT_FALSE(list.GetChecked(0));
    EXPECT_EQ(list.GetServiceName(1), CString(L"CTestGamma"));
    EXPECT_TRUE(list.GetChecked(1));
}

TEST_F(StartupTest, EachViewUsesItsOwnResourcesAndTheHostsComeBack) {
    TraceEverything();
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"}, {L"20", L"KvHostTestAlpha.dll"}}));
    const HINSTANCE hostResources = GetModuleHandle(nullptr);
    ASSERT_TRUE(Start());
    // The start switches the resource handle for the plug-ins' views; afterwards it must again be
    // the program's own module, the one set before InitInstance.
    EXPECT_EQ(AfxGetResourceHandle(), hostResources);
    const auto updates = Containing(TraceMessages(TraceFile()), "initial update");
    const std::vector<std::string> expected = {"CTestPhone initial update, own resources 1",
                                               "CTestAlpha initial update, own resources 1"};
    EXPECT_EQ(updates, expected);
}

TEST_F(StartupTest, AnEmptyActiveSkinIsReplacedByTheDefaultAndLoaded) {
    Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM]\n\"ActiveSkin\"=sz:\n" +
         ServicesText({{L"10", L"KvHostTestPhone.dll"}}));
    ASSERT_TRUE(Start());
    EXPECT_EQ(ReadProductValue(L"ActiveSkin"), CString(L"default?.sdf"));
    CSkinRepository* skins = CSkinRepository::GetSkinRepository();
    // Lower-cased before comparing, so the case of the loaded skin's name does not matter here,
    // while the registry value above must match exactly.
    EXPECT_EQ(skins->GetLoadedSkin().MakeLower(), CString(L"default?.sdf"));
    EXPECT_EQ(skins->GetSkinsFolder(), CString(host::kProgramFolder) + L"\\skins");
}

TEST_F(StartupTest, NoServicesKeyTracesAndShowsTheCriticalBoxOnTheInterfaceThread) {
    TraceEverything();
    CRegistry product;
    product.DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services");
    // A missing service list is reported but does not make the start fail.
    ASSERT_TRUE(Start());
    EXPECT_EQ(CServiceManager::GetServiceManager()->GetServiceCount(), 0);
    const auto messages = TraceMessages(TraceFile());
    EXPECT_EQ(Containing(messages, "Failed to open Registry key").size(), 1u);
    std::vector<std::wstring> critical;
    // Filtered by caption because tracing is on and the "Tracing to file." box may be recorded as
    // well.
    for (const Box& box : boxes)
        if (box.caption == L"Critical Message")
            critical.push_back(box.text);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0], L"No services loaded.");
    // Nothing of the critical line reaches the file.
    EXPECT_TRUE(Containing(messages, "No services loaded.").empty());
}

TEST_F(StartupTest, ALoadedSkinReachesTheServicesAsSkinReload) {
    TraceEverything();
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"}, {L"20", L"KvHostTestAlpha.dll"}}));
    ASSERT_TRUE(Start());
    // Checked before LoadSkin, so the lines found afterwards can only come from that call.
    EXPECT_TRUE(Containing(TraceMessages(TraceFile()), "skin reload").empty());
    ASSERT_TRUE(CSkinRepository::GetSkinRepository()->LoadSkin(L"blue?.sdf", nullptr, TRUE));
    const std::vector<std::string> expected = {"CTestPhone skin reload", "CTestAlpha skin reload"};
    // Comparing whole vectors demands one line per service, in loading order; a second
    // notification would fail it.
    EXPECT_EQ(Containing(TraceMessages(TraceFile()), "skin reload"), expected);
}
