/*
 * Covers window classes, creation and destruction, window longs, subclassing, text, relations,
 * geometry and focus. Windows use RecordingProc, which lets the default procedure act and then
 * notes creation and destruction messages in the running test's events through the global journal
 * pointer. Make creates windows of that class and remembers them, so TearDown can destroy what a
 * test leaves behind. The text and ownership tests also use a second thread, because windows
 * belong to the thread that made them.
 */
#include "platform/win/Window.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What a window procedure saw, in order: "<window name>:<message>".
std::vector<std::string>* journal = nullptr;
std::vector<std::string> names;

// Reads at most 63 characters and narrows each one with a cast, which suits the plain ASCII names
// used here.
std::string NameOf(HWND hwnd) {
    wchar_t text[64] = {};
    // Straight from the window's state: WM_GETTEXT would land in the journal.
    DefWindowProc(hwnd, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    std::string name;
    for (wchar_t* c = text; *c; ++c)
        name += static_cast<char>(*c);
    return name;
}

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const char* label = nullptr;
    switch (message) {
    case WM_NCCREATE:
        label = "nccreate";
        break;
    case WM_CREATE:
        label = "create";
        break;
    case WM_DESTROY:
        label = "destroy";
        break;
    case WM_NCDESTROY:
        label = "ncdestroy";
        break;
    default:
        break;
    }
    // Runs before the name is read: the default handling of WM_NCCREATE stores the window text, so
    // an earlier NameOf would give an empty name for that entry.
    LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
    // The journal is null outside a running test, so windows destroyed during TearDown leave no
    // entries.
    if (label && journal)
        journal->push_back(NameOf(hwnd) + ":" + label);
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // A creation parameter of -1 is the tests' signal to refuse: answering -1 to WM_CREATE
        // makes the creation fail. Any other value, null included, goes into the window's user
        // data, where a test can read it back.
        if (create->lpCreateParams == reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(-1)))
            return -1;
        SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return result;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        // Room for four 32-bit values at offsets 0, 4, 8 and 12, or two 64-bit values at 0 and 8.
        windowClass.cbWndExtra = 16;
        windowClass.lpszClassName = L"RecordingClass";
        ASSERT_NE(RegisterClass(&windowClass), 0);
        journal = &events;
    }
    void TearDown() override {
        // Cleared first, so that destroying the remaining windows does not write to events, which
        // dies with the fixture.
        journal = nullptr;
        // A test may have destroyed some of these, and destroying a parent takes its children
        // along, so each handle is checked first. The class can be unregistered only once its
        // windows are gone.
        for (HWND hwnd : created)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClass(L"RecordingClass", nullptr);
    }
    HWND Make(const wchar_t* name, HWND parent = nullptr, int id = 0, DWORD style = 0) {
        // Giving a parent adds WS_CHILD, and for a child window the menu argument carries the
        // control id. The handle is stored even when creation fails; IsWindow filters out the null
        // in TearDown.
        HWND hwnd = CreateWindowEx(
            0, L"RecordingClass", name, style | (parent ? WS_CHILD : 0), 10, 20, 100, 50, parent,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
        created.push_back(hwnd);
        return hwnd;
    }

    platform::testing::TempDeviceRoot root;
    std::vector<std::string> events;
    std::vector<HWND> created;
};

