// Loading a skin of 9 sections and 200 objects, and painting a 240 x 194 skinned window area.

#include "outside/wkf/SkinObject.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The loop in WriteBenchSkin runs to a literal 9, so it must change together with this list.
const char* const sectionNames[] = {"AddressBook", "Box", "DataManager", "Keypad",  "MessageWriter",
                                    "Phone",       "SMS", "SpeedDial",   "VoiceBox"};
constexpr int objectCount = 200;
constexpr int imageCount = 12;

// Red follows x and green follows y, so the picture is not one flat colour; the shade shifts the
// red and sets the blue, which makes the images differ from each other.
void SaveImage(const fs::path& file, int width, int height, int shade) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x + shade) & 0xFF, (y * 2) & 0xFF, shade & 0xFF));
    image.save(QString::fromStdString(file.string()), "PNG");
}

// A skin of the shipped kind: 9 section files sharing 200 objects, images beside them.
void WriteBenchSkin(const fs::path& folder) {
    fs::create_directories(folder);
    SaveImage(folder / "view.png", 240, 194, 40);
    for (int i = 0; i < imageCount; ++i)
        SaveImage(folder / ("image" + std::to_string(i) + ".png"), 28, 22, i * 20);
    for (int s = 0; s < 9; ++s) {
        std::ofstream out(folder / (std::string(sectionNames[s]) + ".sdf"));
        out << "[Skin]\nName = Bench\nVersion = 1\n";
        out << "[Object 100]\nPosition = 0, 0, 240, 194\nFilename = view.png\n";
        // Deals the objects out in turn: the first file takes 0, 9, 18 up to 198, the second 1, 10
        // and so on. The ids 1000 to 1199 therefore occur once over the nine files, while object
        // 100 is in each of them.
        for (int o = s; o < objectCount; o += 9) {
            // Object 150 gets the position 150, 150, 178, 172, the size of its 28 x 22 image. The
            // term 20 + o % 70 stays between 20 and 89, so the colour keeps its six digits.
            out << "[Object " << 1000 + o << "]\n"
                << "Position = " << o % 200 << ", " << o % 170 << ", " << o % 200 + 28 << ", "
                << o % 170 + 22 << "\n"
                << "Visible = 1\nWindowColor = #10" << 20 + o % 70 << "30\n"
                << "Filename = image" << o % imageCount << ".png\n"
                << "Text = \"object " << o << "\"\n";
        }
    }
}

void BM_LoadSkinOf9SectionsAnd200Objects(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    WriteBenchSkin(root.path() / "skins" / "bench");
    CSkinRepository repository;
    repository.SetSkinsFolder(L"\\skins");
    // Only the loads in this loop are timed; the skin is written once, before it.
    for (auto _ : state) {
        if (!repository.LoadSkin(L"bench?.sdf", nullptr, TRUE)) {
            state.SkipWithError("the bench skin did not load");
            break;
        }
    }
}
BENCHMARK(BM_LoadSkinOf9SectionsAnd200Objects)->Unit(benchmark::kMillisecond);

// A child covering the whole skinned view asks for the skin behind it.
void BM_PaintSkinnedWindowArea240x194(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    WriteBenchSkin(root.path() / "skins" / "bench");
    CSkinRepository repository;
    repository.SetSkinsFolder(L"\\skins");
    repository.LoadSkin(L"bench?.sdf");
    CWnd frame;
    frame.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 194, nullptr, nullptr);
    CSkinWindow view;
    view.Create(&frame, L"Phone", 100, &repository);
    CWnd child;
    child.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194), &view, 1);
    platform::ui::PumpMessages();
    {
        // The block releases the client DC while the child window still exists, because destroying
        // the frame below destroys its children too.
        CClientDC dc(&child);
        const RECT area{0, 0, 240, 194};
        for (auto _ : state)
            view.PaintWindowArea(&child, &dc, area);
    }
    frame.DestroyWindow();
}
BENCHMARK(BM_PaintSkinnedWindowArea240x194)->Unit(benchmark::kMicrosecond);

} // namespace
