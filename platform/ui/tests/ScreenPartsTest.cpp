// Parts a window reports for the test control: listed with the window while it shows, and
// forgotten with the window, however it ends (a later window may be given the same handle).

#include "UiTestSupport.h"

#include "platform/ui/ScreenParts.h"
#include "platform/ui/UiInternal.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace uitest;
using platform::ui::PumpMessages;
using platform::ui::ReportScreenParts;
using platform::ui::detail::ScreenPartsOf;
using platform::ui::detail::ServeControlRequest;

namespace {

constexpr COLORREF grey = RGB(120, 120, 120);

class ScreenPartsTest : public UiTest {
protected:
    // The table is kept only with the test control on, which is read when the screen is made.
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        static const std::filesystem::path folder = [] {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "kv-screen-parts-XXXXXX").string();
            return std::filesystem::path(mkdtemp(pattern.data()));
        }();
        setenv("KV_TEST_CONTROL", folder.c_str(), 1);
    }

    static bool Listed(const std::string& name) {
        return ServeControlRequest("controls").find("\tpart\t" + name + "\n") != std::string::npos;
    }
};

TEST_F(ScreenPartsTest, AWindowsPartsAreListedWhileItShowsAndForgottenWithIt) {
    HWND frame = Keep(MakePainter(grey, 0, 40, 200, 150, nullptr, WS_VISIBLE));
    HWND child = MakePainter(grey, 10, 10, 100, 60, frame, WS_VISIBLE);
    PumpMessages();
    ReportScreenParts(frame, {{7, L"CloseBox", RECT{180, 0, 200, 20}}});
    ReportScreenParts(child, {{3, L"NextPage", RECT{0, 0, 20, 20}}});
    ASSERT_TRUE(Listed("CloseBox")) << ServeControlRequest("controls");
    ASSERT_TRUE(Listed("NextPage")) << ServeControlRequest("controls");

    // A child goes with its parent: both windows' parts go with them.
    DestroyWindow(frame);
    PumpMessages();
    EXPECT_TRUE(ScreenPartsOf(frame).empty());
    EXPECT_TRUE(ScreenPartsOf(child).empty());
    EXPECT_FALSE(Listed("CloseBox"));

    // A report that comes after the end is not kept.
    ReportScreenParts(frame, {{7, L"CloseBox", RECT{180, 0, 200, 20}}});
    EXPECT_TRUE(ScreenPartsOf(frame).empty());
}

TEST_F(ScreenPartsTest, TheWindowsOfAThreadThatEndsTakeTheirPartsWithThem) {
    HWND left = nullptr;
    std::thread owner([&] {
        left = MakePainter(grey, 20, 60, 100, 100, nullptr, WS_VISIBLE);
        ReportScreenParts(left, {{1, L"ExpandBox", RECT{0, 0, 20, 20}}});
        PumpMessages();
    });
    owner.join();
    ASSERT_NE(left, nullptr);
    PumpMessages();
    EXPECT_FALSE(IsWindow(left));
    EXPECT_TRUE(ScreenPartsOf(left).empty());
}

TEST_F(ScreenPartsTest, AnEmptyReportForgetsAndANewOneReplaces) {
    HWND frame = Keep(MakePainter(grey, 0, 40, 200, 150, nullptr, WS_VISIBLE));
    PumpMessages();
    ReportScreenParts(
        frame, {{1, L"PreviousPage", RECT{0, 0, 20, 20}}, {2, L"NextPage", RECT{180, 0, 200, 20}}});
    ReportScreenParts(frame, {{2, L"NextPage", RECT{180, 0, 200, 20}}});
    ASSERT_EQ(ScreenPartsOf(frame).size(), 1u);
    EXPECT_EQ(ScreenPartsOf(frame).front().name, L"NextPage");
    ReportScreenParts(frame, {});
    EXPECT_TRUE(ScreenPartsOf(frame).empty());
    EXPECT_FALSE(Listed("NextPage"));
}

} // namespace
