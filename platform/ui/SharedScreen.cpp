// One screen for every program of a device root, as the handheld has one window manager.
//
// Each program keeps drawing into its own screen buffer and publishes it, with its visible
// top-level windows (topmost first) and the shell areas it shows, in a file of its own mapped
// into memory: "<device root>/.screen/<pid>.screen". It holds a shared lock on that file while
// it lives, so a file whose lock can be taken exclusively is a dead program's and is removed.
// Every program also serves its control requests (TestControl.cpp) on "<pid>.sock" there.
//
// The first program to take "owner.lock" owns the screen: it composes the publications, the
// program that came to the front last on top (its topmost windows, then its shell areas, then
// its windows), the others below in the order they came to the front, shows the result in the
// one desktop window (or writes it as "<device root>/.screenshots/screen.png" when screenshots
// are asked for), sends a tap to the program whose window is under the stylus and keys to the
// program in front. When the owner ends, a program waiting for "owner.lock" takes over. With
// KV_TEST_CONTROL set the owner also serves the composed screen as "screen.sock" there, where
// "wait" lets a test sleep until the composition changes. It
// tells every program where icons of programs lie over the top bar, so that the title each
// draws there ends before them.
//
// Nothing runs on a timer: a program publishes when it drew or its windows changed, then rings
// the owner's bell (a datagram to "bell" there); the owner composes when the bell rings, a
// publication appears (inotify) or a program ends (its pidfd). An idle screen costs no wake-up.

#include "platform/base/TextCodec.h"
#include "platform/ui/UiInternal.h"

#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ui::detail {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x4B565332; // "KVS2"
constexpr int kMostWindows = 64;
constexpr int kMostShellAreas = 4;
constexpr int kMostHotKeys = 16;
constexpr const wchar_t* kMenuClass = L"KvPopupMenu"; // the pop-up menus' windows (Menu.cpp)
// While drawing goes on, a program publishes and the owner composes at most this often; the
// first change after a quiet time goes out at once.
constexpr auto kLeastInterval = std::chrono::milliseconds(30);
constexpr auto kCatchUpGuard = std::chrono::seconds(2);
// A test waiting for the screen to change looks again after this at the latest: a text can
// change without a publication (drawn while another window's paint is pending).
constexpr auto kChangeGuard = std::chrono::milliseconds(500);
constexpr int kAnswerGuardSeconds = 30;

constexpr std::uint32_t kTopmost = 1;
constexpr std::uint32_t kOverTopBar = 2;

struct Area {
    std::int32_t left, top, right, bottom;
    std::uint32_t flags;
};

struct Header {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t count;
    std::uint64_t sequence; // odd while the program writes
    std::int64_t front;     // steady clock, ns: when the program last came to the front
    std::uint32_t shellCount;
    Area shell[kMostShellAreas];
    Area windows[kMostWindows]; // topmost first
    // The keys the program registered as hot keys: as on the handheld, they reach it whichever
    // program is in front.
    std::uint32_t hotKeyCount;
    std::uint32_t hotKeys[kMostHotKeys];
    // A pop-up menu is being tracked: as on the handheld, it takes every tap and key until it
    // closes, wherever they land, so that a tap outside it or Escape closes it.
    std::uint32_t menuOpen;
};

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

fs::path Folder() {
    const char* root = std::getenv("KV_DEVICE_ROOT");
    return fs::path(root ? root : "") / ".screen";
}

std::string SocketOf(pid_t pid) {
    return (Folder() / (std::to_string(pid) + ".sock")).string();
}

bool BellAddress(sockaddr_un* address) {
    const std::string path = (Folder() / "bell").string();
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path)
        return false;
    path.copy(address->sun_path, path.size());
    return true;
}

