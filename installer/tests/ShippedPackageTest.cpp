// The package the build appends to the installer, read back record by record.

#include "installer/SetupPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shipped_package_test {

namespace {

namespace fs = std::filesystem;
using namespace installer;

// Reads the package at the end of the built Cratewise and compares it with three sources: values
// written out here, files of the source tree under `kSource`, and the sizes of the build's own
// programs under `kBin`. The tests go through the package in turn, from the header records and
// variables to the registry entries and the payload. Order matters as much as content, since
// registry entries may lean on the key before them and the payload has to end with its shortcuts
// and deletions. A change to the shipped package therefore usually needs a matching change here.
const fs::path kBin = KV_INSTALLER_BIN;
const fs::path kSource = KV_INSTALLER_SOURCE;

// Cuts each wide character down to one char, which keeps ASCII as it is; other characters would
// not survive.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Takes the data byte for byte. A closing zero would stay in the string and make the comparisons
// below fail, so the entries have to be stored without one.
std::string DataText(const CRegistryEntry& entry) {
    return std::string(entry.data.begin(), entry.data.end());
}

// Each test gets a fixture of its own, so a Damaged mark set in one test cannot reach another.
class ShippedPackage : public ::testing::Test {
protected:
    CSetupPackage package{kBin / "Cratewise"};
};

TEST_F(ShippedPackage, HeaderRecordsAndVariables) {
    ASSERT_EQ(package.Open(), OpenResult::Sound);
    EXPECT_EQ(package.ReadFormatVersion(), kPackageFormatVersion);
    EXPECT_EQ(package.ReadName(), L"Kestrune GSM");
    EXPECT_EQ(package.ReadVersion(), L"3.02.00");
    package.ReadFlags();
    package.ReadBaseClientTexts();
    EXPECT_EQ(package.BackgroundColour(), 0x00FFFFFFu);
    EXPECT_TRUE(package.RegisterUninstall());
    // The package has to carry ?NOUSE itself, since a missing record would read as 1.
    EXPECT_EQ(package.OverwriteQuestionMode(), 0);
    EXPECT_FALSE(package.BaseClientRequired()) << "no base client";
    const DeviceLists lists = package.ReadDeviceLists();
    EXPECT_TRUE(lists.oemNames.empty());
    ASSERT_EQ(lists.deviceTypes.size(), 1u);
    EXPECT_EQ(lists.deviceTypes[0], L"PocketPC");
    EXPECT_FALSE(package.ReadBitmap("?SPLSH"));
    const auto logo = package.ReadBitmap("?ALOGO");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 92);
    EXPECT_EQ(logo->height, 34);
    // 92 pixels of three bytes make rows of 276 bytes, which need no padding; 34 rows and 54 bytes
    // of headers come to 9438.
    EXPECT_EQ(logo->file.size(), 9438u);
    EXPECT_NE(package.ReadAgreement().find(L"\r\n"), std::wstring::npos) << "CR LF line ends";
    EXPECT_TRUE(package.ReadUnloadName().empty());

    const auto variables = package.ReadVariables();
    ASSERT_EQ(variables.size(), 21u);
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"DIRROOT", L"%CE1%\\Quorvane\\Kestrune GSM"},
        {L"REGROOT", L"\\SOFTWARE\\Quorvane\\Kestrune GSM"},
        {L"DIRROOT_STAT", L"%CE1%\\Quorvane\\Tallyroot"},
        {L"DIRROOT_SIM", L"%CE1%\\Quorvane\\Cardvale"},
        {L"REGROOT_SIM", L"\\SOFTWARE\\Quorvane\\Cardvale"},
        {L"VERSION", L"3.02.00"},
    };
    // Only the first six of the 21 variables are compared, by position. Their names are stored
    // without the percent signs that surround them where they are used.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(variables[i].name, expected[i].first);
        EXPECT_EQ(variables[i].value, expected[i].second);
    }
    for (const Variable& variable : variables)
        EXPECT_FALSE(variable.onHandheld) << Narrow(variable.name);
    // Only the name is checked, so the date itself may change from build to build.
    EXPECT_EQ(variables.back().name, L"BUILDDATE");
    EXPECT_FALSE(package.Damaged());
}

