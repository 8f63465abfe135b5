// The display back end: one desktop window showing the screen, on a thread of its own.
//
// Qt's GUI objects live on the thread that made the QGuiApplication, so the display thread
// makes it (platform::gdi::EnsureGuiApplication) and runs Qt's event loop; it never waits for a
// program thread. Input goes the other way: the window turns mouse and key events into stylus
// and key input, which the window manager posts into the queues of the windows' owner threads.
// Screen updates reach the window as queued update requests.
//
// Shutdown has one defined point, StopDisplay: the program's exit path calls it (RunApplication
// when the message loop ends) before any static object is destroyed. It ends Qt's loop, the
// display thread destroys the window itself and the caller joins it. Once it has begun no
// update is sent and no paint draws. Closing the desktop window asks the program to close, as
// its own close button would; the window goes when the program ends.
//
// Keys (the handheld's buttons on a desktop keyboard): arrows are the direction pad, Return its
// action button, F3 the talk and F4 the end button, F5 to F8 the application buttons 1 to 4;
// letters, digits, punctuation, Backspace, Tab, Escape, Space, Delete, Home, End and the page
// keys are themselves. Other characters typed arrive as WM_CHAR, as from the input panel.

#include "platform/gdi/Surface.h"
#include "platform/ui/UiInternal.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace platform::ui::detail;

int Scale() {
    if (const char* text = std::getenv("KV_SCREEN_SCALE")) {
        const int scale = std::atoi(text);
        if (scale >= 1 && scale <= 8)
            return scale;
    }
    return 2;
}

