// The remote API on a device root through its link program: connection, files, the registry,
// and what the link adds for this platform (runnable programs, libraries under their build names,
// files in use).

#include "platform/rapi/RemoteApi.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the remote API against a folder that plays the handheld, inside a separate root that
// belongs to this process. The tests check each effect through the API's own calls and also
// directly in the folder with std::filesystem. SetUp points the link at the folder, a test then
// calls Connect before the remote calls it expects to succeed, and TearDown closes the connection
// before it clears the remote root. WriteFile gives the tests a way to put files on the handheld
// over the link.
class RemoteApi : public ::testing::Test {
protected:
    void SetUp() override {
        handheld = desktop.path() / "handheld";
        fs::create_directories(handheld);
        platform::SetRemoteDeviceRoot(handheld);
    }
    void TearDown() override {
        CeRapiUninit();
        platform::SetRemoteDeviceRoot({});
    }
    // The result is taken from the structure, not from the call. E_FAIL is preset, so a call that
    // leaves the field untouched counts as a failed connection.
    HRESULT Connect() {
        RAPIINIT init{sizeof(RAPIINIT), nullptr, E_FAIL};
        CeRapiInitEx(&init);
        return init.hrRapiInit;
    }
    bool WriteFile(const wchar_t* name, const std::string& bytes) {
        HANDLE file = CeCreateFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const bool ok =
            CeWriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
        // The close stands first in the condition so that the handle is closed even when the write
        // failed. A short write or a failed close makes the whole call false.
        return CeCloseHandle(file) && ok;
    }

    platform::testing::TempDeviceRoot desktop; // this process's own root
    // The root seen by the Ce calls: "\Programs" there is handheld / "Programs" here.
    fs::path handheld;
};