// Tells the owner that a publication changed. No owner yet, or its queue full of rings it has
// not read: nothing is lost, as it reads every publication when it looks.
void RingBell() {
    static const int bell = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    if (bell < 0 || !BellAddress(&address))
        return;
    const char ring = 1;
    sendto(bell, &ring, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

QRect ToQRect(const Area& area) {
    return QRect(QPoint(area.left, area.top), QPoint(area.right - 1, area.bottom - 1));
}

Area ToArea(const QRect& rect, std::uint32_t flags) {
    return Area{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1, flags};
}

// ---- the program's publication --------------------------------------------------------------

struct Publication {
    std::mutex lock; // guards changed and count
    std::condition_variable wake;
    bool changed = true;
    // Publications made, for a test waiting for the program's screen to change; from the
    // clock, so that a later run of the program never answers an earlier one's count.
    std::uint64_t count = static_cast<std::uint64_t>(Now());
    std::condition_variable published;
    std::atomic<std::int64_t> front{0};
    Header* header = nullptr;
    unsigned char* pixels = nullptr;
    std::size_t pixelBytes = 0;
};

Publication& Published() {
    static auto* publication = new Publication; // never destroyed: threads publish during exit
    return *publication;
}

bool CreatePublication() {
    auto& publication = Published();
    const QImage& image = TheScreen().image;
    publication.pixelBytes = static_cast<std::size_t>(image.sizeInBytes());
    const std::size_t size = sizeof(Header) + publication.pixelBytes;
    std::error_code error;
    fs::create_directories(Folder(), error);
    const fs::path made = Folder() / (std::to_string(getpid()) + ".new");
    const int file = open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    // Held while the program lives (the descriptor stays open): the owner sees it is alive.
    if (flock(file, LOCK_SH) != 0 || ftruncate(file, static_cast<off_t>(size)) != 0) {
        close(file);
        return false;
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) {
        close(file);
        return false;
    }
    publication.header = static_cast<Header*>(mapped);
    publication.pixels = static_cast<unsigned char*>(mapped) + sizeof(Header);
    publication.header->magic = kMagic;
    publication.header->width = static_cast<std::uint32_t>(image.width());
    publication.header->height = static_cast<std::uint32_t>(image.height());
    // Made whole before it is found under its name.
    fs::rename(made, Folder() / (std::to_string(getpid()) + ".screen"), error);
    return !error;
}

void Publish() {
    // The screen thread publishes, and a menu publishes itself at once as it opens and closes.
    static std::mutex publishing;
    std::scoped_lock publishingGuard(publishing);
    auto& publication = Published();
    Header* header = publication.header;
    if (!header)
        return;
    struct Shown {
        HWND hwnd;
        Area area;
        std::vector<QRect> children;
    };
    std::vector<Shown> shownWindows;
    bool menuOpen = false;
    {
        std::scoped_lock guard(platform::detail::WindowsLock());
        for (HWND hwnd : TopLevelOrderLocked()) {
            Frame frame;
            auto window = platform::detail::FindWindowLocked(hwnd);
            if (!window || !IsVisibleLocked(hwnd) || !FrameLocked(hwnd, &frame))
                continue;
            // Published with the menu's window itself: whoever sees the menu on the screen
            // finds its taps and keys going to it.
            menuOpen = menuOpen || window->windowClass->name == kMenuClass;
            const QRect shown = frame.window & TheScreen().image.rect();
            if (shown.isEmpty())
                continue;
            Shown entry{hwnd, ToArea(shown, (window->exStyle & WS_EX_TOPMOST) ? kTopmost : 0), {}};
            for (HWND child : window->children)
                if (Frame childFrame; IsVisibleLocked(child) && FrameLocked(child, &childFrame))
                    entry.children.push_back(childFrame.window & shown);
            shownWindows.push_back(std::move(entry));
        }
    }
    QRegion shell;
    std::vector<Area> windows;
    std::vector<std::uint32_t> hotKeys;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        shell = ShellAreasShownLocked();
        for (const HotKey& hotKey : state.hotKeys)
            if (hotKeys.size() < kMostHotKeys)
                hotKeys.push_back(hotKey.key);
        for (const auto& shown : shownWindows) {
            if (!state.topBarOverlays.count(shown.hwnd)) {
                windows.push_back(shown.area);
                continue;
            }
            // A window over the top bar (the task bar's, a program's status strip) shows
            // there only the icons it holds: the bar beneath is the front program's.
            QRegion area = QRegion(ToQRect(shown.area)) - TopBarRect();
            for (const QRect& child : shown.children)
                area |= child & TopBarRect();
            for (const QRect& rect : area)
                windows.push_back(ToArea(rect, shown.area.flags | kOverTopBar));
        }
    }
    if (windows.size() > kMostWindows)
        windows.resize(kMostWindows);
    const std::uint64_t sequence = __atomic_load_n(&header->sequence, __ATOMIC_RELAXED);
    __atomic_store_n(&header->sequence, sequence + 1, __ATOMIC_RELEASE);
    std::atomic_thread_fence(std::memory_order_release);
    header->front = publication.front.load();
    header->count = static_cast<std::uint32_t>(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        header->windows[i] = windows[i];
    header->shellCount = 0;
    for (const QRect& rect : shell) {
        if (header->shellCount >= kMostShellAreas)
            break;
        header->shell[header->shellCount++] = ToArea(rect, 0);
    }
    __atomic_store_n(&header->menuOpen, menuOpen ? 1u : 0u, __ATOMIC_RELEASE);
    header->hotKeyCount = static_cast<std::uint32_t>(hotKeys.size());
    std::copy(hotKeys.begin(), hotKeys.end(), header->hotKeys);
    {
        auto& screen = TheScreen();
        std::scoped_lock guard(screen.pixelLock);
        std::memcpy(publication.pixels, screen.image.constBits(), publication.pixelBytes);
    }
    __atomic_store_n(&header->sequence, sequence + 2, __ATOMIC_RELEASE);
    {
        std::scoped_lock guard(publication.lock);
        ++publication.count;
    }
    publication.published.notify_all();
}

// ---- the owner: composing ---------------------------------------------------------------------

struct Peer {
    int file = -1;
    int ended = -1; // the program's pidfd: readable once it has ended
    const unsigned char* mapped = nullptr;
    std::size_t size = 0;
    std::uint64_t seen = 0;
    bool valid = false;
    Header header{};
    QImage image;
};

struct Layer {
    pid_t pid;
    QRegion shown;
};

struct Composition {
    std::mutex lock; // guards everything below
    QImage image;
    std::vector<Layer> layers; // top first
    pid_t front = 0;
    std::multimap<std::uint32_t, pid_t> hotKeys; // the programs that registered a hot key
    // Every program's publication, to read what changes at once (a menu opening) without
    // waiting for the next composition.
    std::map<pid_t, const Header*> liveHeaders;
    pid_t penPeer = 0;           // where the stylus went down, until it lifts
    std::vector<pid_t> programs; // every live program of the screen
    // A request that must see every publication made before it asks for a look and waits
    // until the owner has looked.
    std::uint64_t looksAsked = 0;
    std::uint64_t looksDone = 0;
    std::condition_variable looked;
    // Moves on with every look that found a publication changed, so a test waits for the screen
    // to change instead of asking again and again. Starts from the clock: a new owner's never
    // meets an earlier owner's.
    std::uint64_t generation = static_cast<std::uint64_t>(Now());
};

Composition& Composed() {
    static auto* composition = new Composition;
    return *composition;
}

// Every live program of the screen, as the owner last saw them.
std::vector<pid_t> ComposedPrograms() {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    return composed.programs;
}

std::map<pid_t, Peer>& Peers() { // the screen thread's only
    static auto* peers = new std::map<pid_t, Peer>;
    return *peers;
}

void Forget(Peer& peer) {
    if (peer.mapped)
        munmap(const_cast<unsigned char*>(peer.mapped), peer.size);
    if (peer.file >= 0)
        close(peer.file);
    if (peer.ended >= 0)
        close(peer.ended);
}

bool Attach(const fs::path& file, Peer& peer) {
    peer.file = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (peer.file < 0)
        return false;
    struct stat info {};
    if (fstat(peer.file, &info) != 0 || static_cast<std::size_t>(info.st_size) < sizeof(Header))
        return false;
    peer.size = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, peer.size, PROT_READ, MAP_SHARED, peer.file, 0);
    if (mapped == MAP_FAILED) {
        peer.size = 0;
        return false;
    }
    peer.mapped = static_cast<const unsigned char*>(mapped);
    return true;
}

// Reads a peer's publication if it changed; true when it did.
bool Refresh(Peer& peer) {
    const auto* header = reinterpret_cast<const Header*>(peer.mapped);
    const std::uint64_t before = __atomic_load_n(&header->sequence, __ATOMIC_ACQUIRE);
    if ((before & 1) || before == peer.seen)
        return false;
    Header copy;
    std::memcpy(&copy, header, sizeof copy);
    if (copy.magic != kMagic ||
        copy.width != static_cast<std::uint32_t>(TheScreen().image.width()) ||
        copy.height != static_cast<std::uint32_t>(TheScreen().image.height()) ||
        copy.count > kMostWindows || copy.shellCount > kMostShellAreas ||
        copy.hotKeyCount > kMostHotKeys)
        return false;
    QImage image(static_cast<int>(copy.width), static_cast<int>(copy.height), QImage::Format_RGB32);
    if (sizeof(Header) + static_cast<std::size_t>(image.sizeInBytes()) > peer.size)
        return false;
    std::memcpy(image.bits(), peer.mapped + sizeof(Header),
                static_cast<std::size_t>(image.sizeInBytes()));
    std::atomic_thread_fence(std::memory_order_acquire);
    if (__atomic_load_n(&header->sequence, __ATOMIC_ACQUIRE) != before)
        return false; // written meanwhile: read at the next look
    peer.seen = before;
    peer.header = copy;
    peer.image = std::move(image);
    peer.valid = true;
    return true;
}

// Finds new publications, drops dead programs' and reads what changed; true when anything did.
bool LookAtPeers() {
    auto& peers = Peers();
    bool changed = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Folder(), error)) {
        const fs::path& file = entry.path();
        if (file.extension() != ".screen")
            continue;
        const pid_t pid = static_cast<pid_t>(std::atol(file.stem().c_str()));
        if (pid <= 0 || peers.count(pid))
            continue;
        Peer peer;
        if (!Attach(file, peer)) {
            Forget(peer);
            continue;
        }
        peer.ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        peers.emplace(pid, peer);
        auto& composed = Composed();
        std::scoped_lock guard(composed.lock);
        composed.liveHeaders[pid] = reinterpret_cast<const Header*>(peer.mapped);
    }
    for (auto it = peers.begin(); it != peers.end();) {
        auto& [pid, peer] = *it;
        if (flock(peer.file, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: the program has ended.
            fs::remove(Folder() / (std::to_string(pid) + ".screen"), error);
            fs::remove(SocketOf(pid), error);
            {
                auto& composed = Composed();
                std::scoped_lock guard(composed.lock);
                composed.liveHeaders.erase(pid);
            }
            Forget(peer);
            it = peers.erase(it);
            changed = true;
            continue;
        }
        changed = Refresh(peer) || changed;
        ++it;
    }
    return changed;
}

