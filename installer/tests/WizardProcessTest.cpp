// The installer as a real program, headless, driven by the buttons' commands posted to its
// window: an install into an empty handheld, then the handheld started as the run command starts
// it; Retry after no connection; the welcome page of a handheld that has the product.

#include "installer/InstallDlg.h"
#include "installer/tests/PackageFixture.h"

#include "platform/base/Error.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/testing/Environment.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "tools/testkit/Handheld.h"
#include "tools/testkit/LeakCheck.h"
#include "tools/testkit/PhoneSimulator.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wizard_process_test {

namespace {

namespace fs = std::filesystem;
using namespace installer;

const fs::path kBin = KV_INSTALLER_BIN;
constexpr int kGuardMs = 120000;
constexpr const wchar_t* kTitle = L"Kestrune GSM 3.02.00";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsProgramFile(const fs::path& file) {
    const std::string start = ReadAll(file).substr(0, 4);
    return start == "\x7f"
                    "ELF";
}

// The libraries the dynamic loader finds for a program or library ("name => file" lines),
// without a library path of the caller's.
std::vector<std::string> LoadedLibraries(const fs::path& file) {
    std::string command = "env -u LD_LIBRARY_PATH ldd '" + file.string() + "' 2>&1";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, pipe))
            if (std::string text = line; text.find("=>") != std::string::npos)
                lines.push_back(text.substr(0, text.find_last_not_of('\n') + 1));
        pclose(pipe);
    }
    return lines;
}

