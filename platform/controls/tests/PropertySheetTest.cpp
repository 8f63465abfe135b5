// Property sheets: pages made when first shown, switching by tab with the leaving page's say,
// apply and cancel through the keys of a modal sheet (only pages that were shown take part),
// and wizard navigation with its buttons, jumps and pages that refuse.

#include "platform/controls/PropertySheet.h"
#include "platform/controls/Button.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives property sheets through injected taps and keys and checks which callbacks their pages
// receive, and in what order. The test pages write every notification into one shared journal and
// answer it from flags a test sets beforehand, so a test compares the journal with an expected
// list. Modeless sheets are created and then pumped by the test itself. Modal sheets block in
// DoModal, so their input is queued as steps first and fed in by a timer on the owner window while
// the sheet's loop runs.
constexpr UINT idDevicePage = 301;
constexpr UINT idConnectionsPage = 302;
constexpr UINT idExtraPage = 303;
// Present in both item lists below, because a recording page exchanges this check box whichever
// template it was built from.
constexpr int idCheck = 1001;
constexpr int idScan = 1002;

const platform::ui::DialogItemTemplate deviceItems[] = {
    {L"STATIC", L"Device to use:", 1049, 0, 0, 3, 18, 100, 8},
    {L"BUTTON", L"Remember", idCheck, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 3, 30, 80, 10},
    {L"BUTTON", L"Scan", idScan, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 3, 50, 40, 14},
};
const platform::ui::DialogItemTemplate otherItems[] = {
    {L"BUTTON", L"Default", idCheck, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 3, 30, 80, 10},
};
// Page templates as a resource editor leaves them: some with a frame, which a page drops.
const platform::ui::DialogTemplate deviceTemplate = {
    WS_CHILD | DS_CONTROL, 0, 0, 0, 134, 140, L"Device", L"System", 8, deviceItems,
    std::size(deviceItems)};
const platform::ui::DialogTemplate connectionsTemplate = {
    WS_POPUP | WS_CAPTION, 0, 0, 0, 134, 140, L"Connections", L"System", 8, otherItems,
    std::size(otherItems)};
const platform::ui::DialogTemplate extraTemplate = {
    WS_CHILD, 0, 0, 0, 134, 140, L"Extra", L"System", 8, otherItems, std::size(otherItems)};

// Ties the page ids to their templates. An id left out here, such as 999, gives a page that cannot
// be made, which one of the tests relies on.
KV_RESOURCES(propertySheetTestResources) {
    resources.Dialog(idDevicePage, deviceTemplate);
    resources.Dialog(idConnectionsPage, connectionsTemplate);
    resources.Dialog(idExtraPage, extraTemplate);
}

// Global so that several pages append to the same list and the order between pages shows, not just
// the order within one. Tests clear it between phases to look at one action alone.
std::vector<std::string> journal;

// A page that logs each notification before deciding on it, so a refused call still appears in the
// journal. With the flags at their defaults it agrees to everything.
class RecordingPage : public CPropertyPage {
public:
    // Keeps only the pointer to the name, so the text has to outlive the page; string literals do.
    RecordingPage(UINT id, const char* name) : CPropertyPage(id), name(name) {}

    void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, idCheck, checked); }
    // The buttons are set before the answer is given, so even a page that refuses activation has
    // already changed them; the page activated after it must set its own. The cast holds because a
    // page's parent window is the sheet. With wizardButtons at 0 the sheet is left alone, which
    // suits tabbed sheets.
    BOOL OnSetActive() override {
        Log("setactive");
        if (wizardButtons)
            static_cast<CPropertySheet*>(GetParent())->SetWizardButtons(wizardButtons);
        return refuseSetActive ? FALSE : CPropertyPage::OnSetActive();
    }
    // Refusing skips the base class entirely; otherwise the base class has the final word. OnApply
    // follows the same pattern.
    BOOL OnKillActive() override {
        Log("killactive");
        return refuseKill ? FALSE : CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        Log("apply");
        return refuseApply ? FALSE : CPropertyPage::OnApply();
    }
    void OnReset() override { Log("reset"); }
    BOOL OnQueryCancel() override {
        Log("querycancel");
        return !refuseCancel;
    }
    // Back and Next share one answer, so a value set for one direction also applies to the other
    // until the test changes it.
    LRESULT OnWizardBack() override {
        Log("wizback");
        return wizardAnswer;
    }
    LRESULT OnWizardNext() override {
        Log("wiznext");
        return wizardAnswer;
    }
    BOOL OnWizardFinish() override {
        Log("wizfinish");
        return !refuseFinish;
    }
    void Log(const char* what) { journal.push_back(std::string(name) + ":" + what); }

    const char* name;
    int checked = 0;
    bool refuseSetActive = false;
    bool refuseKill = false;
    bool refuseApply = false;
    bool refuseCancel = false;
    bool refuseFinish = false;
    // 0 moves to the neighbouring page, -1 stays, and a template id jumps to that page: 303 from
    // the first page leads straight to the third.
    LRESULT wizardAnswer = 0;
    DWORD wizardButtons = 0;
};

