// Message maps of the framework's windows: handlers found through the class hierarchy, command
// and notification routing, reflection, registered messages and update handlers.

#include "UiTestSupport.h"

#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"

#include <string>
#include <vector>

using namespace uitest;

namespace {

// Handlers only append a line here, so a test can compare which ones ran, how often and in what
// order. All the classes below share it. Creating a window appends lines too, so a test clears it
// again just before the messages it wants to compare.
std::vector<std::string> calls;

// The number is handed out at run time, so the map entry and the test both go through this
// variable instead of a constant.
const UINT registeredPing = RegisterWindowMessage(L"KvTestPing");

class BaseWnd : public CWnd {
public:
    // Logged before the framework's own handling. The result must be passed on, because -1 from
    // WM_CREATE makes the creation of the window fail.
    int OnCreate(LPCREATESTRUCT cs) {
        calls.push_back("base:create");
        return CWnd::OnCreate(cs);
    }
    void OnSize(UINT, int cx, int cy) {
        calls.push_back("base:size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnTimer(UINT_PTR id) { calls.push_back("base:timer " + std::to_string(id)); }
    void OnLButtonDown(UINT, CPoint point) {
        calls.push_back("base:down " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    // Returns the sum so that the test can see a handler's result travel back to the sender: 2 and
    // 3 give 5.
    LRESULT OnUser(WPARAM wParam, LPARAM lParam) {
        calls.push_back("base:user");
        return static_cast<LRESULT>(wParam + lParam);
    }
    void OnCommandA() { calls.push_back("base:cmd A"); }
    void OnCommandB() { calls.push_back("base:cmd B"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_USER + 1, &BaseWnd::OnUser)
ON_COMMAND(100, &BaseWnd::OnCommandA)
ON_COMMAND(101, &BaseWnd::OnCommandB)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
public:
    // Overrides the base's size handler; the others come from the base.
    void OnSize(UINT type, int cx, int cy) {
        // The search stops at the first matching entry, so the base handler runs only through the
        // explicit call below. One WM_SIZE therefore leaves two lines, the derived one first.
        calls.push_back("derived:size");
        BaseWnd::OnSize(type, cx, cy);
    }
    // Not a virtual override: this one is chosen because DerivedWnd's map has its own entry for
    // 101. It does not call the base, so "base:cmd B" must not appear.
    void OnCommandB() { calls.push_back("derived:cmd B"); }
    void OnRange(UINT id) { calls.push_back("derived:range " + std::to_string(id)); }
    void OnClicked() { calls.push_back("derived:clicked 7"); }
    // A notification handler answers through the result pointer; the 42 stored there becomes what
    // SendMessage returns for WM_NOTIFY.
    void OnClick(NMHDR* header, LRESULT* result) {
        calls.push_back("derived:notify " + std::to_string(header->idFrom));
        *result = 42;
    }
    LRESULT OnPing(WPARAM wParam, LPARAM) {
        calls.push_back("derived:ping");
        return static_cast<LRESULT>(wParam * 2);
    }
    DECLARE_MESSAGE_MAP()
};

// The second name is the map searched when this one has no match: command 100 is found there,
// while 101 is already answered here. The range includes both its ends, so 205 matches and 210
// does not.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_WM_SIZE()
ON_COMMAND(101, &DerivedWnd::OnCommandB)
ON_COMMAND_RANGE(200, 209, &DerivedWnd::OnRange)
ON_BN_CLICKED(7, &DerivedWnd::OnClicked)
ON_NOTIFY(NM_CLICK, 8, &DerivedWnd::OnClick)
ON_REGISTERED_MESSAGE(registeredPing, &DerivedWnd::OnPing)
END_MESSAGE_MAP()

// A control that handles its own notifications before the parent sees them.
class ReflectingControl : public CWnd {
public:
    // Stores 7 where the parent's handler stores 42, so the returned value alone tells which of
    // the two answered.
    void OnReflectedClick(NMHDR*, LRESULT* result) {
        calls.push_back("control:reflected click");
        *result = 7;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingControl, CWnd)
ON_NOTIFY_REFLECT(NM_CLICK, &ReflectingControl::OnReflectedClick)
END_MESSAGE_MAP()

class MessageMapTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        calls.clear();
    }
};

TEST_F(MessageMapTest, HandlersAreFoundMostDerivedFirstThroughTheHierarchy) {
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"map", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr));
    // Stops the test here when nothing was logged, since front() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "base:create");

    // For WM_COMMAND the result says whether a handler was found: 1 for 100, 101 and 205, and 0
    // for 210, which has no entry in either map.
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {WM_SIZE, SIZE_RESTORED, MAKELONG(30, 40), 0, {"derived:size", "base:size 30x40"}},
        {WM_TIMER, 5, 0, 0, {"base:timer 5"}},
        {WM_LBUTTONDOWN, 0, MAKELONG(3, 4), 0, {"base:down 3,4"}},
        {WM_USER + 1, 2, 3, 5, {"base:user"}},
        {WM_COMMAND, 100, 0, 1, {"base:cmd A"}},
        {WM_COMMAND, 101, 0, 1, {"derived:cmd B"}},
        {WM_COMMAND, 205, 0, 1, {"derived:range 205"}},
        {WM_COMMAND, 210, 0, 0, {}},
        {registeredPing, 21, 0, 42, {"derived:ping"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        // SendMessage returns after the window has handled the message, so the log is complete
        // here without pumping the queue.
        EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), c.result) << c.message;
        EXPECT_EQ(calls, c.heard) << c.message;
    }
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST_F(MessageMapTest, ControlNotificationsAndReflection) {
    DerivedWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr));
    ReflectingControl reflecting;
    ASSERT_TRUE(reflecting.Create(nullptr, L"", WS_CHILD, CRect(0, 0, 10, 10), &parent, 9));
    // Made directly from the window class, with no ReflectingControl behind it, so its
    // notifications are left to the parent's map.
    HWND plain = CreateWindowEx(0, AFX_WND_CLASS, L"", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd,
                                reinterpret_cast<HMENU>(8), nullptr, nullptr);
    calls.clear();

