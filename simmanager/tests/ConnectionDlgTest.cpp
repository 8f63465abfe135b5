// The connection dialog's lists as the user meets them: "None" first, the phone's multiplexer
// channels left out but its extra channel offered, a port no longer detected kept under its own
// name, "Simulate" kept for the simulated phone books; the speeds in order, an unusual current
// speed put in its place; and OK handing back what the chosen row stands for.

#include "CardvaleTestSupport.h"

#include "simmanager/ConnectionDlg.h"
#include "simmanager/SimResources.h"

using namespace cardvaletest;

namespace {

struct Shown {
    std::vector<std::wstring> ports;
    std::wstring port;
    std::vector<std::wstring> speeds;
    std::wstring speed;
};

std::vector<std::wstring> Items(CComboBox& box) {
    std::vector<std::wstring> items;
    for (int i = 0; i < box.GetCount(); ++i) {
        CString text;
        box.GetLBText(i, text);
        items.emplace_back(text.GetString());
    }
    return items;
}

std::wstring Selected(CComboBox& box) {
    CString text;
    if (box.GetCurSel() >= 0)
        box.GetLBText(box.GetCurSel(), text);
    return text.GetString();
}

class ConnectionDlgTest : public CardvaleTest {
protected:
    void SetUp() override {
        // The phone's channels as the installation names them, and a cable.
        Seed(L"[HKEY_LOCAL_MACHINE\\ExtModems\\TandrelPhone]\n\"FriendlyName\"=sz:Tandrel Phone\n"
             L"\"Port\"=sz:MUX2:\n\"DeviceType\"=dword:00000001\n"
             L"[HKEY_LOCAL_MACHINE\\ExtModems\\TandrelData]\n\"FriendlyName\"=sz:Tandrel Data\n"
             L"\"Port\"=sz:MUX1:\n\"DeviceType\"=dword:00000001\n"
             L"[HKEY_LOCAL_MACHINE\\ExtModems\\TandrelExtra]\n\"FriendlyName\"=sz:Tandrel Extra\n"
             L"\"Port\"=sz:MUX4:\n\"DeviceType\"=dword:00000001\n");
        ASSERT_TRUE(platform::PublishSerialPorts());
    }

    // Opens the dialog on these values, records what it shows, picks the row `choose` (the
    // shown selection when empty) and presses OK.
    Shown Run(CConnectionDlg& dialog, const std::wstring& choose = {}) {
        Shown shown;
        ScriptedDialogs dialogs;
        dialogs.Add([&](CDialog& opened) {
            auto& connection = dynamic_cast<CConnectionDlg&>(opened);
            shown.ports = Items(connection.Ports());
            shown.port = Selected(connection.Ports());
            shown.speeds = Items(connection.Speeds());
            shown.speed = Selected(connection.Speeds());
            if (!choose.empty())
                connection.Ports().SelectString(-1, choose.c_str());
            Press(opened, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        return shown;
    }
};

TEST_F(ConnectionDlgTest, NoneFirstThePhonesOwnChannelsLeftOutAndAnUnusualSpeedInItsPlace) {
    CConnectionDlg dialog;
    dialog.m_dwSpeed = 28800;
    const Shown shown = Run(dialog);
    ASSERT_FALSE(shown.ports.empty());
    EXPECT_EQ(shown.ports[0], L"None");
    EXPECT_EQ(shown.port, L"None");
    const auto listed = [&](const wchar_t* name) {
        return std::find(shown.ports.begin(), shown.ports.end(), name) != shown.ports.end();
    };
    EXPECT_TRUE(listed(L"Tandrel Extra"));
    EXPECT_FALSE(listed(L"Tandrel Phone"));
    EXPECT_FALSE(listed(L"Tandrel Data"));
    EXPECT_EQ(shown.speeds, (std::vector<std::wstring>{L"9600", L"14400", L"19200", L"28800",
                                                       L"38400", L"57600", L"115200"}));
    EXPECT_EQ(shown.speed, L"28800");
    // "None" is no port.
    EXPECT_TRUE(dialog.m_strComPort.IsEmpty());
    EXPECT_EQ(dialog.m_strFriendlyName, L"None");
    EXPECT_FALSE(dialog.m_bVirtual);
    EXPECT_EQ(dialog.m_dwSpeed, 28800u);
}

TEST_F(ConnectionDlgTest, TheChosenRowIsWhatOkHandsBack) {
    struct Case {
        const wchar_t* friendlyName; // the current one
        const wchar_t* comPort;
        DWORD speed;
        const wchar_t* choose; // the row the user picks; none: what was selected
        const wchar_t* selected;
        const wchar_t* lastSpeed;
        const wchar_t* port; // handed back
        const wchar_t* name;
    } cases[] = {
        // A cable no longer detected stays, under its name and port.
        {L"Old cable", L"COM9:", 19200, nullptr, L"Old cable", L"115200", L"COM9:", L"Old cable"},
        {L"Simulate", L"99", 115200, nullptr, L"Simulate", L"115200", L"99", L"Simulate"},
        {L"None", L"", 230400, L"Tandrel Extra", L"None", L"230400", L"MUX4:", L"Tandrel Extra"},
    };
    for (const Case& c : cases) {
        CConnectionDlg dialog;
        dialog.m_strFriendlyName = c.friendlyName;
        dialog.m_strComPort = c.comPort;
        dialog.m_dwSpeed = c.speed;
        const Shown shown = Run(dialog, c.choose != nullptr ? c.choose : L"");
        EXPECT_EQ(shown.port, c.selected) << c.friendlyName;
        EXPECT_EQ(shown.speeds.back(), c.lastSpeed) << c.friendlyName;
        EXPECT_EQ(std::wstring(dialog.m_strComPort.GetString()), c.port) << c.friendlyName;
        EXPECT_EQ(std::wstring(dialog.m_strFriendlyName.GetString()), c.name) << c.friendlyName;
        EXPECT_EQ(dialog.m_dwSpeed, c.speed) << c.friendlyName;
    }
}

} // namespace
