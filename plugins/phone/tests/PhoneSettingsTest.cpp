// The phone's settings pages in the real host with the simulator: the dialog's pages in order,
// what OK stores and Cancel leaves alone, and each page that talks to the phone.

#include "PhoneHostFixture.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/SettingsAccess.h"
#include "plugins/phone/SettingsPages.h"

#include "framework/UserActions.h"
#include "gsm/GSMPreferences.h"
#include "outside/facadel/MainFrameBase.h"
#include "outside/facadel/UIManager.h"
#include "outside/facadel/UIPreferences.h"
#include "outside/wkf/SkinRepository.h"

#include "platform/base/DeviceRoot.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>

using namespace phonetest;

namespace {

// Expected titles by page index; the first test compares entry i with the page at i, so a page
// added, dropped or moved in the dialog needs the same change here.
const wchar_t* const kTitles[] = {L"GSM",     L"Call Divert", L"Security", L"System Info",
                                  L"Skin",    L"Ring Tone",   L"Profile",  L"Button",
                                  L"Network", L"Toolbar"};

// What the user types into the next PIN prompt; empty cancels it.
std::deque<std::wstring> pinAnswers;

// EnumWindows callback. The first visible window whose title ends in " - PIN" is written through
// `found`, and FALSE then stops the enumeration. If nothing matches, the target is left untouched,
// so the caller has to start with nullptr.
BOOL CALLBACK FindPinPrompt(HWND window, LPARAM found) {
    wchar_t title[128] = {};
    GetWindowText(window, title, 128);
    const std::wstring text = title;
    const std::wstring tail = L" - PIN";
    // The length test has to come first: for a shorter title the unsigned subtraction would wrap
    // and compare would throw. For "Phone - PIN", 11 characters, the comparison starts at 11 - 6 =
    // 5.
    if (text.size() >= tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
        IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Timer callback on the test's own thread. Whichever loop dispatches messages there runs it,
// including the prompt's modal loop, so a prompt gets answered while Click or Tap is still waiting
// inside it. A tick that finds no prompt leaves the queue alone.
void CALLBACK AnswerPinPrompt(HWND, UINT, UINT_PTR, DWORD) {
    if (pinAnswers.empty())
        return;
    HWND prompt = nullptr;
    EnumWindows(&FindPinPrompt, reinterpret_cast<LPARAM>(&prompt));
    if (prompt == nullptr)
        return;
    const std::wstring answer = pinAnswers.front();
    // Taken off only after a prompt was found, so an answer queued early waits as many ticks as it
    // must. Tests rely on this: an empty queue afterwards shows that the prompt really came up.
    pinAnswers.pop_front();
    SetDlgItemText(prompt, static_cast<int>(dialmere::IDC_PIN_EDIT), answer.c_str());
    // The user's tap on OK or Cancel.
    RECT button{};
    // GetWindowRect gives screen coordinates, as the tap needs. A button from x = 40 to x = 100 is
    // tapped at 70.
    GetWindowRect(GetDlgItem(prompt, answer.empty() ? IDCANCEL : IDOK), &button);
    platform::ui::InjectTap((button.left + button.right) / 2, (button.top + button.bottom) / 2);
}

// Base of the settings tests. It adds a timer that answers PIN prompts and helpers that find a
// page by its class and work its controls by id. The helpers pump messages after each action, so a
// test can check the result on its next line.
class PhoneSettingsTest : public PhoneHostTest {
protected:
    // The queue is global and outlives a test, so answers left by a failed one are dropped before
    // the host starts and before the timer can use them.
    void SetUp() override {
        pinAnswers.clear();
        PhoneHostTest::SetUp();
        // With no window, SetTimer ignores the id passed in and returns a new one; KillTimer needs
        // that returned value.
        timer = SetTimer(nullptr, 0, 50, &AnswerPinPrompt);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        // An ASSERT that fails in the middle of a test returns with the dialog still open. It is
        // cancelled here, before the base class takes the host down, so that nothing typed is
        // stored.
        if (CUIManager::m_uimanager != nullptr && CUIManager::m_uimanager->IsSettingsOpen())
            CUIManager::m_uimanager->EndSettings(false);
        PhoneHostTest::TearDown();
    }

    CUIManager* Ui() const { return CUIManager::m_uimanager; }

    // A failed ASSERT leaves just this helper, not the calling test, which then goes on to its
    // next line.
    void Open() {
        ASSERT_TRUE(Ui()->BeginSettings());
        platform::ui::PumpMessages();
    }

    // Brings up the page of the given class, looked up by dynamic type so that callers don't
    // depend on its index. A missing page is recorded as a failure and gives nullptr, which
    // callers have to check before using the result.
    template <class Page> Page* Show() {
        for (int i = 0; i < Ui()->GetSettingCount(); ++i) {
            if (auto* page = dynamic_cast<Page*>(Ui()->GetSettingViewAt(i))) {
                EXPECT_TRUE(Ui()->ShowSettingPage(i));
                platform::ui::PumpMessages();
                return page;
            }
        }
        ADD_FAILURE() << "no such page";
        return nullptr;
    }

    // The button's own click, as its tap gives it.
    void Click(CWnd* page, UINT id) {
        CWnd* control = page->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->IsWindowEnabled()) << "control " << id << " is disabled";
        // SendMessage returns when the handler is done, including any prompt the handler opens,
        // which the timer answers meanwhile. A command sent this way would reach the handler of a
        // disabled button too, hence the check above.
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(control->m_hWnd));
        platform::ui::PumpMessages();
    }

    // A tap in the middle of the control, as the user's stylus gives it.
    void Tap(CWnd* page, UINT id) {
        CWnd* control = page->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->IsWindowEnabled()) << "control " << id << " is disabled";
        CRect rect;
        control->GetWindowRect(&rect);
        // The tap names a point on the screen, not a control. Unlike Click, it therefore also
        // depends on where the control lies and on whether something else covers it.
        platform::ui::InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        platform::ui::PumpMessages();
    }

