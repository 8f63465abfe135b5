/*
 * Checks starting, awaiting and ending programs through the Windows process calls, with a small
 * probe program run as a real child process. The fixture points the program folder at the probe
 * and gives each test its own device root. The run helper starts the probe and returns its exit
 * code once it has ended; the probe leaves its text in a file in the device root, which
 * probeOutput reads. That file holds the text of the latest run, so it has to be read before the
 * next one.
 */
#include "platform/base/Process.h"

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/Module.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder is a setting of the whole test process, so the old value is kept and
        // put back for later tests.
        previousFolder = platform::ProgramFolder();
        platform::SetProgramFolder(KV_TEST_PROGRAM_DIR);
    }
    void TearDown() override { platform::SetProgramFolder(previousFolder); }

    // Starts the probe and waits for its end; answers its exit code.
    DWORD run(LPCWSTR program, std::wstring commandLine) {
        PROCESS_INFORMATION info{};
        // CreateProcess takes a writable command line, which is why the string is a parameter by
        // value: data() points into a private copy.
        if (!CreateProcess(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, nullptr, &info)) {
            ADD_FAILURE() << "CreateProcess failed with " << GetLastError();
            // The failure is already recorded; this value also differs from the exit codes the
            // tests expect.
            return STILL_ACTIVE;
        }
        EXPECT_NE(info.dwProcessId, 0u);
        // Until the program has ended, its exit code would read as STILL_ACTIVE and its output
        // file might be incomplete.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
        // The process and thread handles are separate, and each has to be closed.
        EXPECT_TRUE(CloseHandle(info.hProcess));
        EXPECT_TRUE(CloseHandle(info.hThread));
        return exitCode;
    }

    // What the probe recorded in the device root (so also: it had our device root).
    std::wstring probeOutput() {
        // If the probe left no file, nothing is read and the result is an empty string.
        std::ifstream in(root.path() / "probe-output.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return platform::FromUtf8(text.str());
    }

    platform::testing::TempDeviceRoot root;
    fs::path previousFolder;
};

} // namespace

TEST_F(ProcessTest, CommandLineArrivesWholeAndExitCodeComesBack) {
    // When the program is named separately, the line must reach it unchanged: runs of blanks,
    // quotes, backslashes and letters outside ASCII.
    const std::wstring line = L"exit=7  two  blanks, \"quoted words\", a\\back\\slash, ünïcødé €";
    EXPECT_EQ(run(L"\\Windows\\KvProcessProbe.exe", line), 7u);
    EXPECT_EQ(probeOutput(), line);

    // Without a program name the first word of the command line names it.
    EXPECT_EQ(run(nullptr, L"  KvProcessProbe.exe exit=5 rest of it"), 5u);
    // The leading blanks, the program name and the blank after it are gone; the rest arrives as
    // written.
    EXPECT_EQ(probeOutput(), L"exit=5 rest of it");
    // Quotes around the program name are removed before it is looked up.
    EXPECT_EQ(run(nullptr, L"\"\\Windows\\KvProcessProbe.exe\" exit=6"), 6u);
    EXPECT_EQ(probeOutput(), L"exit=6");
}

TEST_F(ProcessTest, ProgramNamesAreFoundIgnoringCase) {
    // The names vary the case, leave out the extension, or give a full handheld path at which this
    // test has put no file, so the program folder has to supply the probe.
    const wchar_t* names[] = {L"kvprocessprobe.EXE", L"KvProcessProbe",
                              L"\\Program Files\\Kestrune GSM\\KVPROCESSPROBE.exe"};
    for (const auto* name : names) {
        SCOPED_TRACE(platform::ToUtf8(name));
        EXPECT_EQ(run(name, L"exit=3"), 3u);
    }
}

