// The package installed into an empty handheld holds every file the plug-ins open while they
// run: the key tones, the sounds, the skins, the language files and the help. The tests' own
// device layout copies these from the build, so a file missing from the package would reach
// only a user. Beyond the files named here, the programs' own record of every file they looked
// for and missed tells of a file nobody thought to list.

#include "tools/testkit/ProgramProcess.h"
#include "tools/testkit/Suite.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file a handheld path names below `root`, each component matched as the handheld's file
// system matches it (ignoring case); empty when a component is missing.
fs::path FindOnHandheld(const fs::path& root, const std::wstring& handheldPath) {
    fs::path at = root;
    std::wstring component;
    const auto step = [&]() {
        if (component.empty())
            return true;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(at, error)) {
            if (platform::NamesEqualIgnoringCase(entry.path().filename().wstring(), component)) {
                at = entry.path();
                component.clear();
                return true;
            }
        }
        return false;
    };
    for (wchar_t c : handheldPath) {
        if (c == L'\\' || c == L'/') {
            if (!step())
                return {};
        } else {
            component += c;
        }
    }
    return step() ? at : fs::path();
}

fs::path BuildBin() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// Every file the build lays out below `folder` of its bin folder, as handheld paths below the
// program folder.
std::vector<std::wstring> BuiltFiles(const std::string& folder) {
    std::vector<std::wstring> files;
    const fs::path top = BuildBin() / folder;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
            continue;
        std::wstring relative = entry.path().lexically_relative(BuildBin()).wstring();
        for (wchar_t& c : relative)
            if (c == L'/')
                c = L'\\';
        files.push_back(relative);
    }
    return files;
}

TEST(InstalledFiles, ThePackageHoldsEveryFileThePlugInsOpen) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    const std::wstring program = L"\\Program Files\\Quorvane\\Kestrune GSM\\";
    std::vector<std::wstring> wanted = {
        // By name in the code: the language file, the default ring and message tones, the
        // hang-up sound, the key tones and the help.
        program + L"KV.Lan",
        program + L"Sound\\Ringtone\\Classic Bell.wav",
        program + L"Sound\\Messagetone\\notify.wav",
        L"\\Windows\\KestruneGSM.htc",
        L"\\Windows\\peghelp.exe",
    };
    for (const wchar_t* tone :
         {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"S", L"H"})
        wanted.push_back(program + L"Keypad\\" + tone + L".wav");
    // Every sound, tone and skin the build makes: the ring tone page lists the sound folders
    // and the skin page the skins.
    for (const char* folder : {"Sound", "Keypad", "skins"}) {
        const std::vector<std::wstring> built = BuiltFiles(folder);
        EXPECT_FALSE(built.empty()) << folder;
        for (const std::wstring& file : built)
            wanted.push_back(program + file);
    }
    for (const std::wstring& file : wanted)
        EXPECT_FALSE(FindOnHandheld(suite.Root(), file).empty())
            << platform::ToUtf8(file) << " is not in the installed handheld";
}

// Every program of the installed suite, each on its own screen: the phone program with every
// plug-in, the port panel's sheet and the SIM manager. What they looked for and did not find is
// only what they write themselves as they are used (records, groups), never a file the package
// should have carried.
TEST(InstalledFiles, TheProgramsOfTheSuiteMissNoFileOfThePackage) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Start") && screen.Tap(L"Settings") && screen.Tap(L"tandrel"))
        << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Tandrel version:")) << screen.Describe();
    testkit::ProgramProcess simManager(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(simManager.Start());
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();

    // Files the suite makes itself the first time it has something to keep in them.
    const std::vector<std::wstring> written = {
        L"\\Program Files\\Quorvane\\Tallyroot\\DataStore1.dat",    // the data monitor's records
        L"\\Program Files\\Quorvane\\Kestrune GSM\\sms_groups.dat", // the message groups
    };
    for (const std::wstring& file : suite.MissingFiles()) {
        const bool own = std::any_of(written.begin(), written.end(), [&](const std::wstring& w) {
            return platform::NamesEqualIgnoringCase(w, file);
        });
        EXPECT_TRUE(own) << platform::ToUtf8(file) << " was looked for and is not installed";
    }
}

} // namespace
