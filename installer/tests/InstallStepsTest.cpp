// The install steps against a real device root through the remote API's link: files, registry,
// uninstall data, shortcuts, and the failures that must leave the previous installation intact.

#include "installer/SetupPackage.h"

#include "installer/tests/PackageFixture.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/rapi/RemoteApi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace install_steps_test {

namespace {

namespace fs = std::filesystem;
using namespace installer;
using namespace installer::testing;

// A file that is missing or cannot be opened yields an empty string, not an error. Comparing with
// non-empty text therefore also proves that the file exists, while an expected empty file needs a
// separate existence check.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are created first, because ofstream does not make them. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the text is on disk
// before the test goes on.
void WriteAll(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Keeps the first byte of each pair, the low byte of little-endian UTF-16, so the result is right
// for ASCII text alone. An odd byte at the end is ignored. A byte order mark would stay in the
// result and break an exact comparison.
std::string Utf16ToNarrow(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i]);
    return text;
}

// A handheld (a fresh device root, also this process's registry) and a package to install.
class InstallSteps : public ::testing::Test {
protected:
    // The root is global to the process, so it must be set before a package connects. TearDown
    // resets it to an empty path, and it does so before the member holding the temporary folder is
    // destroyed.
    void SetUp() override { platform::SetRemoteDeviceRoot(root.path()); }
    void TearDown() override { platform::SetRemoteDeviceRoot({}); }

    // Runs the whole sequence of an installation with a package object of its own, so a second
    // call connects anew. A result of -100 means that the connection failed and RunInstall was
    // never reached. The written package stays in the fixture's file member, where a test can open
    // it again, for example to uninstall.
    int Install(const PackageWriter& writer, bool keepValues = false) {
        file.Write(writer);
        CSetupPackage package(file.Path());
        EXPECT_EQ(package.Open(), OpenResult::Sound);
        if (!package.Connect())
            return -100;
        package.ReadStartRecords();
        package.CheckInstalled();
        package.keepExistingValues = keepValues;
        return package.RunInstall(progress);
    }

    fs::path Path(const std::string& relative) const { return root.path() / relative; }

    std::wstring ReadString(const wchar_t* key, const wchar_t* value) {
        // The two marker texts let a test tell a key that is gone from a key that remains without
        // the value.
        HKEY opened = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, 0, &opened) != ERROR_SUCCESS)
            return L"<no key>";
        wchar_t text[300] = {};
        // One element fewer than the buffer holds is offered, so the zeroed end always terminates
        // the text, even for a value stored without a terminator. A longer value makes the query
        // fail and reads as "<no value>".
        DWORD size = 299 * 2;
        DWORD type = 0;
        const LONG rc =
            RegQueryValueEx(opened, value, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
        // The key is closed before the result is looked at, so a missing value does not leak the
        // handle.
        RegCloseKey(opened);
        return rc == ERROR_SUCCESS ? std::wstring(text) : L"<no value>";
    }

    platform::testing::TempDeviceRoot root;
    InstallerFile file;
    // Empty unless a test assigns it, so most installs here also show that RunInstall accepts an
    // empty callback.
    std::function<void(std::int32_t)> progress;
};