void WriteComposedScreenshot(const QImage& image) {
    const char* folder = std::getenv("KV_SCREENSHOT_DIR");
    const char* root = std::getenv("KV_DEVICE_ROOT");
    if (!folder || !*folder || !root || !*root)
        return;
    const fs::path shots = fs::path(root) / ".screenshots";
    std::error_code error;
    fs::create_directories(shots, error);
    // Written aside, then renamed: a reader never sees half a file.
    const fs::path made = shots / ("screen.png." + std::to_string(getpid()));
    QImageWriter writer(QString::fromStdString(made.string()), "png");
    if (writer.write(image))
        fs::rename(made, shots / "screen.png", error);
}

std::string Send(pid_t pid, const std::string& request);

// Each program hears where icons lie over the top bar when that changes and when it is new to
// the screen; sent from a thread of its own, as a program may be slow to answer. The stamp
// lets a program drop word older than what it has.
void TellBarIcons(std::vector<std::pair<int, int>> spans, const std::vector<pid_t>& programs) {
    // Never destroyed: the owner's thread may still compose while the program exits.
    static auto& told = *new std::vector<std::pair<int, int>>;
    static auto& hearing = *new std::set<pid_t>; // the programs told `told`
    std::sort(spans.begin(), spans.end());
    if (spans != told) {
        told = std::move(spans);
        hearing.clear();
    }
    std::erase_if(hearing, [&](pid_t pid) {
        return std::find(programs.begin(), programs.end(), pid) == programs.end();
    });
    std::vector<pid_t> tell;
    for (pid_t pid : programs)
        if (hearing.insert(pid).second)
            tell.push_back(pid);
    if (tell.empty())
        return;
    std::string request = "bar-icons " + std::to_string(Now());
    for (const auto& [left, right] : told)
        request += " " + std::to_string(left) + " " + std::to_string(right);
    std::thread([tell, request] {
        // A program new to the screen publishes a moment before its socket listens.
        constexpr int kTries = 20;
        for (pid_t pid : tell)
            for (int attempt = 0; attempt < kTries && Send(pid, request).empty(); ++attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }).detach();
}

void Compose() {
    std::vector<std::pair<pid_t, const Peer*>> order;
    std::vector<pid_t> programs;
    std::multimap<std::uint32_t, pid_t> hotKeys;
    for (const auto& [pid, peer] : Peers()) {
        programs.push_back(pid);
        if (!peer.valid)
            continue;
        order.push_back({pid, &peer});
        for (std::uint32_t i = 0; i < peer.header.hotKeyCount; ++i)
            hotKeys.emplace(peer.header.hotKeys[i], pid);
    }
    {
        auto& composed = Composed();
        std::scoped_lock guard(composed.lock);
        composed.programs = programs;
        composed.hotKeys = hotKeys;
    }
    if (order.empty())
        return;
    // The program that came to the front last is on top.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second->header.front > b.second->header.front;
    });
    const std::pair<pid_t, const Peer*>* front = &order.front();
    for (const auto& candidate : order)
        if (candidate.second->header.count > 0) {
            front = &candidate;
            break;
        }
    QImage image(TheScreen().image.size(), QImage::Format_RGB32);
    QRegion covered;
    std::vector<Layer> layers;
    auto take = [&](pid_t pid, const Peer& peer, QRegion area) {
        area = (area & image.rect()) - covered;
        if (area.isEmpty())
            return;
        // Copied by rows, not painted: a painter would want Qt's application, which a
        // headless program may not have.
        for (const QRect& rect : area)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                std::memcpy(image.scanLine(y) + rect.left() * 4,
                            peer.image.constScanLine(y) + rect.left() * 4,
                            static_cast<std::size_t>(rect.width()) * 4);
        covered |= area;
        if (!layers.empty() && layers.back().pid == pid)
            layers.back().shown |= area;
        else
            layers.push_back({pid, area});
    };
    std::vector<std::pair<int, int>> barIcons;
    for (const auto& [pid, peer] : order)
        for (std::uint32_t i = 0; i < peer->header.count; ++i) {
            const Area& window = peer->header.windows[i];
            if (!(window.flags & (kTopmost | kOverTopBar)))
                continue;
            take(pid, *peer, ToQRect(window));
            if (const QRect icon = ToQRect(window) & TopBarRect();
                (window.flags & kOverTopBar) && !icon.isEmpty())
                barIcons.emplace_back(icon.left(), icon.right() + 1);
        }
    TellBarIcons(std::move(barIcons), programs);
    for (std::uint32_t i = 0; i < front->second->header.shellCount; ++i)
        take(front->first, *front->second, ToQRect(front->second->header.shell[i]));
    for (const auto& [pid, peer] : order)
        for (std::uint32_t i = 0; i < peer->header.count; ++i)
            if (!(peer->header.windows[i].flags & (kTopmost | kOverTopBar)))
                take(pid, *peer, ToQRect(peer->header.windows[i]));
    take(front->first, *front->second, image.rect());
    {
        auto& composed = Composed();
        std::scoped_lock guard(composed.lock);
        composed.image = image;
        composed.layers = std::move(layers);
        composed.front = front->first;
    }
    ComposedScreenChanged();
    WriteComposedScreenshot(image);
}