    // BN_CLICKED from control 7 reaches ON_BN_CLICKED; another code from it does not.
    parent.SendMessage(WM_COMMAND, MAKELONG(7, BN_CLICKED), reinterpret_cast<LPARAM>(plain));
    // The low word still names control 7, but the high word holds another code, so the log keeps
    // its single line.
    parent.SendMessage(WM_COMMAND, MAKELONG(7, EN_CHANGE), reinterpret_cast<LPARAM>(plain));
    EXPECT_EQ(calls, std::vector<std::string>{"derived:clicked 7"});

    calls.clear();
    NMHDR header{plain, 8, NM_CLICK};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&header)), 42);
    EXPECT_EQ(calls, std::vector<std::string>{"derived:notify 8"});

    // The control's reflection handler answers before the parent's map is searched.
    calls.clear();
    // The id is given as 8 although the control was created with 9. The parent has an entry for 8,
    // so without the reflection it would answer 42.
    NMHDR fromReflecting{reflecting.m_hWnd, 8, NM_CLICK};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&fromReflecting)), 7);
    EXPECT_EQ(calls, std::vector<std::string>{"control:reflected click"});
}

TEST_F(MessageMapTest, RegisteredMessagesAgreeByNameIgnoringCase) {
    const UINT first = RegisterWindowMessage(L"KvTestSomething");
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(L"kvtestsomething"), first);
    EXPECT_NE(RegisterWindowMessage(L"KvTestOther"), first);
    // Zero is the failure value, clear of the range from 0xC000 up where registered messages lie.
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(MessageMapTest, TemporaryObjectsStandForForeignWindows) {
    HWND foreign = Keep(MakePainter(RGB(1, 2, 3), 0, 0, 10, 10));
    CWnd* temporary = CWnd::FromHandle(foreign);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->GetSafeHwnd(), foreign);
    // The permanent lookup finds no object for this window, even though FromHandle has just
    // supplied a temporary one.
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
    EXPECT_EQ(CWnd::FromHandle(foreign), temporary);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