    std::wstring Text(CWnd* page, UINT id) {
        CString text;
        page->GetDlgItemText(static_cast<int>(id), text);
        return text.GetString();
    }

    // A control that doesn't exist counts as not enabled, so a false result doesn't prove that the
    // id is on the page.
    bool Enabled(CWnd* page, UINT id) {
        CWnd* control = page->GetDlgItem(static_cast<int>(id));
        return control != nullptr && control->IsWindowEnabled();
    }

    // Searches all the boxes collected so far, not just the newest. Where the same text may have
    // been shown earlier in a test, compare the size of `boxes` and its last entry instead.
    bool BoxShown(const std::wstring& text) {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const Box& box) { return box.text == text; });
    }

    // Counts over the whole log since the simulator started, so tests take a count before an
    // action and compare with it afterwards. The command is matched as plain text, and a prefix
    // such as "AT+CCFC=" counts whatever arguments follow.
    size_t Count(const std::string& command) const {
        const std::string log = sim->Log();
        size_t count = 0;
        for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1))
            ++count;
        return count;
    }

    UINT_PTR timer = 0;
};

TEST_F(PhoneSettingsTest, TheTenPagesOpenInOrderAndOkStoresWhatCancelLeaves) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    ASSERT_EQ(Ui()->GetSettingCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(std::wstring(Ui()->GetSettingViewAt(i)->GetTitle()), kTitles[i]);
        ASSERT_TRUE(Ui()->ShowSettingPage(i));
        platform::ui::PumpMessages();
        // One picture per page goes into the test's own directory, settings-0.png to
        // settings-9.png.
        const std::string shot =
            (root.path() / ("settings-" + std::to_string(i) + ".png")).string();
        EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));
    }
    // General exists for whoever creates it by its class, but is not among the pages.
    EXPECT_EQ(Ui()->GetSettingView(L"CSettingsGeneral"), nullptr);
    // CreateObject hands over a heap object that the caller owns; the unique_ptr deletes it at the
    // end of the test.
    std::unique_ptr<CObject> general(RUNTIME_CLASS(CSettingsGeneral)->CreateObject());
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(static_cast<CSettingsView*>(general.get())->isnclassderivedfrom(L"CSettingsView"));

    // Cancel: typed values go nowhere.
    auto* gsm = Show<CSettingsGSM>();
    ASSERT_NE(gsm, nullptr);
    gsm->SetDlgItemText(1115, L"0049");
    ASSERT_TRUE(Ui()->EndSettings(false));
    // A separate object loaded from the store, so the check sees what was saved and not what the
    // running phone holds in memory.
    GSMPreferences stored;
    stored.load();
    EXPECT_EQ(std::wstring(stored.m_strPrefix), L"");

    // OK: prefix, speed and the signal indicator are saved.
    Open();
    gsm = Show<CSettingsGSM>();
    ASSERT_NE(gsm, nullptr);
    gsm->SetDlgItemText(1115, L"0049");
    auto* baud = static_cast<CComboBox*>(gsm->GetDlgItem(1010));
    baud->SetCurSel(baud->FindStringExact(-1, L"57600"));
    // Checks the middle one of three radio buttons. Its offset in the group, 1230 - 1229 = 1, is
    // the value expected in m_nSignalIcon below.
    gsm->CheckRadioButton(1229, 1231, 1230);
    // Another page is in front when OK comes, so the values typed on the GSM page have to survive
    // leaving it.
    Show<CSettingsProfile>();
    ASSERT_TRUE(Ui()->EndSettings(true));
    stored.load();
    EXPECT_EQ(std::wstring(stored.m_strPrefix), L"0049");
    EXPECT_EQ(stored.m_dwSpeed, 57600u);
    PhonePreferences phone;
    phone.load();
    EXPECT_EQ(phone.m_nSignalIcon, 1);
}

