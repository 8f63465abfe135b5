/*
 * Sets up a real box view for the tests and gives them folders whose answers can be set and whose
 * calls can be read back. BoxTest links the shipped skins into a temporary device root, loads the
 * skin, then creates a frame with the box view in it, each step relying on the one before. A test
 * adds TestFolder objects to the box, sends it input and then reads the folder's counters and
 * recorded points. PumpUntil serves tests that wait for something which happens through messages.
 */
#pragma once

// Shared by the box tests: folders that record what the box view and its list ask of them, and
// a box view on the headless screen below the top bar, with the shipped default skin.

#include "plugins/boxes/BoxDlg.h"

#include "outside/wkf/SkinRepository.h"
#include "platform/gdi/DC.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boxtest {

// The key is the row number as text, so row 7 has key "7" and a test can tell which row an item
// pointer stands for.
class TestItem : public CBaseItem {
public:
    explicit TestItem(int row) : row(row) { m_strKey.Format(L"%d", row); }
    int row;
};

// A folder steered through its public fields: set height, handles, menuId or detailOpen before the
// box asks, then read what was recorded.
class TestFolder : public CBaseItemFolder {
public:
    explicit TestFolder(const wchar_t* name, int count = 0, int height = 32) : height(height) {
        m_strName = name;
        SetCount(count);
    }
    // Frees the old items and makes new ones, so an item pointer handed out earlier is dead after
    // this call, even when the count stays the same.
    void SetCount(int count) {
        items.clear();
        for (int row = 0; row < count; ++row)
            items.push_back(std::make_unique<TestItem>(row));
    }

    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override {
        // Counted before the range check, so calls that draw nothing are counted too.
        ++drawn;
        if (drawsNothing || index < 0 || index >= static_cast<int>(items.size()))
            return nullptr;
        CString text;
        text.Format(L"%s %d", static_cast<LPCTSTR>(m_strName), index);
        ClipDraw(dc, text, CRect(rect.left + 4, rect.top + 8, rect.right - 4, rect.bottom));
        return items[static_cast<std::size_t>(index)].get();
    }
    void OnTapAndHold(CWnd*, const POINT& point) override { holds.push_back(point); }
    void OnClick(CWnd*, const POINT& point) override { clicks.push_back(point); }
    void OnDoubleClick(CWnd*, const POINT& point) override { doubles.push_back(point); }
    bool OnCommand(CWnd*, UINT wParam, LPARAM) override {
        // Recorded before the answer is worked out, so refused commands show up in the list as
        // well.
        commands.push_back(LOWORD(wParam));
        return LOWORD(wParam) == handles;
    }
    CBaseItem* GetItem(int index) override {
        return index >= 0 && index < static_cast<int>(items.size())
                   ? items[static_cast<std::size_t>(index)].get()
                   : nullptr;
    }
    int GetItemCount() override { return static_cast<int>(items.size()); }
    int GetItemHeight() override { return height; }
    bool IsMultiSelectable() override { return multiSelectable; }
    bool CloseDetailView() override {
        // Counts every request to close, also when no detail view is open; okCalls tells whether
        // OnOK really ran.
        ++closeCalls;
        // OnOK clears the flag at once here, so the loop runs at most one turn; the bound of 12
        // would end it in any case.
        for (int attempt = 0; attempt < 12 && detailOpen; ++attempt)
            OnOK();
        return !detailOpen;
    }
    bool IsInDetailView(CBaseItem*) override { return detailOpen; }
    void AppendMenuW(CMenu* menu) override {
        // With menuId at 0 the folder adds no entry.
        if (menuId)
            menu->AppendMenu(MF_STRING, menuId, m_strName);
    }
    void OnOK() override {
        ++okCalls;
        detailOpen = false;
    }
    // Exposes the protected drawing helper to the tests.
    void Clip(CDC* dc, const CString& text, const CRect& rect) { ClipDraw(dc, text, rect); }

    // Each item has its own allocation, so its address holds while the vector grows; only SetCount
    // ends it.
    std::vector<std::unique_ptr<TestItem>> items;
    int height;
    bool multiSelectable = true;
    bool drawsNothing = false;
    bool detailOpen = false;
    UINT handles = 0;
    UINT menuId = 0;
    int drawn = 0;
    int closeCalls = 0;
    int okCalls = 0;
    std::vector<POINT> clicks, holds, doubles;
    std::vector<UINT> commands;
};

// The build's bin/skins (the tests run from <build>/tests).
inline std::filesystem::path ShippedSkins() {
    // A test at <build>/tests/name goes up two levels to <build>, then down to bin/skins. The link
    // read is Linux's path to the running program.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
           "skins";
}

// Handles messages until `done` holds or the bound passes; false when it never held.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    // The steady clock keeps the bound right when the wall clock is changed.
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the clock, so one that came true in the last round still
    // counts, and one true from the start handles no messages.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::ui::PumpMessages();
    }
    return true;
}

// Where the host's views start: below the shell's top bar.
constexpr int kTop = 26;

class BoxTest : public ::testing::Test {
protected:
    // Runs before the first SetUp of the suite, so the variable is set before the fixture makes a
    // window.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        std::filesystem::create_directory_symlink(ShippedSkins(), root.path() / "skins");
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
        ASSERT_TRUE(repository.LoadSkin(L"default?.sdf"));
        // Top 26 and height 194 put the frame's lower edge at 220.
        ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, kTop, 240, 194,
                                   nullptr, nullptr));
        // Not freed by the fixture: the window owns the view once it has been created.
        box = new CBoxDlg;
        ASSERT_TRUE(box->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194),
                                &frame, AFX_IDW_PANE_FIRST, nullptr));
        // Called by hand, because the view is created directly and not through a document
        // template.
        box->OnInitialUpdate();
        platform::ui::PumpMessages();
    }
    void TearDown() override {
        // The view deletes itself with its window.
        frame.DestroyWindow();
        // Handles what the closing left in the queue while the skin repository and the device root
        // still exist.
        platform::ui::PumpMessages();
    }

    CBoxListCtrl& List() { return *box->GetListCtrl(); }
    // The screen point in the middle of a visible row.
    CPoint RowPoint(int row, int x = 100) {
        CRect rect;
        List().GetItemRect(row, &rect, LVIR_BOUNDS);
        CPoint point(x, (rect.top + rect.bottom) / 2);
        List().ClientToScreen(&point);
        return point;
    }

    // Members are destroyed from the last to the first, so the device root outlives the repository
    // and the frame that were set up on it.
    platform::testing::TempDeviceRoot root;
    CSkinRepository repository;
    CWnd frame;
    CBoxDlg* box = nullptr;
};

} // namespace boxtest