PackageWriter SuiteLikePackage() {
    PackageWriter writer = BasicPackage("Kestrune GSM", "3.02.00");
    // REGROOT begins with a backslash. Where an entry puts it behind "HKEY_LOCAL_MACHINE\", the
    // expanded key has two in a row, which the install has to reduce to one.
    writer.Variables({{"DIRROOT", "%CE1%\\Quorvane\\Kestrune GSM", 0},
                      {"REGROOT", "\\SOFTWARE\\Quorvane\\Kestrune GSM", 0}});
    // The empty key of Speed means the key of the entry before it, so Speed lands beside TipNo
    // under Phone. Numbers are stored as hexadecimal text: 00002580 is 0x2580, or 9600. The quote
    // at the end of the DLL key belongs to the key name and must survive unchanged.
    writer.Entries({{"AppName", "%REGROOT%", 1, Data("%DIRROOT%\\kvgsm.exe")},
                    {"TipNo", "HKEY_LOCAL_MACHINE\\%REGROOT%\\Phone", 4, Data("1")},
                    {"Speed", "", 4, Data("00002580")},
                    {"DLL", "Software\\AddIns\\Kestrune GSM\"", 1, Data("Windows\\Calloop.dll")}});
    // The third field is the processor and the fifth holds the flags. The items cover an empty
    // file, one large enough for several chunks, one for another processor, one with flags 0 that
    // is installed but not listed for uninstall, a shortcut and a deletion. Their order matters,
    // since the unload file lists the installed ones in reverse.
    writer.Items({
        {"kvgsm.exe", "%DIRROOT%", 2, kKindCopy, 1, "", 0, Data("#!/bin/sh\nexit 0\n")},
        {"empty.dat", "%DIRROOT%", 0, kKindCopy, 1, "", 0, {}},
        {"big.bin", "%DIRROOT%\\data", 0, kKindCopy, 1, "", 0, Bytes(100000, 0x5A)},
        {"mips.dll", "%DIRROOT%", 1, kKindCopy, 1, "", 0, Bytes(50000, 1)},
        {"kept.exe", "\\Windows", 2, kKindCopy, 0, "", 0, Data("kept")},
        {"%CE4%\\Phone", "%DIRROOT%\\kvgsm.exe", 0, kKindShortcut, 7, "", 0, {}},
        {"old.dll", "%DIRROOT%", 0, kKindDelete, 7, "", 0, {}},
    });
    return writer;
}