// Command routing of a frame: the active view, then the frame, then the application.

class TestApp : public CWinApp {
public:
    void OnAppCommand() { calls.push_back("app"); }
    void OnShared() { calls.push_back("app:shared"); }
    DECLARE_MESSAGE_MAP()
};

// 301 and 302 also have handlers in the frame, so "app:shared" would be logged only if a command
// went on past a handler that had already taken it.
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(300, &TestApp::OnAppCommand)
ON_COMMAND(301, &TestApp::OnShared)
ON_COMMAND(302, &TestApp::OnShared)
END_MESSAGE_MAP()

TestApp testApp;

class TestView : public CView {
    // Lets the frame create the view from its runtime class alone; it needs the matching
    // IMPLEMENT_DYNCREATE below.
    DECLARE_DYNCREATE(TestView)
public:
    void OnViewCommand() { calls.push_back("view"); }
    void OnShared() { calls.push_back("view:shared"); }
    // The view has this update handler for 302 but no command handler. It decides the item's
    // state, while the command itself still passes on to the frame.
    void OnUpdateShared(CCmdUI* ui) {
        calls.push_back("view:update");
        ui->Enable(FALSE);
    }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestView, CView)

BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND(310, &TestView::OnViewCommand)
ON_COMMAND(301, &TestView::OnShared)
ON_UPDATE_COMMAND_UI(302, &TestView::OnUpdateShared)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
public:
    void OnFrameCommand() { calls.push_back("frame"); }
    void OnShared() { calls.push_back("frame:shared"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_COMMAND(320, &TestFrame::OnFrameCommand)
ON_COMMAND(301, &TestFrame::OnShared)
ON_COMMAND(302, &TestFrame::OnShared)
END_MESSAGE_MAP()

TEST_F(MessageMapTest, FrameRoutesCommandsToViewThenFrameThenApplication) {
    auto* frame = new TestFrame; // deletes itself with its window
    CCreateContext context;
    // Must be set before Create, which makes the view from this class and leaves it as the frame's
    // active view.
    context.m_pNewViewClass = RUNTIME_CLASS(TestView);
    ASSERT_TRUE(frame->Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 240, 200),
                              nullptr, nullptr, 0, &context));
    CView* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    // The view fills the frame's client area.
    RECT viewRect{};
    view->GetClientRect(&viewRect);
    RECT frameClient{};
    frame->GetClientRect(&frameClient);
    EXPECT_EQ(viewRect.right, frameClient.right);
    EXPECT_EQ(viewRect.bottom, frameClient.bottom);

    struct Case {
        UINT id;
        std::string heard;
    };
    const Case cases[] = {
        {310, "view"}, {320, "frame"}, {300, "app"}, {301, "view:shared"}, {302, "frame:shared"}};
    for (const auto& c : cases) {
        calls.clear();
        // A high word and an lParam of zero are what a menu choice sends, so no control is
        // involved.
        frame->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(calls, std::vector<std::string>{c.heard}) << c.id;
    }

    // A pop-up menu's items ask the same route for their state.
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 302, L"Shared");
    menu.AppendMenu(MF_STRING, 300, L"App");
    calls.clear();
    // Windows sends this message just before a pop-up appears; sending it directly updates the
    // items without showing a menu.
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu.m_hMenu), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"view:update"});
    EXPECT_EQ(menu.GetMenuState(302, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    // Item 300 has no update handler, only a command handler in the application, and stays
    // enabled.
    EXPECT_EQ(menu.GetMenuState(300, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // The frame object is gone after this, so neither it nor the view may be used any more.
    frame->DestroyWindow();
}

} // namespace
