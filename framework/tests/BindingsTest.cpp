/*
 * Checks the three tables that lead from an outside trigger to a service: window messages, named
 * user actions and hardware keys. For messages, a real window and message loop stand in for the
 * main frame, and FrameProc passes what arrives to the bindings of the current service manager.
 * ListeningService writes each delivery to the shared list received, whose order is then compared.
 */
#include "framework/WMBindings.h"

#include "framework/BaseService.h"
#include "framework/HardwareButtons.h"
#include "framework/ServiceManager.h"
#include "framework/UserActions.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The fixture clears it in SetUp; a plain TEST that reads it has to clear it itself.
std::vector<std::wstring> received;

class ListeningService : public CBaseService {
public:
    explicit ListeningService(std::wstring name) : name(std::move(name)) {}
    void OnMessage(int message, UINT wParam, LPARAM lParam) override {
        received.push_back(name + L" " + std::to_wstring(message) + L" " + std::to_wstring(wParam) +
                           L" " + std::to_wstring(lParam));
    }
    void OnUserAction(int actionId) override {
        received.push_back(name + L" action " + std::to_wstring(actionId));
    }
    std::wstring name;
};

// Messages of other programs, as the suite's plug-ins bind them.
constexpr UINT kPortChanged = 3025;
constexpr UINT kPickNumber = 3024;
constexpr UINT kUnbound = 3030;
// Lies above WM_APP, outside the range offered to the bindings, so it can end the loop without
// clashing with a bound message.
constexpr UINT kDone = WM_APP + 1;

// The main frame's part: what the frame does not handle itself goes to the bindings.
LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDone) {
        PostQuitMessage(0);
        return 0;
    }
    // The range runs from WM_USER up to but not including WM_APP; 3025 falls inside, since WM_USER
    // is 1024 and WM_APP is 32768.
    if (message >= WM_USER && message < WM_APP) {
        if (CServiceManager* manager = CServiceManager::GetServiceManager())
            manager->GetWMBindings()->Notify(static_cast<int>(message), static_cast<UINT>(wParam),
                                             lParam);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = FrameProc;
        windowClass.lpszClassName = L"KvBindingsFrame";
        RegisterClass(&windowClass);
        frame = CreateWindow(L"KvBindingsFrame", L"Frame", 0, 0, 0, 240, 320, nullptr, nullptr,
                             nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
    }
    // The window goes before its class, which cannot be unregistered while a window of it exists.
    // Exit also runs after a test that has already called it, so it has to bear a second call.
    void TearDown() override {
        DestroyWindow(frame);
        UnregisterClass(L"KvBindingsFrame", nullptr);
        manager.Exit();
    }
    // GetMessage returns 0 once FrameProc has answered kDone with PostQuitMessage; a test that
    // does not post kDone would wait here forever.
    void RunUntilDone() {
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0))
            DispatchMessage(&msg);
    }

    CServiceManager manager;
    HWND frame = nullptr;
};

TEST_F(BindingsTest, PostedMessagesReachBoundServicesInBindingOrder) {
    auto* a = new ListeningService(L"A");
    auto* b = new ListeningService(L"B");
    manager.AddService(a, nullptr);
    manager.AddService(b, nullptr);
    CWMBindings* bindings = manager.GetWMBindings();
    // Each message keeps its own binding order: 3025 goes to A then B, 3024 goes to B twice, and
    // 3030 has no entry.
    bindings->Bind(kPortChanged, a);
    bindings->Bind(kPickNumber, b);
    bindings->Bind(kPortChanged, b);
    bindings->Bind(kPickNumber, b); // the same pair twice is delivered twice

    // The sent message first: a waiting GetMessage handles sent messages before posted ones,
    // so a send after the posts could overtake them.
    std::thread otherProgram([this] {
        // Blocks the other thread until this one's loop has run FrameProc, which is why the thread
        // is joined only after RunUntilDone; joining first would leave both waiting.
        SendMessage(frame, kPickNumber, 5, -6);
        PostMessage(frame, kPortChanged, 1, 2);
        PostMessage(frame, kUnbound, 3, 4);
        PostMessage(frame, kDone, 0, 0);
    });
    RunUntilDone();
    otherProgram.join();

    const std::vector<std::wstring> expected = {L"B 3024 5 -6", L"B 3024 5 -6", L"A 3025 1 2",
                                                L"B 3025 1 2"};
    EXPECT_EQ(received, expected);
}

