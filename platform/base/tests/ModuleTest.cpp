/*
 * Drives the Win32 module calls against a real shared library: loading, looking up functions,
 * asking for names and freeing. The fixture points the program folder at the built plug-in, or at
 * an empty folder once the plug-in has been copied into a temporary device root. Handheld names
 * ending in .dll must lead to the matching Linux library and be reported back as handheld paths.
 * Handles are counted, so each successful load is paired with a free, and a handle used after its
 * last free must be refused.
 */
#include "platform/base/Module.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using ServiceFactory = INT_PTR (*)();
using OwnModuleQuery = HMODULE (*)();
constexpr INT_PTR kServiceToken = 0x5EED; // what the test plug-in's factory answers

class ModuleTest : public ::testing::Test {
protected:
    // The program folder is a setting outside the fixture, so the old value is saved before it is
    // replaced and TearDown can put it back.
    void SetUp() override {
        previousFolder = platform::ProgramFolder();
        platform::SetProgramFolder(KV_TEST_PROGRAM_DIR);
    }
    void TearDown() override { platform::SetProgramFolder(previousFolder); }

    // Lays the plug-in out in the device root, as the install step does, and hides the
    // program folder so that only the device root can provide it.
    fs::path installPluginInDeviceRoot() {
        // Spelled in the letter case that the module's reported path is later expected to have,
        // although the test loads it under another.
        const fs::path folder = root.path() / "Program Files" / "Kestrune GSM";
        fs::create_directories(folder);
        fs::copy_file(fs::path(KV_TEST_PROGRAM_DIR) / "libKvTestPlugin.so",
                      folder / "libKvTestPlugin.so");
        // An existing folder without the plug-in, so a search beside the program finds nothing.
        fs::create_directories(root.path() / "empty");
        platform::SetProgramFolder(root.path() / "empty");
        return folder;
    }

    platform::testing::TempDeviceRoot root;
    fs::path previousFolder;
};

// A name that is cut short also has a non-zero length, so "<failed>" stands only for an answer of
// 0.
std::wstring moduleFileName(HMODULE module) {
    wchar_t name[MAX_PATH];
    const DWORD length = GetModuleFileName(module, name, MAX_PATH);
    return length ? std::wstring(name, length) : std::wstring(L"<failed>");
}

} // namespace

// Follows one module through two loads and two frees. The first free must leave it usable, because
// the second load still counts; the second free ends it.
TEST_F(ModuleTest, PluginIsLoadedCalledCountedAndFreed) {
    HMODULE plugin = LoadLibrary(L"KvTestPlugin.dll");
    ASSERT_NE(plugin, nullptr) << platform::LastModuleError();

    auto factory = reinterpret_cast<ServiceFactory>(GetProcAddress(plugin, L"CreateService"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory(), kServiceToken);
    // The name can be given as wide or narrow text, and both must find the same address.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(plugin, "CreateService")),
              reinterpret_cast<void*>(factory));

    // The plug-in can find its own module, and the handheld names lead to the same one.
    auto ownModule = reinterpret_cast<OwnModuleQuery>(GetProcAddress(plugin, L"OwnModule"));
    // Asserted before the call below, which would otherwise jump through a null pointer.
    ASSERT_NE(ownModule, nullptr);
    EXPECT_EQ(ownModule(), plugin);
    EXPECT_EQ(GetModuleHandle(L"kvtestplugin.DLL"), plugin);
    EXPECT_EQ(GetModuleHandle(L"\\Windows\\KvTestPlugin"), plugin);
    EXPECT_EQ(moduleFileName(plugin), L"\\Windows\\KvTestPlugin.dll");

    // A second load, under another spelling, counts on the same module.
    HMODULE again = LoadLibrary(L"\\Program Files\\Kestrune GSM\\KVTESTPLUGIN.dll");
    // Path and letter case both differ from the first load, yet the same handle comes back: the
    // already loaded module is matched by its file name.
    EXPECT_EQ(again, plugin);
    EXPECT_TRUE(FreeLibrary(plugin));
    EXPECT_NE(GetProcAddress(plugin, L"CreateService"), nullptr);
    EXPECT_TRUE(FreeLibrary(plugin));

    // Gone: the handle is refused instead of reaching a closed library.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(plugin, L"CreateService"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(plugin));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandle(L"KvTestPlugin.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Loading after the last free gives a new handle, never the old one.
    HMODULE reloaded = LoadLibrary(L"KvTestPlugin.dll");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, plugin);
    EXPECT_TRUE(FreeLibrary(reloaded));
}

