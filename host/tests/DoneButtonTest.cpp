// The shell's Done button in the running host: its IDOK reaches the view shown above the
// strip, never the strip's view that stays the frame's active view.

#include "HostTestSupport.h"

#include "outside/facadel/UIManager.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"

#include "platform/base/Time.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

using namespace hosttest;

namespace {

// The Done button sits at the right end of the 26-pixel top bar.
constexpr int kDoneX = 240 - 13;
constexpr int kDoneY = 13;

} // namespace

class DoneButtonTest : public InProcessHostTest {};

TEST_F(DoneButtonTest, ATappedDoneButtonReachesTheShownViewOnly) {
    TraceEverything();
    Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"},
                       {L"20", L"KvHostTestAlpha.dll"},
                       {L"30", L"KvHostTestBeta.dll"}}));
    ASSERT_TRUE(Start());
    ASSERT_NE(CUIManager::m_uimanager->SwitchView(L"CTestBeta"), nullptr);
    CServiceManager* services = CServiceManager::GetServiceManager();
    ASSERT_EQ(Frame()->GetActiveView(), services->GetServiceAt(0)->GetView());
    ASSERT_TRUE(SHDoneButton(CUIManager::m_uimanager->GetCurrentView()->m_hWnd, SHDB_SHOW));
    platform::ui::PumpMessages();

    platform::ui::InjectTap(kDoneX, kDoneY);
    const std::vector<std::string> expected = {"CTestBeta done"};
    std::vector<std::string> done;
    for (int round = 0; round < 500 && done.empty(); ++round) {
        platform::ui::PumpMessages();
        done = Containing(TraceMessages(TraceFile()), " done");
        if (done.empty())
            Sleep(10);
    }
    EXPECT_EQ(done, expected);

    // Another view switched in takes the next tap.
    ASSERT_NE(CUIManager::m_uimanager->SwitchView(L"CTestAlpha"), nullptr);
    platform::ui::InjectTap(kDoneX, kDoneY);
    const std::vector<std::string> both = {"CTestBeta done", "CTestAlpha done"};
    for (int round = 0; round < 500 && done.size() < 2; ++round) {
        platform::ui::PumpMessages();
        done = Containing(TraceMessages(TraceFile()), " done");
        if (done.size() < 2)
            Sleep(10);
    }
    EXPECT_EQ(done, both);
}
