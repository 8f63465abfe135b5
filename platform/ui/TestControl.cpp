// A program driven from outside as its user drives it: with KV_TEST_CONTROL naming a folder, the
// program listens on "<folder>/<program>.sock" (the program file's name, lower case, without
// its extension) once its screen exists. Each connection carries one request line and gets one
// answer; the answer to "texts" is one line a text run the screen shows:
//
//   tap X Y | hold X Y | down X Y | move X Y | up X Y      stylus, in screen pixels
//   key VK | keydown VK | keyup VK                         hardware keys (decimal codes)
//   text <UTF-8>                                           characters, as from the input panel
//   texts                                                  "left top right bottom<TAB>text"
//   controls                                               "left top right bottom<TAB>id<TAB>
//                                                          class<TAB>text", topmost first
//   shot <path>                                            the screen as PNG
//   wait [N]                                               on a shared screen: the count of
//                                                          the program's publications, once
//                                                          it is no longer N
//
// "controls" lists every window whose middle the screen shows, with the parts windows draw
// themselves (class "part": tool-bar buttons, page arrows; ReportScreenParts) and the top bar's
// (class "shell": "Start", "ConnectionIcon", ...), so a test finds a control by what it is.
// Texts are UTF-8 with backslash, tab, CR and LF written as \\, \t, \r and \n. The journeys of
// the test kit (testkit::Suite) are its only callers.

#include "platform/base/TextCodec.h"
#include "platform/gdi/TextLog.h"
#include "platform/ui/UiInternal.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace platform::ui::detail {
namespace {

constexpr std::size_t kLongestRequest = 64 * 1024;
constexpr auto kSettleGuard = std::chrono::seconds(3);
constexpr auto kSettleLook = std::chrono::milliseconds(5);
constexpr int kCalmLooks = 3;
constexpr auto kHoldGuard = std::chrono::seconds(3);
constexpr auto kLeastHold = std::chrono::milliseconds(800); // the handheld's hold is 500 ms
constexpr int kNearPen = 120;

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ProgramName() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string name = error ? std::string("program") : exe.stem().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::string Texts() {
    std::ostringstream out;
    for (const auto& run : ScreenTexts()) {
        out << run.box.left << ' ' << run.box.top << ' ' << run.box.right << ' ' << run.box.bottom
            << '\t' << Escaped(platform::ToUtf8(run.text)) << '\n';
    }
    return out.str();
}

// ---- controls ---------------------------------------------------------------------------------

std::atomic<bool> partsRecorded{false};

struct PartsTable {
    std::mutex lock; // guards parts
    std::unordered_map<HWND, std::vector<ScreenPart>> parts;
};

PartsTable& Parts() {
    static auto* table = new PartsTable; // never destroyed: windows report during exit
    return *table;
}

std::string ControlLine(const QRect& box, long long id, const std::wstring& kind,
                        const std::wstring& text) {
    std::ostringstream line;
    line << box.left() << ' ' << box.top() << ' ' << box.right() + 1 << ' ' << box.bottom() + 1
         << '\t' << id << '\t' << Escaped(platform::ToUtf8(kind)) << '\t'
         << Escaped(platform::ToUtf8(text)) << '\n';
    return line.str();
}

// Lists hwnd's subtree, topmost first (a window's children and parts before the window); the
// screen area the subtree shows is returned. Caller holds WindowsLock().
QRegion ListControlsLocked(HWND hwnd,
                           const std::unordered_map<HWND, std::vector<ScreenPart>>& parts,
                           std::string& out) {
    auto window = platform::detail::FindWindowLocked(hwnd);
    Frame frame;
    if (!window || !IsVisibleLocked(hwnd) || !FrameLocked(hwnd, &frame))
        return {};
    QRegion shown = VisibleRegionLocked(hwnd, false);
    for (HWND child : window->children)
        shown |= ListControlsLocked(child, parts, out);
    if (auto own = parts.find(hwnd); own != parts.end())
        for (const auto& part : own->second) {
            const QRect box = QRect(QPoint(part.box.left, part.box.top),
                                    QPoint(part.box.right - 1, part.box.bottom - 1))
                                  .translated(frame.client.topLeft());
            if (shown.contains(box.center()))
                out += ControlLine(box, part.id, L"part", part.name);
        }
    if (shown.contains(frame.window.center()))
        out += ControlLine(frame.window, static_cast<long long>(window->id),
                           window->windowClass ? window->windowClass->name : std::wstring(),
                           window->text);
    return shown;
}

std::string Controls() {
    std::unordered_map<HWND, std::vector<ScreenPart>> parts;
    {
        auto& table = Parts();
        std::scoped_lock guard(table.lock);
        parts = table.parts;
    }
    std::string out;
    for (const auto& part : ShellParts()) {
        const QRect box(QPoint(part.box.left, part.box.top),
                        QPoint(part.box.right - 1, part.box.bottom - 1));
        out += ControlLine(box, part.id, L"shell", part.name);
    }
    std::scoped_lock guard(platform::detail::WindowsLock());
    for (HWND top : TopLevelOrderLocked())
        ListControlsLocked(top, parts, out);
    return out;
}

bool HoldsHotKey(unsigned key) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    return std::any_of(state.hotKeys.begin(), state.hotKeys.end(),
                       [&](const HotKey& hotKey) { return hotKey.key == key; });
}