TEST_F(PhoneSettingsTest, TheStoredSpeedTakesItsPlaceAmongTheBaudRates) {
    ASSERT_TRUE(Start());
    struct Case {
        DWORD speed;
        int index;
        int count;
    };
    // The list has six rates of its own. 38400 is one of them, at index 3, so the count stays 6.
    // 4800 is below them all and goes in at index 0, 230400 is above them all and goes in at index
    // 6, and each makes seven. The last case also shows that the 4800 added earlier is gone again.
    for (const Case& c : {Case{4800, 0, 7}, Case{38400, 3, 6}, Case{230400, 6, 7}}) {
        SCOPED_TRACE(c.speed);
        // Set in the running preferences before the dialog opens, because the page takes its
        // selection from there.
        dynamic_cast<GSMPreferences*>(
            CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
                L"GSMPreferences"))
            ->m_dwSpeed = c.speed;
        Open();
        auto* gsm = Show<CSettingsGSM>();
        ASSERT_NE(gsm, nullptr);
        auto* baud = static_cast<CComboBox*>(gsm->GetDlgItem(1010));
        EXPECT_EQ(baud->GetCount(), c.count);
        EXPECT_EQ(baud->GetCurSel(), c.index);
        CString shown;
        baud->GetLBText(baud->GetCurSel(), shown);
        EXPECT_EQ(std::wstring(shown), std::to_wstring(c.speed));
        EXPECT_FALSE(gsm->GetDlgItem(1009)->IsWindowVisible()) << "the device list stays hidden";
        Ui()->EndSettings(false);
    }
}

class PhoneDivertTest : public PhoneSettingsTest {
protected:
    // The divert for reason 2 is active, with its number and a wait of 35 seconds. The page shows
    // it in field 1138, while field 1136 belongs to reason 0, all calls.
    std::string SimState() const override { return "forward 2 1 +46701111111 35\n"; }
};

TEST_F(PhoneDivertTest, FetchShowsTheWaitAndRegisterSendsOnlyWhatChanged) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsForward>();
    ASSERT_NE(page, nullptr);
    // Until the phone has been asked, the page claims nothing about its diverts: the fields say so
    // and can't be edited.
    for (UINT id : {1136u, 1137u, 1138u, 1139u}) {
        EXPECT_EQ(Text(page, id), L"Unknown");
        EXPECT_FALSE(Enabled(page, id));
    }
    Click(page, 1140);
    EXPECT_EQ(Text(page, 1138), L"+46701111111");
    // After the fetch, an empty field means that no divert is set, as distinct from "Unknown"
    // before it.
    EXPECT_EQ(Text(page, 1136), L"");
    EXPECT_TRUE(Enabled(page, 1136));
    auto* wait = static_cast<CComboBox*>(page->GetDlgItem(1128));
    CString time;
    wait->GetLBText(wait->GetCurSel(), time);
    EXPECT_EQ(std::wstring(time), L"35") << "the reported time is added and chosen";

    page->SetDlgItemText(1136, L"+46702222222");
    // Counted after the fetch, so that whatever the fetch itself sent is left out of the
    // comparison.
    const size_t before = Count("AT+CCFC=");
    Click(page, 1146);
    EXPECT_EQ(Count("AT+CCFC="), before + 1) << "only all calls changed";
    EXPECT_NE(sim->Log().find("AT+CCFC=0,3,\"+46702222222\""), std::string::npos);
    // A negative index means that the icon is not shown, as the last check of this test uses it.
    EXPECT_GE(IconIndex(dialmere::ID_PH_DIVERT), 0);

    // A changed wait time alone registers not answered once; then nothing is left to send.
    wait->SetCurSel(wait->FindStringExact(-1, L"20"));
    // The number in 1138 is unchanged, yet it goes out again together with the new time, because
    // the one command carries both.
    Click(page, 1146);
    EXPECT_EQ(Count("AT+CCFC="), before + 2);
    EXPECT_NE(sim->Log().find("AT+CCFC=2,3,\"+46701111111\",,1,,,20"), std::string::npos)
        << sim->Log();
    // A successful Register becomes the new state to compare with, so pressing it again finds no
    // difference.
    Click(page, 1146);
    EXPECT_EQ(Count("AT+CCFC="), before + 2) << "Register without changes sends nothing";

    // Clearing all calls erases it and takes the icon away.
    page->SetDlgItemText(1136, L"");
    Click(page, 1146);
    EXPECT_NE(sim->Log().find("AT+CCFC=0,4"), std::string::npos);
    // The divert for reason 2 is still registered at this point, so the icon stands for the
    // all-calls divert alone.
    EXPECT_LT(IconIndex(dialmere::ID_PH_DIVERT), 0);
}

class PhoneSecuritySettingsTest : public PhoneSettingsTest {
protected:
    std::string SimState() const override { return "pin = 1234\n"; }
};

