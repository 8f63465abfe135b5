// A program for the desktop start journey: shows one window filling the screen in one colour and
// runs until it is ended. With "file-first" its first thread opens a file through Qt before it
// draws anything, as a program that reads its settings or an image at start does.
// For the exit test: with "meter" it redraws itself in turn in two colours, as a meter does;
// with "draw-while-exiting" it ends its run as a program does once "<device root>/end-now"
// shows, and draws while the process exits, waiting each time until the screen is composed
// again (by the program that took it over), as another program's windows go on changing while
// this one exits. With "environment" it draws a text, the first that starts the fonts, and
// exits with 4, naming them, when that added variables to its environment once it ran.
// With "load-while-exiting" it loads a bitmap, and loads it again on a thread while the
// process exits, once the statics made after its start are gone, as a plug-in's thread that
// loads an icon as the program ends.

#include "platform/base/Module.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QFile>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr COLORREF kShown = RGB(30, 120, 200);
constexpr COLORREF kRedrawn[] = {RGB(200, 60, 30), RGB(30, 160, 60)};
constexpr auto kComposeGuard = std::chrono::seconds(60);
constexpr auto kLook = std::chrono::milliseconds(5);
constexpr UINT kMeterTimer = 1;
constexpr UINT kMeterPeriodMs = 50;

HWND shownWindow = nullptr;

// The composed screen the owner last wrote: each one is written aside and renamed into place,
// so a new composition is a new file.
ino_t ComposedShot() {
    const char* root = std::getenv("KV_DEVICE_ROOT");
    struct stat shot {};
    const std::string path = std::string(root ? root : "") + "/.screenshots/screen.png";
    return stat(path.c_str(), &shot) == 0 ? shot.st_ino : 0;
}

bool Within(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kComposeGuard;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(kLook);
    }
    return false;
}

// Whether the owner composed the screen again since `before`.
bool ComposedAfter(ino_t before) {
    return Within([&] {
        const ino_t now = ComposedShot();
        return now != 0 && now != before;
    });
}

void Fill(HWND hwnd, COLORREF colour) {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

// Registered before anything else, so it runs once the process's later statics are gone.
void DrawWhileExiting() {
    for (COLORREF colour : kRedrawn) {
        const ino_t before = ComposedShot();
        Fill(shownWindow, colour);
        if (!ComposedAfter(before))
            _exit(3);
    }
}

// A whole BMP file of one pixel, as the resource compiler registers one.
std::vector<unsigned char> OnePixelBmp() {
    constexpr std::uint32_t kHeaders = 14 + 40; // the file's header and the bitmap's
    constexpr std::uint32_t kRow = 4;           // one 24-bit pixel, padded to four bytes
    std::vector<unsigned char> bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    bytes = {'B', 'M'};
    put(kHeaders + kRow, 4);
    put(0, 4);        // reserved
    put(kHeaders, 4); // where the pixels start
    put(40, 4);       // the bitmap header's size
    put(1, 4);        // width
    put(1, 4);        // height
    put(1, 2);        // planes
    put(24, 2);       // bits a pixel
    put(0, 4);        // no compression
    put(kRow, 4);     // the pixels' size
    for (int field = 0; field < 4; ++field)
        put(0, 4); // resolution and colours: none given
    put(0x1E78C8, kRow);
    return bytes;
}

constexpr UINT kBitmapId = 101;

HBITMAP LoadTheBitmap() {
    return LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(kBitmapId));
}

// Registered before anything else, so it runs once the process's later statics are gone.
void LoadWhileExiting() {
    std::thread([] {
        if (HBITMAP loaded = LoadTheBitmap())
            DeleteObject(loaded);
    }).join();
}

void CALLBACK MeterTick(HWND hwnd, UINT, UINT_PTR, DWORD) {
    static int tick = 0;
    Fill(hwnd, kRedrawn[++tick % 2]);
}

LRESULT ShownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        HBRUSH brush = CreateSolidBrush(kShown);
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        DrawText(dc, L"Shown", -1, &client, DT_CENTER);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<std::string> atStart;
    for (char** variable = environ; *variable; ++variable)
        atStart.emplace_back(*variable);
    const bool exitAtOnce = mode == "draw-while-exiting";
    if (exitAtOnce)
        std::atexit(DrawWhileExiting);
    if (mode == "load-while-exiting") {
        std::atexit(LoadWhileExiting);
        const auto bmp = OnePixelBmp();
        platform::RegisterBitmapResource(GetModuleHandle(nullptr), kBitmapId, bmp.data(),
                                         bmp.size());
        HBITMAP loaded = LoadTheBitmap();
        if (!loaded)
            return 5;
        DeleteObject(loaded);
        platform::ui::StopDisplay(); // as a program's run ends
        return 0;
    }
    if (mode == "file-first")
        QFile(QStringLiteral("/proc/self/status")).exists();
    WNDCLASS shown{};
    shown.lpfnWndProc = ShownProc;
    shown.lpszClassName = L"ShownProgram";
    RegisterClass(&shown);
    HWND hwnd = CreateWindowEx(0, L"ShownProgram", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                               nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
        return 1;
    shownWindow = hwnd;
    if (exitAtOnce) {
        platform::ui::PumpMessages();
        const std::string endNow = std::string(std::getenv("KV_DEVICE_ROOT")) + "/end-now";
        struct stat told {};
        if (!Within([&] { return stat(endNow.c_str(), &told) == 0; }))
            return 2;
        platform::ui::StopDisplay(); // as a program's run ends
        return 0;
    }
    if (mode == "environment") {
        UpdateWindow(hwnd);
        platform::ui::PumpMessages();
        int added = 0;
        for (char** variable = environ; *variable; ++variable)
            if (std::find(atStart.begin(), atStart.end(), *variable) == atStart.end()) {
                std::fprintf(stderr, "added while the program ran: %s\n", *variable);
                ++added;
            }
        platform::ui::StopDisplay(); // as a program's run ends
        return added ? 4 : 0;
    }
    if (mode == "meter")
        SetTimer(hwnd, kMeterTimer, kMeterPeriodMs, MeterTick);
    MSG message{};
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return 0;
}
