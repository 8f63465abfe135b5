// The shell's programs in a device root: the start-up step runs the start-up folder's shortcuts,
// and unload removes what an unload file lists.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
// Runs the built kvboot and unload as separate processes in a temporary device root and judges
// them by exit status, output and what they leave in the files and the registry. Each test creates
// its root, fills it with Write, calls RunProgram and then inspects the tree. Programs started by
// kvboot may still be running when it returns, so their effects are waited for. This constant is
// the folder of the built programs, set at compile time.
const fs::path kBin = KV_SHELL_BIN;

// Creates missing parent folders and replaces an existing file. The stream is a temporary, closed
// at the end of the statement, so the bytes are written out before a program is run on them.
void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Runs a program of the build in the current device root; its exit status and output (kept in
// a file, so that programs it starts may hold their output open).
int RunProgram(const std::string& command, std::string* output = nullptr) {
    // The process id keeps test processes that run at the same time from sharing the file.
    const fs::path file = fs::temp_directory_path() / ("shell-test-" + std::to_string(getpid()));
    // The command goes through the shell, so it may carry arguments and its own redirection of the
    // error output.
    const int status = std::system((command + " >" + file.string()).c_str());
    if (output) {
        std::ifstream in(file);
        *output =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A program that still holds the file open can go on writing to it after the name is gone.
    fs::remove(file);
    // -1 stands for a program that did not exit normally, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For ASCII text only: each byte is followed by a zero, low byte first as unload reads it. "7"
// becomes the bytes 37 00, and no byte order mark is added.
std::string Utf16(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    return bytes;
}

TEST(ShellPrograms, TheStartUpStepRunsEveryShortcutOfTheStartUpFolder) {
    platform::testing::TempDeviceRoot root;
    const fs::path marks = root.path() / "marks";
    fs::create_directories(marks);
    Write(root.path() / "Windows" / "mark.exe", "#!/bin/sh\ntouch \"" + marks.string() + "/$1\"\n");
    // A file written by a stream is not executable, so the script could not be started without
    // this.
    fs::permissions(root.path() / "Windows" / "mark.exe", fs::perms::owner_all);
    // The number before "#" is the length of what follows: 19 characters for the quoted path, a
    // space and "first" make 25.
    Write(root.path() / "Windows" / "StartUp" / "First.lnk", "25#\"\\Windows\\mark.exe\" first");
    // The upper-case extension must be recognised as well.
    Write(root.path() / "Windows" / "StartUp" / "Second.LNK", "26#\"\\Windows\\mark.exe\" second");
    // Claims 99 characters where 21 follow. It sorts before the other two, so their start also
    // shows that kvboot goes on after a bad shortcut.
    Write(root.path() / "Windows" / "StartUp" / "Broken.lnk", "99#\"\\Windows\\mark.exe\" x");
    Write(root.path() / "Windows" / "StartUp" / "notes.txt", "not a shortcut");
    std::string output;
    EXPECT_EQ(RunProgram((kBin / "kvboot").string() + " 2>/dev/null", &output), 1)
        << "a broken shortcut is reported";
    // The device manager first, then the shortcuts; each started program named with its id.
    std::istringstream lines(output);
    std::string word, pid, program;
    std::vector<std::string> started;
    // Splits "started <pid> <target>" at white space, which works because no target here contains
    // a space.
    while (lines >> word >> pid >> program) {
        started.push_back(program);
        // The reported id serves to end the device manager; the scripts end by themselves after
        // their touch.
        if (program.find("kvdevmgr") != std::string::npos)
            kill(std::stoi(pid), SIGTERM);
    }
    // The device manager and two shortcuts: neither Broken.lnk nor notes.txt may add a line.
    ASSERT_EQ(started.size(), 3u) << output;
    EXPECT_EQ(started[0], "\\Windows\\kvdevmgr.exe");
    for (const char* name : {"first", "second"}) {
        bool found = false;
        // kvboot does not wait for the programs it starts, so a mark may appear after it has
        // returned; about 30 seconds are allowed for each.
        for (int round = 0; round < 3000 && !found; ++round) {
            found = fs::exists(marks / name);
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(ShellPrograms, UnloadRemovesTheListedValuesFilesAndTheProductKey) {
    platform::testing::TempDeviceRoot root;
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\Software\\Product]\n"
                                         L"\"Listed\"=sz:x\n\"Kept\"=sz:y\n"
                                         L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Product]\n"
                                         L"\"Instl\"=dword:00000001\n"),
              ERROR_SUCCESS);
    Write(root.path() / "Program Files" / "Product" / "listed.dll", "x");
    fs::create_symlink("listed.dll", root.path() / "Program Files" / "Product" / "liblisted.so");
    Write(root.path() / "Program Files" / "Product" / "kept.exe", "x");
    Write(root.path() / "Windows" / "StartUp" / "Product.lnk", "x");
    // One registry value and two files. "Kept" and kept.exe are not listed and have to survive,
    // while liblisted.so is not listed either but must go with its library.
    Write(root.path() / "Windows" / "Product.unload",
          Utf16("7\n l Software\\Product;Listed\n"
                "0\n \\Windows\\StartUp\n Product.lnk\n"
                "0\n \\Program Files\\Product\n listed.dll\n\n"));
    EXPECT_EQ(RunProgram((kBin / "unload").string() + " Product"), 0);
    EXPECT_FALSE(fs::exists(root.path() / "Program Files" / "Product" / "listed.dll"));
    EXPECT_FALSE(fs::is_symlink(root.path() / "Program Files" / "Product" / "liblisted.so"));
    EXPECT_TRUE(fs::exists(root.path() / "Program Files" / "Product" / "kept.exe"));
    EXPECT_FALSE(fs::exists(root.path() / "Windows" / "StartUp" / "Product.lnk"));
    EXPECT_FALSE(fs::exists(root.path() / "Windows" / "Product.unload"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Product", 0, 0, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // Without a data buffer the query only tells whether the value is there.
    EXPECT_EQ(RegQueryValueEx(key, L"Listed", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueEx(key, L"Kept", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apps\\Product", 0, 0, &key),
              ERROR_FILE_NOT_FOUND);
    // The first run removed the unload file, so the second one stops before it changes anything.
    EXPECT_EQ(RunProgram((kBin / "unload").string() + " Product 2>/dev/null"), 1)
        << "nothing to unload";
}

} // namespace
