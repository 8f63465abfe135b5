// The GSM page's link to the port control panel, tapped in the real host: it starts the control
// panel host as a real program with "tandrel.cpl,0", which opens the applet's sheet, and without
// the applet the host names the missing one and ends.

#include "PhoneHostFixture.h"

#include "plugins/phone/SettingsPages.h"

#include "outside/facadel/HTMLCtrl.h"
#include "outside/facadel/UIManager.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Process.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/types.h>

using namespace phonetest;

namespace {

struct FoundWindow {
    const wchar_t* title;
    const wchar_t* windowClass; // any when null
    HWND window = nullptr;
    DWORD pid = 0;
};

// A visible top-level window of another program of the device root.
BOOL CALLBACK FindForeignWindow(HWND window, LPARAM param) {
    auto& found = *reinterpret_cast<FoundWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0 || pid == GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[64] = {};
    GetWindowText(window, text, 64);
    wchar_t windowClass[64] = {};
    GetClassName(window, windowClass, 64);
    if (std::wstring(text) != found.title ||
        (found.windowClass != nullptr && std::wstring(windowClass) != found.windowClass))
        return TRUE;
    found.window = window;
    found.pid = pid;
    return FALSE;
}

bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The program's command line, its arguments joined by blanks.
std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line(std::istreambuf_iterator<char>(in), {});
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

class PhonePortPanelLinkTest : public PhoneHostTest {
protected:
    void SetUp() override {
        PhoneHostTest::SetUp();
        // The applet's traces, to see the host's messages arrive.
        Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Lanebraid\\Trace]\n\"All\"=dword:ff\n");
    }
    void TearDown() override {
        if (started > 0 && Running(started))
            kill(started, SIGKILL);
        if (CUIManager::m_uimanager != nullptr && CUIManager::m_uimanager->IsSettingsOpen())
            CUIManager::m_uimanager->EndSettings(false);
        PhoneHostTest::TearDown();
    }

    // Opens the GSM page and taps its link where the link's text is.
    void TapLink() {
        CUIManager* ui = CUIManager::m_uimanager;
        ASSERT_TRUE(ui->BeginSettings());
        platform::ui::PumpMessages();
        CSettingsGSM* page = nullptr;
        for (int i = 0; i < ui->GetSettingCount() && page == nullptr; ++i) {
            if ((page = dynamic_cast<CSettingsGSM*>(ui->GetSettingViewAt(i))) != nullptr) {
                ASSERT_TRUE(ui->ShowSettingPage(i));
            }
        }
        ASSERT_NE(page, nullptr);
        platform::ui::PumpMessages();
        auto* link = dynamic_cast<CHTMLCtrl*>(page->GetDlgItem(2001));
        ASSERT_NE(link, nullptr);
        CRect client;
        link->GetClientRect(&client);
        CPoint at(-1, -1);
        for (int y = client.top; y < client.bottom && at.x < 0; y += 2)
            for (int x = client.left; x < client.right && at.x < 0; x += 2)
                if (link->LinkAt(CPoint(x, y)) == L"devicename")
                    at = CPoint(x + 1, y + 1);
        ASSERT_GE(at.x, 0) << "no link text on the page";
        link->ClientToScreen(&at);
        platform::ui::InjectTap(at.x, at.y);
        platform::ui::PumpMessages();
    }

    // Waits for a window of the started program; its pid is kept for the clean-up.
    HWND WaitForWindow(const wchar_t* title, const wchar_t* windowClass) {
        FoundWindow found{title, windowClass};
        PumpUntil([&] {
            EnumWindows(&FindForeignWindow, reinterpret_cast<LPARAM>(&found));
            return found.window != nullptr;
        });
        if (found.pid != 0)
            started = static_cast<pid_t>(found.pid);
        return found.window;
    }

    bool WaitForEnd() {
        return PumpUntil([&] { return !Running(started); });
    }

    std::string AppletTrace() const {
        std::ifstream in(root.path() / "My Documents" / "TandrelCpl.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t started = -1;
};

TEST_F(PhonePortPanelLinkTest, TheLinkOpensTheInstalledAppletThroughTheControlPanelHost) {
    ASSERT_TRUE(std::filesystem::exists(root.path() / "Windows" / "tandrel.cpl"))
        << "the layout installs the applet under its handheld name";
    ASSERT_TRUE(Start());
    TapLink();
    HWND sheet = WaitForWindow(L"Settings", nullptr);
    ASSERT_NE(sheet, nullptr) << "the applet's sheet did not appear";
    const std::string commandLine = CommandLine(started);
    EXPECT_NE(commandLine.find("ctlpnl tandrel.cpl,0"), std::string::npos) << commandLine;
    EXPECT_TRUE(PumpUntil([&] { return AppletTrace().find("CplDblClick(") != std::string::npos; }));
    EXPECT_NE(AppletTrace().find("CplDblClick(0x"), std::string::npos);
    const std::string trace = AppletTrace();
    const auto dblclk = trace.find("CplDblClick(");
    ASSERT_NE(dblclk, std::string::npos);
    EXPECT_NE(trace.find(", 5, 0, ", dblclk), std::string::npos)
        << "applet index 0 as the first parameter\n"
        << trace;
    // The page did not wait for it: the host's own settings are still open and answer.
    EXPECT_TRUE(CUIManager::m_uimanager->IsSettingsOpen());

    PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitForEnd()) << "the control panel host did not end";
}

TEST_F(PhonePortPanelLinkTest, WithoutTheAppletTheHostNamesTheOtherOneAndEnds) {
    ASSERT_TRUE(Start());
    std::filesystem::remove(root.path() / "Windows" / "tandrel.cpl");
    TapLink();
    HWND box = WaitForWindow(L"Control Panel", L"KvMessageBox");
    ASSERT_NE(box, nullptr) << "no message box from the control panel host";
    const std::string commandLine = CommandLine(started);
    EXPECT_NE(commandLine.find("ctlpnl portpanel.cpl,0"), std::string::npos) << commandLine;
    PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitForEnd()) << "the control panel host did not end";
}

} // namespace
