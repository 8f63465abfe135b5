#pragma once

// The AT device over the phone simulator: GSM preferences naming "COM1:" in a fresh device
// root, a notify window on the test thread that collects what the device posts, and the device
// singleton initialised with the session event codes.

#include "framework/AppManager.h"
#include "gsm/GSMDevice.h"
#include "gsm/GSMPreferences.h"
#include "gsm/tests/CStringPrinter.h"
#include "gsm/tests/PhoneSimFixture.h"

#include "platform/base/Registry.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace gsm::testing {

// The session event codes of message 0x401.
constexpr UINT kNotifyMessage = 0x401;
constexpr UINT kCodeState = 1;
constexpr UINT kCodeSms = 3;
constexpr UINT kCodeNumber = 5;
constexpr UINT kCodeReport = 7;
constexpr UINT kCodeData = 8;
constexpr UINT kCodeCallState = 11;

struct Posted {
    UINT code = 0;
    LPARAM value = 0;
};

class GSMDeviceFixture : public PhoneSimFixture {
protected:
    void SetUp() override {
        PhoneSimFixture::SetUp();
        if (HasFatalFailure())
            return;
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
        preferences = std::make_unique<GSMPreferences>();
        preferences->m_strComPort = kPortName;
        ConfigurePreferences(*preferences);

        static const bool registered = [] {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = DefWindowProc;
            windowClass.lpszClassName = L"GsmDeviceTestNotify";
            return RegisterClass(&windowClass) != 0;
        }();
        ASSERT_TRUE(registered);
        window = CreateWindowEx(0, L"GsmDeviceTestNotify", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        if (OpenOnSetUp()) {
            ASSERT_TRUE(Open());
        }
    }

    void TearDown() override {
        device = Ptr<CGSMDevice>();
        DrainPosts();
        if (window != nullptr)
            DestroyWindow(window);
        if (context != nullptr) {
            context->m_hRegRoot = savedRoot;
            context->m_strRegPath = savedPath;
        }
    }

    virtual void ConfigurePreferences(GSMPreferences&) {}
    virtual bool OpenOnSetUp() const { return true; }

    // Creates and starts the device singleton over the preferences.
    bool Open() {
        device = CGSMDevice::createptr(preferences.get());
        if (device.isnull())
            return false;
        return device->init(window, kNotifyMessage, kCodeState, kCodeNumber, kCodeSms, kCodeReport,
                            kCodeData, kCodeCallState);
    }

    // Pumps the test thread's queue until a post with `code` arrives (or the guard runs out);
    // the posts before it are kept in `posts`.
    bool WaitForPost(UINT code, Posted& found, int guardMs = kSimGuardMs) {
        for (size_t i = 0; i < posts.size(); ++i) {
            if (posts[i].code == code) {
                found = posts[i];
                posts.erase(posts.begin() + static_cast<long>(i));
                return true;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            MSG msg{};
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd != window || msg.message != kNotifyMessage)
                    continue;
                Posted post{static_cast<UINT>(msg.wParam), msg.lParam};
                if (post.code == code) {
                    found = post;
                    return true;
                }
                posts.push_back(post);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // A phone took the voice dial with "OK": the state query asks its call list whether the
    // far end answered, as the session's monitor does at once.
    bool QueryTakenDial() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kSimGuardMs);
        while (!device->DialAwaitsAnswer()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return device->querystate();
    }

    // A state-change post carrying `state` (earlier state posts are skipped).
    bool WaitForState(STATE state) {
        Posted post;
        while (WaitForPost(kCodeState, post)) {
            if (post.value == state)
                return true;
        }
        return false;
    }

    // The heap text of a code 3 or 7 post, freed here as the receiver must.
    static CString TakeText(const Posted& post) {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(post.value));
        return text ? *text : CString();
    }

    // Takes whatever is queued and frees the heap values.
    void DrainPosts() {
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == kNotifyMessage)
                posts.push_back({static_cast<UINT>(msg.wParam), msg.lParam});
        }
        for (const Posted& post : posts) {
            if (post.code == kCodeSms || post.code == kCodeReport)
                delete reinterpret_cast<CString*>(post.value);
            else if (post.code == kCodeCallState)
                delete reinterpret_cast<CALLSTATE*>(post.value);
        }
        posts.clear();
    }

    std::unique_ptr<GSMPreferences> preferences;
    Ptr<CGSMDevice> device;
    HWND window = nullptr;
    std::vector<Posted> posts;

private:
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

} // namespace gsm::testing
