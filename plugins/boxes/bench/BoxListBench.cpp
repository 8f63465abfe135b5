// The box view over a 2,000-item folder: one page scrolled and repainted (target: under 2 ms),
// and a switch between folders to the first painted page (target: under 5 ms).

#include "plugins/boxes/BoxDlg.h"

#include "outside/wkf/SkinRepository.h"
#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int kItems = 2000;

class Item : public CBaseItem {};

// Keeps its items in memory and draws two plain text lines a row, so the timings are mostly the
// view's own work. The vector is never resized after construction, so the item pointers given out
// stay valid as long as the folder.
class Folder : public CBaseItemFolder {
public:
    Folder(const wchar_t* name, int count) : items(static_cast<std::size_t>(count)) {
        m_strName = name;
    }
    // Returns the item it drew, or null for a row outside the folder. In a 32-pixel row the number
    // and text take 4 to 18 and the date 17 to 32.
    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override {
        if (index < 0 || index >= GetItemCount())
            return nullptr;
        CString text;
        text.Format(L"+4670%07d  Meet me at the station at eight", index);
        ClipDraw(dc, text, CRect(rect.left + 6, rect.top + 4, rect.right - 6, rect.top + 18));
        ClipDraw(dc, L"12/12/2026 14:52",
                 CRect(rect.left + 6, rect.top + 17, rect.right - 6, rect.bottom));
        return &items[static_cast<std::size_t>(index)];
    }
    CBaseItem* GetItem(int index) override {
        return index >= 0 && index < GetItemCount() ? &items[static_cast<std::size_t>(index)]
                                                    : nullptr;
    }
    int GetItemCount() override { return static_cast<int>(items.size()); }
    int GetItemHeight() override { return 32; }
    bool CloseDetailView() override { return true; }
    bool IsInDetailView(CBaseItem*) override { return false; }
    std::vector<Item> items;
};

// Sets up skin, frame, view and both folders for one benchmark, outside the timed loop. The skin
// is loaded before the view is created.
struct Screen {
    Screen() {
        setenv("KV_HEADLESS", "1", 1);
        // Goes two levels up from the running program: /out/bench/run gives /out/bin/skins.
        const auto skins =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
            "skins";
        std::filesystem::create_directory_symlink(skins, root.path() / "skins");
        repository.SetSkinsFolder(L"\\skins");
        repository.LoadSkin(L"default?.sdf");
        frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194, nullptr,
                       nullptr);
        box = new CBoxDlg;
        box->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194), &frame,
                    AFX_IDW_PANE_FIRST, nullptr);
        box->OnInitialUpdate();
        box->AddItemFolder(&first);
        box->AddItemFolder(&second);
        // Handles the first paint here, so that it isn't counted in the first iteration.
        platform::ui::PumpMessages();
    }
    // The frame takes its child view down while the folders are still alive; members are destroyed
    // only after this body.
    ~Screen() {
        frame.DestroyWindow();
        platform::ui::PumpMessages();
    }
    platform::testing::TempDeviceRoot root;
    CSkinRepository repository;
    CWnd frame;
    CBoxDlg* box = nullptr;
    Folder first{L"Received", kItems};
    Folder second{L"Sent", kItems};
};

void BM_ScrollOnePageAndRepaint(benchmark::State& state) {
    Screen screen;
    CBoxListCtrl* list = screen.box->GetListCtrl();
    int direction = 1;
    for (auto _ : state) {
        // Turns round before a page would be cut short. With five rows a page, it goes up from row
        // 1990 on (1990 + 10 = 2000) and down again below row 5; in between, the direction stays.
        if (list->GetTopIndex() + 2 * list->GetCountPerPage() >= kItems)
            direction = -1;
        else if (list->GetTopIndex() < list->GetCountPerPage())
            direction = 1;
        list->DoScroll(direction > 0 ? SB_PAGEDOWN : SB_PAGEUP);
        // Painting happens while messages are pumped, so this belongs inside the timed loop.
        platform::ui::PumpMessages();
    }
}
BENCHMARK(BM_ScrollOnePageAndRepaint)->Unit(benchmark::kMicrosecond);

void BM_SwitchFolderToFirstPaintedPage(benchmark::State& state) {
    Screen screen;
    // The first folder added is the one shown, so starting with the second makes every iteration a
    // real change of folder.
    bool toSecond = true;
    for (auto _ : state) {
        screen.box->SwitchToFolder(toSecond ? &screen.second : &screen.first);
        toSecond = !toSecond;
        platform::ui::PumpMessages();
    }
}
BENCHMARK(BM_SwitchFolderToFirstPaintedPage)->Unit(benchmark::kMicrosecond);

} // namespace