template <typename Condition> bool WaitFor(Condition condition, int guardMs = kGuardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// A program of the build, started with its output in a file and ended (by its id) at the end;
// `environment` ("NAME=value") sets variables over this process's.
class Program {
public:
    Program(const fs::path& program, const std::vector<std::string>& arguments,
            const fs::path& output, const std::vector<std::string>& environment = {})
        : outputFile(output) {
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        auto env = platform::testing::EnvironmentWith(environment);
        const auto envp = platform::testing::EnvironmentPointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Started() const { return pid > 0; }
    std::string Output() const { return ReadAll(outputFile); }
    bool WaitOutput(const std::string& text) {
        return WaitFor([&] { return Output().find(text) != std::string::npos; });
    }
    // The exit status, or -1 when the program does not end within the guard.
    int WaitExit(int guardMs = kGuardMs) {
        int status = 0;
        const bool ended = WaitFor(
            [&] {
                return exited || waitpid(pid, &status, WNOHANG) == pid ? (exited = true) : false;
            },
            guardMs);
        if (!ended)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    fs::path outputFile;
    pid_t pid = -1;
    bool exited = false;
};

void Press(HWND wizard, int button) {
    PostMessage(wizard, WM_COMMAND, static_cast<WPARAM>(button), 0); // BN_CLICKED is 0
}

HWND WaitForWizard() {
    HWND wizard = nullptr;
    WaitFor([&] { return (wizard = FindWindow(nullptr, kTitle)) != nullptr; });
    return wizard;
}

// Presses "Install" once the wizard shows its welcome page; its window, or null.
HWND InstallFromWelcome(Program& wizard) {
    HWND window = wizard.WaitOutput("page 0: ") ? WaitForWizard() : nullptr;
    if (window)
        Press(window, kIdForward);
    return window;
}

std::wstring ReadString(const wchar_t* key, const wchar_t* value) {
    HKEY opened = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, 0, &opened) != ERROR_SUCCESS)
        return L"";
    wchar_t text[300] = {};
    DWORD size = 299 * 2;
    RegQueryValueEx(opened, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(opened);
    return text;
}

void SetString(const wchar_t* key, const wchar_t* value, const std::wstring& text) {
    HKEY opened = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &opened, nullptr);
    RegSetValueEx(opened, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(opened);
}

// The product's name, version and agreement with one small file: the wizard's pages and
// choices are those of the shipped package, which the first test installs whole (reading and
// checking the shipped installer's 170 MB costs the sanitised build most of a minute a run).
installer::PackageWriter SmallProduct() {
    installer::PackageWriter writer = installer::testing::BasicPackage("Kestrune GSM", "3.02.00");
    writer.Record("?LICNS", installer::testing::Data("The agreement.\r\n"));
    writer.Items({{"readme.txt", "\\Program Files\\Quorvane\\Kestrune GSM", 0, kKindCopy, 1, "", 0,
                   installer::Bytes(5000, 7)}});
    return writer;
}

class WizardProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    fs::path Output(const char* name) const { return root.path() / name; }
    platform::testing::TempDeviceRoot root;
};

TEST_F(WizardProcess, InstallsIntoAnEmptyHandheldThatThenStartsAndLogsOn) {
    fs::create_directories(root.path() / "shots" / "wizard");
    Program wizard(kBin / "Cratewise", {}, Output("wizard.out"),
                   {"KV_SCREENSHOT_DIR=" + (root.path() / "shots" / "wizard").string()});
    ASSERT_TRUE(wizard.Started());
    ASSERT_TRUE(wizard.WaitOutput("page 0: Welcome to the installation wizard for Kestrune GSM."))
        << wizard.Output();
    EXPECT_NE(wizard.Output().find("This wizard will install Kestrune GSM version 3.02.00"),
              std::string::npos);
    HWND window = WaitForWizard();
    ASSERT_NE(window, nullptr);
    Press(window, kIdForward);
    ASSERT_TRUE(wizard.WaitOutput("page 1: License Agreement.")) << wizard.Output();
    Press(window, kIdForward);
    ASSERT_TRUE(wizard.WaitOutput("page 3: Installing files on the PDA.")) << wizard.Output();
    ASSERT_TRUE(wizard.WaitOutput("page 6: The installation was successful!")) << wizard.Output();
    EXPECT_TRUE(fs::is_regular_file(root.path() / "shots" / "wizard" / "screen.png"));
    Press(window, kIdCancel); // "Done"
    EXPECT_EQ(wizard.WaitExit(), 0);

    const fs::path program = root.path() / "Program Files" / "Quorvane" / "Kestrune GSM";
    ASSERT_TRUE(fs::is_regular_file(program / "kvgsm.exe"));
    // Every program and library of the handheld finds the libraries it links in the handheld
    // (or the system's), none in the build it came from: a rebuild does not change them under
    // the running suite.
    const std::string build = fs::canonical(kBin.parent_path()).string() + "/";
    bool programSeen = false;
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        if (!entry.is_regular_file() || !IsProgramFile(entry.path()))
            continue;
        programSeen = true;
        const std::vector<std::string> libraries = LoadedLibraries(entry.path());
        EXPECT_FALSE(libraries.empty()) << entry.path();
        for (const std::string& library : libraries) {
            EXPECT_EQ(library.find(build), std::string::npos) << entry.path() << ": " << library;
            EXPECT_EQ(library.find("not found"), std::string::npos)
                << entry.path() << ": " << library;
        }
    }
    EXPECT_TRUE(programSeen);
    EXPECT_EQ(ReadString(L"SOFTWARE\\Quorvane\\Kestrune GSM", L"AppName"),
              L"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe");
    EXPECT_EQ(
        ReadString(L"SOFTWARE\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default", L"ComPort"),
        L"MUX2:");

    // Help starts "peghelp.exe" by its bare name: the installed viewer is found in "\Windows"
    // and shows the suite's help file.
    const fs::path viewerFile = platform::FindProgram(L"peghelp.exe");
    ASSERT_FALSE(viewerFile.empty()) << "no help viewer in the installed handheld";
    EXPECT_TRUE(fs::equivalent(viewerFile.parent_path(), root.path() / "Windows"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "Windows" / "KestruneGSM.htc"));
    {
        Program viewer(viewerFile, {"file:KestruneGSM.htc"}, Output("help.out"));
        ASSERT_TRUE(viewer.Started());
        HWND viewerWindow = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (viewerWindow = FindWindow(L"KvHelpViewer", nullptr)); }));
        PostMessage(viewerWindow, WM_CLOSE, 0, 0);
        EXPECT_EQ(viewer.WaitExit(), 0);
    }

    // The run command's start: the phone on the port switch program's port, the device booted
    // from its start-up folder, then the phone program.
    testkit::PhoneSimulator sim("generic");
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(testkit::MapPort(L"COM1:", sim));
    SetString(L"Software\\Quorvane\\Lanebraid", L"Port", L"COM1:");
    SetString(L"Software\\Quorvane\\Lanebraid", L"FriendlyName", L"Serial Cable on COM1:");
    HKEY device = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                   L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default", 0, nullptr, 0, 0,
                   nullptr, &device, nullptr);
    const DWORD generic = 0x17; // the simulator answers as no model the table knows
    RegSetValueEx(device, L"ForceDevice", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&generic),
                  sizeof generic);
    RegCloseKey(device);

    // The booted programs and the phone program are ended by the test, which reads nothing of
    // how they end: they go without the leak check at exit. kvboot's exit is checked: it keeps
    // it.
    const fs::path shots = root.path() / "shots";
    Program boot(kBin / "kvboot", {}, Output("boot.out"),
                 {"KV_SCREENSHOT_DIR=" + shots.string(),
                  "ASAN_OPTIONS=" +
                      testkit::AsanOptionsWithLeakCheckOnlyFor({"kvboot"}, root.path().string())});
    ASSERT_EQ(boot.WaitExit(), 0) << boot.Output();
    std::vector<pid_t> booted;
    std::istringstream lines(boot.Output());
    std::string word, pid, started;
    while (lines >> word >> pid >> std::ws && std::getline(lines, started))
        booted.push_back(static_cast<pid_t>(std::stoi(pid)));
    struct Ender {
        std::vector<pid_t>& pids;
        ~Ender() {
            for (pid_t pid : pids)
                kill(pid, SIGTERM);
        }
    } ender{booted};
    const std::string bootText = boot.Output();
    EXPECT_NE(bootText.find("Flowgauge.exe"), std::string::npos) << bootText;
    EXPECT_NE(bootText.find("Lanebraid.exe"), std::string::npos) << bootText;
    EXPECT_TRUE(WaitFor([] { return FindWindow(L"WCE_ZQFlowgauge", nullptr) != nullptr; }));

    Program phone(program / "kvgsm.exe", {}, Output("phone.out"),
                  {"KV_SCREENSHOT_DIR=" + shots.string(),
                   "ASAN_OPTIONS=" + testkit::AsanOptionsWithoutLeakCheck()});
    ASSERT_TRUE(phone.Started());
    EXPECT_TRUE(sim.WaitForLog("AT+CSQ", kGuardMs)) << "the phone logs on through MUX2:";
    EXPECT_TRUE(WaitFor([&] { return fs::is_regular_file(shots / "screen.png"); }));
    if (HWND frame = FindWindow(L"WCE_KVCLASS", nullptr))
        PostMessage(frame, WM_CLOSE, 0, 0);
    phone.WaitExit(60000);
}

