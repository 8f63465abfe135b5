// The display back end on a real X server (Xvfb, started by the test): the screen shows in a
// desktop window scaled twice, a mouse click on that window arrives as a stylus tap, closing it
// asks the program to close, text measured before any window does not keep the window away,
// and stopping the display while a thread keeps painting leaves the
// screen in memory. The display starts once per process, so this program holds this one
// scenario only.

#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::display_test {

namespace {

constexpr COLORREF red = RGB(220, 0, 0);
constexpr COLORREF blue = RGB(0, 0, 220);
constexpr int scale = 2;
// Waits for the X server and Qt are bounded generously; nothing measures their speed.
constexpr auto patience = std::chrono::seconds(30);

std::string FindXvfb() {
    for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(path, X_OK) == 0)
            return path;
    return {};
}

// An X server of our own, on the first free display number it finds. Qt ends the process when
// its X connection breaks, and Qt's application object keeps its connection until the process
// ends, so once Qt has connected the server must outlive us: -terminate ends it when its last
// client, this process, goes.
class VirtualDisplay {
public:
    bool Start() {
        const std::string xvfb = FindXvfb();
        int fds[2];
        if (xvfb.empty() || pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-screen",    "0",
                              "800x800x24", "-nolisten",  "tcp",      "-terminate", nullptr};
        const int spawned = posix_spawn(&pid, xvfb.c_str(), nullptr, nullptr,
                                        const_cast<char* const*>(argv), environ);
        close(fds[1]);
        if (spawned != 0) {
            pid = 0;
            close(fds[0]);
            return false;
        }
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof(number) - 1);
        close(fds[0]);
        if (got <= 0)
            return false;
        name = ":" + std::string(number, std::strcspn(number, "\n"));
        return true;
    }
    ~VirtualDisplay() {
        if (pid > 0 && !connected) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string name;
    bool connected = false; // Qt has connected: the server ends with us

private:
    pid_t pid = 0;
};

template <typename Condition> bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::ui::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct ShownWindow {
    WId id = 0;
    QImage image; // what the X server holds for the window
};

// Asks the display thread (Qt's GUI thread) for the screen's desktop window as the server has it.
ShownWindow GrabShownWindow() {
    ShownWindow shown;
    QMetaObject::invokeMethod(
        qApp,
        [&shown] {
            const auto windows = QGuiApplication::topLevelWindows();
            if (windows.isEmpty() || !windows.first()->isExposed())
                return;
            shown.id = windows.first()->winId();
            shown.image = QGuiApplication::primaryScreen()->grabWindow(shown.id).toImage();
        },
        Qt::BlockingQueuedConnection);
    return shown;
}

// A left click on the desktop window at window pixel (x, y), handed to the window as Qt hands it
// the mouse input it reads from the server.
void Click(int x, int y) {
    QMetaObject::invokeMethod(
        qApp,
        [x, y] {
            QWindow* window = QGuiApplication::topLevelWindows().value(0);
            if (!window)
                return;
            const QPointF at(x, y);
            QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QGuiApplication::sendEvent(window, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QGuiApplication::sendEvent(window, &release);
        },
        Qt::BlockingQueuedConnection);
}

TEST(DisplayTest, ScreenShowsInADesktopWindowAndAClickIsAStylusTap) {
    VirtualDisplay display;
    if (!display.Start())
        GTEST_SKIP() << "no Xvfb on this machine (tools/install-deps.sh installs it)";
    setenv("DISPLAY", display.name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("KV_HEADLESS");
    setenv("KV_SCREEN_SCALE", std::to_string(scale).c_str(), 1);
    platform::testing::TempDeviceRoot root;

    // A program that measures text on its own thread before it shows a window (the SIM
    // manager, the applet, the statistics program) still gets the desktop window: Qt's
    // application is made on the display's thread, whichever thread draws first.
    LOGFONT log{};
    log.lfHeight = -12;
    HFONT font = CreateFontIndirect(&log);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(QGuiApplication::instance()->thread(), QThread::currentThread());
    DeleteObject(font);

    HWND hwnd = MakePainter(red, 0, 40, 240, 200, nullptr, WS_VISIBLE);
    ASSERT_NE(hwnd, nullptr);
    display.connected = WaitFor([] { return platform::ui::HasDisplay(); });
    ASSERT_TRUE(display.connected) << "the display back end did not start";

    // The window shows the screen, twice the size, pixel for pixel.
    ShownWindow shown;
    ASSERT_TRUE(WaitFor([&] {
        shown = GrabShownWindow();
        return !shown.image.isNull() &&
               shown.image.pixel(10 * scale, 100 * scale) == (Rgb(red) | 0xFF000000u);
    })) << "the desktop window never showed the red window";
    EXPECT_EQ(shown.image.width(), 240 * scale);
    EXPECT_EQ(shown.image.height(), 320 * scale);
    EXPECT_EQ(shown.image.pixel(10 * scale + 1, 100 * scale + 1) | 0xFF000000u,
              Pixel(10, 100) | 0xFF000000u);

    // A click at window pixel (100, 200) is a tap at screen (50, 100): client (50, 60).
    TheJournal().Take();
    Click(50 * scale, 100 * scale);
    ASSERT_TRUE(WaitFor([&] { return TheJournal().Count(hwnd, WM_LBUTTONUP) > 0; }))
        << "the click never arrived";
    bool down = false;
    for (const auto& heard : TheJournal().Take())
        if (heard.hwnd == hwnd && heard.message == WM_LBUTTONDOWN) {
            down = true;
            EXPECT_EQ(LOWORD(heard.lParam), 50);
            EXPECT_EQ(HIWORD(heard.lParam), 60);
        }
    EXPECT_TRUE(down);

    // The desktop window's close button closes the program's window; the desktop window stays.
    QMetaObject::invokeMethod(
        qApp, [] { QGuiApplication::topLevelWindows().value(0)->close(); },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd); })) << "the program was not asked to close";
    EXPECT_TRUE(platform::ui::HasDisplay());

    // Stopping the display while another thread keeps painting: the thread is joined, the
    // desktop window is gone, and the screen goes on in memory.
    std::atomic<bool> painting{true};
    std::atomic<HWND> painted{nullptr};
    std::thread painter([&] {
        HWND own = MakePainter(blue, 0, 40, 240, 200, nullptr, WS_VISIBLE);
        painted = own;
        while (painting) {
            InvalidateRect(own, nullptr, TRUE);
            platform::ui::PumpMessages();
        }
        DestroyWindow(own);
        platform::ui::PumpMessages();
    });
    ASSERT_TRUE(WaitFor([&] { return painted.load() && Pixel(10, 100) == Rgb(blue); }));
    platform::ui::StopDisplay();
    EXPECT_FALSE(platform::ui::HasDisplay());
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
    SetWindowLongPtr(painted, GWL_USERDATA, static_cast<LONG_PTR>(red));
    EXPECT_TRUE(WaitFor([&] { return Pixel(10, 100) == Rgb(red); }));
    painting = false;
    painter.join();
}

} // namespace

} // namespace uitest::display_test