bool DisplayWanted() {
    if (const char* headless = std::getenv("KV_HEADLESS");
        headless && std::strcmp(headless, "1") == 0)
        return false;
    if (const char* platform = std::getenv("QT_QPA_PLATFORM");
        platform &&
        (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

UINT VirtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<UINT>(key);
    struct Mapping {
        int qt;
        UINT vk;
    };
    static const Mapping mappings[] = {
        {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Up, VK_UP},
        {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},
        {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Space, VK_SPACE},
        {Qt::Key_Delete, VK_DELETE},
        {Qt::Key_Home, VK_HOME},
        {Qt::Key_End, VK_END},
        {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Alt, VK_MENU},
        {Qt::Key_F1, VK_F1},
        {Qt::Key_F2, VK_F2},
        {Qt::Key_F3, VK_TTALK},
        {Qt::Key_F4, VK_TEND},
        {Qt::Key_F5, VK_APP1},
        {Qt::Key_F6, VK_APP2},
        {Qt::Key_F7, VK_APP3},
        {Qt::Key_F8, VK_APP4},
        {Qt::Key_Comma, VK_COMMA},
        {Qt::Key_Period, VK_PERIOD},
        {Qt::Key_Minus, VK_HYPHEN},
        {Qt::Key_Equal, VK_EQUAL},
        {Qt::Key_Slash, VK_SLASH},
        {Qt::Key_Semicolon, VK_SEMICOLON},
        {Qt::Key_Apostrophe, VK_APOSTROPHE},
        {Qt::Key_BracketLeft, VK_LBRACKET},
        {Qt::Key_BracketRight, VK_RBRACKET},
        {Qt::Key_Backslash, VK_BACKSLASH},
    };
    for (const auto& mapping : mappings)
        if (mapping.qt == key)
            return mapping.vk;
    return 0;
}

// Set once StopDisplay begins; read by the display thread before it paints.
std::atomic<bool> displayClosing{false};

// The desktop window's close button: the program's own top-level window is asked to close, as
// a tap on its close would. The desktop window stays until the program ends.
void AskProgramToClose() {
    HWND window = GetForegroundWindow();
    for (HWND owner = window; owner; owner = GetWindow(owner, GW_OWNER))
        window = owner;
    if (window)
        PostMessage(window, WM_CLOSE, 0, 0);
}

class ScreenWindow : public QRasterWindow {
public:
    explicit ScreenWindow(int scale) : scale(scale) {
        const QSize size = TheScreen().image.size() * scale;
        setFixedSizeCompat(size);
        setTitle(QStringLiteral("Kestrune GSM"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (displayClosing.load())
            return;
        QImage copy;
        if (SharedScreenOn()) {
            copy = ComposedScreen();
        } else {
            auto& screen = TheScreen();
            std::scoped_lock guard(screen.pixelLock);
            copy = screen.image.copy();
        }
        QPainter painter(this);
        painter.drawImage(QRect(QPoint(0, 0), copy.size() * scale), copy);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            Pen(WM_LBUTTONDOWN, At(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override { Pen(WM_MOUSEMOVE, At(event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            Pen(WM_LBUTTONUP, At(event));
    }
    void keyPressEvent(QKeyEvent* event) override { Key(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { Key(event, false); }
    void closeEvent(QCloseEvent* event) override {
        if (displayClosing.load())
            return;
        event->ignore();
        if (SharedScreenOn())
            EndSharedScreen();
        else
            AskProgramToClose();
    }

private:
    void setFixedSizeCompat(const QSize& size) {
        resize(size);
        setMinimumSize(size);
        setMaximumSize(size);
    }
    POINT At(QMouseEvent* event) const {
        const QPointF at = event->position() / scale;
        return POINT{static_cast<LONG>(at.x()), static_cast<LONG>(at.y())};
    }
    // On a shared screen the input goes to the program under the pen or in front.
    static void Pen(UINT message, POINT at) {
        if (SharedScreenOn())
            RoutePen(message, at);
        else
            DeliverPen(message, at);
    }
    void Key(QKeyEvent* event, bool down) {
        const UINT vk = VirtualKey(event->key());
        if (vk) {
            if (SharedScreenOn())
                RouteKey(vk, down);
            else
                DeliverKey(vk, down);
        } else if (down && !event->text().isEmpty()) {
            if (SharedScreenOn())
                RouteText(event->text().toStdWString());
            else
                platform::ui::InjectText(event->text().toStdWString());
        }
    }
    int scale;
};

struct Display {
    std::mutex lock; // guards everything below
    std::condition_variable ready;
    bool qtStarted = false;
    bool qtClaimed = false;         // the display thread is Qt's main thread, or came too late
    bool appWanted = false;         // somebody needs Qt's application
    bool qtReady = false;           // the display thread made the application, or gave up
    QGuiApplication* app = nullptr; // made on the display thread
    bool windowWanted = false;      // the first window was shown
    bool closing = false;           // StopDisplay began
    bool running = false;
    ScreenWindow* window = nullptr; // lives on the display thread
    std::thread thread;             // joined by StopDisplay
};

Display& TheDisplay() {
    static auto* display = new Display; // never destroyed: StopDisplay may run at exit
    return *display;
}

constexpr auto kEventPump = std::chrono::milliseconds(20);

// Qt's X11 back end asks the desktop's session bus whether a screen reader wants the window.
// Without a bus address the bus library starts one itself, forking the program (sanitizers,
// several threads) and reading the child's answer on the display thread's behalf; a child that
// hangs before it runs anything (a lock held by another thread at the fork) kept the window
// from ever showing. Where the desktop has no session bus, none is looked for.
void SkipAbsentSessionBus() {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus)
        return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
            return; // the desktop's bus, found by its usual place
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

// The display thread: Qt's GUI thread from the start, so that a program may draw (fonts,
// images) on any thread before its first window shows; the window comes when one is shown.
//
// Qt takes the first thread that asks for its thread data as its main thread, and when the X
// server sends something it wakes only that thread's event loop. A program whose first thread
// touched Qt before it drew (a file, an image) left the display thread asleep: its window was
// made, shown and painted only when something else happened to wake it, often never. So the
// thread starts as the library loads, before the program runs, and claims Qt's main thread
// first; it makes the application only once somebody needs it.
void RunDisplay() {
    auto& display = TheDisplay();
    QThread::currentThread(); // Qt's main thread is this one, unless one came before
    {
        std::unique_lock guard(display.lock);
        display.qtClaimed = true;
        display.ready.notify_all();
        display.ready.wait(guard, [&] { return display.appWanted || display.closing; });
        if (!display.appWanted) {
            display.qtReady = true;
            display.ready.notify_all();
            return;
        }
    }
    SkipAbsentSessionBus();
    QGuiApplication* app = platform::gdi::MakeGuiApplication();
    const bool ours = app && app->thread() == QThread::currentThread();
    if (ours) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Came too late to be Qt's main thread (another thread asked first): the server's
        // events would wait for the next wake, so the loop is woken often instead.
        if (QCoreApplication::eventDispatcher() != QAbstractEventDispatcher::instance()) {
            auto* pump = new QTimer(app);
            pump->start(kEventPump);
        }
    }
    bool closing = false;
    {
        std::scoped_lock guard(display.lock);
        display.app = ours ? app : nullptr;
        display.qtReady = true;
        closing = display.closing; // else StopDisplay saw the application and ends its loop
    }
    display.ready.notify_all();
    if (!ours || closing)
        return;
    app->exec();
    ScreenWindow* window = nullptr;
    {
        std::scoped_lock guard(display.lock);
        display.running = false;
        window = display.window;
        display.window = nullptr;
    }
    delete window; // on its own thread, after Qt's loop has ended
}

void StartDisplayThreadLocked(Display& display) {
    if (display.qtStarted)
        return;
    display.qtStarted = true;
    display.thread = std::thread(RunDisplay);
}

// For a program that leaves without returning from its loop (exit() from anywhere): joined
// like StopDisplay. The regular way out is StopDisplay on the program's exit path.
void StopDisplayAtExit() {
    platform::ui::StopDisplay();
}

// The maker handed to the drawing layer: has the display thread make Qt's application, when a
// display is wanted.
QGuiApplication* StartDisplayThread() {
    if (!DisplayWanted())
        return nullptr;
    auto& display = TheDisplay();
    std::unique_lock guard(display.lock);
    if (display.closing)
        return nullptr;
    StartDisplayThreadLocked(display);
    if (!display.appWanted) {
        display.appWanted = true;
        std::atexit(StopDisplayAtExit);
    }
    display.ready.notify_all();
    display.ready.wait(guard, [&] { return display.qtReady; });
    return display.app;
}

struct MakerInstaller {
    MakerInstaller() {
        platform::gdi::SetGuiApplicationMaker(StartDisplayThread);
        if (!DisplayWanted())
            return;
        SkipAbsentSessionBus(); // while the program has one thread
        auto& display = TheDisplay();
        std::unique_lock guard(display.lock);
        StartDisplayThreadLocked(display);
        display.ready.wait(guard, [&] { return display.qtClaimed; });
    }
};
const MakerInstaller installMaker;

} // namespace

namespace platform::ui::detail {

void StartDisplayIfAny() {
    // On a shared screen only its owner shows it.
    if (SharedScreenOn()) {
        StartSharedScreen();
        return;
    }
    ShowDisplayWindow();
}

void ShowDisplayWindow() {
    if (!DisplayWanted())
        return;
    auto& display = TheDisplay();
    {
        std::scoped_lock guard(display.lock);
        if (display.windowWanted || display.closing)
            return;
        display.windowWanted = true;
    }
    QGuiApplication* app = platform::gdi::EnsureGuiApplication();
    {
        std::scoped_lock guard(display.lock);
        if (!app || app != display.app) {
            std::fprintf(stderr, "display: Qt already runs on another thread; the screen stays "
                                 "in memory\n");
            return;
        }
    }
    // Queued, never waited for: the display thread never waits for a program thread, nor
    // the other way round.
    QMetaObject::invokeMethod(
        app,
        [] {
            auto& shown = TheDisplay();
            if (displayClosing.load())
                return;
            auto* window = new ScreenWindow(Scale());
            window->show();
            std::scoped_lock guard(shown.lock);
            shown.window = window;
            shown.running = true;
        },
        Qt::QueuedConnection);
}

void ScreenChanged(const QRect& area) {
    if (SharedScreenOn()) {
        SharedScreenChanged();
        return;
    }
    auto& display = TheDisplay();
    std::scoped_lock guard(display.lock);
    if (!display.running || !display.window)
        return;
    ScreenWindow* window = display.window;
    const int scale = Scale();
    QMetaObject::invokeMethod(
        window,
        [window, area, scale] {
            window->update(QRect(area.topLeft() * scale, area.size() * scale));
        },
        Qt::QueuedConnection);
}

void ComposedScreenChanged() {
    auto& display = TheDisplay();
    std::scoped_lock guard(display.lock);
    if (!display.running || !display.window)
        return;
    ScreenWindow* window = display.window;
    QMetaObject::invokeMethod(
        window, [window] { window->update(); }, Qt::QueuedConnection);
}

void PaintingSettled() {
    ScreenChanged(TheScreen().image.rect());
    // The shared screen's owner writes the one screenshot.
    if (SharedScreenOn())
        return;
    const char* folder = std::getenv("KV_SCREENSHOT_DIR");
    if (!folder || !*folder)
        return;
    const std::string path = std::string(folder) + "/screen.png";
    platform::ui::SaveScreenshot(path.c_str());
}

} // namespace platform::ui::detail

void platform::ui::StopDisplay() {
    // The screen's owner composes into the display window: that ends first.
    if (SharedScreenOn())
        StopSharedScreen();
    auto& display = TheDisplay();
    std::thread thread;
    {
        std::scoped_lock guard(display.lock);
        displayClosing.store(true);
        display.closing = true; // a window shown from now on stays in memory
        display.running = false;
        display.ready.notify_all(); // a display thread still waiting for work ends
        if (!display.thread.joinable() || display.thread.get_id() == std::this_thread::get_id())
            return;
        // exit, not quit: quit asks the windows first, and the screen's window refuses.
        if (display.app)
            QMetaObject::invokeMethod(
                display.app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        thread = std::move(display.thread);
    }
    thread.join();
}

bool platform::ui::HasDisplay() {
    auto& display = TheDisplay();
    std::scoped_lock guard(display.lock);
    return display.running;
}
