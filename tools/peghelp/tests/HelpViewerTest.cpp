// The help viewer shows the suite's help file from "\Windows", follows a link to another help
// file, ignores links elsewhere, and says so when a file is missing.

#include "tools/peghelp/HelpViewer.h"

#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const std::filesystem::path kSource = KV_PEGHELP_SOURCE;

class HelpViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        windows = root.path() / "Windows";
        std::filesystem::create_directories(windows);
        std::filesystem::copy_file(kSource / "KestruneGSM.htc", windows / "KestruneGSM.htc");
        ASSERT_TRUE(viewer.Create());
    }
    void Link(const wchar_t* target) {
        NMHTMLLINK link{};
        link.hdr.hwndFrom = viewer.Html().m_hWnd;
        link.hdr.idFrom = CHelpViewer::kHtmlId;
        link.hdr.code = CHTMLCtrl::kLinkNotification;
        link.szTarget = target;
        viewer.SendMessage(WM_NOTIFY, CHelpViewer::kHtmlId, reinterpret_cast<LPARAM>(&link));
    }

    platform::testing::TempDeviceRoot root;
    std::filesystem::path windows;
    CHelpViewer viewer;
};

} // namespace

TEST_F(HelpViewerTest, ShowsTheSuitesHelpFileAndFollowsLinksToOtherHelpFiles) {
    viewer.Open(L"file:KestruneGSM.htc");
    EXPECT_EQ(viewer.GetShownFile(), L"\\Windows\\KestruneGSM.htc");
    EXPECT_NE(viewer.Html().GetPlainText().Find(L"Cardvale"), -1);
    platform::ui::PumpMessages();

    std::ofstream(windows / "help_kvgsm_sms.htp") << "<p>Messages page</p>";
    Link(L"help_kvgsm_sms.htp#top");
    EXPECT_EQ(viewer.GetShownFile(), L"\\Windows\\help_kvgsm_sms.htp");
    EXPECT_NE(viewer.Html().GetPlainText().Find(L"Messages page"), -1);

    // A link that is no help file leaves the page as it is.
    Link(L"mailto:someone@example.org");
    EXPECT_EQ(viewer.GetShownFile(), L"\\Windows\\help_kvgsm_sms.htp");
}

TEST_F(HelpViewerTest, AMissingFileSaysHelpIsNotAvailable) {
    for (const wchar_t* target : {L"file:Nothing.htc", L"", L"file:notes.txt"}) {
        viewer.Open(target);
        EXPECT_NE(viewer.Html().GetPlainText().Find(CHelpViewer::kNotAvailable), -1) << target;
    }
}