TEST_F(PhoneSecuritySettingsTest, PinRequestGoesOffAndOnThroughThePinDialog) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsSecurity>();
    ASSERT_NE(page, nullptr);
    // The test accepts either starting state and goes round once from there. 1200 turns the
    // request off and 1201 turns it on; starting enabled, the order is 1200 then 1201. Either way
    // both commands are sent and the starting state comes back.
    const bool enabled = Text(page, 1187) == L"Status: PIN enabled";
    ASSERT_TRUE(enabled || Text(page, 1187) == L"Status: PIN disabled") << Text(page, 1187);
    const UINT first = enabled ? 1200 : 1201;
    const UINT second = enabled ? 1201 : 1200;

    // A cancelled prompt changes nothing and says nothing.
    pinAnswers = {L""};
    const size_t boxesBefore = boxes.size();
    Tap(page, first);
    // Without this check, a prompt that failed to appear would look just like a cancelled one.
    EXPECT_TRUE(pinAnswers.empty());
    EXPECT_EQ(boxes.size(), boxesBefore);
    EXPECT_TRUE(Enabled(page, first));

    pinAnswers = {L"1234"};
    Tap(page, first);
    EXPECT_TRUE(pinAnswers.empty());
    EXPECT_EQ(Text(page, 1187), enabled ? L"Status: PIN disabled" : L"Status: PIN enabled");
    // The button for the state just reached goes grey and the other one becomes usable, which the
    // next Tap asserts before it taps.
    EXPECT_FALSE(Enabled(page, first));
    pinAnswers = {L"1234"};
    Tap(page, second);
    EXPECT_EQ(Text(page, 1187), enabled ? L"Status: PIN enabled" : L"Status: PIN disabled");
    EXPECT_NE(sim->Log().find("AT+CLCK=\"SC\",0,\"1234\""), std::string::npos) << sim->Log();
    EXPECT_NE(sim->Log().find("AT+CLCK=\"SC\",1,\"1234\""), std::string::npos);
}

TEST_F(PhoneSecuritySettingsTest, ANewPinMustHaveFourDigits) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsSecurity>();
    ASSERT_NE(page, nullptr);
    // The change below is tested with the PIN request on, so it is turned on first if the SIM
    // starts without it.
    if (Text(page, 1187) == L"Status: PIN disabled") {
        pinAnswers = {L"1234"};
        Click(page, 1201);
    }
    ASSERT_EQ(Text(page, 1187), L"Status: PIN enabled");
    page->SetDlgItemText(1190, L"123");
    // No answer is queued for this click: three digits are refused before the page asks for the
    // current PIN or sends anything.
    Click(page, 1188);
    EXPECT_TRUE(BoxShown(L"The new PIN must consist 4 numbers."));
    EXPECT_EQ(Text(page, 1190), L"123") << "the digits stay";
    EXPECT_EQ(sim->Log().find("AT+CPWD"), std::string::npos);

    // The prompt asks for the current PIN. The command carries that one first and the new one from
    // the page second.
    pinAnswers = {L"1234"};
    page->SetDlgItemText(1190, L"4321");
    Click(page, 1188);
    EXPECT_TRUE(BoxShown(L"PIN changed."));
    EXPECT_NE(sim->Log().find("AT+CPWD=\"SC\",\"1234\",\"4321\""), std::string::npos);
    // The field is emptied after a successful change, whereas the refusal above left its digits
    // for correction.
    EXPECT_EQ(Text(page, 1190), L"");
}

TEST_F(PhoneSettingsTest, NetworkSearchListsTheOperatorsAndRegistersManually) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsNetwork>();
    ASSERT_NE(page, nullptr);
    Click(page, 1216 - 1); // Search
    CListCtrl& list = page->GetList();
    // Row 0 is Automatic, so the operators start at row 1.
    ASSERT_EQ(list.GetItemCount(), 4) << "Automatic and the three operators";
    EXPECT_EQ(std::wstring(list.GetItemText(1, 0)), L"Kestrune Mobile");
    // The row images are the state of each row: 0 unknown, 1 selectable, 2 the present choice, 3
    // forbidden. One row at a time carries the 2, and here it is Automatic even though the phone
    // is registered with the operator in row 1.
    EXPECT_EQ(page->GetRowImage(0), 2) << "automatic mode: the Automatic row is the choice";
    EXPECT_EQ(page->GetRowImage(1), 1) << "the current operator is only selectable";
    EXPECT_EQ(page->GetRowImage(2), 1);
    EXPECT_EQ(page->GetRowImage(3), 3) << "forbidden";
    EXPECT_EQ(Text(page, 1160), L"Kestrune Mobile (Automatic)");

    // The forbidden one is refused.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    Click(page, 1216);
    EXPECT_TRUE(BoxShown(L"Access denied."));
    // The command was sent although the row is marked forbidden, so the refusal follows from the
    // phone's answer and not from the mark in the list.
    EXPECT_NE(sim->Log().find("AT+COPS=1,2,\"240030\""), std::string::npos);

    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Click(page, 1216);
    // Success moves the choice: row 2 goes from 1 to 2, and Automatic drops from 2 to 1.
    EXPECT_EQ(page->GetRowImage(2), 2);
    EXPECT_EQ(page->GetRowImage(0), 1);
    EXPECT_EQ(Text(page, 1160), L"Northwave (Manual)");

    // The network takes the choice, then the phone reports another one: an available operator
    // failed to change, an unknown one was denied, and the marks stay where they were.
    ASSERT_EQ(sim->Ctl("operator add 0 Faraway Far 24009"), "");
    ASSERT_EQ(sim->Ctl("operator divert 24002"), "");
    // The list shows the last search, so the added operator needs a new one. It arrives as row 4.
    Click(page, 1216 - 1);
    ASSERT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(page->GetRowImage(4), 0) << "unknown";
    // "Access denied." was already shown earlier in this test, so BoxShown would pass without a
    // new box. Counting from here and reading the last entry ties each message to its own click.
    const size_t boxesBefore = boxes.size();
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(page, 1216);
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().text, L"Changing network failed.");
    EXPECT_NE(sim->Log().find("AT+COPS=1,2,\"24001\""), std::string::npos);
    list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    Click(page, 1216);
    ASSERT_EQ(boxes.size(), boxesBefore + 2);
    EXPECT_EQ(boxes.back().text, L"Access denied.");
    EXPECT_EQ(page->GetRowImage(2), 2) << "Northwave stays the choice";
    EXPECT_EQ(page->GetRowImage(1), 1);
    EXPECT_EQ(Text(page, 1160), L"Northwave (Manual)");
}