TEST_F(WizardProcess, RetryAfterNoConnectionFindsTheHandheld) {
    const fs::path handheld = root.path() / "handheld";
    installer::testing::InstallerFile file;
    file.Write(SmallProduct());
    Program wizard(kBin / "Cratewise",
                   {"--device-root", handheld.string(), "--package", file.Path().string()},
                   Output("wizard.out"));
    ASSERT_TRUE(wizard.WaitOutput("page 5: ")) << wizard.Output();
    EXPECT_NE(wizard.Output().find("There is no PDA connected to your PC."), std::string::npos);
    HWND window = WaitForWizard();
    ASSERT_NE(window, nullptr);
    fs::create_directories(handheld);
    Press(window, kIdForward); // "Retry"
    ASSERT_TRUE(wizard.WaitOutput("page 0: Welcome")) << wizard.Output();
    Press(window, kIdForward);
    ASSERT_TRUE(wizard.WaitOutput("page 1: ")) << wizard.Output();
    Press(window, kIdForward);
    ASSERT_TRUE(wizard.WaitOutput("page 6: The installation was successful!")) << wizard.Output();
    EXPECT_TRUE(fs::is_regular_file(handheld / "Program Files" / "Quorvane" / "Kestrune GSM" /
                                    "readme.txt"));
    Press(window, kIdCancel);
    EXPECT_EQ(wizard.WaitExit(), 0);
}