// ---- the owner: input and the composed screen's control requests -----------------------------

std::string Send(pid_t pid, const std::string& request) {
    const std::string path = SocketOf(pid);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return {};
    timeval patience{kAnswerGuardSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        close(connection);
        return {};
    }
    path.copy(address.sun_path, path.size());
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = request + "\n";
        // A program that is ending may close before it reads: no SIGPIPE for the owner.
        if (send(connection, line.data(), line.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(line.size())) {
            char buffer[4096];
            for (;;) {
                const auto got = read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    close(connection);
    return answer;
}

pid_t ProgramAt(POINT at) {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    for (const auto& layer : composed.layers)
        if (layer.shown.contains(QPoint(at.x, at.y)))
            return layer.pid;
    return composed.front;
}

pid_t FrontProgram() {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    return composed.front;
}

// The program tracking a pop-up menu, read from the publications as they are now.
pid_t MenuProgram() {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    pid_t found = 0;
    for (const auto& [pid, header] : composed.liveHeaders)
        if (__atomic_load_n(&header->menuOpen, __ATOMIC_ACQUIRE) &&
            (!found || pid == composed.front))
            found = pid;
    return found;
}

// A hot key goes to the program that registered it, unless the one in front holds it too.
pid_t KeyProgram(std::uint32_t key) {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    const auto holders = composed.hotKeys.equal_range(key);
    for (auto holder = holders.first; holder != holders.second; ++holder)
        if (holder->second == composed.front)
            return composed.front;
    return holders.first != holders.second ? holders.first->second : composed.front;
}

// Stylus requests go to the program under the pen when it goes down, and to that program
// until it lifts; keys to the program that holds them as hot keys; everything else to the
// program in front. A program tracking a pop-up menu takes them all.
std::string Route(const std::string& request) {
    std::istringstream words(request);
    std::string verb;
    int x = 0, y = 0;
    words >> verb >> x >> y;
    pid_t target = 0;
    auto& composed = Composed();
    const pid_t menuProgram = MenuProgram();
    if (verb == "down" || verb == "tap" || verb == "hold") {
        target = menuProgram ? menuProgram : ProgramAt(POINT{x, y});
        std::scoped_lock guard(composed.lock);
        composed.penPeer = verb == "down" ? target : 0;
    } else if (verb == "move" || verb == "up") {
        std::scoped_lock guard(composed.lock);
        target = composed.penPeer;
        if (verb == "up")
            composed.penPeer = 0;
    } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
        target = menuProgram ? menuProgram : KeyProgram(static_cast<std::uint32_t>(x));
    } else {
        target = FrontProgram();
    }
    if (!target)
        return "error: no program shows on the screen\n";
    const std::string answer = Send(target, request);
    return answer.empty() ? "error: the program did not answer\n" : answer;
}

// Waits until the owner has looked at every publication made before this call. Bounded: an
// owner that is not looking (no bell) still looks on its own.
void CatchUp() {
    auto& composed = Composed();
    std::unique_lock guard(composed.lock);
    const std::uint64_t wanted = ++composed.looksAsked;
    guard.unlock();
    RingBell();
    guard.lock();
    composed.looked.wait_for(guard, kCatchUpGuard, [&] { return composed.looksDone >= wanted; });
}

// The composed picture once every program has drawn what it was asked to and published it.
QImage SettledComposedScreen() {
    for (pid_t pid : ComposedPrograms())
        Send(pid, "flush");
    CatchUp();
    return ComposedScreen();
}

// The runs each program shows where it shows on the composed screen, the lowest first.
std::string ComposedTexts() {
    CatchUp();
    std::vector<Layer> layers;
    {
        auto& composed = Composed();
        std::scoped_lock guard(composed.lock);
        layers = composed.layers;
    }
    std::string out;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        std::istringstream lines(Send(layer->pid, "texts"));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream box(line);
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!(box >> left >> top >> right >> bottom))
                continue;
            if (layer->shown.contains(QPoint((left + right) / 2, (top + bottom) / 2)))
                out += line + "\n";
        }
    }
    return out;
}