TEST_F(ShippedPackage, TheEightyOneRegistryEntriesStandAsListed) {
    const auto entries = package.ReadRegistryEntries();
    // Further entries may follow the 81 listed ones, but none may be put between them, as the
    // cases count by position. Stopping here also keeps `number - 1` inside the list.
    ASSERT_GE(entries.size(), 81u);
    struct Case {
        std::size_t number; // as listed, from 1
        const char* key;
        const char* value;
        std::uint32_t type;
        const char* data;
    };
    // Numbers (type 4) are carried as text and compared digit for digit, so "1" and "00000001"
    // would not be equal here.
    const Case cases[] = {
        {1, "SOFTWARE\\Apps\\kvapplist", "Kestrune GSM", 1, "%REGROOT%"},
        {2, "%REGROOT%", "AppName", 1, "%DIRROOT%\\kvgsm.exe"},
        {3, "HKEY_LOCAL_MACHINE\\%REGROOT%\\Phone", "TipNo", 4, "1"},
        {4, "%REGROOT%\\Services", "100", 1, "Datrove.dll"},
        {14, "", "10", 1, "Dialmere.dll"},
        {16, "", "ComPort", 1, "MUX2:"},
        {19, "Software\\Microsoft\\PimApps\\PimExtensions\\Contacts\\AddIns\\Kestrune GSM\"", "DLL",
         1, "Windows\\Calloop.dll"},
        {21, "Software\\Microsoft\\PimApps\\PimExtensions\\Contacts\\AddIns\\Kestrune GSM SMS\"",
         "DLL", 1, "Windows\\Textloop.dll"},
        {46, "", "Order", 4, "3"},
        {52, "", "VirtualPort", 4, "1"},
        {66, "SOFTWARE\\Quorvane\\Lanebraid", "ShowConnections", 4, "1"},
        {67, "SOFTWARE\\Quorvane\\Tallyroot", "AppName", 1, "%DIRROOT_STAT%\\Tallyroot.exe"},
        {74, "", "Speed", 4, "00002580"},
        {75, "", "SIMNumberSize", 4, "14"},
        {81, "", "ShowSim", 4, "1"},
    };
    for (const Case& c : cases) {
        const CRegistryEntry& entry = entries[c.number - 1];
        EXPECT_EQ(Narrow(entry.keyPath), c.key) << c.number;
        EXPECT_EQ(Narrow(entry.valueName), c.value) << c.number;
        EXPECT_EQ(entry.type, c.type) << c.number;
        EXPECT_EQ(DataText(entry), c.data) << c.number;
    }
}