TEST_F(PhoneSettingsTest, ButtonsAreAssignedByKeyOrTapAndBoundAfterOk) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsHardwareButtons>();
    ASSERT_NE(page, nullptr);
    CListCtrl& list = page->GetList();
    ASSERT_EQ(list.GetItemCount(), 4) << "the emulated handheld's application buttons";
    CComboBox& functions = page->GetFunctions();
    const int toggle = functions.FindStringExact(-1, L"Call/Answer");
    // Index 0 is <None>, so a real function has to be found above it; -1 would mean that the name
    // is missing.
    ASSERT_GT(toggle, 0);

    // A press of button 2 while the page holds the keys assigns instead of running anything.
    functions.SetCurSel(toggle);
    // 0xC2 is the second application button, which is row 1 of the list.
    PressKey(0xC2);
    EXPECT_EQ(std::wstring(list.GetItemText(1, 1)), L"Call/Answer");
    // The function falls back after each assignment, so a further key press doesn't assign it
    // again, and the test has to choose one anew before the tap.
    EXPECT_EQ(functions.GetCurSel(), 0) << "back on <None>";
    // A tap on row 4 assigns too.
    functions.SetCurSel(functions.FindStringExact(-1, L"Hang up/Reject"));
    CRect row;
    list.GetItemRect(3, &row, LVIR_BOUNDS);
    // GetItemRect answers in the list's client coordinates, while the tap needs screen
    // coordinates.
    list.ClientToScreen(&row);
    platform::ui::InjectTap(row.left + 10, (row.top + row.bottom) / 2);
    platform::ui::PumpMessages();
    EXPECT_EQ(std::wstring(list.GetItemText(3, 1)), L"Hang up/Reject");

    ASSERT_TRUE(Ui()->EndSettings(true));
    // Read back from the store into a separate object. Button index 1 holds key 0xC2 and action 2,
    // the same pair that the live binding is checked for below.
    CUIPreferences stored;
    stored.load();
    EXPECT_EQ(std::wstring(stored.GetButton(1).m_strService), L"CPhoneService");
    EXPECT_EQ(stored.GetButton(1).m_nActionId, 2);
    EXPECT_EQ(stored.GetButton(1).m_nKey, 0xC2);
    // A button left alone is stored with this name and gets no binding, which the check of 0xC1 at
    // the end confirms.
    EXPECT_EQ(std::wstring(stored.GetButton(0).m_strService), L"No_Service");
    // Bound at once: the frame holds the key and the binding is in force.
    CBaseService* bound = nullptr;
    int action = 0;
    EXPECT_TRUE(CServiceManager::GetServiceManager()->GetHardwareButtons()->GetBinding(0xC2, &bound,
                                                                                       &action));
    EXPECT_EQ(bound, Phone());
    EXPECT_EQ(action, 2);

    // Cancel gives the page's keys back: nothing is left registered to a dead page, and the
    // frame still has its binding.
    Open();
    Show<CSettingsHardwareButtons>();
    ASSERT_TRUE(Ui()->EndSettings(false));
    // With nullptr for both results, the call just tells whether the key is bound.
    EXPECT_TRUE(CServiceManager::GetServiceManager()->GetHardwareButtons()->GetBinding(
        0xC2, nullptr, nullptr));
    EXPECT_FALSE(CServiceManager::GetServiceManager()->GetHardwareButtons()->GetBinding(
        0xC1, nullptr, nullptr));
}