TEST_F(BindingsTest, MessageForAServiceDeletedAtExitReachesNobody) {
    auto* a = new ListeningService(L"A");
    manager.AddService(a, nullptr);
    manager.GetWMBindings()->Bind(kPortChanged, a);
    manager.Exit();
    // Before the mend the binding still named the freed service.
    PostMessage(frame, kPortChanged, 1, 2);
    PostMessage(frame, kDone, 0, 0);
    RunUntilDone();
    EXPECT_TRUE(received.empty());
}

TEST(UserActionsTest, ListLookupsAndBounds) {
    ListeningService a(L"A");
    ListeningService b(L"B");
    CUserActions actions;
    // Entries keep their order of insertion, so ids 1, 2 and 3 sit at indexes 0, 1 and 2. The
    // getters below take the index, not the id.
    actions.SetAction(L"Dial", 1, &a);
    actions.SetAction(L"New message", 2, &b);
    actions.SetAction(L"Hang up", 3, &a);
    ASSERT_EQ(actions.Count(), 3);
    EXPECT_EQ(actions.GetDescription(1), L"New message");
    EXPECT_EQ(actions.GetActionId(2), 3);
    EXPECT_EQ(actions.GetService(0), &a);
    EXPECT_EQ(actions.FindActionService(3, &a), 2);
    EXPECT_EQ(actions.FindActionService(3, &b), -1) << "right id, other service";

    for (int outside : {-1, actions.Count()}) {
        EXPECT_TRUE(actions.GetDescription(outside).IsEmpty());
        EXPECT_EQ(actions.GetActionId(outside), 0);
        EXPECT_EQ(actions.GetService(outside), nullptr);
    }

    // Removes both entries of A, at 0 and 2, and the one between them moves to index 0.
    actions.RemoveService(&a);
    ASSERT_EQ(actions.Count(), 1);
    EXPECT_EQ(actions.GetService(0), &b);
    EXPECT_EQ(actions.GetDescription(0), L"New message");
    actions.Reset();
    EXPECT_EQ(actions.Count(), 0);
}

TEST(HardwareButtonsTest, FirstBindingOfAKeyIsInForce) {
    received.clear();
    ListeningService a(L"A");
    ListeningService b(L"B");
    CHardwareButtons buttons;
    buttons.Bind(0xC1, &a, 10);
    buttons.Bind(0xC1, &b, 20);
    buttons.Bind(0xC2, &b, 30);

    CBaseService* service = nullptr;
    int id = 0;
    ASSERT_TRUE(buttons.GetBinding(0xC1, &service, &id));
    EXPECT_EQ(service, &a);
    EXPECT_EQ(id, 10);
    buttons.Notify(0xC1);
    buttons.Notify(0xC5); // unbound: nothing
    // Takes away only the first binding of the key, so B's action 20 comes into force for the next
    // Notify.
    buttons.Unbind(0xC1);
    buttons.Notify(0xC1);
    EXPECT_EQ(received, (std::vector<std::wstring>{L"A action 10", L"B action 20"}));

    // Clears what is left: B's binding of 0xC1, which had moved up, and the one of 0xC2.
    buttons.RemoveService(&b);
    EXPECT_FALSE(buttons.GetBinding(0xC1, &service, &id));
    EXPECT_FALSE(buttons.GetBinding(0xC2, &service, &id));
    buttons.Unbind(0xC2); // nothing left to remove
    EXPECT_EQ(buttons.GetCount(), 0);
}

} // namespace