// The host's factory configuration is what make run used to seed: every value it lists must be
// carried, so a plug-in added there reaches the handheld.
TEST_F(ShippedPackage, EveryValueOfTheHostsFactoryConfigurationIsCarried) {
    const auto entries = package.ReadRegistryEntries();
    std::vector<std::pair<std::string, std::string>> carried;
    // Lives outside the loop because an entry with an empty key belongs to the last key given
    // before it.
    std::string key;
    for (const CRegistryEntry& entry : entries) {
        if (!entry.keyPath.empty()) {
            key = Narrow(entry.keyPath);
            // The order of the two prefixes matters: HKEY_LOCAL_MACHINE\%REGROOT%\Phone first
            // loses its root, and only then does %REGROOT% stand at the start, giving
            // SOFTWARE\Quorvane\Kestrune GSM\Phone.
            for (const std::string from : {"HKEY_LOCAL_MACHINE\\", "%REGROOT%"}) {
                if (key.compare(0, from.size(), from) == 0)
                    key = (from == "%REGROOT%" ? "SOFTWARE\\Quorvane\\Kestrune GSM" : "") +
                          key.substr(from.size());
            }
            if (key.compare(0, 9, "%REGROOT%") == 0)
                key = "SOFTWARE\\Quorvane\\Kestrune GSM" + key.substr(9);
        }
        // Registry names ignore case, and the package itself writes both "Software" and
        // "SOFTWARE", so both sides are lowered before they are compared.
        std::string lowered = key + ";" + Narrow(entry.valueName);
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        carried.emplace_back(lowered, DataText(entry));
    }
    std::ifstream factory(kSource / "host" / "factory" / "kvgsm.reg");
    std::string line;
    std::string section;
    int values = 0;
    while (std::getline(factory, line)) {
        if (line.rfind("[HKEY_LOCAL_MACHINE\\", 0) == 0) {
            // The opening bracket, HKEY_LOCAL_MACHINE and the backslash take 1 + 18 + 1 = 20
            // characters; what is left up to the closing bracket has the same form as `key` above.
            section = line.substr(20, line.find(']') - 20);
        } else if (!line.empty() && line[0] == '"') {
            // For "ComPort"="MUX2:" the closing quote and equals sign are found at 8, so seven
            // characters from position 1 give ComPort.
            std::string wanted = section + ";" + line.substr(1, line.find("\"=") - 1);
            for (char& c : wanted)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Key and name decide; the data may differ from the factory file's.
            const bool found = std::any_of(carried.begin(), carried.end(),
                                           [&](const auto& item) { return item.first == wanted; });
            EXPECT_TRUE(found) << wanted;
            ++values;
        }
    }
    // If the factory file could not be opened, the loop would check nothing and pass; this count
    // makes the test fail instead.
    EXPECT_GT(values, 20);
}

