#pragma once

// Shared by the call log's view tests: the box view on the headless screen with the shipped
// skin, the call store of a fresh device root, and the call log's view filling the box view.

#include "plugins/calllog/CallMessageStore.h"
#include "plugins/calllog/VoiceBoxDlg.h"

#include "plugins/boxes/BoxDlg.h"

#include "outside/wkf/SkinRepository.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace calllogtest {

// Where the host's views start: below the shell's top bar.
constexpr int kTop = 26;

inline std::filesystem::path ShippedSkins() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
           "skins";
}

struct Box {
    std::wstring text;
    std::wstring caption;
};

class CallViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        platform::ui::SetMessageBoxAutoAnswer([this](LPCTSTR text, LPCTSTR caption, UINT) {
            boxes.push_back({text ? text : L"", caption ? caption : L""});
            return boxAnswer;
        });
        std::filesystem::create_directory_symlink(ShippedSkins(), root.path() / "skins");
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
        ASSERT_TRUE(repository.LoadSkin(L"default?.sdf"));
        ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, kTop, 240, 194,
                                   nullptr, nullptr));
        box = new CBoxDlg;
        ASSERT_TRUE(box->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194),
                                &frame, AFX_IDW_PANE_FIRST, nullptr));
        box->OnInitialUpdate();
        store = std::make_unique<CCallMessageStore>();
        ASSERT_TRUE(store->IsOpen());
    }
    // Stores calls, then starts the view over them.
    void StartView() {
        view = std::make_unique<CVoiceBoxDlg>();
        view->SetStore(store.get());
        ASSERT_TRUE(view->Attach(box));
        platform::ui::PumpMessages();
    }
    void TearDown() override {
        if (view)
            view->Detach();
        view.reset();
        frame.DestroyWindow();
        platform::ui::PumpMessages();
        platform::ui::SetMessageBoxAutoAnswer(IDOK);
    }

    CString Add(WORD flags, const wchar_t* number, const wchar_t* name = L"",
                const wchar_t* note = L"", CTime time = CTime::GetCurrentTime()) {
        CCallItem call;
        call.m_wFlags = flags;
        call.m_strNumber = number;
        call.m_strName = name;
        call.m_strNote = note;
        call.m_time = time;
        return store->AddCall(&call);
    }
    // The keys a folder lists, in its order.
    static std::vector<std::wstring> Keys(CCallFolderBase& folder) {
        std::vector<std::wstring> keys;
        for (int i = 0; i < folder.GetItemCount(); ++i)
            keys.emplace_back(folder.GetCall(i)->m_strKey);
        return keys;
    }
    // A tap on the view's background, so the next pen-down never pairs with an earlier one
    // into a double tap.
    void Unpair() {
        platform::ui::InjectTap(5, kTop + 188);
        platform::ui::PumpMessages();
    }
    CPoint RowPoint(int row, int x = 100) {
        CRect rect;
        box->GetListCtrl()->GetItemRect(row, &rect, LVIR_BOUNDS);
        CPoint point(x, (rect.top + rect.bottom) / 2);
        box->GetListCtrl()->ClientToScreen(&point);
        return point;
    }
    // Shows a folder and selects rows [first, last] with a stylus drag (no click).
    void Select(CCallFolderBase& folder, int first, int last) {
        box->SwitchToFolder(&folder);
        platform::ui::PumpMessages();
        Unpair();
        const CPoint down = RowPoint(first, 60);
        const CPoint up = RowPoint(last, 120);
        platform::ui::InjectPenDown(down.x, down.y);
        platform::ui::InjectPenMove(up.x, up.y);
        platform::ui::InjectPenUp(up.x, up.y);
        platform::ui::PumpMessages();
    }
    // Shows a folder and taps a row: the call opens in the display.
    void Open(CCallFolderBase& folder, int row) {
        box->SwitchToFolder(&folder);
        platform::ui::PumpMessages();
        Unpair();
        const CPoint point = RowPoint(row);
        platform::ui::InjectTap(point.x, point.y);
        platform::ui::PumpMessages();
    }
    std::vector<std::wstring> SelectedKeys() {
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        std::vector<std::wstring> keys;
        if (box->GetSelectedItems(items))
            for (int i = 0; i < items.GetSize(); ++i)
                keys.emplace_back(items[i]->m_strKey);
        return keys;
    }
    void Command(UINT id) {
        box->SendMessage(WM_COMMAND, id, 0);
        platform::ui::PumpMessages();
    }

    platform::testing::TempDeviceRoot root;
    CSkinRepository repository;
    CWnd frame;
    CBoxDlg* box = nullptr;
    std::unique_ptr<CCallMessageStore> store;
    std::unique_ptr<CVoiceBoxDlg> view;
    std::vector<Box> boxes;
    int boxAnswer = IDYES;
};

} // namespace calllogtest
