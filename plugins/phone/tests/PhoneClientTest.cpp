// A plug-in linking the phone library, loaded by the host beside it: it reaches the same phone
// service and display the host loaded, its icon lives in its own section and a tap reaches it,
// and its timed message expires while another message is re-armed every half second.

#include "PhoneHostFixture.h"

#include "plugins/phone/IconRow.h"

#include "platform/ui/Input.h"

#include <algorithm>

using namespace phonetest;

namespace {

class PhoneClientTest : public PhoneHostTest {
protected:
    std::vector<std::pair<std::wstring, std::wstring>> OtherServices() const override {
        return {{L"20", L"KvPhoneClient.dll"}};
    }
};

TEST_F(PhoneClientTest, IconsAndMessagesOfAnotherPlugin) {
    TraceEverything();
    ASSERT_TRUE(Start());
    const int icon = IconIndex(18028);
    ASSERT_GE(icon, 0) << "the client's icon is not on the phone's display";
    EXPECT_EQ(Display()->GetSectionName(icon), CString(L"SMS"));
    CBaseService* client = CServiceManager::GetServiceManager()->GetService(L"CPhoneClient");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Display()->GetOwner(icon), client);

    // The client's message is the newest after start-up; another one is kept alive by
    // re-arming it twice a second, as a progress notice would.
    const int timed = Display()->GetCurrentMessageId();
    ASSERT_TRUE(Display()->MessageExists(timed));
    EXPECT_EQ(Line1(), L"Client");
    const int busy = Display()->AddMessage(L"Busy", L"", 3000);
    bool expired = false;
    for (int round = 0; round < 12 && !expired; ++round) {
        const DWORD start = GetTickCount();
        PumpUntil([&] { return GetTickCount() - start >= 500; });
        Display()->UpdateMessage(busy, L"Busy", L"", 3000, false);
        expired = !Display()->MessageExists(timed);
    }
    EXPECT_TRUE(expired) << "re-arming the other message kept the client's from expiring";
    EXPECT_TRUE(Display()->MessageExists(busy));

    // A tap on the icon's slot, wherever the phone's own icons have put it since.
    Display()->NotifyService(IconIndex(18028));
    EXPECT_TRUE(PumpUntil([&] {
        const auto lines = hosttest::TraceMessages(TraceFile());
        return std::find(lines.begin(), lines.end(), "client icon 18028 tapped") != lines.end();
    }));
}

// A tap on the icon row itself: the slot under the stylus, counted in 16-pixel steps of the
// icons that have a picture, names the icon whose owner is told.
TEST_F(PhoneClientTest, ATapOnTheIconRowReachesTheIconUnderTheStylus) {
    TraceEverything();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    const int icon = IconIndex(18028);
    ASSERT_GE(icon, 0);
    int slot = 0;
    for (int i = 0; i < icon; ++i)
        if (Display()->GetHBitmap(i) != nullptr)
            ++slot;
    CIconRow& row = Dlg()->GetIconRow();
    ASSERT_NE(row.m_hWnd, nullptr);
    CRect rect;
    row.GetWindowRect(&rect);
    const auto tapped = [&] {
        const auto lines = hosttest::TraceMessages(TraceFile());
        return std::count(lines.begin(), lines.end(), "client icon 18028 tapped");
    };
    const auto before = tapped();
    platform::ui::InjectTap(rect.left + slot * 16 + 6, rect.top + 6);
    platform::ui::PumpMessages();
    EXPECT_TRUE(PumpUntil([&] { return tapped() == before + 1; }));
}

} // namespace