TEST_F(InstallSteps, AnEmptyHandheldGetsFilesRegistryUninstallDataAndShortcuts) {
    // Planted so that the package's delete item has something to remove. Without it, the later
    // check that old.dll is gone would pass even if deletions were never carried out.
    WriteAll(Path("Program Files/Quorvane/Kestrune GSM/old.dll"), "previous release");
    std::vector<std::int32_t> codes;
    progress = [&](std::int32_t code) { codes.push_back(code); };
    ASSERT_EQ(Install(SuiteLikePackage()), kResultSuccess);

    const fs::path folder = Path("Program Files/Quorvane/Kestrune GSM");
    EXPECT_EQ(ReadAll(folder / "kvgsm.exe"), "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(fs::status(folder / "kvgsm.exe").permissions() != fs::perms::none &&
                (fs::status(folder / "kvgsm.exe").permissions() & fs::perms::owner_exec) !=
                    fs::perms::none)
        << "a program can be run";
    // Existence is checked before the size, because reading a missing file would also give empty
    // text.
    EXPECT_TRUE(fs::is_regular_file(folder / "empty.dat")) << "an empty file is written";
    EXPECT_EQ(fs::file_size(folder / "empty.dat"), 0u);
    EXPECT_EQ(fs::file_size(folder / "data" / "big.bin"), 100000u);
    EXPECT_FALSE(fs::exists(folder / "mips.dll")) << "another processor's item is dropped";
    EXPECT_FALSE(fs::exists(folder / "old.dll")) << "deleted after the copy";
    EXPECT_FALSE(fs::exists(folder / "big.bin.kvnew"));
    // The count is the length of the text after the hash: the path has 14 + 9 + 13 + 10 = 46
    // characters, and the two quotes make 48. %CE4% has become \Windows\StartUp, and ".lnk" has
    // been added to the item's name.
    EXPECT_EQ(ReadAll(Path("Windows/StartUp/Phone.lnk")),
              "48#\"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe\"");

    const std::wstring product = L"SOFTWARE\\Quorvane\\Kestrune GSM";
    EXPECT_EQ(ReadString(product.c_str(), L"AppName"),
              L"\\Program Files\\Quorvane\\Kestrune GSM\\kvgsm.exe");
    DWORD number = 0;
    HKEY phone = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (product + L"\\Phone").c_str(), 0, 0, &phone),
              ERROR_SUCCESS)
        << "the double backslash of the stored key is cleaned";
    DWORD size = sizeof number;
    EXPECT_EQ(RegQueryValueEx(phone, L"Speed", nullptr, nullptr, reinterpret_cast<LPBYTE>(&number),
                              &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 9600u) << "hexadecimal text";
    RegCloseKey(phone);
    EXPECT_EQ(ReadString(L"Software\\AddIns\\Kestrune GSM\"", L"DLL"), L"Windows\\Calloop.dll");
    EXPECT_EQ(ReadString(L"SOFTWARE\\Apps\\Kestrune GSM", L"Version"), L"3.02.00");

    const std::string unload = Utf16ToNarrow(ReadAll(Path("Windows/Kestrune GSM.unload")));
    // Registry values come first, in package order under code 7. Files and shortcuts follow under
    // code 0 in reverse package order, so the shortcut goes before the program it points to.
    // mips.dll, kept.exe and the deleted old.dll must not appear, and a blank line ends the list.
    EXPECT_EQ(unload, "7\n l SOFTWARE\\Quorvane\\Kestrune GSM;AppName\n"
                      "7\n l SOFTWARE\\Quorvane\\Kestrune GSM\\Phone;TipNo\n"
                      "7\n l SOFTWARE\\Quorvane\\Kestrune GSM\\Phone;Speed\n"
                      "7\n l Software\\AddIns\\Kestrune GSM\";DLL\n"
                      "0\n \\Windows\\StartUp\n Phone.lnk\n"
                      "0\n \\Program Files\\Quorvane\\Kestrune GSM\\data\n big.bin\n"
                      "0\n \\Program Files\\Quorvane\\Kestrune GSM\n empty.dat\n"
                      "0\n \\Program Files\\Quorvane\\Kestrune GSM\n kvgsm.exe\n\n");

    // Progress: one message per chunk, the file sizes, and the steps' markers.
    const auto count = [&](std::int32_t code) {
        return std::count(codes.begin(), codes.end(), code);
    };
    // The count is exact, so the empty file must not add a 0 of its own.
    EXPECT_EQ(count(0), 2) << "100000 bytes: two full chunks before the last";
    // Two chunks of 40000 bytes leave 20000 of the 100000 for the last one.
    EXPECT_EQ(count(20000), 1);
    EXPECT_EQ(count(-1), 1);
    EXPECT_EQ(count(-4), 1);
}

TEST_F(InstallSteps, AnUpdateKeepsTheUsersValuesAndWritesTheMissingOnes) {
    ASSERT_EQ(Install(SuiteLikePackage()), kResultSuccess);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvane\\Kestrune GSM", 0, 0, &key),
              ERROR_SUCCESS);
    // Differs from what the package would write, so the final comparison can tell a kept value
    // from one written again.
    const std::wstring mine = L"\\Elsewhere\\kvgsm.exe";
    // The size is in bytes, two per character, and includes the terminating zero.
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(mine.c_str()),
                  static_cast<DWORD>((mine.size() + 1) * 2));
    RegCloseKey(key);
    // Removing the whole key makes the second install create both the key and its value, although
    // it is told to keep existing values.
    RegDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\AddIns\\Kestrune GSM\"");
    ASSERT_EQ(Install(SuiteLikePackage(), true), kResultSuccess);
    EXPECT_EQ(ReadString(L"SOFTWARE\\Quorvane\\Kestrune GSM", L"AppName"), mine);
    EXPECT_EQ(ReadString(L"Software\\AddIns\\Kestrune GSM\"", L"DLL"), L"Windows\\Calloop.dll");
}