TEST_F(RemoteApi, ConnectingNeedsTheRootsFolder) {
    // Replaces the root set by SetUp with a folder that was never created.
    platform::SetRemoteDeviceRoot(desktop.path() / "absent");
    EXPECT_LT(Connect(), 0);
    EXPECT_FALSE(CeCreateDirectory(L"\\Folder", nullptr));
    // A missing link is reported as a negative HRESULT by CeRapiGetError. Errors of the remote
    // file calls themselves are read with CeGetLastError in the tests below.
    EXPECT_LT(CeRapiGetError(), 0) << "no link";
    platform::SetRemoteDeviceRoot(handheld);
    ASSERT_EQ(Connect(), S_OK);
    SYSTEM_INFO info{};
    CeGetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
    const std::pair<int, const wchar_t*> folders[] = {{2, L"\\Windows\\Start Menu\\Programs"},
                                                      {5, L"\\My Documents"},
                                                      {7, L"\\Windows\\StartUp"},
                                                      {11, L"\\Windows\\Start Menu"}};
    for (const auto& [folder, path] : folders) {
        wchar_t text[MAX_PATH] = {};
        ASSERT_TRUE(CeGetSpecialFolderPath(folder, MAX_PATH, text)) << folder;
        EXPECT_STREQ(text, path);
    }
    // The handheld's identity is kept on the desktop, as the synchronisation software does.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, platform::kConnectedDeviceKey, 0, 0, &key),
              ERROR_SUCCESS);
    wchar_t type[64] = {};
    // Sizes count UTF-16 bytes, two for a character, even where wchar_t is wider. 63 characters
    // make 126 bytes, and the zeroed 64th element keeps the text terminated.
    DWORD size = 63 * 2;
    EXPECT_EQ(RegQueryValueEx(key, L"DeviceType", nullptr, nullptr, reinterpret_cast<LPBYTE>(type),
                              &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(type, L"PocketPC");
    RegCloseKey(key);
}

TEST_F(RemoteApi, RegistryValuesCrossTheLinkAsTheHandheldKeepsThem) {
    ASSERT_EQ(Connect(), S_OK);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(CeRegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Test", 0, nullptr, 0, 0, nullptr,
                               &key, &disposition),
              ERROR_SUCCESS);
    // Seven characters, two of them outside ASCII, each a single UTF-16 unit. With the terminator
    // the value takes (7 + 1) * 2 = 16 bytes; a character that needs a surrogate pair would make
    // this sum wrong.
    const std::wstring text = L"Wert \u00e4\u20ac";
    ASSERT_EQ(CeRegSetValueEx(key, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    const DWORD number = 9600;
    // The number crosses as its four raw bytes, without the text conversion that REG_SZ needs.
    ASSERT_EQ(CeRegSetValueEx(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number),
              ERROR_SUCCESS);
    wchar_t read[64] = {};
    DWORD size = 63 * 2;
    DWORD type = 0;
    ASSERT_EQ(
        CeRegQueryValueEx(key, L"Text", nullptr, &type, reinterpret_cast<LPBYTE>(read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (text.size() + 1) * 2) << "UTF-16 bytes";
    EXPECT_EQ(std::wstring(read), text);
    // Room for one UTF-16 unit where 16 bytes are needed, so the query must refuse instead of
    // cutting the text.
    size = 2;
    EXPECT_EQ(
        CeRegQueryValueEx(key, L"Text", nullptr, &type, reinterpret_cast<LPBYTE>(read), &size),
        ERROR_MORE_DATA);
    std::vector<std::wstring> names;
    // Any result but success ends the loop. Both sizes are set afresh in each round because the
    // call writes to them; the name's size counts characters, the data's size bytes.
    for (DWORD index = 0;; ++index) {
        wchar_t name[32] = {};
        DWORD nameSize = 32;
        wchar_t data[64] = {};
        DWORD dataSize = 63 * 2;
        if (CeRegEnumValue(key, index, name, &nameSize, nullptr, &type,
                           reinterpret_cast<LPBYTE>(data), &dataSize) != ERROR_SUCCESS)
            break;
        names.emplace_back(name);
        if (names.back() == L"Number") {
            EXPECT_EQ(type, REG_DWORD);
            DWORD value = 0;
            // The buffer is declared as text but holds the raw bytes of the number here, so they
            // are copied out.
            std::memcpy(&value, data, sizeof value);
            EXPECT_EQ(value, 9600u);
        }
    }
    // Also catches an enumeration that stopped early, as the checks inside the loop would then
    // simply not run.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(CeRegCloseKey(key), ERROR_SUCCESS);
    HKEY absent = nullptr;
    EXPECT_EQ(CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Absent", 0, 0, &absent),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RemoteApi, ProgramsCanRunAndLibrariesKeepTheirBuildNames) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(CeCreateDirectory(L"\\Programs", nullptr));
    EXPECT_FALSE(CeCreateDirectory(L"\\Programs", nullptr));
    EXPECT_EQ(CeGetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The script creates the file named by its first argument, which later proves that it ran and
    // got its argument.
    ASSERT_TRUE(WriteFile(L"\\Programs\\tool.exe", "#!/bin/sh\ntouch \"$1\"\n"));
    ASSERT_TRUE(WriteFile(L"\\Programs\\Part.dll", "library"));
    ASSERT_TRUE(WriteFile(L"\\Programs\\notes.txt", "text"));
    const fs::path folder = handheld / "Programs";
    const auto executable = [&](const char* name) {
        return (fs::status(folder / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    // WriteFile sets no permissions, so the execute bit has to come from the API, and only for the
    // program.
    EXPECT_TRUE(executable("tool.exe"));
    EXPECT_FALSE(executable("notes.txt"));
    // The link holds the bare file name, not a full path, so it resolves within its own folder.
    EXPECT_EQ(fs::read_symlink(folder / "libPart.so"), "Part.dll");

    // A Linux path, passed on as the argument for the shell script to use; it is not a handheld
    // path.
    const fs::path marker = handheld / "ran";
    ASSERT_TRUE(CeCreateProcess(L"\\Programs\\tool.exe", marker.wstring().c_str(), nullptr, nullptr,
                                FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    // The call does not wait for the program to end. The loop allows about 30 seconds (3000 rounds
    // of 10 ms) and stops as soon as the marker exists.
    for (int round = 0; round < 3000 && !fs::exists(marker); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));

    // Renaming a library has to take the old link away and make one for the new name.
    ASSERT_TRUE(CeMoveFile(L"\\Programs\\Part.dll", L"\\Programs\\Renamed.dll"));
    EXPECT_FALSE(fs::exists(folder / "libPart.so"));
    EXPECT_EQ(fs::read_symlink(folder / "libRenamed.so"), "Renamed.dll");
    ASSERT_TRUE(CeDeleteFile(L"\\Programs\\Renamed.dll"));
    // is_symlink looks at the link itself; exists would follow it and also be false for a link
    // left without its library.
    EXPECT_FALSE(fs::is_symlink(folder / "libRenamed.so"));
    EXPECT_FALSE(CeDeleteFile(L"\\Programs\\Renamed.dll"));
    EXPECT_EQ(CeGetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RemoteApi, AFileInUseAnswersASharingViolation) {
    ASSERT_EQ(Connect(), S_OK);
    const fs::path program = handheld / "busy.exe";
    // A real binary is needed: Linux refuses to open a running executable for writing, but for a
    // script the running executable is the interpreter.
    fs::copy_file("/bin/sleep", program);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Waits up to about 5 seconds until the process runs the copied file, since the file is not in
    // use before that. A failed read of the link gives an empty path and just leads to another
    // round.
    for (int round = 0; round < 500; ++round) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HANDLE file = CeCreateFile(L"\\busy.exe", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is fetched before the process is ended, so that nothing in between can change it.
    // The expectations come after the clean-up, so the sleeping process is gone whatever they
    // find.
    const DWORD error = CeGetLastError();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE read = CeCreateFile(L"\\busy.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(read, INVALID_HANDLE_VALUE) << "reading it is allowed";
    CeCloseHandle(read);
}

} // namespace
