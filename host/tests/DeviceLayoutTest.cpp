// The factory layout of a device root: the files and values it writes, "Services" only for
// libraries that exist, and a second run that keeps what the user changed.

#include "HostTestSupport.h"

#include "framework/Registry.h"

#include <cstdio>
#include <string>

using namespace hosttest;

namespace {

// Reads one string below the product's key. The key argument is appended as it stands, so it is
// either empty for the product key itself or starts with a backslash, as in "\Services". Neither
// the open nor the read is checked, so a missing key shows only in the caller's comparison.
CString ProductValue(const wchar_t* key, const wchar_t* name) {
    CRegistry registry;
    CString value;
    registry.OpenKey(HKEY_LOCAL_MACHINE, CString(L"Software\\Quorvane\\Kestrune GSM") + key,
                     KEY_READ);
    registry.GetStrValue(name, value);
    return value;
}

} // namespace

class DeviceLayoutTest : public HostTest {
protected:
    // The first test reads the "Services" list as the layout wrote it, so the factory entries have
    // to stay.
    bool KeepFactoryServices() const override { return true; }
};

// The body runs no layout of its own: it checks the device root as the fixture set it up.
TEST_F(DeviceLayoutTest, LaysOutProgramSkinsLanguageFileAndFactoryValues) {
    const auto folder = root.path() / "Program Files" / "Quorvane" / "Kestrune GSM";
    EXPECT_TRUE(std::filesystem::exists(folder / "kvgsm"));
    EXPECT_TRUE(std::filesystem::exists(folder / "libCorlith.so"));
    // The test plug-in is in the build folder, where the seed filter below finds it, yet it must
    // not be installed beside the program.
    EXPECT_FALSE(std::filesystem::exists(folder / "libKvHostTestPhone.so"));
    EXPECT_TRUE(std::filesystem::exists(folder / "KV.Lan"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "skins" / "desert"));
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "My Documents"));

    EXPECT_EQ(ProductValue(L"", L"AppName"),
              CString(L"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe"));
    EXPECT_EQ(ProductValue(L"", L"ActiveSkin"), CString(L"desert?.sdf"));
    // The key is there, listing exactly the plug-ins of the seed whose library is built.
    CRegistry services;
    ASSERT_EQ(services.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services",
                               KEY_READ),
              0);
    // The number of entries depends on the build, so the loop runs until the enumeration fails or
    // gives an empty name.
    for (long index = 0;; ++index) {
        CString name;
        if (services.EnumValue(index, name) != 0 || name.IsEmpty())
            break;
        CString library;
        ASSERT_EQ(services.GetStrValue(name, library), 0);
        // Cuts the extension at the last dot to get the Linux name: "Dialmere.dll" becomes
        // "Dialmere" and is looked for as "libDialmere.so", first in the build and then in the
        // program folder.
        const std::string stem =
            platform::ToUtf8(library.Left(library.ReverseFind(L'.')).GetString());
        EXPECT_TRUE(std::filesystem::exists(kBinFolder / ("lib" + stem + ".so")))
            << platform::ToUtf8(library.GetString());
        EXPECT_TRUE(std::filesystem::exists(folder / ("lib" + stem + ".so")))
            << platform::ToUtf8(library.GetString());
    }
    // The loop above would also pass on an empty list; where this plug-in is built, its entry
    // under 10 must be there.
    if (std::filesystem::exists(kBinFolder / "libDialmere.so")) {
        EXPECT_EQ(ProductValue(L"\\Services", L"10"), CString(L"Dialmere.dll"));
    }
    // The phone's sounds and the operator names file.
    EXPECT_TRUE(std::filesystem::exists(folder / "Sound" / "Ringtone" / "Classic Bell.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Sound" / "Messagetone" / "Notify.wav"));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "kvnet.dat"));
}

// The control panel's applet, loaded from "\Windows", finds every library it links there or in
// the system, as the package lays them out (a loader looks beside the file it was given).
TEST_F(DeviceLayoutTest, TheAppletInWindowsFindsTheLibrariesItLinks) {
    const auto applet = root.path() / "Windows" / "tandrel.cpl";
    if (!std::filesystem::exists(applet))
        GTEST_SKIP() << "the build has no control panel applet";
    // Without LD_LIBRARY_PATH the test run's own library folders cannot help the applet. Error
    // output is joined in so that a failing ldd explains itself in the test's message.
    const std::string command = "env -u LD_LIBRARY_PATH ldd '" + applet.string() + "' 2>&1";
    std::string libraries;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, pipe))
            libraries += line;
        pclose(pipe);
    }
    // This has to come with the next check: empty output, as after a failed popen, contains no
    // "not found" either and would pass that one alone.
    EXPECT_NE(libraries.find("libkvbase.so =>"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("not found"), std::string::npos) << libraries;
}