TEST_F(InstallSteps, OnlyShortcutsAndDeletionsCopyNothing) {
    PackageWriter writer = BasicPackage();
    writer.Items(
        {{"\\Windows\\Start Menu\\Tool", "\\Windows\\tool.exe", 0, kKindShortcut, 7, "-x", 0, {}},
         {"gone.txt", "\\Windows", 0, kKindDelete, 7, "", 0, {}}});
    WriteAll(Path("Windows/gone.txt"), "x");
    // A result of its own, not a failure: the shortcut and the deletion checked below have still
    // been carried out.
    ASSERT_EQ(Install(writer), kResultNothingCopied);
    // 17 characters of path, two quotes, a space and the two of "-x" make 22.
    EXPECT_EQ(ReadAll(Path("Windows/Start Menu/Tool.lnk")), "22#\"\\Windows\\tool.exe\" -x");
    EXPECT_FALSE(fs::exists(Path("Windows/gone.txt")));
}

TEST_F(InstallSteps, AnAbortedCopyLeavesThePreviousFileIntact) {
    WriteAll(Path("Target/big.bin"), "previous installation");
    PackageWriter writer = BasicPackage();
    // The file must be long enough for a second full chunk to be reported while data is still left
    // to copy. Otherwise the abort would come too late to interrupt anything.
    writer.Items({{"big.bin", "\\Target", 0, kKindCopy, 1, "", 0, Bytes(200000, 1)}});
    CSetupPackage* running = nullptr;
    file.Write(writer);
    CSetupPackage package(file.Path());
    ASSERT_TRUE(package.Connect());
    package.ReadStartRecords();
    running = &package;
    int chunks = 0;
    // The callback runs inside RunInstall, so clearing continueFlag there acts like an abort from
    // the user in the middle of the copy. Code 0 reports a full chunk, and other codes are
    // ignored.
    const int result = package.RunInstall([&](std::int32_t code) {
        if (code == 0 && ++chunks == 2)
            running->continueFlag = false; // the user's abort between chunks
    });
    EXPECT_EQ(result, kResultFailed);
    // The new content is collected in a ".kvnew" file beside the target, so an unfinished copy
    // never touches the old file. The next check shows that this partial file is removed as well.
    EXPECT_EQ(ReadAll(Path("Target/big.bin")), "previous installation");
    EXPECT_FALSE(fs::exists(Path("Target/big.bin.kvnew")));
    EXPECT_FALSE(fs::exists(Path("Windows/Product.unload"))) << "nothing further is written";
}

// A target that cannot be written (its folder's name taken by a file: no permissions, so the
// superuser meets it too) fails the install, and files copied before it do not take their
// places either.
TEST_F(InstallSteps, ATargetThatCannotBeWrittenFailsAndKeepsEveryPreviousFile) {
    WriteAll(Path("Locked/a.txt"), "previous");
    WriteAll(Path("Locked/sub"), "a file where the package wants a folder");
    PackageWriter writer = BasicPackage();
    // The order is essential: a.txt can be copied and comes first, so it has already been handled
    // when b.txt fails. Its old content survives because finished copies replace their targets
    // only after the others have succeeded too.
    writer.Items({{"a.txt", "\\Locked", 0, kKindCopy, 1, "", 0, Data("new")},
                  {"b.txt", "\\Locked\\sub", 0, kKindCopy, 1, "", 0, Data("new")}});
    // Unlike a user's abort, which gives kResultFailed, a target that cannot be written counts as
    // an install that could not start.
    EXPECT_EQ(Install(writer), kResultCannotStart);
    EXPECT_EQ(ReadAll(Path("Locked/a.txt")), "previous");
    EXPECT_FALSE(fs::exists(Path("Locked/a.txt.kvnew")));
    EXPECT_EQ(ReadAll(Path("Locked/sub")), "a file where the package wants a folder");
}

