// The header panel: its fields and fonts, the priority box, the number field's menu, the link
// only for numbers the address book knows, collapsing and expanding, and where its commands go.

#include "WidgetTestSupport.h"

#include "plugins/sms/widgets/MessageInfo.h"

#include "platform/ui/Menu.h"

using namespace widgettest;
using platform::ui::PumpMessages;

namespace {

// One contact, whose number is also the one StartAddressBook waits for. The link test's other
// number, +46709999999, is missing from it on purpose.
const wchar_t* const kContacts = L"[contact]\nFirstName=Anna\nLastName=Berg\n"
                                 L"MobileTelephoneNumber=+46701234567\n";

class MessageInfoTest : public AddressBookWidgetTest {
protected:
    // The windows must exist first, because StartAddressBook raises top above the host's frame.
    // The panel itself is not created here, so that each test can choose its two flags.
    void SetUp() override {
        WidgetTest::SetUp();
        StartAddressBook(kContacts, L"+46701234567");
    }
    // Lists the number field and the priority box by id, then every direct child in window order,
    // so those two appear twice. Comparing two results therefore also catches a child added,
    // removed or reordered. The panel must have its priority box, since RectOf uses the pointer
    // unchecked.
    std::vector<CRect> FieldRects() {
        std::vector<CRect> rects;
        for (UINT id : {CMessageInfo::kNumberId, CMessageInfo::kPriorityId})
            rects.push_back(RectOf(info.GetDlgItem(id)));
        for (CWnd* child = info.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
            rects.push_back(RectOf(child));
        return rects;
    }
    // Panel coordinates keep the expected numbers independent of where the windows stand on the
    // screen, such as the kTop offset of 26.
    CRect RectOf(CWnd* wnd) {
        CRect rect;
        wnd->GetWindowRect(&rect);
        info.ScreenToClient(&rect);
        return rect;
    }
    CMessageInfo info;
};

} // namespace

TEST_F(MessageInfoTest, BuildsItsFieldsWhereTheyBelong) {
    ASSERT_TRUE(
        info.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &parent, 18023, true, true));
    EXPECT_EQ(RectOf(info.GetDlgItem(CMessageInfo::kNumberId)), CRect(65, 4, 220, 20));
    EXPECT_EQ(RectOf(info.GetRemoteLabel()), CRect(5, 5, 60, 19));
    EXPECT_EQ(RectOf(info.GetDlgItem(CMessageInfo::kPriorityId)), CRect(65, 65, 220, 82));
    // The chevron strip is 13 wide and ends at the panel's right and bottom edges, 240 and 100.
    EXPECT_EQ(RectOf(info.GetArrows()), CRect(227, 18, 240, 100));
    EXPECT_EQ(info.GetArrows()->GetDownPos(), 10);
    EXPECT_FALSE(info.GetNumberField()->IsWindowVisible());
    EXPECT_EQ(info.GetNumberField()->GetStyle() & ES_READONLY, static_cast<DWORD>(ES_READONLY));
    // The low word holds the control's own style bits. Comparing all of it also shows that
    // SS_NOTIFY is not set before a link is shown.
    EXPECT_EQ(info.GetRemoteLabel()->GetStyle() & 0xFFFF, 0x82u);

    info.SetPriority(true);
    EXPECT_TRUE(info.GetPriority());
    info.SetPriority(false);
    EXPECT_FALSE(info.GetPriority());

    info.ShowNumber();
    EXPECT_TRUE(info.GetNumberField()->IsWindowVisible());
    info.ShowName();
    EXPECT_FALSE(info.GetNumberField()->IsWindowVisible());
}

TEST_F(MessageInfoTest, WithoutPriorityAndCallThereIsNoBoxAndOnlyAddToContacts) {
    ASSERT_TRUE(
        info.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &parent, 18023, false, false));
    EXPECT_EQ(info.GetDlgItem(CMessageInfo::kPriorityId), nullptr);
    // Without the box the setter has nowhere to keep the value, so the getter goes on answering
    // false.
    info.SetPriority(true);
    EXPECT_FALSE(info.GetPriority());
    EXPECT_EQ(info.GetCallCommand(), 0u);
    CMenu menu;
    // The menu is built but not shown, so its entries can be read without a tap to close it. They
    // are looked up by text, which leaves room for other entries.
    ASSERT_TRUE(info.GetNumberField()->BuildContextMenu(CPoint(5, 5), menu));
    std::vector<CString> texts;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
        CString text;
        menu.GetMenuString(i, text, MF_BYPOSITION);
        texts.push_back(text);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), CString(L"Add to Contacts...")), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), CString(L"Call")), texts.end());
    menu.DestroyMenu();
}

