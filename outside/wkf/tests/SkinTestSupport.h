#pragma once

// Shared by the library's tests: skins written into a fresh device root, the shipped skins of
// the build, and a parent window that records what its children tell it.

#include "outside/wkf/SkinRepository.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Wnd.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wkftest {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline void WriteImage(const fs::path& file, int width, int height, QColor colour) {
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// The build's bin/skins (the tests run from <build>/tests).
inline fs::path ShippedSkins() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "skins";
}

struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A top-level window that keeps the commands, notifications and scroll messages it receives.
class CRecordingWnd : public CWnd {
public:
    BOOL CreateAt(int x, int y, int width, int height) {
        return CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                        nullptr);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_NOTIFY) {
            heard.push_back({message, wParam, lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<Heard> Take() { return std::exchange(heard, {}); }
    std::vector<Heard> heard;
};

class SkinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    fs::path Skins() const { return root.path() / "skins"; }
    // Points "\skins" of the device root at the build's shipped skins.
    void UseShippedSkins() {
        fs::create_directory_symlink(ShippedSkins(), Skins());
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
    }

    platform::testing::TempDeviceRoot root;
    CSkinRepository repository;
};

// A recording parent on the screen; it goes, with what the test put in it, after each test.
class SkinParentTest : public SkinTest {
protected:
    void TearDown() override {
        if (parent.m_hWnd)
            parent.DestroyWindow();
        platform::ui::PumpMessages();
    }
    CRecordingWnd parent;
};

} // namespace wkftest