// The controls each program lists whose middle it shows on the composed screen, topmost first.
std::string ComposedControls() {
    CatchUp();
    std::vector<Layer> layers;
    {
        auto& composed = Composed();
        std::scoped_lock guard(composed.lock);
        layers = composed.layers;
    }
    std::map<pid_t, std::string> answers;
    std::string out;
    for (const auto& layer : layers) {
        auto answer = answers.find(layer.pid);
        if (answer == answers.end())
            answer = answers.emplace(layer.pid, Send(layer.pid, "controls")).first;
        std::istringstream lines(answer->second);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream box(line);
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!(box >> left >> top >> right >> bottom))
                continue;
            if (layer.shown.contains(QPoint((left + right - 1) / 2, (top + bottom - 1) / 2)))
                out += line + "\n";
        }
    }
    return out;
}

// "wait G": answers the screen's generation once it is no longer G, or after kChangeGuard at
// the latest. "wait" alone answers at once.
std::string AwaitChange(std::istringstream& words) {
    auto& composed = Composed();
    std::unique_lock guard(composed.lock);
    if (std::uint64_t seen = 0; words >> seen)
        composed.looked.wait_for(guard, kChangeGuard, [&] { return composed.generation != seen; });
    return std::to_string(composed.generation) + "\n";
}

