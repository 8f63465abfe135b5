// The Device page in a modeless sheet: the device list from the published ports, what OK writes,
// the port-change message to the phone program (a second program holding a window of the
// phone's class), the Bluetooth dial-up profile and the connection manager's card modem.

#include "controlpanel/GSMAppletPg2.h"
#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "platform/base/DeviceIdentity.h"
#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace device_page_test {

namespace {

// Private messages start above WM_USER, where the system's own numbers end, so none of these can
// collide with a message that DefWindowProc handles.
constexpr UINT kCount = WM_USER + 1;  // answers the 3025 messages seen so far
constexpr UINT kMarker = WM_USER + 2; // posted after OK; kMarkerSeen tells when it arrived
constexpr UINT kMarkerSeen = WM_USER + 3;
constexpr int kGuardMs = 10000;      // against a hang only
constexpr int kStartGuardMs = 60000; // a copied program starting on a busy machine

// Both variables are filled in the phone program's process. The test process has its own copies,
// which stay untouched, so it has to ask for the values with SendMessage.
int portChanges = 0;
bool markerSeen = false;

// The return value travels back to a SendMessage in the other process, which makes the two queries
// at the end the only way out for the counter and the flag. A posted message has no one waiting
// for its result.
LRESULT PhoneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == tandrel::WM_PORT_CHANGED) {
        ++portChanges;
        return 0;
    }
    if (message == kMarker) {
        markerSeen = true;
        return 0;
    }
    if (message == kMarkerSeen)
        return markerSeen ? 1 : 0;
    if (message == kCount)
        return portChanges;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The phone program stand-in: a hidden window and a "WCE_STATIC" one of the same program come
// first, so that only the visible top-level window may be taken.
[[noreturn]] void RunPhone() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = PhoneProc;
    // Both classes get the same procedure and with it the same counter, so a port-change message
    // that also reached a decoy window would lift the count above 1.
    for (const wchar_t* name : {L"KVCLASS", L"WCE_STATIC"}) {
        windowClass.lpszClassName = name;
        RegisterClass(&windowClass);
    }
    CreateWindow(L"KVCLASS", L"Hidden", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CreateWindow(L"WCE_STATIC", L"Static", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                 nullptr);
    CreateWindow(L"KVCLASS", L"Kestrune GSM", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                 nullptr);
    MSG msg;
    // GetMessage answers 0 for WM_QUIT and -1 for an error. Testing for more than 0 ends the loop
    // on both, where a plain truth test would spin on -1.
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    // This runs while static objects are still being set up, before main, so the process ends
    // without running exit handlers or destructors.
    _exit(0);
}

// The initialiser runs before main, which lets one program file serve as both test and phone. With
// the variable set, RunPhone never returns and no test starts; without it the value is simply
// false and the tests run as usual.
const bool phoneStarted = [] {
    if (std::getenv("KV_CPL_PHONE"))
        RunPhone();
    return false;
}();

// The condition is tried before the clock is looked at, so one that already holds returns at once.
// The steady clock keeps the guard right when the system time is changed during a run.
template <typename Condition> bool WaitFor(Condition condition, int guardMs = kGuardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

CString Text(const wchar_t* path, const wchar_t* value) {
    CRegistry key;
    // This text remains when the key cannot be opened, so a test can tell a key that was never
    // created from one holding an empty string.
    CString text = L"<missing>";
    if (key.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS)
        key.GetStrValue(value, text);
    return text;
}

// A key or value that cannot be read gives an empty vector, which differs from each non-empty
// expectation below and so fails the comparison.
std::vector<BYTE> Binary(const wchar_t* path, const wchar_t* value) {
    CRegistry key;
    CByteArray data;
    std::vector<BYTE> bytes;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS &&
        key.GetBinaryValue(value, data) == ERROR_SUCCESS)
        for (int i = 0; i < data.GetSize(); ++i)
            bytes.push_back(data[i]);
    return bytes;
}

class DevicePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        Publish(L"01", L"Serial1", L"COM1:", L"Serial Cable on COM1:", false);
        Publish(L"02", L"Serial3", L"COM3:", L"GPRS_Modem", false);
        Publish(L"03", L"Serial5", L"COM5:", L"Bluetooth Dialup Modem", false);
        Publish(L"04", L"ZQData", L"MUX1:", L"Tandrel Data", true);
        // This entry and the next must stay out of the page's list: one is marked as a virtual
        // port, the other has an empty port name. The three before them are ordinary ports.
        Publish(L"05", L"Empty", L"", L"Nameless", false);
    }
    void TearDown() override {
        if (sheet.GetSafeHwnd())
            sheet.DestroyWindow();
        // The value is -1 when no phone was started or fork failed, and kill with -1 would signal
        // every process the user may reach. The waitpid collects the killed child so that no
        // zombie is left behind.
        if (phone > 0) {
            kill(phone, SIGKILL);
            waitpid(phone, nullptr, 0);
        }
    }

    // A port is spread over two keys. For "02", Drivers\Active\02 gets the name COM3: and a link
    // to Drivers\BuiltIn\Serial3, and the Unimodem key below that driver gets the friendly name.
    // The page has to follow the link to join the two.
    static void Publish(const wchar_t* active, const wchar_t* driver, const wchar_t* port,
                        const wchar_t* friendlyName, bool isVirtual) {
        const CString driverKey = CString(L"Drivers\\BuiltIn\\") + driver;
        CRegistry entry;
        // ASSERT_EQ returns from the function it stands in, so a failure here leaves Publish but
        // not SetUp, and the remaining ports are still published.
        ASSERT_EQ(entry.CreateKey(HKEY_LOCAL_MACHINE, CString(L"Drivers\\Active\\") + active,
                                  KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        entry.SetStrValue(L"Name", port);
        entry.SetStrValue(L"Key", driverKey);
        CRegistry modem;
        ASSERT_EQ(modem.CreateKey(HKEY_LOCAL_MACHINE, driverKey + L"\\Unimodem", KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        modem.SetNumValue(L"DeviceType", 1);
        modem.SetStrValue(L"FriendlyName", friendlyName);
        modem.SetNumValue(L"VirtualPort", isVirtual ? 1 : 0);
    }

    // Sets the device that counts as chosen earlier. The tests call it before Open, so the page
    // finds it when it fills the list.
    static void Store(const wchar_t* friendlyName, const wchar_t* port) {
        CRegistry key;
        ASSERT_EQ(key.CreateKey(HKEY_LOCAL_MACHINE, tandrel::kPortSwitchKey, KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        key.SetStrValue(L"FriendlyName", friendlyName);
        key.SetStrValue(L"Port", port);
    }

    void Open() {
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        // The tests read the page's controls directly, so the page window must exist as soon as
        // the sheet is created, without being activated first.
        ASSERT_NE(page.GetSafeHwnd(), nullptr);
    }

    std::vector<CString> Items() {
        std::vector<CString> items;
        for (int i = 0; i < page.m_DeviceList.GetCount(); ++i) {
            CString text;
            page.m_DeviceList.GetLBText(i, text);
            items.push_back(text);
        }
        return items;
    }
    CString Selected() {
        // Stays empty when nothing is selected, because the current selection is then negative and
        // no text is fetched.
        CString text;
        if (page.m_DeviceList.GetCurSel() >= 0)
            page.m_DeviceList.GetLBText(page.m_DeviceList.GetCurSel(), text);
        return text;
    }
    void Choose(const wchar_t* friendlyName) {
        // Starting at -1 searches the list from its first entry, and only a whole-string match
        // counts. A name that is not listed gives a negative index, which the next line turns into
        // a failure.
        const int item = page.m_DeviceList.FindStringExact(-1, friendlyName);
        ASSERT_GE(item, 0) << static_cast<const void*>(friendlyName);
        page.m_DeviceList.SetCurSel(item);
    }

    // Starts the phone stand-in as the phone program of the device root (this test program
    // copied there, so that its windows belong to another program file than the sheet's) and
    // names its program file as the phone program's.
    HWND StartPhone() {
        const auto folder = root.path() / "Program Files" / "Kestrune GSM";
        std::filesystem::create_directories(folder);
        const auto copy = folder / "kvgsm";
        // The link /proc/self/exe is resolved first, so the file copied is the running test
        // program itself, wherever it was started from.
        std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
        phone = fork();
        // The variable is set in the child only, after the fork, so the test process keeps its
        // normal role. execl returns only when it fails; _exit then stops the child from carrying
        // on as a second test run.
        if (phone == 0) {
            setenv("KV_CPL_PHONE", "1", 1);
            execl(copy.c_str(), "kvgsm", static_cast<char*>(nullptr));
            _exit(127);
        }
        HWND window = nullptr;
        // The title is part of the search, so the hidden window of the same class, titled
        // "Hidden", is not mistaken for the phone's. The longer guard covers copying and loading a
        // whole program.
        WaitFor([&] { return (window = FindWindow(L"KVCLASS", L"Kestrune GSM")) != nullptr; },
                kStartGuardMs);
        if (!window)
            return nullptr;
        // The name is asked from the window rather than built from the copy's path, so the
        // registry holds exactly the form in which the platform reports a window's program, here
        // \Program Files\Kestrune GSM\kvgsm.exe.
        wchar_t program[MAX_PATH] = {};
        GetWindowModuleFileName(window, program, MAX_PATH);
        CRegistry key;
        key.CreateKey(HKEY_LOCAL_MACHINE, tandrel::kPhoneProgramKey, KEY_ALL_ACCESS);
        key.SetStrValue(L"AppName", program);
        return window;
    }
    // The 3025 messages the phone got from the page's OK: at least `expected` arrive, then a
    // later post shows that no other follows.
    static int PortChangesSeen(HWND window, int expected) {
        // With 0 expected this holds at the first look, and the proof that nothing came rests on
        // the marker alone.
        WaitFor([&] { return SendMessage(window, kCount, 0, 0) >= expected; });
        // Posted messages are taken in order, while sent ones are answered ahead of them. A count
        // query could therefore overtake a waiting port change, but the marker cannot. The flag is
        // never reset, so this works once for each phone process.
        PostMessage(window, kMarker, 0, 0);
        WaitFor([&] { return SendMessage(window, kMarkerSeen, 0, 0) == 1; });
        return static_cast<int>(SendMessage(window, kCount, 0, 0));
    }

    // The order of these members matters. The device root is made first and removed last, and the
    // sheet, which holds a pointer to the page, is destroyed before the page.
    platform::testing::TempDeviceRoot root;
    CGSMAppletPg2 page;
    CPropertySheet sheet{L"Settings"};
    pid_t phone = -1;
};

TEST_F(DevicePageTest, TheListHoldsTheRealPortsAndTheStoredOneIgnoringCase) {
    // The stored name differs from the published one in case only. It must select the existing
    // entry, shown in its published spelling, and must not add a second one.
    Store(L"serial cable on com1:", L"COM1:");
    Open();
    const std::vector<CString> expected = {L"Serial Cable on COM1:", L"GPRS_Modem",
                                           L"Bluetooth Dialup Modem"};
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(Selected(), L"Serial Cable on COM1:");
}

TEST_F(DevicePageTest, LabelsAndTheStateBoxLieOnThePagesWhiteBackground) {
    Store(L"Serial Cable on COM1:", L"COM1:");
    Open();
    // The picture is taken from the screen, so the sheet has to be shown and its paint messages
    // handled before the grab.
    sheet.ShowWindow(SW_SHOW);
    platform::ui::PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    auto colourAt = [&](UINT id, int dx, int dy) {
        RECT rect{};
        ::GetWindowRect(::GetDlgItem(page.GetSafeHwnd(), static_cast<int>(id)), &rect);
        // The mask drops the alpha byte. Qt keeps red in the high byte and COLORREF in the low
        // one, so the parts are put together again: 0x112233 from Qt becomes 0x332211.
        const QRgb pixel = screen.pixel(rect.left + dx, rect.top + dy) & 0xFFFFFFu;
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    };
    const COLORREF white = GetSysColor(COLOR_WINDOW);
    // The channel states are still empty: their whole field is background.
    EXPECT_EQ(colourAt(tandrel::IDC_STATE_PHONE, 20, 4), white);
    EXPECT_EQ(colourAt(tandrel::IDC_LABEL_PHONE, 1, 1), white);
    EXPECT_EQ(colourAt(tandrel::IDC_DEVICE_LABEL, 1, 1), white);
    // Inside the group box, between its labels.
    EXPECT_EQ(colourAt(tandrel::IDC_STATE_GROUP, 4, 40), white);
}

TEST_F(DevicePageTest, AFirstStartWritesNothingAndPostsNothing) {
    HWND window = StartPhone();
    ASSERT_NE(window, nullptr);
    // With this key gone there is no stored device, and the page offers "None" in front of the
    // ports. OK on that entry must leave the key absent, which is why both reads below expect
    // "<missing>".
    CRegistry(HKEY_LOCAL_MACHINE, tandrel::kPortSwitchKey, KEY_ALL_ACCESS)
        .DeleteKey(HKEY_LOCAL_MACHINE, tandrel::kPortSwitchKey);
    Open();
    EXPECT_EQ(Items().front(), L"None");
    EXPECT_EQ(Selected(), L"None");
    page.OnOK();
    EXPECT_EQ(Text(tandrel::kPortSwitchKey, L"FriendlyName"), L"<missing>");
    EXPECT_EQ(Text(tandrel::kPortSwitchKey, L"Port"), L"<missing>");
    EXPECT_EQ(PortChangesSeen(window, 0), 0);
}

TEST_F(DevicePageTest, AnotherDeviceIsWrittenAndThePhoneToldOnce) {
    Store(L"Serial Cable on COM1:", L"COM1:");
    HWND window = StartPhone();
    ASSERT_NE(window, nullptr);
    // Checks the ground for the count below: the registry must name the phone's program in the
    // device's own path form.
    EXPECT_EQ(Text(tandrel::kPhoneProgramKey, L"AppName"),
              L"\\Program Files\\Kestrune GSM\\kvgsm.exe");
    Open();
    Choose(L"GPRS_Modem");
    page.OnOK();
    EXPECT_EQ(Text(tandrel::kPortSwitchKey, L"FriendlyName"), L"GPRS_Modem");
    EXPECT_EQ(Text(tandrel::kPortSwitchKey, L"Port"), L"COM3:");
    EXPECT_EQ(PortChangesSeen(window, 1), 1);
    // Platform version 3: no connection-manager modem for the card.
    CRegistry entry;
    EXPECT_NE(entry.OpenKey(HKEY_LOCAL_MACHINE,
                            CString(platform::kConnectionProvidersKey) + L"\\" +
                                platform::kConnectionProviderId + L"\\Connections\\Don't remove",
                            KEY_READ),
              ERROR_SUCCESS);
}

TEST_F(DevicePageTest, BluetoothDialUpProfileForThePairedDeviceOnce) {
    CRegistry unpaired, paired;
    // Two devices are known, but only the second gets a link key. The profile must therefore carry
    // the second address and not that of the first key found.
    ASSERT_EQ(unpaired.CreateKey(HKEY_LOCAL_MACHINE,
                                 L"SOFTWARE\\Widcomm\\BtConfig\\Devices\\00:00:00:00:00:01",
                                 KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_EQ(paired.CreateKey(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Widcomm\\BtConfig\\Devices\\00:0a:3B:44:55:66",
                               KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    const BYTE linkKey[16] = {1, 2, 3};
    // The terminating zero is part of the stored name, so the profile must hold all six bytes, not
    // only the five letters.
    const BYTE name[] = {'P', 'h', 'o', 'n', 'e', 0};
    const BYTE deviceClass[] = {0x04, 0x02, 0x52};
    paired.SetBinaryValue(L"LinkKey", linkKey, sizeof linkKey);
    paired.SetBinaryValue(L"Name", name, sizeof name);
    paired.SetBinaryValue(L"DevClass", deviceClass, sizeof deviceClass);
    Store(L"Serial Cable on COM1:", L"COM1:");
    Open();
    Choose(L"Bluetooth Dialup Modem");
    page.OnOK();

    const wchar_t* profile = L"SOFTWARE\\Widcomm\\BtConfig\\AutoConnect\\0011";
    // The address comes from the key's name: six hexadecimal pairs in mixed case, so "0a" and "3B"
    // have to become 0x0A and 0x3B.
    EXPECT_EQ(Binary(profile, L"BDAddress"),
              (std::vector<BYTE>{0x00, 0x0A, 0x3B, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Binary(profile, L"BDName"), std::vector<BYTE>(std::begin(name), std::end(name)));
    EXPECT_EQ(Binary(profile, L"BDDevClass"),
              std::vector<BYTE>(std::begin(deviceClass), std::end(deviceClass)));
    EXPECT_EQ(Binary(profile, L"ClassID"),
              (std::vector<BYTE>{0x03, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00,
                                 0x80, 0x5F, 0x9B, 0x34, 0xFB}));
    const std::vector<BYTE> service = Binary(profile, L"ServiceName");
    // The text has 18 characters. The explicit length of 19 takes in the terminating zero, which a
    // string built from the literal alone would drop.
    EXPECT_EQ(std::string(service.begin(), service.end()), std::string("Dial-up Networking", 19));
    CRegistry written;
    ASSERT_EQ(written.OpenKey(HKEY_LOCAL_MACHINE, profile, KEY_ALL_ACCESS), ERROR_SUCCESS);
    DWORD uuid = 0, level = 0, id = 0;
    written.GetNumValue(L"UUID", &uuid);
    written.GetNumValue(L"SecurityLevel", &level);
    written.GetNumValue(L"SecurityID", &id);
    EXPECT_EQ(uuid, 0x1103u);
    EXPECT_EQ(level, 48u);
    EXPECT_EQ(id, 3u);

    // The profile exists now: a second OK leaves it as it is.
    written.SetNumValue(L"UUID", 7);
    page.OnOK();
    written.GetNumValue(L"UUID", &uuid);
    // The 7 stands for a value changed since the first OK. Had the profile been written again,
    // 0x1103 would be back.
    EXPECT_EQ(uuid, 7u);
}

TEST_F(DevicePageTest, VersionFourRegistersTheCardModemWithTheConnectionManager) {
    CRegistry identity;
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionEx(&version)); // seeds the identity
    // OpenKey does not create anything, so it succeeds only after GetVersionEx has put the
    // identity in place.
    ASSERT_EQ(identity.OpenKey(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    // The version is raised before the page opens and before OK runs, so both meet a version 4
    // platform.
    identity.SetNumValue(L"OSVersionMajor", 4);
    Store(L"Serial Cable on COM1:", L"COM1:");
    Open();
    Choose(L"GPRS_Modem");
    page.OnOK();
    const CString entry = CString(platform::kConnectionProvidersKey) + L"\\" +
                          platform::kConnectionProviderId + L"\\Connections\\Don't remove";
    CRegistry written;
    ASSERT_EQ(written.OpenKey(HKEY_LOCAL_MACHINE, entry, KEY_READ), ERROR_SUCCESS);
    // Both start at 9 because 0 is the expected result: a read that left the variables alone would
    // otherwise pass.
    DWORD requirePassword = 9, enabled = 9;
    written.GetNumValue(L"RequirePw", &requirePassword);
    written.GetNumValue(L"Enabled", &enabled);
    EXPECT_EQ(requirePassword, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(Text(L"SOFTWARE\\Microsoft\\ConnMgr\\Destinations\\Tandrel Settings", L"DestId"),
              tandrel::kDestinationId);
}

} // namespace

} // namespace device_page_test