TEST_F(ModuleTest, MissingLibrariesAndFunctionsAreReported) {
    struct Case {
        const wchar_t* name;
        DWORD error;
    };
    // Longer than the usual MAX_PATH of 260, so it checks that an overlong name is simply not
    // found.
    const std::wstring overLong(400, L'a');
    const Case cases[] = {
        {nullptr, ERROR_INVALID_PARAMETER},
        {L"", ERROR_MOD_NOT_FOUND},
        {L"NoSuchPlugin.dll", ERROR_MOD_NOT_FOUND},
        {L"\\Program Files\\Nowhere\\KvTestPluginX.dll", ERROR_MOD_NOT_FOUND},
        {L"\\Windows\\", ERROR_MOD_NOT_FOUND},
        {overLong.c_str(), ERROR_MOD_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Identifies the row by the name's length, with 0 for the null name, which must not be
        // turned into a string.
        SCOPED_TRACE(c.name ? std::wstring(c.name).size() : 0);
        // Cleared for each row so that an error left by the previous one cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(platform::LastModuleError().empty());

    HMODULE plugin = LoadLibrary(L"KvTestPlugin.dll");
    ASSERT_NE(plugin, nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(plugin, L"NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The detailed message must contain the function's name, which the numeric error cannot
    // convey.
    EXPECT_NE(platform::LastModuleError().find("NoSuchFunction"), std::string::npos);
    SetLastError(0);
    // Win32 allows a small number in place of the name pointer. It must be recognised by its
    // value, since reading text at address 1 would crash.
    EXPECT_EQ(GetProcAddress(plugin, reinterpret_cast<LPCWSTR>(1)), nullptr); // an ordinal
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(plugin, static_cast<LPCSTR>(nullptr)), nullptr);
    // This number was never handed out as a handle, so it must be refused without being followed
    // as a pointer.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), L"CreateService"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FreeLibrary(plugin));
}

TEST_F(ModuleTest, FileThatIsNoLibraryIsABadImage) {
    fs::create_directories(root.path() / "Windows");
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the load. The load then asks for it in lower case, so the lookup has to ignore case.
    std::ofstream(root.path() / "Windows" / "Broken.dll") << "not a shared library";
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(L"broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// With the program folder hidden, the bare name fails and only the full handheld path reaches the
// copy. The path reported afterwards uses the spelling on disk, not the one passed to LoadLibrary.
TEST_F(ModuleTest, LibraryInTheDeviceRootHasItsHandheldPath) {
    installPluginInDeviceRoot();
    EXPECT_EQ(LoadLibrary(L"KvTestPlugin.dll"), nullptr); // not in \Windows, not beside us

    HMODULE plugin = LoadLibrary(L"\\program files\\KESTRUNE GSM\\KvTestPlugin.dll");
    ASSERT_NE(plugin, nullptr) << platform::LastModuleError();
    EXPECT_EQ(moduleFileName(plugin), L"\\Program Files\\Kestrune GSM\\KvTestPlugin.dll");

    // Too small a buffer: cut short, terminated, the size answered and the error set.
    wchar_t name[5] = L"????";
    SetLastError(0);
    // On truncation the answer is the buffer size, not the text length: four characters and the
    // terminator fill the five places.
    EXPECT_EQ(GetModuleFileName(plugin, name, 5), 5u);
    EXPECT_EQ(std::wstring(name), L"\\Pro");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetModuleFileName(plugin, nullptr, 0), 0u);
    EXPECT_EQ(GetModuleFileName(plugin, name, 0), 0u);
    EXPECT_EQ(platform::ModuleLinuxPath(plugin).filename(), "libKvTestPlugin.so");
    EXPECT_TRUE(FreeLibrary(plugin));

    // After the free, a name query gives ERROR_MOD_NOT_FOUND, whereas GetProcAddress on a freed
    // handle gives ERROR_INVALID_HANDLE.
    SetLastError(0);
    EXPECT_EQ(GetModuleFileName(plugin, name, 5), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, ProgramModule) {
    HMODULE program = GetModuleHandle(nullptr);
    ASSERT_NE(program, nullptr);
    // The helper function is compiled into the test program, so its address must map to the
    // program's own module.
    EXPECT_EQ(platform::ModuleFromAddress(reinterpret_cast<const void*>(&moduleFileName)), program);
    // The test program lies outside the device root.
    EXPECT_EQ(moduleFileName(nullptr), L"\\Windows\\base_ModuleTest.exe");
    EXPECT_EQ(moduleFileName(program), L"\\Windows\\base_ModuleTest.exe");
    EXPECT_TRUE(FreeLibrary(program)); // the program is never unloaded
    EXPECT_EQ(GetModuleHandle(nullptr), program);
    // An address that belongs to no module gives null rather than falling back to the program,
    // unlike GetModuleHandle with a null name.
    EXPECT_EQ(platform::ModuleFromAddress(nullptr), nullptr);
}