bool Idle(HWND window) {
    if (!window)
        return true;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    auto queue = platform::detail::QueueOfThread(thread);
    if (!queue)
        return true;
    std::scoped_lock guard(queue->lock);
    return queue->waitingForInput && queue->posted.empty() && queue->incoming.empty();
}

// Keys wait until the threads they go to have handled the keys before them: the key state a
// program reads is the one when it takes a key, so a key pressed under a held modifier must be
// taken before the modifier goes up. Bounded: a busy program gets it anyway. Taps do not wait:
// a user taps what the screen shows, busy program or not.
void WaitUntilSettled() {
    const auto deadline = std::chrono::steady_clock::now() + kSettleGuard;
    int calm = 0;
    while (calm < kCalmLooks && std::chrono::steady_clock::now() < deadline) {
        const bool idle = Idle(GetForegroundWindow()) && Idle(GetCapture());
        calm = idle ? calm + 1 : 0;
        std::this_thread::sleep_for(kSettleLook);
    }
}

// Every thread that shows a window has taken what was sent and posted to it and drawn it, and
// the screen is published: a picture asked for next shows what the program has done. Bounded:
// a busy program is published as it is.
void Flush() {
    std::set<DWORD> threads;
    {
        std::scoped_lock guard(platform::detail::WindowsLock());
        for (HWND top : TopLevelOrderLocked())
            if (auto window = platform::detail::FindWindowLocked(top))
                threads.insert(window->queue->threadId);
    }
    const auto idle = [](DWORD thread) {
        auto queue = platform::detail::QueueOfThread(thread);
        if (!queue)
            return true;
        std::scoped_lock guard(queue->lock);
        return queue->waitingForInput && queue->posted.empty() && queue->incoming.empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + kSettleGuard;
    while (!std::all_of(threads.begin(), threads.end(), idle) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kSettleLook);
    if (SharedScreenOn())
        SharedScreenPublishNow();
}

// Texts near a point: what a hold there opens shows beside the pen.
std::multiset<std::wstring> TextsNear(POINT at) {
    std::multiset<std::wstring> shown;
    for (const auto& run : ScreenTexts()) {
        const int x = (run.box.left + run.box.right) / 2, y = (run.box.top + run.box.bottom) / 2;
        if (std::abs(x - at.x) <= kNearPen && std::abs(y - at.y) <= kNearPen)
            shown.insert(run.text);
    }
    return shown;
}

// Tap and hold as a user does it: the pen stays down for at least a hold's time (a control may
// time the hold itself rather than ask the gesture recogniser), then until something new shows
// beside it, then lifts.
void Hold(POINT at) {
    const auto before = TextsNear(at);
    InjectPenDown(at.x, at.y);
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        state.holdForced = true;
    }
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kHoldGuard) {
        std::this_thread::sleep_for(kSettleLook);
        if (std::chrono::steady_clock::now() - start < kLeastHold)
            continue;
        const auto now = TextsNear(at);
        if (std::any_of(now.begin(), now.end(),
                        [&](const std::wstring& text) { return !before.count(text); }))
            break;
    }
    InjectPenUp(at.x, at.y);
    auto& state = State();
    std::scoped_lock guard(state.lock);
    state.holdForced = false;
}