TEST_F(PhoneSettingsTest, ResetProfilesKeepsTheProfileInUseAndCancelUndoesIt) {
    ASSERT_TRUE(Start());
    // The object the running phone uses, not a copy, so the test sees what the page does to it
    // before OK or Cancel.
    PhonePreferences* phone = Phone()->GetPhonePreferences();
    phone->m_nCurrentProfile = 2;
    phone->SetRingVolume(2, 1);
    phone->m_strRingTone = L"\\My Documents\\mine.wav";
    Open();
    auto* page = Show<CSettingsProfile>();
    ASSERT_NE(page, nullptr);
    auto* volume = static_cast<CComboBox*>(page->GetDlgItem(1128));
    EXPECT_EQ(volume->GetCurSel(), 1);
    // The reset acts on the running preferences at once: the ring tone checked below has changed
    // while the dialog is still open.
    Click(page, 1149);
    EXPECT_EQ(phone->m_nCurrentProfile, 2) << "the profile in use stays";
    // The expected volume is taken from a freshly reset object, so the test keeps working if the
    // defaults change.
    PhonePreferences defaults;
    defaults.reset();
    EXPECT_EQ(volume->GetCurSel(), defaults.GetRingVolume(2)) << "the default of Car";
    EXPECT_NE(std::wstring(phone->m_strRingTone), L"\\My Documents\\mine.wav");
    ASSERT_TRUE(Ui()->EndSettings(false));
    // Cancel goes back to the values as they stood when the dialog opened, which this test had set
    // in memory, and not to the defaults.
    EXPECT_EQ(std::wstring(phone->m_strRingTone), L"\\My Documents\\mine.wav");
    EXPECT_EQ(phone->GetRingVolume(2), 1);
    EXPECT_EQ(phone->m_nCurrentProfile, 2);
}

// The preview rises only while "Increasing Ring Signal" says "On", also after an earlier
// preview that rose.
TEST_F(PhoneSettingsTest, TheProfilePreviewRisesOnlyWhileIncreasingRingIsOn) {
    ASSERT_TRUE(Start());
    PhonePreferences* phone = Phone()->GetPhonePreferences();
    phone->m_nRingToneDelay = 1;
    // Guards `volumes`, which the playback observer fills while the test waits and reads.
    std::mutex lock;
    std::vector<DWORD> volumes;
    platform::sound::SetPlaybackObserver([&](const platform::sound::PlaybackRecord& record) {
        std::scoped_lock guard(lock);
        // Keeps the low 16 bits, one channel of the packed volume: 0x40004000 becomes 0x4000.
        volumes.push_back(record.volume & 0xFFFF);
    });
    // Waits for `count` plays, returns the first ones and empties the record for the next round.
    // If the wait runs out, the result is shorter, and the caller's size check reports that.
    const auto firstPlays = [&](size_t count) {
        std::vector<DWORD> first;
        PumpUntil([&] {
            // Held for a single look and released before more messages are pumped, so that the
            // observer can add plays in between. The mutex isn't recursive, so it also has to be
            // free again before the lock below.
            std::scoped_lock guard(lock);
            return volumes.size() >= count;
        });
        std::scoped_lock guard(lock);
        first.assign(volumes.begin(), volumes.begin() + std::min(count, volumes.size()));
        volumes.clear();
        return first;
    };
    Open();
    auto* page = Show<CSettingsProfile>();
    ASSERT_NE(page, nullptr);
    auto* volume = static_cast<CComboBox*>(page->GetDlgItem(1128));
    auto* increasing = static_cast<CComboBox*>(page->GetDlgItem(1129));
    volume->SetCurSel(1);
    struct Case {
        int increasing;
        bool rises;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        // SetCurSel sends no change notification, so the preview has to pick up the setting from
        // the list when it starts.
        increasing->SetCurSel(c.increasing);
        {
            // Drops plays still recorded from the round before, which would otherwise count as the
            // first ones of this preview.
            std::scoped_lock guard(lock);
            volumes.clear();
        }
        Click(page, 1148);
        const std::vector<DWORD> plays = firstPlays(3);
        Click(page, 1148);
        ASSERT_EQ(plays.size(), 3u) << "increasing " << c.increasing;
        // Volume choice 1 is one step, so both cases begin at 1 x kRingVolumeStep. The third play
        // then tells them apart: higher with On, equal with Off.
        EXPECT_EQ(plays[0], static_cast<DWORD>(PhonePreferences::kRingVolumeStep));
        if (c.rises)
            EXPECT_GT(plays[2], plays[0]) << "increasing On";
        else
            EXPECT_EQ(plays[2], plays[0]) << "increasing Off after On";
    }
    // The observer refers to `lock` and `volumes` of this test, so it has to be removed before
    // they go.
    platform::sound::SetPlaybackObserver(nullptr);
}