// A package whose checksum holds but whose records do not (a length running past the end, a
// payload item cut short) does not start, and the reason is the package, not a file.
TEST_F(InstallSteps, APackageDamagedBehindItsChecksumCannotStartAndSaysSo) {
    PackageWriter writer = BasicPackage();
    writer.Entries({{"Value", "Software\\Product", 1, Data("x")}});
    writer.Items({{"a.txt", "\\Folder", 0, kKindCopy, 1, "", 0, Bytes(5000, 7)}});
    const Bytes whole = writer.Build();
    // Both variants are damaged before AppendPackage joins them to the program, so Open still
    // finds a valid checksum and the damage shows only when the records are read.
    Bytes cut = whole;
    cut.resize(cut.size() - 100);
    Bytes longRecord = whole;
    const std::string tag = "?AKEYS";
    const auto at = std::search(longRecord.begin(), longRecord.end(), tag.begin(), tag.end());
    ASSERT_NE(at, longRecord.end());
    // The tag has six characters, so this overwrites the four length bytes behind it. The length
    // becomes 0x7F7F7F7F in either byte order, about 2.1 billion: positive even as a signed
    // number, and far past the end of the package.
    std::fill_n(at + 6, 4, 0x7F);
    for (const Bytes* package : {&cut, &longRecord}) {
        file.WriteRaw(AppendPackage(FakeProgram(), *package));
        CSetupPackage setup(file.Path());
        // Stops the test if the checksum already rejects the package, since the later failure
        // would then prove nothing about the records.
        ASSERT_EQ(setup.Open(), OpenResult::Sound) << "the checksum holds";
        ASSERT_TRUE(setup.Connect());
        setup.ReadStartRecords();
        EXPECT_EQ(setup.RunInstall({}), kResultCannotStart);
        EXPECT_EQ(setup.LastStartFailure(), StartFailure::Damaged);
        // Both rounds share one device root, so neither may leave the target folder behind. The
        // damage has to be found before anything is created on the handheld.
        EXPECT_FALSE(fs::exists(Path("Folder")));
    }
}

// A chosen base client whose program lies in no folder leaves %KVPATH% empty: the install
// cannot start, for want of the base client.
TEST_F(InstallSteps, ABaseClientWithoutAFolderStopsTheInstall) {
    HKEY key = nullptr;
    // The test process and the handheld share one registry, so a key created here is what the
    // package finds as an installed base client.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Client", 0, nullptr, 0, 0, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    // A bare file name without a backslash, so no folder can be taken from it.
    const std::wstring program = L"client.exe";
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                  static_cast<DWORD>((program.size() + 1) * 2));
    RegCloseKey(key);
    PackageWriter writer = BasicPackage();
    // Names the registry key under which the base client is looked up, the same key that was
    // created above.
    writer.Text("?BCRPT", "Software\\Client", true);
    writer.Items({{"a.txt", "Sub", 0, kKindCopy, 1, "", 0, Data("a")}});
    file.Write(writer);
    CSetupPackage setup(file.Path());
    ASSERT_EQ(setup.Open(), OpenResult::Sound);
    ASSERT_TRUE(setup.Connect());
    setup.ReadStartRecords();
    ASSERT_TRUE(setup.BaseClientRequired());
    // Choosing the client succeeds even though it has no folder. The missing folder is noticed
    // only by RunInstall, which reports it through LastStartFailure.
    ASSERT_TRUE(setup.ChooseClient(L"client.exe"));
    EXPECT_EQ(setup.RunInstall({}), kResultCannotStart);
    EXPECT_EQ(setup.LastStartFailure(), StartFailure::NoBaseClient);
}

// The progress bar counts the bytes this handheld gets, not those of other processors' items.
TEST_F(InstallSteps, ThePayloadScanCountsOnlyTheHandheldsItems) {
    PackageWriter writer = BasicPackage();
    // The sizes differ so that a wrongly counted item shows in the sum: all three together would
    // give 123000, while the expected 3000 is any.dll alone.
    writer.Items({{"any.dll", "\\Folder", kProcessorAny, kKindCopy, 1, "", 0, Bytes(3000, 1)},
                  {"mips.dll", "\\Folder", kProcessorMips, kKindCopy, 1, "", 0, Bytes(50000, 1)},
                  {"sh.dll", "\\Folder", kProcessorSh, kKindCopy, 1, "", 0, Bytes(70000, 1)}});
    file.Write(writer);
    CSetupPackage setup(file.Path());
    ASSERT_TRUE(setup.Connect());
    EXPECT_EQ(setup.ScanBytesToCopy(), 3000u);
}