TEST_F(MessageInfoTest, TheLabelIsALinkOnlyForANumberTheAddressBookKnows) {
    ASSERT_TRUE(
        info.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &parent, 18023, true, true));
    info.SetRemoteLabel(L"From:");
    // Asking for a link is not enough: the address book must know the number too. The last call
    // below shows the reverse, a known number with no link asked for.
    info.ShowLink(true, L"+46709999999");
    EXPECT_FALSE(info.GetRemoteLabel()->IsLink());
    EXPECT_EQ(info.GetRemoteLabel()->GetStyle() & SS_NOTIFY, 0u);
    info.ShowLink(true, L"+46701234567");
    EXPECT_TRUE(info.GetRemoteLabel()->IsLink());
    // A static control reports clicks to its parent only with SS_NOTIFY, so the style has to
    // follow the link state.
    EXPECT_EQ(info.GetRemoteLabel()->GetStyle() & SS_NOTIFY, static_cast<DWORD>(SS_NOTIFY));
    EXPECT_EQ(info.GetRemoteLabel()->GetShownColor(), CLinkLabel::kLinkColour);
    LOGFONT font{};
    info.GetRemoteLabel()->GetFont()->GetLogFont(&font);
    EXPECT_TRUE(font.lfUnderline);
    info.ShowLink(false, L"+46701234567");
    EXPECT_FALSE(info.GetRemoteLabel()->IsLink());
}

TEST_F(MessageInfoTest, CollapsingAndExpandingRestoresEveryField) {
    ASSERT_TRUE(
        info.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &parent, 18023, true, true));
    const std::vector<CRect> before = FieldRects();
    // Expanding with the second argument true shows the number field and moves the priority box
    // down by 20, from 65 to 85. The up chevron moves with it: 72 here against 52 in the last
    // step, where the second argument is false and no field moves.
    info.Switch(false, true);
    EXPECT_EQ(RectOf(info.GetDlgItem(CMessageInfo::kPriorityId)), CRect(65, 85, 220, 102));
    EXPECT_TRUE(info.GetNumberField()->IsWindowVisible());
    EXPECT_EQ(info.GetArrows()->GetUpPos(), 72);
    EXPECT_FALSE(info.GetArrows()->IsCollapsed());
    info.Switch(true, true);
    // Collapsing has to take back the shift of 20 exactly, or the fields would creep down with
    // each switch.
    EXPECT_EQ(FieldRects(), before);
    EXPECT_FALSE(info.GetNumberField()->IsWindowVisible());
    EXPECT_TRUE(info.GetArrows()->IsCollapsed());
    info.Switch(false, false);
    EXPECT_EQ(FieldRects(), before);
    EXPECT_EQ(info.GetArrows()->GetUpPos(), 52);
}

TEST_F(MessageInfoTest, CommandsGoToTheParentOrTheGrandparent) {
    ASSERT_TRUE(
        info.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &parent, 18023, true, true));
    // A 0 means that this window must hear nothing. The arrows' command arrives under the panel's
    // own id, 18023, and the close command reaches the grandparent as IDOK.
    struct Case {
        UINT command;
        UINT toParent;
        UINT toGrandparent;
    } cases[] = {
        {CMessageInfo::kRemoteLabelId, CMessageInfo::kRemoteLabelId, 0},
        {CMessageInfo::kArrowsId, 18023, 0},
        {CMessageInfo::kCloseCommand, 0, IDOK},
        {info.GetAddContactCommand(), 0, CMessageInfo::kAddContactCommand},
    };
    for (const auto& c : cases) {
        parent.commands.clear();
        top.commands.clear();
        info.SendMessage(WM_COMMAND, c.command, 0);
        // Pumping lets commands that are posted, not sent, arrive before the lists are compared.
        PumpMessages();
        EXPECT_EQ(parent.commands, c.toParent ? std::vector<UINT>{c.toParent} : std::vector<UINT>{})
            << c.command;
        EXPECT_EQ(top.commands,
                  c.toGrandparent ? std::vector<UINT>{c.toGrandparent} : std::vector<UINT>{})
            << c.command;
    }
    // A tap on the label reaches the parent only while it is a link.
    CRect label;
    // Taken once in screen coordinates, as InjectTap needs; both taps rely on the label staying
    // where it is.
    info.GetRemoteLabel()->GetWindowRect(&label);
    info.SetRemoteLabel(L"From:");
    parent.commands.clear();
    platform::ui::InjectTap(label.CenterPoint().x, label.CenterPoint().y);
    PumpMessages();
    EXPECT_TRUE(parent.commands.empty());
    info.ShowLink(true, L"+46701234567");
    platform::ui::InjectTap(label.CenterPoint().x, label.CenterPoint().y);
    PumpMessages();
    EXPECT_EQ(parent.commands, std::vector<UINT>{CMessageInfo::kRemoteLabelId});
}