TEST_F(WizardProcess, AnInstalledProductOffersReinstallOrInstallWithUninstall) {
    struct Case {
        const wchar_t* installedVersion;
        const char* text;
        const char* buttons;
    };
    const Case cases[] = {
        {L"3.02.00",
         "Kestrune GSM is already installed on your PDA. Do you wish to uninstall or "
         "reinstall it?",
         "| Reinstall/Uninstall/Cancel"},
        {L"3.01.00",
         "Version 3.01.00 of Kestrune GSM is already installed on your PDA. Do you "
         "wish to install version 3.02.00, or uninstall the old version?",
         "| Install/Uninstall/Cancel"},
    };
    installer::testing::InstallerFile file;
    file.Write(SmallProduct());
    for (const Case& c : cases) {
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apps\\Kestrune GSM", 0, nullptr, 0, 0,
                       nullptr, &key, nullptr);
        const DWORD one = 1;
        RegSetValueEx(key, L"Instl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(key);
        SetString(L"SOFTWARE\\Apps\\Kestrune GSM", L"Version", c.installedVersion);
        Program wizard(kBin / "Cratewise", {"--package", file.Path().string()},
                       Output("wizard.out"));
        ASSERT_TRUE(wizard.WaitOutput("page 0: ")) << wizard.Output();
        EXPECT_NE(wizard.Output().find(c.text), std::string::npos) << wizard.Output();
        EXPECT_NE(wizard.Output().find(c.buttons), std::string::npos) << wizard.Output();
        HWND window = WaitForWizard();
        ASSERT_NE(window, nullptr);
        if (std::wstring(c.installedVersion) != L"3.02.00")
            continue; // the wizard ends with the test; the other version installs the same way
        Press(window, kIdForward);
        ASSERT_TRUE(wizard.WaitOutput("page 1: ")) << wizard.Output();
        Press(window, kIdSecond); // "< Back"
        ASSERT_TRUE(WaitFor([&] {
            const std::string out = wizard.Output();
            return out.find("page 0: ") != out.rfind("page 0: ");
        })) << wizard.Output();
        Press(window, kIdForward);
        Press(window, kIdForward);
        ASSERT_TRUE(wizard.WaitOutput("page 6: The installation was successful!"))
            << wizard.Output();
        EXPECT_EQ(wizard.Output().find("is already installed. Do you wish to overwrite"),
                  std::string::npos);
        Press(window, kIdCancel);
        EXPECT_EQ(wizard.WaitExit(), 0) << c.buttons;
    }
}

TEST_F(WizardProcess, ADamagedInstallerShowsOnlyTheCorruptedPage) {
    installer::Bytes bytes =
        installer::AppendPackage(installer::testing::FakeProgram(), SmallProduct().Build());
    bytes[bytes.size() - 5] ^= 0x55; // the checksum byte
    installer::testing::InstallerFile file;
    file.WriteRaw(bytes);
    Program wizard(kBin / "Cratewise", {"--package", file.Path().string()}, Output("wizard.out"));
    ASSERT_TRUE(wizard.WaitOutput("page 6: This setup file has been corrupted. Installation is "
                                  "aborted. | Failure! | //Done"))
        << wizard.Output();
    HWND window = WaitForWizard();
    ASSERT_NE(window, nullptr);
    Press(window, kIdCancel);
    EXPECT_EQ(wizard.WaitExit(), 0);
    EXPECT_FALSE(fs::exists(root.path() / "Program Files" / "Quorvane"));
}

