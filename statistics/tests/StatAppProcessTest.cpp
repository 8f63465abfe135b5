// The statistics program as a real program: a second start brings the running one to the front
// and ends, and a close releases the mutex with the exit trace.

#include "platform/base/Error.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "tools/testkit/ProgramProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace stat_app_process_test {

namespace {

const std::filesystem::path kBinFolder = KV_STAT_BIN_FOLDER;
constexpr const wchar_t* kProgram = L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe";

// Polls up to 6000 times with 10 ms pauses, about a minute, because the window belongs to another
// process and appears some time after Start returns. Null means that it never came.
HWND WaitForFrame() {
    for (int round = 0; round < 6000; ++round) {
        if (HWND frame = FindWindow(L"WCE_TALLYROOTCLASS", nullptr))
            return frame;
        Sleep(10);
    }
    return nullptr;
}

} // namespace

TEST(StatAppProcess, ASecondStartBringsTheFirstToTheFrontAndEnds) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    const auto folder = root.path() / "Program Files" / "Quorvane" / "Tallyroot";
    std::filesystem::create_directories(folder);
    // The program is linked in, while the skins beside it are real copies.
    std::filesystem::create_symlink(kBinFolder / "Tallyroot", folder / "Tallyroot");
    std::filesystem::copy(kBinFolder / "skins", folder / "skins",
                          std::filesystem::copy_options::recursive);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(root.path() / "seed.reg")
        << "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Tallyroot]\n"
           "\"AppName\"=sz:\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe\n";
    ASSERT_EQ(platform::LoadRegistryFile(root.path() / "seed.reg"), ERROR_SUCCESS);

    testkit::ProgramProcess first(kProgram);
    ASSERT_TRUE(first.Start());
    // The first program must have its frame before the second starts, or the two would race to be
    // first.
    HWND frame = WaitForFrame();
    ASSERT_NE(frame, nullptr);

    testkit::ProgramProcess second(kProgram);
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.Exited(60000)) << "a second start ends";
    // A wait of 0 asks without waiting: the first program must still be running.
    EXPECT_FALSE(first.Exited(0));
    EXPECT_EQ(FindWindow(L"WCE_TALLYROOTCLASS", nullptr), frame) << "one frame only";

    PostMessage(frame, WM_CLOSE, 0, 0);
    // The first must be gone before the third starts, or the third would count as a second start
    // and end.
    ASSERT_TRUE(first.Exited(60000));
    // The mutex went with it: a new start runs.
    testkit::ProgramProcess third(kProgram);
    ASSERT_TRUE(third.Start());
    HWND again = WaitForFrame();
    ASSERT_NE(again, nullptr);
    PostMessage(again, WM_CLOSE, 0, 0);
    // Waiting here keeps the last process from outliving the temporary device root.
    EXPECT_TRUE(third.Exited(60000));
}

} // namespace stat_app_process_test
