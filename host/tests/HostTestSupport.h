#pragma once

// Shared by the host tests: a fresh device root laid out as the factory does, with registry
// text added per test, the test plug-ins' folder, the trace file, and an in-process host (the
// application object's start-up without its message loop).

#include "host/DeviceLayout.h"
#include "host/GSMApp.h"
#include "host/GSMMainFrame.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/win/WinThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

inline const std::filesystem::path kBinFolder = KV_HOST_BIN_FOLDER;
inline const std::filesystem::path kFactoryFolder = KV_HOST_FACTORY_FOLDER;

// Every trace type of every part, so the file holds the whole story.
inline const wchar_t* const kTraceEverything =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Trace]\n\"All\"=dword:000000ff\n";

inline std::wstring ServicesText(const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    std::wstring text = L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Services]\n";
    for (const auto& [name, library] : values)
        text += L"\"" + name + L"\"=sz:" + library + L"\n";
    return text;
}

inline std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The messages of the trace file's lines, without the "%8d: " stamps.
inline std::vector<std::string> TraceMessages(const std::filesystem::path& file) {
    std::vector<std::string> messages;
    for (const std::string& line : Lines(file)) {
        const auto colon = line.find(": ");
        if (colon == 8)
            messages.push_back(line.substr(10));
    }
    return messages;
}

inline std::vector<std::string> Containing(const std::vector<std::string>& lines,
                                           const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        platform::SetProgramFolder(kBinFolder);
        std::wstring error;
        ASSERT_TRUE(host::LayOutDeviceRoot(
            {kBinFolder, kFactoryFolder / "kvgsm.reg", kFactoryFolder / "KV.Lan"}, &error))
            << platform::ToUtf8(error);
        // Each test names its plug-ins; the factory lists the suite's real ones that are built.
        CRegistry services;
        if (!KeepFactoryServices() &&
            services.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services",
                             KEY_ALL_ACCESS) == ERROR_SUCCESS) {
            std::vector<CString> names;
            CString name;
            for (long index = 0;
                 services.EnumValue(index, name) == ERROR_SUCCESS && !name.IsEmpty(); ++index)
                names.push_back(name);
            for (const CString& value : names)
                services.DeleteValue(value);
        }
    }

    // The layout tests look at the factory's list itself.
    virtual bool KeepFactoryServices() const { return false; }

    void Seed(const std::wstring& text) {
        platform::RegistryTextError error;
        ASSERT_EQ(platform::LoadRegistryText(text, &error), ERROR_SUCCESS)
            << error.line << ": " << platform::ToUtf8(error.message);
    }

    // Every part traces everything: the registry's mask for parts yet to load, and the parts
    // this process already has (their mask is read once per process).
    void TraceEverything() {
        Seed(kTraceEverything);
        CTraceManager* manager = GetTraceManager();
        for (int index = 0; index < manager->GetPartCount(); ++index)
            manager->GetPart(index)->SetCurrentTypes(0xFF);
    }

    std::filesystem::path TraceFile() const { return root.path() / "My Documents" / "kvdebug.txt"; }

    platform::testing::TempDeviceRoot root;
};

// The application object's start-up in this process: InitApplication and InitInstance as the
// program runs them, boxes answered and recorded instead of shown.
class InProcessHostTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT type) {
            boxes.push_back({text ? text : L"", caption ? caption : L"", type});
            return IDOK;
        });
    }

    void TearDown() override {
        if (app) {
            if (CWnd* frame = app->m_pMainWnd)
                frame->DestroyWindow();
            app->m_pMainWnd = nullptr;
            // The destroyed main window posts the quit that would end the program's message
            // loop. Nothing here runs that loop, so take the quit out as it would: left in the
            // queue, it stops every later PumpMessages of this process at once, and a later
            // start's views never paint.
            MSG msg{};
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    continue;
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            app->ExitInstance();
            platform::SetCurrentWinThread(nullptr);
            delete app;
        }
        platform::ui::SetMessageBoxAutoAnswer(0);
    }

    // False when InitApplication or InitInstance refused.
    bool Start() {
        app = new CGSMApp;
        app->m_hInstance = GetModuleHandle(nullptr);
        AfxSetResourceHandle(app->m_hInstance);
        platform::SetCurrentWinThread(app);
        if (!app->InitApplication() || !app->InitInstance())
            return false;
        platform::ui::PumpMessages();
        return true;
    }

    CGSMMainFrame* Frame() const {
        return app ? dynamic_cast<CGSMMainFrame*>(app->m_pMainWnd) : nullptr;
    }

    struct Box {
        std::wstring text;
        std::wstring caption;
        UINT type;
    };
    std::vector<Box> boxes;
    CGSMApp* app = nullptr;
};

} // namespace hosttest
