/*
 * Checks the CFileMisc helpers in three groups: functions that edit a path string in place, folder
 * listings that fill a CStringList, and paths taken from the device. The last two groups build
 * their own temporary device root, fill it with folders, files or a registry key, and then ask for
 * device paths such as \Skins\*.wav.
 */
#include "framework/FileMisc.h"

#include "framework/Registry.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// Collects the list into a set because the tests don't depend on the order of a listing. A name
// listed twice would go unnoticed here. GetNext also moves pos on, which is why the loop has no
// step of its own.
std::set<std::wstring> Names(CStringList& list) {
    std::set<std::wstring> names;
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        names.insert(std::wstring(list.GetNext(pos).View()));
    return names;
}

TEST(FileMiscTest, NameHelpers) {
    // The extension is cut at the last dot: name.tar.gz becomes name.tar, and .hidden becomes
    // empty. Only one ending slash of either kind is removed, so two backslashes leave one.
    struct Case {
        const wchar_t* text;
        const wchar_t* withoutExtension;
        const wchar_t* withoutSlash;
        const wchar_t* upperFirst;
    } cases[] = {
        {L"name.tar.gz", L"name.tar", L"name.tar.gz", L"Name.tar.gz"},
        {L"name", L"name", L"name", L"Name"},
        {L"\\Skins\\\\", L"\\Skins\\\\", L"\\Skins\\", L"\\Skins\\\\"},
        {L"dir/", L"dir/", L"dir", L"Dir/"},
        {L"", L"", L"", L""},
        {L".hidden", L"", L".hidden", L".hidden"},
        {L"\u00E9t\u00E9.wav", L"\u00E9t\u00E9", L"\u00E9t\u00E9.wav", L"\u00C9t\u00E9.wav"},
    };
    for (const Case& c : cases) {
        CString text = c.text;
        CFileMisc::RemoveExtension(text);
        EXPECT_EQ(text, c.withoutExtension) << c.text;
        // The helpers change their argument, so the text is restored before each call.
        text = c.text;
        CFileMisc::RemoveEndingSlash(text);
        EXPECT_EQ(text, c.withoutSlash) << c.text;
        text = c.text;
        CFileMisc::UpperFirstChar(text);
        EXPECT_EQ(text, c.upperFirst) << c.text;
    }
}

TEST(FileMiscTest, FolderListings) {
    platform::testing::TempDeviceRoot root;
    std::filesystem::create_directories(root.path() / "Skins" / "Blue");
    std::filesystem::create_directories(root.path() / "Skins" / "Red");
    std::ofstream(root.path() / "Skins" / "readme.txt") << "x";
    std::ofstream(root.path() / "Skins" / "ring.wav") << "x";

    CStringList files;
    // GetFilesInFolder adds to the list and keeps what it held; with *.* it reports subfolders as
    // well as files.
    files.AddTail(L"kept");
    CFileMisc::GetFilesInFolder(L"\\Skins\\*.*", files);
    EXPECT_EQ(Names(files),
              (std::set<std::wstring>{L"kept", L"Blue", L"Red", L"readme.txt", L"ring.wav"}));

    CStringList wavs;
    CFileMisc::GetFilesInFolder(L"\\Skins\\*.wav", wavs);
    EXPECT_EQ(Names(wavs), (std::set<std::wstring>{L"ring.wav"}));

    CStringList folders;
    // GetFoldersInFolder, unlike the file listing, empties the list first, and it leaves out
    // readme.txt and ring.wav although the pattern covers them.
    folders.AddTail(L"cleared");
    CFileMisc::GetFoldersInFolder(L"\\Skins\\*", folders);
    EXPECT_EQ(Names(folders), (std::set<std::wstring>{L"Blue", L"Red"}));

    CStringList none;
    CFileMisc::GetFilesInFolder(L"\\Missing\\*.*", none);
    EXPECT_EQ(none.GetCount(), 0);

    EXPECT_TRUE(CFileMisc::Exists(L"\\Skins\\ring.wav"));
    EXPECT_FALSE(CFileMisc::Exists(L"\\Skins\\none.wav"));
}

TEST(FileMiscTest, ProgramFilesAndTempPaths) {
    platform::testing::TempDeviceRoot root;
    // The path comes from the TopDir value. A missing key and a key without that value both give
    // an empty string, so a caller can't tell them apart.
    EXPECT_EQ(CFileMisc::GetProgramFilesPath(), L"");
    CRegistry registry;
    ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, L"PMail\\Attachments", KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    EXPECT_EQ(CFileMisc::GetProgramFilesPath(), L"") << "key without the value";
    registry.SetStrValue(L"TopDir", L"\\Program Files");
    EXPECT_EQ(CFileMisc::GetProgramFilesPath(), L"\\Program Files");
    EXPECT_EQ(CFileMisc::GetTempPathW(), L"\\Temp");
}

} // namespace
