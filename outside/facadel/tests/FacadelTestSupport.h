/*
 * Provides the fixture and the recording doubles that the control and frame tests build on.
 * FacadelTest gives each test its own device root, points the application manager at a fixed
 * registry key and restores the old values afterwards. Each RecordingService owns a view that
 * draws nothing and turns the calls it gets into text lines in one journal, which makes the order
 * across several services comparable. SetUp empties that journal, and tests clear it again before
 * the step they want to check.
 */
#pragma once

// Shared by the Facadel tests: a headless screen in a fresh device root with the application
// key set, services that record what they hear into one journal, and their views.

#include "framework/AppManager.h"
#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/ServiceManager.h"

#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace facadeltest {

// The static inside an inline function is one object for the whole program, so services and tests
// in different sources share the same journal.
inline std::vector<std::wstring>& Journal() {
    static std::vector<std::wstring> journal;
    return journal;
}

class PlainView : public CView {
public:
    void OnDraw(CDC*) override {}
};

class RecordingService : public CBaseService {
public:
    explicit RecordingService(std::wstring name) : name(std::move(name)) {
        m_pView = new PlainView;
    }
    ~RecordingService() override {
        // A view with a window is released by destroying the window, one without is deleted
        // directly. The branches exclude each other, so it is not released twice.
        if (m_pView && m_pView->m_hWnd)
            m_pView->DestroyWindow();
        else
            delete m_pView;
    }

    const wchar_t* getnclassname() const override { return name.c_str(); }
    const wchar_t* getnclass() const override { return name.c_str(); }
    bool isnclass(const wchar_t* other) const override { return other && name == other; }

    void Activate() override { Journal().push_back(L"activate " + name); }
    void Deactivate() override { Journal().push_back(L"deactivate " + name); }
    PRIO OnFrameworkPrio(COnFramework&) override { return 1; }
    void OnFramework(COnFramework& event) override {
        // Action 0 sent to CPhoneService is recorded as "framework 0 CPhoneService". Tests compare
        // whole lines, so the wording and the spaces matter.
        Journal().push_back(L"framework " + std::to_wstring(event.GetAction()) + L" " + name);
    }
    PRIO OnKeyboardEventPrio(COnKeyboardEvent&) override { return 1; }
    void OnKeyboardEvent(COnKeyboardEvent& event) override {
        Journal().push_back(L"key " + std::to_wstring(event.GetMessage()) + L" " +
                            std::to_wstring(event.GetCharcode()) + L" " + name);
    }
    void OnUserAction(int actionId) override {
        Journal().push_back(L"action " + std::to_wstring(actionId) + L" " + name);
    }
    void OnMessage(int message, UINT wParam, LPARAM lParam) override {
        Journal().push_back(L"message " + std::to_wstring(message) + L" " +
                            std::to_wstring(wParam) + L" " + std::to_wstring(lParam) + L" " + name);
    }

    std::wstring name;
};

class FacadelTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, so the variable is set before root and before
    // a window exists.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        Journal().clear();
        savedRoot = appmanager.m_hRegRoot;
        savedPath = appmanager.m_strRegPath;
        appmanager.m_hRegRoot = HKEY_LOCAL_MACHINE;
        appmanager.m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
    }
    void TearDown() override {
        // Messages still queued are handled while the test's registry key is in force; only then
        // are the saved values put back.
        platform::ui::PumpMessages();
        appmanager.m_hRegRoot = savedRoot;
        appmanager.m_strRegPath = savedPath;
    }

    platform::testing::TempDeviceRoot root;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

} // namespace facadeltest