TEST_F(PhoneSettingsTest, ASkinThatFailsToLoadIsNotMadeActive) {
    ASSERT_TRUE(Start());
    const auto skins =
        platform::DeviceRoot() / "Program Files" / "Quorvane" / "Kestrune GSM" / "skins";
    std::filesystem::create_directories(skins);
    // The last section header lacks its closing bracket, which makes the file unreadable as a
    // skin. The temporary stream closes at the end of the statement, so the file is complete
    // before the page looks for it.
    std::ofstream(skins / "Broken.sdf") << "[Skin]\nName = Broken\n[Object 1\n";
    CRegistry product;
    ASSERT_EQ(
        product.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM", KEY_ALL_ACCESS),
        0);
    CString before;
    product.GetStrValue(L"ActiveSkin", before);

    Open();
    auto* page = Show<CSettingsSkin>();
    ASSERT_NE(page, nullptr);
    // The index in GetFiles is also the row in the list, which is how the file gets selected
    // below.
    int broken = -1;
    for (int i = 0; i < page->GetFiles().GetSize(); ++i)
        if (page->GetFiles()[i] == L"Broken.sdf")
            broken = i;
    ASSERT_GE(broken, 0);
    page->GetList().SetItemState(broken, LVIS_SELECTED, LVIS_SELECTED);
    // OK still closes the dialog; the refused skin is reported in a box and leaves the stored name
    // as it was.
    ASSERT_TRUE(Ui()->EndSettings(true));
    CString after;
    product.GetStrValue(L"ActiveSkin", after);
    EXPECT_EQ(std::wstring(after), std::wstring(before));
    EXPECT_TRUE(BoxShown(L"The skin cannot be loaded. The current skin is kept."));
}

TEST_F(PhoneSettingsTest, TheToolbarDropsServicesNoLongerLoaded) {
    ASSERT_TRUE(Start());
    auto* preferences = dynamic_cast<CUIPreferences*>(
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"CUIPreferences"));
    ASSERT_NE(preferences, nullptr);
    // One entry is ticked and one is not, to show that both go, whatever their tick says.
    preferences->GetServiceChecked().RemoveAll();
    preferences->GetServiceChecked().Add(L"CGoneService", true);
    preferences->GetServiceChecked().Add(L"COtherGoneService", false);
    Open();
    auto* page = Show<CSettingsToolbar>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetList().GetItemCount(), 0) << "the phone alone has no toolbar button";
    // -1 stands for a toolbar slot without a service.
    EXPECT_EQ(page->GetSlotService(0), -1);
    ASSERT_TRUE(Ui()->EndSettings(true));
    EXPECT_EQ(preferences->GetServiceChecked().GetCount(), 0);
}

TEST_F(PhoneSettingsTest, TheSystemReportListsTheHardwareLineByLine) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsInfo>();
    ASSERT_NE(page, nullptr);
    Click(page, 1147);
    const std::wstring report = page->GetReport().GetString();
    // rfind from position 0 can match just at the start, so this checks how the report begins.
    EXPECT_EQ(report.rfind(L"System Information\r\n============\r\n- Product -\r\n", 0), 0u);
    EXPECT_NE(report.find(L"- Manufacturer -\r\n"), std::wstring::npos);
    EXPECT_NE(report.find(L"\r\n\r\nServices\r\n======\r\n"), std::wstring::npos);
    // Three line ends in a row would be two blank lines.
    EXPECT_EQ(report.find(L"\r\n\r\n\r\n"), std::wstring::npos) << "one blank line at most";
    EXPECT_EQ(Text(page, 1135), report);
}

// The copy button sits beside "Display", not under it: a tap on it copies the whole report.
TEST_F(PhoneSettingsTest, TheCopyButtonBesideDisplayPutsTheReportOnTheClipboard) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    Open();
    auto* page = Show<CSettingsInfo>();
    ASSERT_NE(page, nullptr);
    Tap(page, 1147);
    const std::wstring report = page->GetReport().GetString();
    // Otherwise an empty report and an empty clipboard would compare as equal below.
    ASSERT_FALSE(report.empty());
    CRect display, copy, overlap;
    page->GetDlgItem(1147)->GetWindowRect(&display);
    page->GetDlgItem(1150)->GetWindowRect(&copy);
    // IntersectRect returns false when the rectangles share no area; touching edges are allowed.
    EXPECT_FALSE(overlap.IntersectRect(&display, &copy));
    Tap(page, 1150);
    ASSERT_TRUE(OpenClipboard(page->GetSafeHwnd()));
    // The memory belongs to the clipboard, so the text is compared before CloseClipboard and isn't
    // freed here.
    const auto* copied = static_cast<const wchar_t*>(GetClipboardData(CF_UNICODETEXT));
    EXPECT_EQ(std::wstring(copied != nullptr ? copied : L""), report);
    CloseClipboard();
}

class PhoneNoDeviceSettingsTest : public PhoneSettingsTest {};

