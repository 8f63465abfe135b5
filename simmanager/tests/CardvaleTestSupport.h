#pragma once

// Shared by the SIM manager's scenario tests: a device root with the phone simulator on
// "COM1:", the program's frame made in the test process (its connect runs on the first pumped
// timer), message boxes answered and recorded, and modal dialogs driven by scripted steps.

#include "CardvaleProgram.h"

#include "simmanager/MainFrame.h"
#include "simmanager/SimApp.h"
#include "simmanager/SimResources.h"

#include "tools/testkit/Handheld.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace cardvaletest {

inline const std::filesystem::path kBinFolder = KV_CARDVALE_BIN_FOLDER;
inline constexpr const wchar_t* kProgramFolder = L"\\Program Files\\Quorvane\\Cardvale";

// Waits, pumping this thread's messages, until the condition holds; false after the guard.
inline bool WaitFor(const std::function<bool()>& condition, int guardMs = 20000) {
    for (int waited = 0; waited < guardMs; waited += 5) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        Sleep(5);
    }
    return false;
}

// Steps run on the modal dialogs as they open, in order, from a timer of this thread.
class ScriptedDialogs {
public:
    using Step = std::function<void(CDialog& dialog)>;

    ScriptedDialogs() {
        current = this;
        timer = ::SetTimer(nullptr, 0, 5, &ScriptedDialogs::Tick);
    }
    ~ScriptedDialogs() {
        ::KillTimer(nullptr, timer);
        current = nullptr;
    }
    void Add(Step step) { steps.push_back(std::move(step)); }
    bool Done() const { return steps.empty(); }
    int Seen() const { return seen; }

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current == nullptr)
            return;
        CWnd* active = CWnd::GetActiveWindow();
        auto* dialog =
            active ? dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(active->m_hWnd)) : nullptr;
        if (dialog == nullptr)
            return;
        if (dialog->m_hWnd == current->last) {
            // A dialog its step did not close is closed here, so no test waits forever.
            if (++current->ticksOnLast > kGuardTicks) {
                ADD_FAILURE() << "a dialog stayed open after its step";
                dialog->EndDialog(IDCANCEL);
            }
            return;
        }
        current->last = dialog->m_hWnd;
        current->ticksOnLast = 0;
        ++current->seen;
        if (current->steps.empty()) {
            ADD_FAILURE() << "an unexpected dialog opened";
            dialog->EndDialog(IDCANCEL);
            return;
        }
        Step step = std::move(current->steps.front());
        current->steps.pop_front();
        step(*dialog);
    }

    static constexpr int kGuardTicks = 2000; // 10 s of 5 ms ticks
    static inline ScriptedDialogs* current = nullptr;
    int ticksOnLast = 0;
    std::deque<Step> steps;
    HWND last = nullptr;
    UINT_PTR timer = 0;
    int seen = 0;
};

inline void Press(CDialog& dialog, int id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// A phone-book line of the simulator: "index number text".
inline std::vector<std::string> Book(testkit::Handheld& handheld, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(handheld.Sim().Ctl("get book " + name));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "OK")
            lines.push_back(line);
    return lines;
}

// The frame class the shared program helpers look for.
static_assert(std::wstring_view(CMainFrame::kWindowClass) == kFrameClass);

class CardvaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    // A phone of `profile` with the phone-book entries of `entries` ("entry SM 1 ..." lines).
    void StartPhone(const std::string& profile, const std::string& entries) {
        std::vector<std::string> arguments;
        if (!entries.empty())
            arguments = {"--state", testkit::WriteFile(Root().string(), "state.txt",
                                                       "profile = " + profile + "\n" + entries)};
        ASSERT_TRUE(handheld.StartPhone(profile, arguments));
        ASSERT_TRUE(platform::PublishSerialPorts());
    }

    void Seed(const std::wstring& text) {
        ASSERT_EQ(platform::LoadRegistryText(text), ERROR_SUCCESS);
    }

    // The frame as the application makes it; its auto-connect runs on the first pumped timer.
    void Open() {
        const auto folder = Root() / "Program Files" / "Quorvane" / "Cardvale";
        std::filesystem::create_directories(folder);
        std::error_code code;
        std::filesystem::copy(kBinFolder / "skins", folder / "skins",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing,
                              code);
        std::filesystem::create_directories(Root() / "My Documents");
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR, UINT type) {
            boxes.push_back(text);
            const auto found = answers.find(text);
            if (found != answers.end())
                return found->second;
            return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
        });
        CSimApp::SetUpContext();
        frame = new CMainFrame;
        ASSERT_TRUE(frame->LoadFrame(cardvale::IDR_MAINFRAME, WS_VISIBLE | 0x8000));
        frame->ShowWindow(SW_SHOW);
    }

    // Opens the frame and waits until its first connect and read are done.
    void OpenConnected() {
        Open();
        ASSERT_TRUE(WaitFor([&] { return View().ConnectLoops() > 0; }));
    }

    void TearDown() override {
        if (frame && frame->m_hWnd)
            frame->DestroyWindow();
        frame = nullptr;
        platform::ui::SetMessageBoxAutoAnswer(0);
        CAppManager::GetAppManager()->SetMessageHandler(nullptr);
    }

    CPhonebookView& View() { return frame->View(); }

    // Selects these rows of the phone-book list (and only these) and focuses the list.
    void SelectRows(const std::vector<int>& rows) {
        CMenuListCtrl& list = View().List();
        list.SetFocus();
        for (int row = 0; row < list.GetItemCount(); ++row)
            list.SetItemState(row, 0, LVIS_SELECTED);
        for (int row : rows)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    int RowOf(const wchar_t* name) {
        CMenuListCtrl& list = View().List();
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (CExtractorContact* entry = View().RowToEntry(row);
                entry && entry->m_strName == name)
                return row;
        return -1;
    }

    void Command(UINT id) { View().SendMessage(WM_COMMAND, id, 0); }

    const std::filesystem::path& Root() const { return handheld.Root(); }

    // The device root is the handheld's; its simulator starts with StartPhone.
    testkit::Handheld handheld{""};
    CMainFrame* frame = nullptr; // a window: freed with it
    std::vector<std::wstring> boxes;
    std::map<std::wstring, int> answers;
};

} // namespace cardvaletest