// Steps run one per timer tick inside a modal sheet's loop.
std::vector<std::function<void()>> steps;

// Call this before DoModal, which does not return until the sheet closes; the ticks are then
// dispatched by the sheet's own loop. The callback captures nothing so that it can serve as a
// plain timer procedure, which is why the steps are global. The last step has to close the sheet,
// or DoModal keeps waiting.
void RunSteps(HWND owner) {
    SetTimer(owner, 1, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
        if (steps.empty()) {
            // Reached only on a tick after the last step. If the sheet closes sooner the timer
            // stays, and the next RunSteps on the same owner replaces it, since window and timer
            // id are the same.
            KillTimer(hwnd, id);
            return;
        }
        // Copied out because erasing destroys the stored function, and erased before the call so
        // that a tick arriving while the step still runs takes the next step, not this one again.
        auto step = steps.front();
        steps.erase(steps.begin());
        step();
    });
}

// Result is in screen coordinates. The owner window at (0, 26), 240 wide and 268 high, spans 26 to
// 294 vertically and gives (120, 160).
POINT CentreOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Only a screen point is passed on, so what gets hit depends on what lies there. Outside a modal
// loop the caller has to pump messages afterwards.
void Tap(HWND hwnd) {
    const POINT at = CentreOf(hwnd);
    platform::ui::InjectTap(at.x, at.y);
}

void Press(UINT key) {
    platform::ui::InjectKey(key, true);
    platform::ui::InjectKey(key, false);
}

class PropertySheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        journal.clear();
        steps.clear();
        WNDCLASS ownerClass{};
        // The window class outlives a single test, and registering the same name twice fails, so
        // only the first test registers it.
        if (!GetClassInfo(nullptr, L"SheetTestOwner", &ownerClass)) {
            ownerClass.lpfnWndProc = DefWindowProc;
            ownerClass.lpszClassName = L"SheetTestOwner";
            RegisterClass(&ownerClass);
        }
        owner = CreateWindowEx(0, L"SheetTestOwner", L"Owner", WS_POPUP | WS_VISIBLE, 0, 26, 240,
                               268, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed to create the owner; the null handle is then
        // skipped here.
        if (IsWindow(owner))
            DestroyWindow(owner);
        // Drains what is still queued so that it does not leak into the next test.
        platform::ui::PumpMessages();
    }

    // Taps the sheet's tab `index`.
    static void TapTab(CPropertySheet& sheet, int index) {
        // Needs a tabbed sheet: in wizard mode there is no tab control. A failed assertion below
        // leaves only this helper, not the calling test.
        CTabCtrl* tabs = sheet.GetTabControl();
        RECT r{};
        ASSERT_TRUE(tabs->GetItemRect(index, &r));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // Item rectangles are relative to the tab control, while taps are given in screen
        // coordinates.
        ClientToScreen(tabs->m_hWnd, &at);
        platform::ui::InjectTap(at.x, at.y);
        platform::ui::PumpMessages();
    }

    platform::testing::TempDeviceRoot root;
    HWND owner = nullptr;
    // These pages outlive any sheet declared in a test body, so their members can still be read
    // after the sheet's window is gone.
    RecordingPage device{idDevicePage, "A"};
    RecordingPage connections{idConnectionsPage, "B"};
    RecordingPage extra{idExtraPage, "C"};
};

using Log = std::vector<std::string>;