TEST_F(PhoneNoDeviceSettingsTest, WithoutADevicePagesSayNoDeviceAndTheReportIsComplete) {
    // Nothing answers on the port: it names no terminal at all (a closed pseudo-terminal's
    // number could be taken by another test's simulator).
    sim.reset();
    // `sim` is empty from here on, so helpers that read its log, such as Count, can't be used in
    // this test.
    ASSERT_TRUE(host::ConnectPhonePort((root.path() / "no-such-terminal").string()));
    // The phone starts without a device too; there is no wait for a logon, since none can come.
    ASSERT_TRUE(Start());
    Open();
    auto* security = Show<CSettingsSecurity>();
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(Text(security, 1187), L"Status: No GSM device");
    for (UINT id : {1200u, 1201u, 1188u, 1190u})
        EXPECT_FALSE(Enabled(security, id));
    auto* divert = Show<CSettingsForward>();
    EXPECT_FALSE(Enabled(divert, 1140));
    EXPECT_FALSE(Enabled(divert, 1146));
    auto* info = Show<CSettingsInfo>();
    Click(info, 1147);
    const std::wstring report = info->GetReport().GetString();
    // A value that can't be read leaves its line empty under its heading, so the report keeps its
    // layout.
    EXPECT_NE(report.find(L"- IMEI -\r\n\r\n- Manufacturer -"), std::wstring::npos) << report;
    EXPECT_NE(report.find(L"Services\r\n======"), std::wstring::npos);
}

} // namespace

namespace {

TEST_F(PhoneSettingsTest, ASkinWithTonesOffersThemAndTheRingTonePageKeepsThem) {
    ASSERT_TRUE(Start());
    std::vector<std::wstring> questions;
    // Answers Yes to every box from here on and records caption and text, so that the question
    // about the tones can be checked word for word.
    platform::ui::SetMessageBoxAutoAnswer([&](LPCTSTR text, LPCTSTR caption, UINT) {
        questions.push_back(std::wstring(caption) + L": " + text);
        return IDYES;
    });
    CRegistry product;
    ASSERT_EQ(
        product.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM", KEY_ALL_ACCESS),
        0);
    // Makes another skin the active one first, so that choosing Blue below is a change.
    product.SetStrValue(L"ActiveSkin", L"Desert?.sdf");
    Open();
    auto* skin = Show<CSettingsSkin>();
    ASSERT_NE(skin, nullptr);
    int blue = -1;
    for (int i = 0; i < skin->GetFiles().GetSize(); ++i)
        if (CString(skin->GetFiles()[i]).Left(4).CompareNoCase(L"blue") == 0)
            blue = i;
    ASSERT_GE(blue, 0);
    // The search goes by the first four letters in either case, so the exact file name is kept to
    // compare with the registry later.
    const std::wstring blueFile = skin->GetFiles()[blue].GetString();
    skin->GetList().SetItemState(blue, LVIS_SELECTED, LVIS_SELECTED);
    skin->ShowInformation();
    EXPECT_NE(Text(skin, 1173).find(L"Name: Blue\r\n"), std::wstring::npos) << Text(skin, 1173);
    // The ring tone page is saved after the skin page and must not undo the answer.
    Show<CSettingsRingTone>();
    ASSERT_TRUE(Ui()->EndSettings(true));
    platform::ui::SetMessageBoxAutoAnswer(0);

    // Asked once for the whole OK, although both the skin page and the ring tone page are saved.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], L"Confirm: A ring and a message tone are associated to the skin. Do "
                            L"you wish to have them as your ring and message tones?");
    CString active;
    product.GetStrValue(L"ActiveSkin", active);
    EXPECT_EQ(std::wstring(active), blueFile);
    PhonePreferences stored;
    stored.load();
    const std::wstring ring = stored.m_strRingTone.GetString();
    EXPECT_NE(ring.find(L"\\Sound\\Ringtone\\Trio.wav"), std::wstring::npos) << ring;
    const std::wstring message = stored.m_strMessageTone.GetString();
    EXPECT_NE(message.find(L"\\Sound\\Messagetone\\Notify.wav"), std::wstring::npos) << message;
}

class PhoneSettingsAddressBookTest : public PhoneSettingsTest {
protected:
    // Loads the address book next to the phone; without it there would be no "AddressPreferences"
    // to look up.
    std::vector<std::pair<std::wstring, std::wstring>> OtherServices() const override {
        return {{L"30", L"Namestow.dll"}};
    }
};

TEST_F(PhoneSettingsAddressBookTest, ReadSimPhoneBookIsTheAddressBooksFlag) {
    ASSERT_TRUE(Start());
    ModulePreferences* address =
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"AddressPreferences");
    ASSERT_NE(address, nullptr);
    // A pair of functions that read and write the flag through the general ModulePreferences type,
    // so that neither the page nor this test needs the address book's own class.
    const auto& access = dialmere::GetReadSimAccess();
    ASSERT_TRUE(access.get && access.set);
    // Set to true first, so that the box has to show it and the false at the end can come from
    // nothing but the cleared box.
    access.set(address, true);
    Open();
    auto* gsm = Show<CSettingsGSM>();
    ASSERT_NE(gsm, nullptr);
    EXPECT_EQ(gsm->IsDlgButtonChecked(1220), BST_CHECKED);
    gsm->CheckDlgButton(1220, BST_UNCHECKED);
    ASSERT_TRUE(Ui()->EndSettings(true));
    EXPECT_FALSE(access.get(address));
}

} // namespace