std::string Serve(const std::string& request) {
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    // The user acts on this program: on a shared screen it comes to the front. A hot key it
    // registered reaches it from behind the program in front and leaves that one in front.
    if (SharedScreenOn() && (verb == "tap" || verb == "hold" || verb == "down" || verb == "key" ||
                             verb == "keydown" || verb == "text")) {
        unsigned key = 0;
        std::istringstream(request.substr(verb.size())) >> key;
        if (!((verb == "key" || verb == "keydown") && HoldsHotKey(key)))
            SharedScreenFront();
    }
    int x = 0, y = 0;
    if (verb == "tap" || verb == "hold" || verb == "down" || verb == "move" || verb == "up") {
        if (!(words >> x >> y))
            return "error: " + verb + " needs X and Y\n";
        const POINT at{x, y};
        if (verb == "tap")
            InjectTap(x, y);
        else if (verb == "hold")
            Hold(at);
        else if (verb == "down")
            InjectPenDown(x, y);
        else if (verb == "move")
            InjectPenMove(x, y);
        else
            InjectPenUp(x, y);
        return "ok\n";
    }
    if (verb == "key" || verb == "keydown" || verb == "keyup") {
        unsigned key = 0;
        if (!(words >> key) || key == 0 || key > 0xFF)
            return "error: " + verb + " needs a key code\n";
        // A release waits too: the keys pressed while a modifier is held are taken first.
        WaitUntilSettled();
        if (verb != "keyup")
            InjectKey(key, true);
        if (verb != "keydown")
            InjectKey(key, false);
        return "ok\n";
    }
    if (verb == "text") {
        WaitUntilSettled();
        const auto start = request.find(' ');
        InjectText(platform::FromUtf8(start == std::string::npos ? "" : request.substr(start + 1)));
        return "ok\n";
    }
    if (verb == "bar-icons") {
        // The screen's owner: where icons lie over the top bar, "stamp left right ...".
        static std::mutex heard;
        static long long newest = 0;
        long long stamp = 0;
        words >> stamp;
        std::vector<std::pair<int, int>> spans;
        for (int left = 0, right = 0; words >> left >> right;)
            spans.emplace_back(left, right);
        std::scoped_lock guard(heard);
        if (stamp >= newest) {
            newest = stamp;
            // The top bar is drawn again: not while the program exits.
            WhileRunning([&] { TopBarIconsShown(std::move(spans)); });
        }
        return "ok\n";
    }
    if (verb == "flush") {
        Flush();
        return "ok\n";
    }
    if (verb == "wait") {
        std::optional<std::uint64_t> seen;
        if (std::uint64_t count = 0; words >> count)
            seen = count;
        const auto count = SharedScreenPublications(seen);
        return count ? std::to_string(*count) + "\n" : "error: the screen is not shared\n";
    }
    if (verb == "texts")
        return Texts();
    if (verb == "controls")
        return Controls();
    if (verb == "shot") {
        std::string path;
        std::getline(words >> std::ws, path);
        return SaveScreenshot(path.c_str()) ? "ok\n" : "error: the screen was not written\n";
    }
    return "error: unknown request \"" + verb + "\"\n";
}

void Answer(int connection, std::string (*serve)(const std::string&)) {
    std::string request;
    char buffer[4096];
    while (request.find('\n') == std::string::npos && request.size() < kLongestRequest) {
        const auto got = read(connection, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    request = request.substr(0, request.find('\n'));
    const std::string answer = serve(request);
    // A client that gave up waiting has closed its end: the answer is dropped, and the program
    // goes on (a plain write would end it with SIGPIPE).
    for (std::size_t sent = 0; sent < answer.size();) {
        const auto wrote =
            send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break;
        sent += static_cast<std::size_t>(wrote);
    }
}

} // namespace

std::string ServeControlRequest(const std::string& request) {
    return Serve(request);
}

void ServeSocket(std::string path, std::string (*serve)(const std::string&)) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (server < 0 || path.size() >= sizeof address.sun_path)
        return;
    path.copy(address.sun_path, path.size());
    unlink(path.c_str()); // an earlier run's
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 8) != 0) {
        close(server);
        return;
    }
    for (;;) {
        const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        Answer(connection, serve);
        close(connection);
    }
}

std::vector<ScreenPart> ScreenPartsOf(HWND hwnd) {
    if (!partsRecorded.load())
        return {};
    auto& table = Parts();
    std::scoped_lock guard(table.lock);
    const auto found = table.parts.find(hwnd);
    return found != table.parts.end() ? found->second : std::vector<ScreenPart>{};
}

void ForgetScreenParts(HWND hwnd) {
    if (!partsRecorded.load())
        return;
    auto& table = Parts();
    std::scoped_lock guard(table.lock);
    table.parts.erase(hwnd);
}

void StartTestControl() {
    const char* folder = std::getenv("KV_TEST_CONTROL");
    if (!folder || !*folder)
        return;
    platform::gdi::RecordDrawnText(true);
    partsRecorded = true;
    // Detached: it lives as long as the program, blocked in accept when nobody asks.
    std::thread(ServeSocket, std::string(folder) + "/" + ProgramName() + ".sock",
                ServeControlRequest)
        .detach();
}

} // namespace platform::ui::detail

void platform::ui::ReportScreenParts(HWND hwnd, std::vector<ScreenPart> parts) {
    if (!detail::partsRecorded.load())
        return;
    // A report that comes after the window's end would outlive it.
    if (!parts.empty() && !IsWindow(hwnd))
        return;
    auto& table = detail::Parts();
    std::scoped_lock guard(table.lock);
    if (parts.empty())
        table.parts.erase(hwnd);
    else
        table.parts[hwnd] = std::move(parts);
}

std::vector<platform::gdi::DrawnText> platform::ui::ScreenTexts() {
    return platform::gdi::DrawnTexts(&detail::TheScreen().image);
}