TEST_F(InstallSteps, ARegistryValueThatCannotBeWrittenFailsTheInstall) {
    PackageWriter writer = BasicPackage();
    // Key names are limited to 255 characters on the handheld.
    writer.Entries({{"Value", "SOFTWARE\\" + std::string(300, 'k'), 1, Data("x")}});
    writer.Items({{"a.txt", "\\Folder", 0, kKindCopy, 1, "", 0, Data("a")}});
    // The result is kResultFailed, not kResultCannotStart as for a file target that cannot be
    // written.
    EXPECT_EQ(Install(writer), kResultFailed);
}

TEST_F(InstallSteps, ARunningProgramIsMovedAsideAndRemovedAtTheNextStart) {
    const fs::path program = Path("Program Files/Busy/busy.exe");
    fs::create_directories(program.parent_path());
    // A real executable is needed, because Linux refuses to open a running program's file for
    // writing. That forces the install to rename the old file instead of overwriting it. The copy
    // keeps the execute permission, so it can be started.
    fs::copy_file("/bin/sleep", program);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Ends the process on every way out of the test, including a failed ASSERT, which returns
    // early. Waiting after the kill leaves no zombie, and it happens before the fixture removes
    // the device root.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    // Wait until the program runs from the file (exec done), with a generous bound.
    for (int round = 0; round < 500; ++round) {
        // With an error code the call does not throw while the link cannot be read. Until exec is
        // done the link names another program, so comparing it with the expected path is what
        // shows that the file is in use. The loop gives up after 500 rounds of 10 ms, about five
        // seconds.
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PackageWriter writer = BasicPackage();
    writer.Items({{"busy.exe", "\\Program Files\\Busy", 0, kKindCopy, 1, "", 0, Data("new")}});
    ASSERT_EQ(Install(writer), kResultSuccess);
    EXPECT_EQ(ReadAll(program), "new");
    // Renaming works while the program runs, since the process keeps its file under the new name.
    // The old name is then free for the new content.
    EXPECT_TRUE(fs::exists(Path("Program Files/Busy/busy.exe.remove")));
    // 19 characters of path, two quotes, a space and the nine of "VQCleanup" make 31. Being in the
    // StartUp folder, the shortcut starts the removal at the next start, when the old program no
    // longer runs.
    EXPECT_EQ(ReadAll(Path("Windows/StartUp/VQCleanup.lnk")),
              "31#\"\\Windows\\unload.exe\" VQCleanup");
    const std::string cleanup = Utf16ToNarrow(ReadAll(Path("Windows/VQCleanup.UNLOAD")));
    EXPECT_NE(cleanup.find("0\n \\Program Files\\Busy\n busy.exe.remove\n"), std::string::npos);
    EXPECT_NE(cleanup.find("0\n \\Windows\\StartUp\n VQCleanup.lnk\n"), std::string::npos)
        << "the clean-up removes its own shortcut, so it runs once";
}

TEST_F(InstallSteps, UninstallRemovesTheListedFilesAndValuesAndKeepsTheOthers) {
    ASSERT_EQ(Install(SuiteLikePackage()), kResultSuccess);
    // A fresh object on the same package file: uninstalling relies on what the install left on the
    // handheld, not on state kept in memory.
    CSetupPackage package(file.Path());
    ASSERT_TRUE(package.Connect());
    package.ReadStartRecords();
    // Zero means that the unload program was started, not that it has finished, hence the wait of
    // up to 30 seconds below.
    ASSERT_EQ(package.Uninstall(), 0);
    // unload runs on its own; its last step removes the unload file.
    for (int round = 0; round < 3000 && fs::exists(Path("Windows/Kestrune GSM.unload")); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(fs::exists(Path("Windows/Kestrune GSM.unload")));
    const fs::path folder = Path("Program Files/Quorvane/Kestrune GSM");
    EXPECT_FALSE(fs::exists(folder / "kvgsm.exe"));
    EXPECT_FALSE(fs::exists(folder / "data" / "big.bin"));
    EXPECT_FALSE(fs::exists(Path("Windows/StartUp/Phone.lnk")));
    EXPECT_TRUE(fs::exists(Path("Windows/kept.exe"))) << "flags 0: not in the unload file";
    // "<no value>" rather than "<no key>": the listed value is removed, but its key stays. The
    // product's key under Apps, checked next, disappears completely.
    EXPECT_EQ(ReadString(L"SOFTWARE\\Quorvane\\Kestrune GSM", L"AppName"), L"<no value>");
    EXPECT_EQ(ReadString(L"SOFTWARE\\Apps\\Kestrune GSM", L"Version"), L"<no key>");
}

TEST_F(InstallSteps, AnUninstallWhoseUnloadProgramCannotStartFails) {
    ASSERT_EQ(Install(SuiteLikePackage()), kResultSuccess);
    // A link program with no "unload.exe" beside it, on a handheld without one.
    const fs::path alone = root.path() / "alone";
    fs::create_directories(alone);
    fs::copy_file(fs::path(KV_INSTALLER_BIN) / "kvrapilink", alone / "kvrapilink");
    // Makes the connection use the copied link program, so the search for unload.exe beside it
    // finds nothing.
    setenv("KV_RAPI_LINK", (alone / "kvrapilink").c_str(), 1);
    CSetupPackage package(file.Path());
    // The results are stored and checked only after the variable is cleared. A failed ASSERT
    // before that would return early and leave later tests in this process with the wrong link
    // program.
    const bool connected = package.Connect();
    const int result = connected ? package.Uninstall() : -1;
    package.Disconnect();
    unsetenv("KV_RAPI_LINK");
    ASSERT_TRUE(connected);
    EXPECT_EQ(result, kResultFailed) << "not reported as finished";
    // The list must survive a failed start, because it is the record of what an uninstall has to
    // remove.
    EXPECT_TRUE(fs::exists(Path("Windows/Kestrune GSM.unload")));
}

TEST_F(InstallSteps, ConnectingNeedsTheDeviceRootAndSucceedsOnceItExists) {
    const fs::path later = root.path() / "later";
    // Replaces the root chosen in SetUp with a folder that does not exist yet. TearDown resets it
    // as usual.
    platform::SetRemoteDeviceRoot(later);
    file.Write(BasicPackage());
    CSetupPackage package(file.Path());
    EXPECT_FALSE(package.Connect()) << "no folder, no handheld";
    fs::create_directories(later);
    // The same object can connect after a failed attempt, so a retry needs no new package. The
    // folder macros are available right after connecting, before the start records are read.
    EXPECT_TRUE(package.Connect()) << "Retry";
    EXPECT_EQ(*package.Macros().Find(L"%CE1%"), L"\\Program Files");
    EXPECT_EQ(*package.Macros().Find(L"%CE4%"), L"\\Windows\\StartUp");
}

TEST_F(InstallSteps, TheDeviceTypeListDecidesWhetherTheHandheldIsAccepted) {
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> makers;
        bool accepted;
    };
    // An empty list sets no condition, and one matching name in a list is enough. Maker names need
    // only occur somewhere in the handheld's text.
    const Case cases[] = {
        {{}, {}, true},
        {{"PocketPC"}, {}, true},
        {{"pocketpc"}, {}, true}, // case is ignored
        {{"Smartphone"}, {}, false},
        {{"Smartphone", "PocketPC"}, {}, true},
        {{}, {"Other Maker"}, false},
        {{}, {"handheld"}, true}, // found inside the maker's text
    };
    for (const Case& c : cases) {
        PackageWriter writer = BasicPackage();
        writer.DeviceList("?DEVIC", c.makers);
        writer.DeviceList("?DEVOS", c.types);
        file.Write(writer);
        CSetupPackage package(file.Path());
        ASSERT_TRUE(package.Connect());
        EXPECT_EQ(package.CheckDevice(), c.accepted)
            << (c.types.empty() ? "" : c.types[0]) << (c.makers.empty() ? "" : c.makers[0]);
    }
}

TEST_F(InstallSteps, TheOverwriteQuestionIsAskedForExistingFilesUntilAnAllAnswer) {
    struct Case {
        const char* what;
        std::vector<OverwriteAnswer> answers; // given in turn
        std::size_t asked;
        std::string overwritten; // one letter per file, in package order: n new, o old
    };
    const Case cases[] = {
        {"yes, no, yes",
         {OverwriteAnswer::Yes, OverwriteAnswer::No, OverwriteAnswer::Yes},
         3,
         "non"},
        {"yes to all", {OverwriteAnswer::YesToAll}, 1, "nnn"},
        {"no, then no to all", {OverwriteAnswer::No, OverwriteAnswer::NoToAll}, 2, "ooo"},
    };
    for (const Case& c : cases) {
        // Also removes the d.txt of the round before. If it stayed, it would be an existing file
        // and cause a question of its own.
        fs::remove_all(Path("Files"));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            WriteAll(Path(std::string("Files/") + name), "old");
        PackageWriter writer;
        writer.Byte("?NOUSE", 0); // ask before overwriting
        writer.Text("?ANAME", "Asking", true);
        writer.Items({{"a.txt", "\\Files", 0, kKindCopy, 1, "", 0, Data("new")},
                      {"b.txt", "\\Files", 0, kKindCopy, 1, "", 0, Data("new")},
                      {"c.txt", "\\Files", 0, kKindCopy, 1, "", 0, Data("new")},
                      {"d.txt", "\\Files", 0, kKindCopy, 1, "", 0, Data("new")}});
        file.Write(writer);
        CSetupPackage package(file.Path());
        ASSERT_TRUE(package.Connect());
        package.ReadStartRecords();
        std::vector<std::wstring> asked;
        package.askOverwrite = [&](const std::wstring& target) {
            asked.push_back(target);
            // The index stops at the last answer, so a question too many repeats it instead of
            // reading past the end. With one answer, a third question gives min(3, 1) - 1 = 0. The
            // surplus then shows in the number of questions.
            return c.answers[std::min(asked.size(), c.answers.size()) - 1];
        };
        // Even when the three existing files are refused, the install succeeds, because d.txt is
        // still copied.
        EXPECT_EQ(package.RunInstall({}), kResultSuccess) << c.what;
        EXPECT_EQ(asked.size(), c.asked) << c.what;
        std::string result;
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            result += ReadAll(Path(std::string("Files/") + name)) == "new" ? 'n' : 'o';
        EXPECT_EQ(result, c.overwritten) << c.what;
        EXPECT_EQ(ReadAll(Path("Files/d.txt")), "new") << "a new file is never asked about";
    }
}

TEST(ShortcutText, TheCountBeforeTheHashIsTheLengthOfTheRest) {
    struct Case {
        std::wstring target;
        std::wstring arguments;
        std::string expected;
    };
    // The count covers quotes, the separating space and arguments, but not its own digits or the
    // hash. The cases lie on both sides of a change in digits: 7 + 2 = 9 against 8 + 2 = 10, and
    // 97 + 2 = 99 against 95 + 2 + 1 + 2 = 100. Without arguments no space follows the closing
    // quote.
    const Case cases[] = {
        {L"\\a\\bc.e", L"", "9#\"\\a\\bc.e\""},
        {L"\\a\\bcd.e", L"", "10#\"\\a\\bcd.e\""},
        {std::wstring(97, L'x'), L"", "99#\"" + std::string(97, 'x') + "\""},
        {std::wstring(95, L'x'), L"-a", "100#\"" + std::string(95, 'x') + "\" -a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutText(c.target, c.arguments), c.expected);
}

} // namespace

} // namespace install_steps_test