TEST_F(PropertySheetTest, PagesAreMadeWhenFirstShownAndTabsSwitchThem) {
    CPropertySheet sheet(L"Settings", CWnd::FromHandle(owner));
    sheet.AddPage(&device);
    sheet.AddPage(&connections);
    ASSERT_TRUE(sheet.Create());
    platform::ui::PumpMessages();

    CString caption;
    sheet.GetWindowText(caption);
    EXPECT_STREQ(caption, L"Settings");
    ASSERT_NE(device.m_hWnd, nullptr);
    // Adding a page makes no window for it; that waits until the page is first shown.
    EXPECT_EQ(connections.m_hWnd, nullptr);
    EXPECT_EQ(journal, (Log{"A:setactive"}));

    // Tabs at the bottom carry the templates' captions; the page sits above them.
    CTabCtrl* tabs = sheet.GetTabControl();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetItemCount(), 2);
    wchar_t text[32] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // Counts the terminating null, so up to 31 characters fit; "Connections" needs 12 places.
    item.cchTextMax = 32;
    tabs->GetItem(1, &item);
    EXPECT_STREQ(text, L"Connections");
    RECT pageRect{};
    RECT tabsRect{};
    RECT sheetRect{};
    device.GetWindowRect(&pageRect);
    tabs->GetWindowRect(&tabsRect);
    sheet.GetWindowRect(&sheetRect);
    EXPECT_LE(pageRect.bottom, tabsRect.top);
    EXPECT_EQ(tabsRect.bottom, sheetRect.bottom);
    EXPECT_TRUE(device.IsWindowVisible());

    journal.clear();
    TapTab(sheet, 1);
    EXPECT_EQ(journal, (Log{"A:killactive", "B:setactive"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetActivePage(), &connections);
    EXPECT_FALSE(device.IsWindowVisible());
    ASSERT_NE(connections.m_hWnd, nullptr);
    EXPECT_TRUE(connections.IsWindowVisible());
    // A framed template still makes a borderless child of the sheet.
    EXPECT_TRUE(connections.GetStyle() & WS_CHILD);
    EXPECT_FALSE(connections.GetStyle() & WS_CAPTION);
    EXPECT_EQ(GetParent(connections.m_hWnd), sheet.m_hWnd);

    // A page that refuses to be left keeps the user, and its tab stays selected.
    journal.clear();
    connections.refuseKill = true;
    TapTab(sheet, 0);
    // The leaving page is asked first, and its refusal ends the switch: the target page gets no
    // call at all.
    EXPECT_EQ(journal, (Log{"B:killactive"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(tabs->GetCurSel(), 1);

    // The first page comes back with its members pushed again.
    connections.refuseKill = false;
    journal.clear();
    EXPECT_TRUE(sheet.SetActivePage(&device));
    EXPECT_EQ(journal, (Log{"B:killactive", "A:setactive"}));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    // With two pages only indexes 0 and 1 exist; an index out of range is reported as failure.
    EXPECT_FALSE(sheet.SetActivePage(5));
}

// The check box is tapped in each case, yet the member follows only on OK: it ends as 1 after
// Enter and stays 0 after Escape.
TEST_F(PropertySheetTest, OkAppliesTheShownPagesAndCancelResetsThem) {
    struct Case {
        const char* what;
        std::vector<UINT> keys; // after the check box was tapped
        bool visitSecond;
        INT_PTR result;
        int deviceChecked;
        Log log;
    };
    // In the last case the steps go A, B, A before Enter. OK then asks only the current page, A,
    // whether it may be left, since B agreed when it was left earlier, and afterwards applies both
    // in page order.
    const Case cases[] = {
        {"Enter is OK", {VK_RETURN}, false, IDOK, 1, {"A:setactive", "A:killactive", "A:apply"}},
        {"Escape is Cancel",
         {VK_ESCAPE},
         false,
         IDCANCEL,
         0,
         {"A:setactive", "A:querycancel", "A:reset"}},
        {"both pages shown",
         {VK_RETURN},
         true,
         IDOK,
         1,
         {"A:setactive", "A:killactive", "B:setactive", "B:killactive", "A:setactive",
          "A:killactive", "A:apply", "B:apply"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        RecordingPage first{idDevicePage, "A"};
        RecordingPage second{idConnectionsPage, "B"};
        CPropertySheet sheet(L"Settings", CWnd::FromHandle(owner));
        sheet.AddPage(&first);
        sheet.AddPage(&second);
        // Statics let the steps reach this pass's objects without captures. They are initialised
        // just once, so both are assigned again on every pass.
        static CPropertySheet* running = nullptr;
        static RecordingPage* page = nullptr;
        running = &sheet;
        page = &first;
        steps = {[] { Tap(page->GetDlgItem(idCheck)->m_hWnd); }};
        if (c.visitSecond) {
            steps.push_back([] { running->SetActivePage(1); });
            steps.push_back([] { running->SetActivePage(0); });
        }
        for (UINT key : c.keys)
            steps.push_back([key] { Press(key); });
        RunSteps(owner);
        EXPECT_EQ(sheet.DoModal(), c.result) << c.what;
        EXPECT_EQ(first.checked, c.deviceChecked) << c.what;
        EXPECT_EQ(journal, c.log) << c.what;
        EXPECT_EQ(sheet.m_hWnd, nullptr) << c.what;
        // A modal sheet disables its owner while it runs and has to enable it again however it
        // ends.
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.what;
    }
}

// The third constructor argument opens the sheet on index 1. Page A is therefore never shown and
// gets no apply, although it comes first in the sheet.
TEST_F(PropertySheetTest, OnlyPagesTheUserSawApply) {
    CPropertySheet sheet(L"Settings", CWnd::FromHandle(owner), 1);
    sheet.AddPage(&device);
    sheet.AddPage(&connections);
    steps = {[] { Press(VK_RETURN); }};
    RunSteps(owner);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(journal, (Log{"B:setactive", "B:killactive", "B:apply"}));
}

// Enter gets as far as apply and is refused, the first Escape is refused at the query, and the
// second is accepted. Reset is logged once, after the accepted cancel, so a refused one discards
// nothing.
TEST_F(PropertySheetTest, RefusedApplyOrCancelKeepsTheSheetOpen) {
    device.refuseApply = true;
    device.refuseCancel = true;
    CPropertySheet sheet(L"Settings", CWnd::FromHandle(owner));
    sheet.AddPage(&device);
    static RecordingPage* page = nullptr;
    page = &device;
    steps = {[] { Press(VK_RETURN); }, [] { Press(VK_ESCAPE); },
             [] {
                 page->refuseCancel = false;
                 Press(VK_ESCAPE);
             }};
    RunSteps(owner);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(journal, (Log{"A:setactive", "A:killactive", "A:apply", "A:querycancel",
                            "A:querycancel", "A:reset"}));
}

// Uses a modeless sheet and sends the apply message directly, since OK would close the sheet as
// well.
TEST_F(PropertySheetTest, SetModifiedIsClearedByApply) {
    CPropertySheet sheet(L"Settings", CWnd::FromHandle(owner));
    sheet.AddPage(&device);
    ASSERT_TRUE(sheet.Create());
    device.SetModified();
    EXPECT_TRUE(device.IsModified());
    EXPECT_TRUE(sheet.SendMessage(PSM_APPLY));
    EXPECT_FALSE(device.IsModified());
    EXPECT_NE(sheet.m_hWnd, nullptr); // Apply Now leaves the sheet open
    device.SetModified(FALSE);
    EXPECT_FALSE(device.IsModified());
}

// Both failures return -1, which differs from any button's result. The second sheet has a page but
// no template for its id. A failed start must not leave the owner disabled.
TEST_F(PropertySheetTest, SheetWithoutPagesOrTemplatesFails) {
    CPropertySheet empty(L"Settings", CWnd::FromHandle(owner));
    EXPECT_EQ(empty.DoModal(), -1);
    RecordingPage missing{999, "X"};
    CPropertySheet broken(L"Settings", CWnd::FromHandle(owner));
    broken.AddPage(&missing);
    EXPECT_EQ(broken.DoModal(), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(PropertySheetTest, WizardWalksItsPagesWithTheButtons) {
    device.wizardButtons = PSWIZB_NEXT;
    connections.wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
    extra.wizardButtons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet sheet(L"New Connection", CWnd::FromHandle(owner));
    sheet.SetWizardMode();
    sheet.AddPage(&device);
    sheet.AddPage(&connections);
    sheet.AddPage(&extra);
    ASSERT_TRUE(sheet.Create());
    platform::ui::PumpMessages();
    EXPECT_EQ(sheet.GetTabControl(), nullptr);

    HWND back = GetDlgItem(sheet.m_hWnd, ID_WIZBACK);
    HWND next = GetDlgItem(sheet.m_hWnd, ID_WIZNEXT);
    HWND finish = GetDlgItem(sheet.m_hWnd, ID_WIZFINISH);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(finish, nullptr);
    // The first page offers Next only, so Back is disabled yet present, while Finish is hidden.
    EXPECT_FALSE(IsWindowEnabled(back));
    EXPECT_TRUE(IsWindowVisible(next));
    EXPECT_FALSE(IsWindowVisible(finish));

    struct Step {
        const char* what;
        std::function<void()> act;
        int active;
        Log log;
    };
    // The order of rows matters: each starts on the page where the previous one ended, so the
    // active index runs 0, 1, 0, 0, 2. A press on the disabled Back button never reaches the page,
    // hence the empty log. The jump skips the middle page without calling it.
    const Step walk[] = {
        {"Back is disabled on the first page", [&] { sheet.PressButton(PSBTN_BACK); }, 0, {}},
        {"Next by tap", [&] { Tap(next); }, 1, {"A:wiznext", "A:killactive", "B:setactive"}},
        {"Back", [&] { Tap(back); }, 0, {"B:wizback", "B:killactive", "A:setactive"}},
        {"a page that stays (-1)",
         [&] {
             device.wizardAnswer = -1;
             sheet.PressButton(PSBTN_NEXT);
         },
         0,
         {"A:wiznext"}},
        {"a jump to a template id",
         [&] {
             // Replaces the -1 left by the previous row, which would otherwise keep the wizard on
             // this page.
             device.wizardAnswer = idExtraPage;
             sheet.PressButton(PSBTN_NEXT);
         },
         2,
         {"A:wiznext", "A:killactive", "C:setactive"}},
    };
    for (const Step& step : walk) {
        journal.clear();
        step.act();
        platform::ui::PumpMessages();
        EXPECT_EQ(sheet.GetActiveIndex(), step.active) << step.what;
        EXPECT_EQ(journal, step.log) << step.what;
    }
    // On the last page Finish stands where Next was, and Back goes past the refusing page.
    EXPECT_FALSE(IsWindowVisible(next));
    EXPECT_TRUE(IsWindowVisible(finish));
    EXPECT_TRUE(IsWindowEnabled(finish));
    EXPECT_TRUE(IsWindowEnabled(back));

    journal.clear();
    // Going back from index 2 tries index 1 first; B logs its activation and refuses, so the sheet
    // carries on to index 0. C has already agreed to be left by then and is not asked again.
    connections.refuseSetActive = true;
    extra.wizardAnswer = 0;
    sheet.PressButton(PSBTN_BACK);
    platform::ui::PumpMessages();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(journal, (Log{"C:wizback", "C:killactive", "B:setactive", "A:setactive"}));
}

TEST_F(PropertySheetTest, WizardFinishEndsTheModalSheet) {
    device.wizardButtons = PSWIZB_NEXT;
    connections.wizardButtons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet sheet(L"New Connection", CWnd::FromHandle(owner));
    sheet.SetWizardMode();
    sheet.AddPage(&device);
    sheet.AddPage(&connections);
    static RecordingPage* last = nullptr;
    last = &connections;
    // Enter presses whichever button the current page offers: Next on A, Finish on B. The refused
    // finish leaves B usable, so its check box can still be tapped before the second try.
    steps = {
        [] { Press(VK_RETURN); }, // Enter is Next
        [] {
            last->refuseFinish = true;
            Press(VK_RETURN); // now Finish, refused
        },
        [] {
            last->refuseFinish = false;
            Tap(last->GetDlgItem(idCheck)->m_hWnd);
        },
        [] { Press(VK_RETURN); },
    };
    RunSteps(owner);
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // Each finish attempt asks the page to be left before asking it to finish, so the refused one
    // adds its own pair of entries. No apply is logged: a finished wizard returns ID_WIZFINISH
    // without it.
    EXPECT_EQ(journal, (Log{"A:setactive", "A:wiznext", "A:killactive", "B:setactive",
                            "B:killactive", "B:wizfinish", "B:killactive", "B:wizfinish"}));
    // The last page's entry was taken before the finish.
    EXPECT_EQ(connections.checked, 1);
}

TEST_F(PropertySheetTest, WizardCancelAsksTheCurrentPage) {
    CPropertySheet sheet(L"New Connection", CWnd::FromHandle(owner));
    sheet.SetWizardMode();
    sheet.AddPage(&device);
    static CPropertySheet* running = nullptr;
    running = &sheet;
    // The button is looked up inside the step because the sheet has no window until DoModal has
    // made it.
    steps = {[] { Tap(GetDlgItem(running->m_hWnd, IDCANCEL)); }};
    RunSteps(owner);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(journal, (Log{"A:setactive", "A:querycancel", "A:reset"}));
}

} // namespace