// A program that has ended its run composes nothing more: it exits next, and what composing
// uses (Qt's image writers, this file's tables) goes with the exit while this thread would
// go on.
struct Ending {
    std::mutex lock; // held while composing or writing the composed screen
    bool ended = false;
};

Ending& TheEnding() {
    static auto* ending = new Ending; // never destroyed: the owner's threads outlive exit's start
    return *ending;
}

bool Ended() {
    auto& ending = TheEnding();
    std::scoped_lock guard(ending.lock);
    return ending.ended;
}

std::string ServeComposed(const std::string& request) {
    constexpr const char* kEnding = "error: the program that showed the screen is ending\n";
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    if (Ended())
        return kEnding;
    if (verb == "texts")
        return ComposedTexts();
    if (verb == "controls")
        return ComposedControls();
    if (verb == "wait")
        return AwaitChange(words);
    if (verb == "shot") {
        std::string path;
        std::getline(words >> std::ws, path);
        const QImage image = SettledComposedScreen();
        auto& ending = TheEnding();
        std::scoped_lock guard(ending.lock);
        if (ending.ended)
            return kEnding;
        QImageWriter writer(QString::fromStdString(path), "png");
        return writer.write(image) ? "ok\n" : "error: the screen was not written\n";
    }
    return Route(request);
}

// Input from the desktop window, sent in order on a thread of its own: the display thread
// never waits for a program.
struct Router {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> requests;
    bool started = false;
};