TEST_F(DeviceLayoutTest, SecondRunKeepsTheUsersValuesAndRestoresMissingOnes) {
    // Stands for a user who chose another skin and another plug-in under 10, and for a program
    // path that is no longer right. The first two must survive the second run, the path must not.
    Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM]\n\"ActiveSkin\"=sz:blue?.sdf\n"
         L"\"AppName\"=sz:\\Elsewhere\\kvgsm.exe\n" +
         ServicesText({{L"10", L"KvHostTestPhone.dll"}}));
    const auto lan = root.path() / "Program Files" / "Quorvane" / "Kestrune GSM" / "KV.Lan";
    // One installed file goes missing and one file unknown to the layout appears; the second run
    // has to bring back the first and leave the second alone.
    std::filesystem::remove(lan);
    std::ofstream(root.path() / "My Documents" / "notes.txt") << "mine";

    std::wstring error;
    ASSERT_TRUE(host::LayOutDeviceRoot(
        {kBinFolder, kFactoryFolder / "kvgsm.reg", kFactoryFolder / "KV.Lan"}, &error));
    EXPECT_EQ(ProductValue(L"", L"ActiveSkin"), CString(L"blue?.sdf"));
    EXPECT_EQ(ProductValue(L"\\Services", L"10"), CString(L"KvHostTestPhone.dll"));
    // Where the program lives is the layout's to say.
    EXPECT_EQ(ProductValue(L"", L"AppName"),
              CString(L"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe"));
    EXPECT_TRUE(std::filesystem::exists(lan));
    EXPECT_EQ(Lines(root.path() / "My Documents" / "notes.txt"), std::vector<std::string>{"mine"});
}

TEST_F(DeviceLayoutTest, SeedKeepsServicesOnlyForLibrariesInTheBuild) {
    // The same missing library is named in two keys, and only the entry under "Services" may go.
    // Entry 30 shows that the folder, the letter case and the ".DLL" ending do not matter when the
    // library is looked up: it still matches the built KvHostTestAlpha.
    const std::wstring seed = L"[HKEY_LOCAL_MACHINE\\Software\\X]\n"
                              L"\"10\"=sz:Missing.dll\n"
                              L"[HKEY_LOCAL_MACHINE\\Software\\X\\Services]\n"
                              L"\"10\"=sz:Missing.dll\n"
                              L"\"20\"=sz:KvHostTestPhone.dll\n"
                              L"\"30\"=sz:\\Program Files\\kvhosttestalpha.DLL\n"
                              L"; comment\n";
    const std::wstring expected = L"[HKEY_LOCAL_MACHINE\\Software\\X]\n"
                                  L"\"10\"=sz:Missing.dll\n"
                                  L"[HKEY_LOCAL_MACHINE\\Software\\X\\Services]\n"
                                  L"\"20\"=sz:KvHostTestPhone.dll\n"
                                  L"\"30\"=sz:\\Program Files\\kvhosttestalpha.DLL\n"
                                  L"; comment\n";
    EXPECT_EQ(host::FilterSeedText(seed, kBinFolder), expected);
}

TEST_F(DeviceLayoutTest, PhonePortIsTheConfiguredSerialPortOrCom1) {
    struct Case {
        const wchar_t* configured;
        const wchar_t* expected;
    };
    // Only "COM", a number and a colon is taken over, and the number may have two digits. Another
    // device name, an empty value and "COM:" without a number all fall back to COM1.
    const Case cases[] = {
        {nullptr, L"COM1:"}, {L"COM3:", L"COM3:"}, {L"MUX2:", L"COM1:"},
        {L"", L"COM1:"},     {L"COM:", L"COM1:"},  {L"COM12:", L"COM12:"},
    };
    for (const Case& c : cases) {
        CRegistry device;
        // Clears what the layout or the previous round left, so that a configured port cannot
        // carry over into the next case.
        device.DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\GsmCore");
        // A null case leaves the value out altogether, unlike the empty string, which is written
        // as a value.
        if (c.configured) {
            device.CreateKey(HKEY_LOCAL_MACHINE,
                             L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default",
                             KEY_ALL_ACCESS);
            device.SetStrValue(L"ComPort", c.configured);
        }
        EXPECT_EQ(host::PhonePortName(), CString(c.expected))
            << (c.configured ? platform::ToUtf8(c.configured) : "none");
    }
}

TEST_F(DeviceLayoutTest, TheStatisticsFolderHoldsTheMonitorAndKeepsTheUsersIconPosition) {
    CRegistry statistics;
    ASSERT_EQ(statistics.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Tallyroot", KEY_READ),
              0);
    CString appName;
    statistics.GetStrValue(L"AppName", appName);
    EXPECT_EQ(appName, CString(L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe"));
    DWORD iconPos = 0;
    ASSERT_EQ(statistics.GetNumValue(L"IconPos", &iconPos), 0);
    EXPECT_EQ(iconPos, 2u);
    // The same object opens this key again after the second layout.
    statistics.CloseKey();
    const auto folder = root.path() / "Program Files" / "Quorvane" / "Tallyroot";
    // The monitor is checked only in builds that have it; the registry values above are expected
    // in every build.
    if (std::filesystem::exists(kBinFolder / "Flowgauge")) {
        EXPECT_TRUE(std::filesystem::exists(folder / "Flowgauge"));
    }

    // The factory position is 2, so a 1 that is still there after another layout shows that the
    // user's value was kept.
    Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Tallyroot]\n\"IconPos\"=dword:00000001\n");
    std::wstring error;
    ASSERT_TRUE(host::LayOutDeviceRoot(
        {kBinFolder, kFactoryFolder / "kvgsm.reg", kFactoryFolder / "KV.Lan"}, &error));
    ASSERT_EQ(statistics.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Tallyroot", KEY_READ),
              0);
    ASSERT_EQ(statistics.GetNumValue(L"IconPos", &iconPos), 0);
    // The variable held 2 from the first read, so 1 can only come from the registry as the second
    // run left it.
    EXPECT_EQ(iconPos, 1u);
}