// Packages that pass the checksum but cannot be installed, started from the welcome page:
// a payload item cut short shows the corrupted-package page; a chosen base client whose program
// lies in no folder shows the base-client box before the result.
TEST_F(WizardProcess, APackageThatCannotStartShowsItsOwnPageOrBox) {
    SetString(L"Software\\Client", L"AppName", L"client.exe");
    struct Case {
        const char* name;
        bool cut;
        bool baseClient;
        const char* expected;
    };
    const Case cases[] = {
        {"cut short", true, false,
         "page 6: This setup file has been corrupted. Installation is aborted. | Failure!"},
        {"base client", false, true,
         "Cratewise box: This setup needs a base client to be installed. Installation will "
         "terminate."},
    };
    for (const Case& c : cases) {
        installer::PackageWriter writer =
            installer::testing::BasicPackage("Kestrune GSM", "3.02.00");
        if (c.baseClient)
            writer.Text("?BCRPT", "Software\\Client", true);
        writer.Items({{"a.txt", "\\Folder", 0, kKindCopy, 1, "", 0, installer::Bytes(5000, 7)}});
        installer::Bytes package = writer.Build();
        if (c.cut)
            package.resize(package.size() - 100);
        installer::testing::InstallerFile file;
        file.WriteRaw(installer::AppendPackage(installer::testing::FakeProgram(), package));
        Program wizard(kBin / "Cratewise", {"--package", file.Path().string()},
                       Output("wizard.out"));
        HWND window = InstallFromWelcome(wizard);
        ASSERT_NE(window, nullptr) << c.name << "\n" << wizard.Output();
        EXPECT_TRUE(wizard.WaitOutput(c.expected)) << c.name << "\n" << wizard.Output();
        EXPECT_EQ(wizard.Output().find("A file could not be overwritten"), std::string::npos)
            << c.name;
        EXPECT_FALSE(fs::exists(root.path() / "Folder")) << c.name;
    }
}

// A package that copies nothing: its result page says so; when the uninstall data cannot be
// written either (its file's name is taken by a folder), the page is the one for result 5.
TEST_F(WizardProcess, APackageThatCopiesNothingSaysSoOrThatItDoesNotFit) {
    struct Case {
        const char* name;
        bool unloadBlocked;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing copied", false,
         "page 6: Installation was successfull. No files were installed. | Finished."},
        {"unload file blocked", true,
         "page 6: This installation was not designed to be installed under this version "
         "of Kestrune GSM | Failure."},
    };
    for (const Case& c : cases) {
        const fs::path unloadFile = root.path() / "Windows" / "Kestrune GSM.unload";
        fs::remove_all(unloadFile);
        if (c.unloadBlocked)
            fs::create_directories(unloadFile);
        installer::PackageWriter writer =
            installer::testing::BasicPackage("Kestrune GSM", "3.02.00");
        writer.Items({});
        installer::testing::InstallerFile file;
        file.Write(writer);
        Program wizard(kBin / "Cratewise", {"--package", file.Path().string()},
                       Output("wizard.out"));
        HWND window = InstallFromWelcome(wizard);
        ASSERT_NE(window, nullptr) << c.name << "\n" << wizard.Output();
        EXPECT_TRUE(wizard.WaitOutput(c.expected)) << c.name << "\n" << wizard.Output();
        Press(window, kIdCancel); // "Done"
        EXPECT_EQ(wizard.WaitExit(), 0) << c.name;
    }
}

// The package's splash bitmap fills the connecting window while the wizard connects.
TEST_F(WizardProcess, TheSplashIsDrawnWhileConnecting) {
    installer::PackageWriter writer = installer::testing::BasicPackage("Kestrune GSM", "3.02.00");
    writer.Record("?SPLSH", installer::MakeLogoBitmap(120, 60));
    installer::testing::InstallerFile file;
    file.Write(writer);
    const fs::path shots = root.path() / "shots";
    fs::create_directories(shots);
    Program wizard(kBin / "Cratewise", {"--package", file.Path().string()}, Output("wizard.out"),
                   {"KV_SCREENSHOT_DIR=" + shots.string()});
    // The bitmap's dark blue ground (red 0x10, green 0x40, blue 0x80) covers most of it.
    const auto splashPixels = [&] {
        QImage screen;
        if (!screen.load(QString::fromStdString((shots / "screen.png").string())))
            return 0;
        int count = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                count += (screen.pixel(x, y) & 0xFFFFFF) == 0x104080;
        return count;
    };
    EXPECT_TRUE(WaitFor([&] { return splashPixels() > 120 * 60 / 2; })) << wizard.Output();
}

} // namespace

} // namespace wizard_process_test