TEST_F(ProcessTest, MissingProgramIsFileNotFound) {
    struct Case {
        const wchar_t* program;
        const wchar_t* commandLine;
        DWORD error;
    };
    // An empty or blank name is a program that cannot be found; only when both pointers are null
    // is the call itself invalid.
    const Case cases[] = {
        {L"NoSuchProgram.exe", L"", ERROR_FILE_NOT_FOUND},
        {L"\\Windows\\NoSuchPanel.exe", L"tandrel.cpl,0", ERROR_FILE_NOT_FOUND},
        {L"", L"", ERROR_FILE_NOT_FOUND},
        {nullptr, L"   ", ERROR_FILE_NOT_FOUND},
        {nullptr, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // A null command line must stay null in the call, so the writable copy is passed only when
        // there was one.
        std::wstring line = c.commandLine ? c.commandLine : L"";
        PROCESS_INFORMATION info{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcess(c.program, c.commandLine ? line.data() : nullptr, nullptr,
                                   nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        EXPECT_EQ(GetLastError(), c.error);
        // A failed start leaves the zeroed structure without a process handle, so there is nothing
        // to close.
        EXPECT_EQ(info.hProcess, nullptr);
    }
    std::wstring line = L"exit=0";
    // The probe exists and the line is valid, so the refusal comes from the creation flag.
    EXPECT_FALSE(CreateProcess(L"KvProcessProbe.exe", line.data(), nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(ProcessTest, RunningProgramCanBeWaitedForAndTerminated) {
    // With this command the probe keeps running until it is terminated, which gives the test a
    // live process to examine.
    std::wstring line = L"wait";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcess(L"KvProcessProbe.exe", line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, nullptr, &info));
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    // A timeout of 0 looks at the state once and returns at once.
    EXPECT_EQ(platform::WaitForProcessExit(info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(TerminateProcess(info.hProcess, 77));
    // Wait for the end before reading the exit code, which then is the 77 given to
    // TerminateProcess.
    EXPECT_EQ(platform::WaitForProcessExit(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
    // The thread handle answers for the process too: it becomes signalled with it and gives the
    // same exit code.
    EXPECT_TRUE(GetExitCodeProcess(info.hThread, &exitCode));
    EXPECT_EQ(exitCode, 77u);

    SetLastError(0);
    // A program that has already ended cannot be terminated again, although its handle is still
    // open.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));

    // Closed handles are refused, not reused.
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &exitCode));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A closed handle makes the wait fail at once, which is distinct from the timeout of a running
    // program.
    EXPECT_EQ(platform::WaitForProcessExit(info.hProcess, 0), WAIT_FAILED);
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
}

TEST_F(ProcessTest, ProgramInTheDeviceRootKnowsItsHandheldPath) {
    // Laid out as the install step does, with nothing in the program folder.
    const fs::path folder = root.path() / "Program Files" / "Kestrune GSM";
    fs::create_directories(folder);
    // The file on disk has no ".exe", yet it is started, and reports itself, with one.
    fs::copy_file(fs::path(KV_TEST_PROGRAM_DIR) / "KvProcessProbe", folder / "KvProcessProbe");
    fs::create_directories(root.path() / "empty");
    // An empty program folder ensures that the copy in the device root is the one found.
    platform::SetProgramFolder(root.path() / "empty");

    EXPECT_TRUE(platform::FindProgram(L"KvProcessProbe.exe").empty()); // not in \Windows
    // With "module" the probe records its own path. It was asked for in lower case but reports the
    // spelling on disk.
    EXPECT_EQ(run(L"\\Program Files\\Kestrune GSM\\kvprocessprobe.exe", L"module"), 0u);
    EXPECT_EQ(probeOutput(), L"\\Program Files\\Kestrune GSM\\KvProcessProbe.exe");
}

// A program the program folder holds, started by the handheld path it is installed at, names
// that path as its own file (its language file lies beside it there); by a bare name it lives
// in "\Windows"; a path handed down from its starter is not taken for its own.
TEST_F(ProcessTest, ProgramStartedByAHandheldPathKnowsThatPath) {
    // Just the folder is made; the program itself comes from the program folder.
    fs::create_directories(root.path() / "Program Files" / "Tallyroot");
    EXPECT_EQ(run(L"\\Program Files\\Tallyroot\\KvProcessProbe.exe", L"module"), 0u);
    EXPECT_EQ(probeOutput(), L"\\Program Files\\Tallyroot\\KvProcessProbe.exe");

    // Puts a foreign path into the environment the child inherits, as if the starter had been
    // given it. The 1 replaces an existing value.
    setenv(platform::kProgramPathVariable, "\\Program Files\\Other\\Other.exe", 1);
    EXPECT_EQ(run(L"KvProcessProbe.exe", L"module"), 0u);
    // Removed right after the run, so that programs started later do not inherit it.
    unsetenv(platform::kProgramPathVariable);
    EXPECT_EQ(probeOutput(), L"\\Windows\\KvProcessProbe.exe");
}

TEST(CurrentProcessTest, PseudoHandleAndIds) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &exitCode));
    // The calling process is by definition still running, so its own exit code is STILL_ACTIVE.
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    EXPECT_FALSE(GetExitCodeProcess(GetCurrentProcess(), nullptr));

    // The first argument is the program's own name and is left out; the others are joined with one
    // blank, giving "one two". With a count of 0 the array is not needed and may be null.
    const char* arguments[] = {"prog", "one", "two"};
    EXPECT_EQ(platform::CommandLineFromArguments(3, arguments), L"one two");
    EXPECT_EQ(platform::CommandLineFromArguments(1, arguments), L"");
    EXPECT_EQ(platform::CommandLineFromArguments(0, nullptr), L"");
}