TEST_F(WindowTest, ClassesAreRegisteredOnceAndFoundIgnoringCase) {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = L"recordingclass";
    // The name differs from the registered one only in case, so it counts as the same class.
    EXPECT_EQ(RegisterClass(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASS nameless{};
    EXPECT_EQ(RegisterClass(&nameless), 0);
    EXPECT_EQ(RegisterClass(nullptr), 0);

    EXPECT_EQ(CreateWindow(L"NoSuchClass", L"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);

    HWND hwnd = Make(L"w");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(UnregisterClass(L"RECORDINGCLASS", nullptr)) << "a class with windows stays";
    wchar_t className[8] = {};
    // A buffer of 8 holds 7 characters and the terminator, so "RecordingClass" is cut to "Recordi"
    // and the answer is the copied length.
    EXPECT_EQ(GetClassName(hwnd, className, 8), 7);
    EXPECT_STREQ(className, L"Recordi");
}

TEST_F(WindowTest, CreationAndDestructionOrder) {
    HWND parent = Make(L"parent");
    HWND child = Make(L"child", parent, 7);
    HWND grandchild = Make(L"grandchild", child, 8);
    ASSERT_TRUE(parent && child && grandchild);
    EXPECT_EQ(events[0], "parent:nccreate") << "the default handling of WM_NCCREATE sets the text";
    EXPECT_EQ(events[1], "parent:create");

    events.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY goes from the parent down, while the children still exist; WM_NCDESTROY comes
    // from the innermost window up, so a parent is the last to go.
    const std::vector<std::string> expected = {"parent:destroy",     "child:destroy",
                                               "grandchild:destroy", "grandchild:ncdestroy",
                                               "child:ncdestroy",    "parent:ncdestroy"};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, CreateFailsWhenCreateAnswersMinusOne) {
    // Created directly because Make passes no creation parameter. A refused window leaves no
    // handle, so there is nothing to add to the cleanup list.
    HWND hwnd = CreateWindow(L"RecordingClass", L"refused", 0, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(-1)));
    EXPECT_EQ(hwnd, nullptr);
    // Even a refused window gets both destruction messages, so a procedure can release there what
    // it took in WM_NCCREATE.
    const std::vector<std::string> expected = {"refused:nccreate", "refused:create",
                                               "refused:destroy", "refused:ncdestroy"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(FindWindow(L"RecordingClass", L"refused"), nullptr);

    EXPECT_EQ(CreateWindow(L"RecordingClass", L"orphan", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr),
              nullptr)
        << "a child needs a parent";
}

TEST_F(WindowTest, LongValuesKeepFullPointersAndRefuseBadIndexes) {
    int marker = 0;
    HWND hwnd = CreateWindow(L"RecordingClass", L"w", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, &marker);
    created.push_back(hwnd);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&marker))
        << "lpParam reaches WM_CREATE through CREATESTRUCT";

    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_VISIBLE,
              static_cast<DWORD>(WS_VISIBLE));
    // Visibility is read from the style bits, so clearing WS_VISIBLE here hides the window without
    // ShowWindow.
    SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) & ~WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    SetWindowLong(hwnd, GWL_EXSTYLE, WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLong(hwnd, GWL_EXSTYLE), WS_EX_TOPMOST);

    // The answer is the previous value, and fresh extra bytes are zero. Offset 12 is the last that
    // fits: 12 + 4 = 16.
    EXPECT_EQ(SetWindowLong(hwnd, 12, 0x12345678), 0);
    EXPECT_EQ(GetWindowLong(hwnd, 12), 0x12345678);
    // Covers bytes 8 to 15 and so overwrites the value just stored at offset 12. The constant
    // needs more than 32 bits, so a shortened store would show.
    SetWindowLongPtr(hwnd, 8, static_cast<LONG_PTR>(0x1122334455667788));
    EXPECT_EQ(GetWindowLongPtr(hwnd, 8), static_cast<LONG_PTR>(0x1122334455667788));
    // 13 + 4 = 17 goes one byte past the end. The answer 0 could also be a stored value, which is
    // why the last error is checked as well.
    EXPECT_EQ(GetWindowLong(hwnd, 13), 0) << "past the 16 extra bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetWindowLong(nullptr, GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

int subclassCalls = 0;
// File-wide because a window procedure has no other way to find the one it replaced. It must be
// set before SubclassProc is installed, since the very next message is forwarded through it.
LONG_PTR originalProc = 0;
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER)
        ++subclassCalls;
    return CallWindowProc(reinterpret_cast<WNDPROC>(originalProc), hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SubclassingThroughBothLongForms) {
    subclassCalls = 0;
    HWND hwnd = Make(L"w");
    // The 32-bit form answers a token that CallWindowProc understands.
    const LONG token = GetWindowLong(hwnd, GWL_WNDPROC);
    EXPECT_NE(token, 0);
    // Widened through DWORD so that a token with its top bit set is not sign-extended into a
    // different 64-bit value.
    originalProc = static_cast<LONG_PTR>(static_cast<DWORD>(token));
    EXPECT_EQ(SetWindowLong(hwnd, GWL_WNDPROC, 0x1234), 0) << "a truncated address is refused";
    SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    SendMessage(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(subclassCalls, 1);
    // The subclass must still be in place here: the text change below has to pass through it to
    // reach the default handling.
    events.clear();
    SetWindowText(hwnd, L"renamed"); // reaches the original procedure through the token
    wchar_t text[16] = {};
    EXPECT_EQ(GetWindowText(hwnd, text, 16), 7);
    EXPECT_STREQ(text, L"renamed");
}

TEST_F(WindowTest, TextIsCutToTheBufferAndSetFromAnotherThreadThroughTheOwner) {
    HWND hwnd = Make(L"Kestrune GSM");
    EXPECT_EQ(GetWindowTextLength(hwnd), 12);
    wchar_t small[5];
    // Five places hold four characters and the terminator, and the answer counts only the
    // characters.
    EXPECT_EQ(GetWindowText(hwnd, small, 5), 4);
    EXPECT_STREQ(small, L"Kest");
    EXPECT_EQ(GetWindowText(hwnd, nullptr, 5), 0);
    EXPECT_EQ(GetWindowText(hwnd, small, 0), 0);

    // The other thread's SetWindowText is handled here, where the owner pumps messages.
    bool done = false;
    std::thread other([&] {
        EXPECT_TRUE(SetWindowText(hwnd, std::wstring(1000, L'x').c_str()));
        done = true;
        // The loop looks at done only between messages. Without this post it could remain blocked
        // in GetMessage after the text has been set.
        PostMessage(hwnd, WM_NULL, 0, 0);
    });
    MSG msg;
    // GetMessage also handles what other threads send to this one. Joining before pumping would
    // deadlock, as the other thread's call waits for this thread.
    while (!done && GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    other.join();
    EXPECT_EQ(GetWindowTextLength(hwnd), 1000);
    EXPECT_TRUE(SetWindowText(hwnd, nullptr));
    EXPECT_EQ(GetWindowTextLength(hwnd), 0);
}

TEST_F(WindowTest, ChildrenIdsAndRelations) {
    // The tree is dialog with the children first and second, and inner below second.
    HWND dialog = Make(L"dialog");
    HWND first = Make(L"first", dialog, 100);
    HWND second = Make(L"second", dialog, 200);
    HWND inner = Make(L"inner", second, 300);

    EXPECT_EQ(GetDlgItem(dialog, 200), second);
    EXPECT_EQ(GetDlgItem(dialog, 300), nullptr) << "only direct children";
    EXPECT_EQ(GetDlgCtrlID(first), 100);
    // A top-level window made without an id answers 0.
    EXPECT_EQ(GetDlgCtrlID(dialog), 0);
    EXPECT_EQ(GetParent(inner), second);
    EXPECT_TRUE(IsChild(dialog, inner));
    EXPECT_FALSE(IsChild(inner, dialog));
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), first) << "creation order is z-order";
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);

    std::vector<HWND> seen;
    // Lists all descendants, not just direct children, with a window ahead of its own children:
    // inner follows second. The list travels through the LPARAM because the callback cannot
    // capture.
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{first, second, inner}));

    // At the bottom of the z-order first comes after second, so second becomes the dialog's first
    // child. The two flags keep position and size.
    SetWindowPos(first, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), second);

    // The dialog is an ancestor of inner, so this move would close a loop.
    EXPECT_EQ(SetParent(dialog, inner), nullptr) << "no cycles";
    // SetParent answers the previous parent, and the window keeps its id 300 under the new one.
    EXPECT_EQ(SetParent(inner, first), second);
    EXPECT_EQ(GetDlgItem(first, 300), inner);

    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(inner, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

TEST_F(WindowTest, GeometryVisibilityEnableAndFocus) {
    HWND parent = Make(L"parent");
    HWND child = Make(L"child", parent, 1, WS_VISIBLE);
    RECT rect{};
    GetWindowRect(child, &rect);
    // Make places windows at 10, 20 relative to their parent, so the child's screen position is 10
    // + 10 and 20 + 20.
    EXPECT_EQ(rect.left, 20); // 10 + the parent's 10
    EXPECT_EQ(rect.top, 40);
    // Without a border or caption the client area equals the window size, so 30 by 40 comes back
    // unchanged.
    MoveWindow(child, 0, 5, 30, 40, TRUE);
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 40);

    EXPECT_FALSE(IsWindowVisible(child)) << "the parent is hidden";
    // ShowWindow answers whether the window was visible before the call, not whether it succeeded:
    // FALSE on the first show, TRUE on the hide.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));

    // EnableWindow answers whether the window was disabled before: FALSE here, TRUE when it is
    // enabled again.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));

    // The answer is the window that had the focus before, and there was none.
    EXPECT_EQ(SetFocus(child), nullptr);
    EXPECT_EQ(GetFocus(), child);
    DestroyWindow(child);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, DestroyedAndForeignHandlesNeverCrash) {
    HWND hwnd = Make(L"w");
    DestroyWindow(hwnd);
    HWND bogus = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7fff1234));
    // Three kinds of invalid target: a window already destroyed, a number that was never a handle,
    // and null.
    for (HWND target : {hwnd, bogus, static_cast<HWND>(nullptr)}) {
        EXPECT_FALSE(IsWindow(target));
        EXPECT_EQ(SendMessage(target, WM_USER, 0, 0), 0);
        // Null is exempt because PostMessage then posts to the calling thread's own queue, which
        // is allowed.
        EXPECT_FALSE(PostMessage(target, WM_USER, 0, 0) && target != nullptr);
        EXPECT_FALSE(SetWindowText(target, L"x"));
        EXPECT_EQ(GetParent(target), nullptr);
        RECT rect;
        EXPECT_FALSE(GetWindowRect(target, &rect));
    }
    MSG msg;
    // Removes what the null target put into this thread's queue.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }

    // Destroying another thread's window is refused.
    HWND mine = Make(L"mine");
    // The last error is kept per thread, so it has to be read inside the thread that made the
    // refused call. Joining at once keeps the captured handle valid.
    std::thread([&] {
        EXPECT_FALSE(DestroyWindow(mine));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }).join();
    EXPECT_TRUE(IsWindow(mine));
}

} // namespace

TEST_F(WindowTest, AWindowMadeUnderAnEarlierDeviceRootKeepsItsHandleToItself) {
    HWND early = Make(L"early");
    ASSERT_NE(early, nullptr);
    {
        // The new root counts its handles from the start again.
        platform::testing::TempDeviceRoot later;
        HWND next = Make(L"next");
        ASSERT_NE(next, nullptr);
        // Both windows are alive at this point, so a repeated handle value would make two windows
        // answer to one handle.
        EXPECT_NE(next, early);
        EXPECT_EQ(NameOf(next), "next");
        EXPECT_EQ(NameOf(early), "early");
        // Destroyed while its own device root still stands; TearDown then finds the handle dead
        // and skips it.
        DestroyWindow(next);
    }
    EXPECT_TRUE(IsWindow(early));
}