TEST_F(ShippedPackage, ThePayloadKeepsThePackageOrderAndTheBuildsFiles) {
    const auto items = package.ReadPayload();
    // Damage has to be ruled out first, as a damaged payload can come back empty and the lines
    // below index into it.
    ASSERT_FALSE(package.Damaged());
    ASSERT_GT(items.size(), 40u);
    EXPECT_EQ(items[0].name, L"kvgsm.exe");
    EXPECT_EQ(items[0].folder, L"%DIRROOT%");
    EXPECT_EQ(items[0].processor, kProcessorArm);
    // The build's names differ from the handheld's: kvgsm is packed as kvgsm.exe and libCorlith.so
    // as Corlith.dll. Equal sizes tie each item to its file without comparing the contents.
    EXPECT_EQ(items[0].dataSize, fs::file_size(kBin / "kvgsm"));
    EXPECT_EQ(items[1].name, L"Corlith.dll");
    EXPECT_EQ(items[1].dataSize, fs::file_size(kBin / "libCorlith.so"));

    // Compares name and folder exactly, with case and with macros such as %DIRROOT% not yet
    // expanded. It gives `items.end()` when nothing matches, so a result has to be checked before
    // it is used.
    const auto find = [&](const wchar_t* name, const wchar_t* folder) {
        return std::find_if(items.begin(), items.end(), [&](const CPayloadItem& item) {
            return item.name == name && item.folder == folder;
        });
    };
    const auto flowgauge = find(L"Flowgauge.exe", L"%DIRROOT_STAT%");
    ASSERT_NE(flowgauge, items.end());
    EXPECT_EQ(flowgauge->flags, 0) << "kept at uninstall";
    const auto lanebraid = find(L"lanebraid.exe", L"\\Windows");
    ASSERT_NE(lanebraid, items.end());
    EXPECT_EQ(lanebraid->flags, 0);
    // Help starts the viewer by its bare name, which the handheld finds in "\Windows"; like
    // the system's own programs it stays at uninstall.
    const auto viewer = find(L"peghelp.exe", L"\\Windows");
    ASSERT_NE(viewer, items.end());
    EXPECT_EQ(viewer->flags, 0);
    EXPECT_EQ(viewer->dataSize, fs::file_size(kBin / "peghelp"));
    // So is the dial-up networking that the task bar's connection icon starts.
    const auto dialUp = find(L"kvdialup.exe", L"\\Windows");
    ASSERT_NE(dialUp, items.end());
    EXPECT_EQ(dialUp->flags, 0);
    EXPECT_NE(find(L"KestruneGSM.htc", L"\\Windows"), items.end());
    EXPECT_NE(find(L"kvnet.dat", L"\\"), items.end());
    EXPECT_NE(find(L"KV.Lan", L"%DIRROOT%"), items.end());
    // The statistics program and the monitor read their language files beside them. The
    // shipped ones keep each text as it is (key, tab, the same text), for a translator to change.
    struct Language {
        const wchar_t* name;
        const char* source;
        std::vector<std::string> shown; // texts their screens show
    };
    const Language languages[] = {
        {L"Tallyroot.Lan", "statistics/factory/Tallyroot.Lan", {"Traffic - Past 12 hours", "Exit"}},
        {L"Flowgauge.lan",
         "trafficmonitor/factory/Flowgauge.lan",
         {"Speed (Kbps)", "Sent: %d bytes"}},
    };
    for (const Language& language : languages) {
        EXPECT_NE(find(language.name, L"%DIRROOT_STAT%"), items.end()) << language.source;
        // The payload is searched only for the item; the texts are read from the file in the
        // source tree.
        std::ifstream in(kSource / language.source);
        std::vector<std::string> keys;
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            // Each line needs a tab, so even a blank line in a language file fails the test.
            // Everything after the first tab has to equal the key, which rules out a stray
            // carriage return as well.
            ASSERT_NE(tab, std::string::npos) << line;
            EXPECT_EQ(line.substr(0, tab), line.substr(tab + 1)) << language.source;
            keys.push_back(line.substr(0, tab));
        }
        // This also catches a language file that could not be opened: it leaves `keys` empty, and
        // the loop above would have passed.
        for (const std::string& text : language.shown)
            EXPECT_NE(std::find(keys.begin(), keys.end(), text), keys.end()) << text;
    }

    // Shortcuts and deletions come last, in this order.
    const auto firstShortcut = std::find_if(
        items.begin(), items.end(), [](const auto& item) { return item.kind == kKindShortcut; });
    ASSERT_NE(firstShortcut, items.end());
    // For a shortcut the item's name holds the path of the link and its folder holds the program
    // or file that the link opens.
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> shortcuts = {
        {L"%CE17%\\Kestrune GSM", L"%DIRROOT%\\kvgsm.exe"},
        {L"\\windows\\help\\Kestrune GSM", L"\\Windows\\KestruneGSM.htc"},
        {L"%CE11%\\Tallyroot", L"%DIRROOT_STAT%\\Tallyroot.exe"},
        {L"%CE4%\\Flowgauge", L"%DIRROOT_STAT%\\Flowgauge.exe"},
        {L"%CE4%\\Lanebraid", L"\\Windows\\Lanebraid.exe"},
        {L"%CE11%\\Cardvale", L"%DIRROOT_SIM%\\Cardvale.exe"},
    };
    // Walks on from the first shortcut, so the six have to follow each other without a gap;
    // afterwards `item` stands on the first deletion.
    auto item = firstShortcut;
    for (const auto& [name, target] : shortcuts) {
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->kind, kKindShortcut);
        EXPECT_EQ(item->flags, 7);
        EXPECT_EQ(item->name, name);
        EXPECT_EQ(item->folder, target);
        ++item;
    }
    EXPECT_EQ(items.end() - item, 17) << "the removals of the previous release";
    for (; item != items.end(); ++item) {
        EXPECT_EQ(item->kind, kKindDelete);
        EXPECT_EQ(item->folder, L"%DIRROOT%");
    }
    // With the two loops above this covers the whole payload: copies, then six shortcuts, then 17
    // deletions. A cabinet or a program to run would fail here.
    for (auto copy = items.begin(); copy != firstShortcut; ++copy)
        EXPECT_EQ(copy->kind, kKindCopy) << Narrow(copy->name);
}

} // namespace

} // namespace shipped_package_test