Router& TheRouter() {
    static auto* router = new Router;
    return *router;
}

void RouteLoop() {
    auto& router = TheRouter();
    for (;;) {
        std::string request;
        {
            std::unique_lock guard(router.lock);
            router.wake.wait(guard, [&] { return !router.requests.empty(); });
            request = std::move(router.requests.front());
            router.requests.pop_front();
        }
        Route(request);
    }
}

void Enqueue(std::string request) {
    auto& router = TheRouter();
    {
        std::scoped_lock guard(router.lock);
        if (!router.started) {
            router.started = true;
            std::thread(RouteLoop).detach();
        }
        router.requests.push_back(std::move(request));
    }
    router.wake.notify_one();
}

void BecomeOwner() {
    if (const char* folder = std::getenv("KV_TEST_CONTROL"); folder && *folder)
        std::thread(ServeSocket, std::string(folder) + "/screen.sock", ServeComposed).detach();
    ShowDisplayWindow();
}

// Waits (sleeping in the kernel, no polling) until this program owns the screen, then composes
// whenever a publication may have changed.
void OwnerLoop() {
    const int lockFile =
        open((Folder() / "owner.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile < 0)
        return;
    while (flock(lockFile, LOCK_EX) != 0)
        if (errno != EINTR)
            return;
    {
        auto& ending = TheEnding();
        std::scoped_lock guard(ending.lock);
        if (ending.ended) {
            close(lockFile);
            return;
        }
    }
    // Watched and bound before the first look: a publication made after that look rings.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0)
        inotify_add_watch(watch, Folder().c_str(), IN_MOVED_TO);
    const int bell = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    bool rung = false; // the bell is bound: a publication wakes this loop
    if (bell >= 0 && BellAddress(&address)) {
        unlink(address.sun_path); // an earlier owner's
        rung = bind(bell, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    BecomeOwner();
    auto composed = Clock::now() - kLeastInterval;
    std::vector<pid_t> ended; // whose pidfd said they ended at the last wait
    for (;;) {
        if (const auto since = Clock::now() - composed; since < kLeastInterval)
            std::this_thread::sleep_for(kLeastInterval - since);
        // Drained before the look: a ring that comes during it wakes the next.
        char drain[256];
        while (bell >= 0 && recv(bell, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        while (watch >= 0 && read(watch, drain, sizeof drain) > 0) {
        }
        std::uint64_t asked = 0;
        bool changed = false;
        {
            auto& composition = Composed();
            std::scoped_lock guard(composition.lock);
            asked = composition.looksAsked;
        }
        {
            auto& ending = TheEnding();
            std::scoped_lock guard(ending.lock);
            if (ending.ended)
                break;
            changed = LookAtPeers();
            if (changed) {
                Compose();
                // A program that exits without ending its run stops composing before exit
                // destroys what a composition uses (Qt's image writer, made by the first one):
                // registered after those were made, this runs before they go.
                static const bool stopsAtExit = std::atexit([] { StopSharedScreen(); }) == 0;
                (void)stopsAtExit;
            }
        }
        {
            auto& composition = Composed();
            std::scoped_lock guard(composition.lock);
            composition.looksDone = asked;
            composition.generation += changed ? 1 : 0;
        }
        Composed().looked.notify_all();
        composed = Clock::now();
        // An end signalled while the publication's lock is still held (a child forked before
        // it could exec holds it a moment) would wake the loop for ever: that program is
        // looked at on a timer from now on.
        for (pid_t pid : ended)
            if (auto peer = Peers().find(pid); peer != Peers().end() && peer->second.ended >= 0) {
                close(peer->second.ended);
                peer->second.ended = -1;
            }
        ended.clear();
        std::vector<pollfd> waits;
        std::vector<pid_t> watched;
        if (bell >= 0)
            waits.push_back({bell, POLLIN, 0});
        if (watch >= 0)
            waits.push_back({watch, POLLIN, 0});
        bool everyEndSeen = true;
        for (const auto& [pid, peer] : Peers()) {
            if (peer.ended >= 0) {
                waits.push_back({peer.ended, POLLIN, 0});
                watched.push_back(pid);
            } else {
                everyEndSeen = false;
            }
        }
        // A program whose end or arrival cannot be watched is looked for once a second; with
        // no bell, the publications are looked at as often as they may change.
        constexpr int kLookForEnds = 1000;
        const int patience = !rung                        ? static_cast<int>(kLeastInterval.count())
                             : everyEndSeen && watch >= 0 ? -1
                                                          : kLookForEnds;
        while (poll(waits.data(), waits.size(), patience) < 0 && errno == EINTR) {
        }
        const std::size_t firstEnd = waits.size() - watched.size();
        for (std::size_t i = 0; i < watched.size(); ++i)
            if (waits[firstEnd + i].revents)
                ended.push_back(watched[i]);
    }
    // The program's run has ended: the screen goes to the next program waiting for it.
    if (watch >= 0)
        close(watch);
    if (bell >= 0)
        close(bell);
    close(lockFile);
    // The thread stays until the process ends: Qt's data for a thread it adopted (the image
    // writer made some) is freed with neither the thread's end nor the exit.
    for (;;)
        pause();
}

// Publishes whenever the program drew or its windows changed.
void PublishLoop() {
    auto& publication = Published();
    auto published = Clock::now() - kLeastInterval;
    for (;;) {
        {
            std::unique_lock guard(publication.lock);
            publication.wake.wait(guard, [&] { return publication.changed; });
        }
        // Drawing goes on in bursts: what comes meanwhile goes out with this publication.
        if (const auto since = Clock::now() - published; since < kLeastInterval)
            std::this_thread::sleep_for(kLeastInterval - since);
        {
            std::scoped_lock guard(publication.lock);
            publication.changed = false;
        }
        Publish();
        published = Clock::now();
        RingBell();
    }
}

} // namespace

bool SharedScreenOn() {
    static const bool on = [] {
        const char* shared = std::getenv("KV_SHARED_SCREEN");
        const char* root = std::getenv("KV_DEVICE_ROOT");
        return shared && std::strcmp(shared, "1") == 0 && root && *root;
    }();
    return on;
}

void StartSharedScreen() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& publication = Published();
        if (publication.front.load() == 0)
            publication.front = Now();
        if (!CreatePublication()) {
            std::fprintf(stderr, "screen: cannot publish in %s\n", Folder().c_str());
            return;
        }
        // Detached: both live as long as the program.
        std::thread(ServeSocket, SocketOf(getpid()), ServeControlRequest).detach();
        std::thread(PublishLoop).detach();
        std::thread(OwnerLoop).detach();
    });
}

void StopSharedScreen() {
    {
        auto& ending = TheEnding();
        std::scoped_lock guard(ending.lock); // a composition under way ends first
        if (ending.ended)
            return;
        ending.ended = true;
    }
    // Wakes the owner's loop, this program's when it owns the screen, to hand the screen on.
    RingBell();
}

void WhileRunning(const std::function<void()>& work) {
    auto& ending = TheEnding();
    std::scoped_lock guard(ending.lock);
    if (!ending.ended)
        work();
}

void SharedScreenChanged() {
    auto& publication = Published();
    {
        std::scoped_lock guard(publication.lock);
        if (publication.changed)
            return; // the publisher is already on its way
        publication.changed = true;
    }
    publication.wake.notify_one();
}

std::optional<std::uint64_t> SharedScreenPublications(std::optional<std::uint64_t> seen) {
    if (!SharedScreenOn())
        return std::nullopt;
    auto& publication = Published();
    std::unique_lock guard(publication.lock);
    if (seen)
        publication.published.wait_for(guard, kChangeGuard,
                                       [&] { return publication.count != *seen; });
    return publication.count;
}

void SharedScreenPublishNow() {
    Publish();
    RingBell();
}

void SharedScreenFront() {
    Published().front = Now();
    SharedScreenChanged();
}

QImage ComposedScreen() {
    auto& composed = Composed();
    std::scoped_lock guard(composed.lock);
    if (composed.image.isNull()) {
        QImage empty(TheScreen().image.size(), QImage::Format_RGB32);
        empty.fill(ToQRgbDesktop());
        return empty;
    }
    return composed.image;
}

void RoutePen(UINT message, POINT at) {
    const char* verb = message == WM_LBUTTONDOWN ? "down" : message == WM_LBUTTONUP ? "up" : "move";
    Enqueue(std::string(verb) + " " + std::to_string(at.x) + " " + std::to_string(at.y));
}

void RouteKey(UINT key, bool down) {
    Enqueue(std::string(down ? "keydown " : "keyup ") + std::to_string(key));
}

void RouteText(const std::wstring& text) {
    Enqueue("text " + platform::ToUtf8(text));
}

void EndSharedScreen() {
    // As Ctrl-C ends the suite: every program of the screen is interrupted, this one last.
    for (pid_t pid : ComposedPrograms())
        if (pid != getpid())
            kill(pid, SIGINT);
    kill(getpid(), SIGINT);
}

} // namespace platform::ui::detail
