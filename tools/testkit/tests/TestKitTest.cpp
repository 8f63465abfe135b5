// The kit as a plug-in test uses it: a device root with the simulator on "COM1:", the host
// started in this process with the plug-ins chosen (and only those), its screen read and
// written, its boxes answered.

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"
#include "tools/testkit/Terminal.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"

#include "platform/ui/Wnd.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The colour the host's test plug-ins paint a view of that class with.
QRgb ClassColour(const wchar_t* className) {
    unsigned hash = 2166136261u;
    for (const wchar_t* c = className; *c; ++c)
        hash = (hash ^ static_cast<unsigned>(*c)) * 16777619u;
    return qRgb(hash & 0xFF, (hash >> 8) & 0xFF, (hash >> 16) & 0xFF);
}

TEST(TestKit, SimulatorAnswersOnItsTerminalAndLogsWhatItRead) {
    testkit::Handheld handheld("t68");
    ASSERT_TRUE(handheld.Ready());
    testkit::Terminal line(handheld.Sim().PtyPath());
    EXPECT_NE(line.At("AT+CGMM").find("\r\nOK\r\n"), std::string::npos);
    EXPECT_TRUE(handheld.Sim().WaitForLog("<- AT+CGMM"));
    EXPECT_EQ(handheld.Sim().Ctl("no such command").rfind("ERROR", 0), 0u);
    handheld.Sim().Kill();
    EXPECT_FALSE(handheld.Sim().Ctl("help").empty());
}

TEST(TestKit, HostStartsWithTheChosenPluginsOnlyAndShowsThem) {
    testkit::Handheld handheld;
    ASSERT_TRUE(handheld.Ready());
    testkit::HostInProcess host;
    ASSERT_TRUE(host.Start({L"KvHostTestPhone.dll", L"KvHostTestAlpha.dll"}));
    CServiceManager* services = CServiceManager::GetServiceManager();
    ASSERT_EQ(services->GetServiceCount(), 2);
    EXPECT_STREQ(services->GetServiceAt(0)->getnclassname(), L"CTestPhone");
    EXPECT_STREQ(services->GetServiceAt(1)->getnclassname(), L"CTestAlpha");
    ASSERT_NE(host.Frame(), nullptr);

    // Alpha's view shows above the phone's strip, on the screen and in the written file.
    CRect view;
    host.Frame()->GetDlgItem(0xE901 + 1)->GetWindowRect(&view);
    ASSERT_TRUE(host.PumpUntil([&] {
        return (host.Screen().pixel(view.left + 5, view.top + 5) | 0xFF000000u) ==
               ClassColour(L"CTestAlpha");
    }));
    const std::string file = (handheld.Root() / "screen.png").string();
    ASSERT_TRUE(host.SaveScreen(file));
    EXPECT_EQ(QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32),
              host.Screen().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(host.Boxes().empty());
}

TEST(TestKit, HostWithoutPluginsRecordsTheBoxItWouldShow) {
    testkit::Handheld handheld("");
    testkit::HostInProcess host;
    ASSERT_TRUE(host.Start({}));
    EXPECT_EQ(CServiceManager::GetServiceManager()->GetServiceCount(), 0);
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, L"No services loaded.");
}

} // namespace
