/*
 * Passes notices about damaged or unopenable stores between programs as small text files in one
 * folder under the device root. Raising a notice encodes it, writes it under a partial name and
 * renames it into place; taking notices claims each file by renaming it, decodes it and deletes
 * it. A waker, once set, is called after a raise in this process and by a watcher thread when a
 * notice file appears from elsewhere. It carries no notice itself, so its owner has to take the
 * notices afterwards. The last functions turn a taken notice into the words of a message box.
 */
#include "platform/base/StoreNotice.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/TextCodec.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = ".storenotices";
constexpr const char* kSuffix = ".notice";

// Lock order: noticeLock, then nothing. The watcher thread takes it only to call the waker.
std::mutex noticeLock;
std::function<void()> waker;                  // guarded by noticeLock
// Paths already told of as unopenable by this process. Entries are never removed, so each path is
// told once per run.
std::set<std::filesystem::path> unopenedTold; // guarded by noticeLock

// Inserts commas from the right, so places further left keep their index: 1234567 gets one at 4,
// then at 1, giving 1,234,567. A minus sign moves the limit to 1, so -123 does not become -,123.
std::wstring Grouped(std::int64_t number) {
    std::wstring digits = std::to_wstring(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(static_cast<std::size_t>(at), L",");
    return digits;
}

fs::path Folder() {
    return DeviceRoot() / kFolder;
}

// The waker runs with noticeLock held, so it must not raise a notice or set a waker: both take
// that lock again. Taking notices uses no lock here.
void Wake() {
    std::scoped_lock guard(noticeLock);
    if (waker)
        waker();
}

// Waits, on a thread of its own, for a notice file to appear: a thread that only sleeps in
// poll, so an idle program is not woken by it.
class Watcher {
public:
    explicit Watcher(const fs::path& folder) {
        watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Without a descriptor or a watch no thread starts; wakes then come only from this
        // process's own raises and from the scan when the waker is set.
        if (watch < 0 || stop < 0 ||
            inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            return;
        thread = std::thread([this] { run(); });
    }
    ~Watcher() {
        if (thread.joinable()) {
            // An eventfd takes an 8-byte count; any nonzero value makes it readable and ends the
            // poll.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop, &one, sizeof one);
            // The thread must be gone before its descriptors are closed, or it could poll a number
            // already reused for another file.
            thread.join();
        }
        if (watch >= 0)
            ::close(watch);
        if (stop >= 0)
            ::close(stop);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    void run() {
        for (;;) {
            pollfd waits[] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0)
                continue;
            // Looked at before the events, so a stop wins over notices still queued.
            if (waits[1].revents)
                return;
            alignas(inotify_event) char events[4096];
            bool notice = false;
            // Reads until the non-blocking descriptor has nothing left, so a burst of files causes
            // one wake.
            for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
                for (char* at = events; at < events + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len && fs::path(event->name).extension() == kSuffix)
                        notice = true;
                    // Events vary in length: len counts the name with its padding, and is 0
                    // without a name.
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (notice)
                Wake();
        }
    }

    int watch = -1;
    int stop = -1;
    std::thread thread;
};

std::unique_ptr<Watcher> watcher; // guarded by watcherLock
std::mutex watcherLock;           // taken before noticeLock, never under it

// Keeps each value on one line. Backslashes are doubled too, so a backslash followed by the letter
// n in a path is not read back as a line break.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Reads pairs from left to right: two backslashes and an n give one backslash and an n. A lone
// backslash at the end stays.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i] == 'n' ? '\n' : text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string Encoded(const StoreNotice& notice) {
    std::ostringstream text;
    text << "store=" << Escaped(notice.store) << "\nopened=" << (notice.opened ? 1 : 0)
         << "\ncarried=" << notice.carried << "\nfile=" << Escaped(notice.file.string())
         << "\nreason=" << Escaped(notice.reason) << "\nitems=" << Escaped(notice.items) << "\n";
    return text.str();
}

// Splits at the first equals sign, so values may contain more. Unknown keys are ignored, and a
// repeated key's last value wins.
std::optional<StoreNotice> Decoded(const std::string& text) {
    StoreNotice notice;
    std::istringstream lines(text);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = Unescaped(line.substr(equals + 1));
        seen.insert(key);
        if (key == "store")
            notice.store = value;
        else if (key == "opened")
            notice.opened = value != "0";
        else if (key == "carried")
            notice.carried = std::strtoll(value.c_str(), nullptr, 10);
        else if (key == "file")
            notice.file = value;
        else if (key == "reason")
            notice.reason = value;
        else if (key == "items")
            notice.items = value;
    }
    // A file cut short by a crash before its rename is never seen; one without its fields is
    // not a notice.
    if (!seen.count("store") || !seen.count("items"))
        return std::nullopt;
    return notice;
}

// A name that sorts in the order the notices were raised; a store that cannot be opened has one
// name per file, so that the programs finding it leave one notice.
std::string NoticeName(const StoreNotice& notice) {
    if (!notice.opened)
        return "unopened-" + std::to_string(std::hash<std::string>{}(notice.file.string())) +
               kSuffix;
    static std::atomic<unsigned> sequence{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char stamp[64];
    // Zero-padded to 20 digits so that text order is time order. The process id and counter part
    // notices raised in the same nanosecond. Names starting with "unopened-" sort after all of
    // these.
    std::snprintf(
        stamp, sizeof stamp, "%020lld-%d-%u",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
        static_cast<int>(::getpid()), sequence++);
    return stamp + std::string(kSuffix);
}

} // namespace

// False when this process has already told of the same unopenable file; no file is written and
// nobody is woken then.
bool RaiseStoreNotice(StoreNotice notice) {
    {
        std::scoped_lock guard(noticeLock);
        if (!notice.opened && !unopenedTold.insert(notice.file).second)
            return false;
    }
    const fs::path folder = Folder();
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path target = folder / NoticeName(notice);
    fs::path partial =
        folder / ("." + target.filename().string() + ".partial" + std::to_string(::getpid()));
    {
        // The inner block closes the stream, and so flushes it, before the rename makes the file
        // visible.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << Encoded(notice);
    }
    // Appears whole or not at all, for a program taking notices at this moment.
    fs::rename(partial, target, error);
    if (error)
        fs::remove(partial, error);
    // The watcher may see the same rename and wake again, so a waker must accept finding nothing
    // left to take.
    Wake();
    return true;
}

void SetStoreNoticeWaker(std::function<void()> wake) {
    std::scoped_lock order(watcherLock);
    // Joins the old thread, which may be waiting for noticeLock in Wake; holding that lock here
    // would deadlock.
    watcher.reset();
    // Asked before the move below, which leaves wake in an unspecified state.
    const bool watching = static_cast<bool>(wake);
    {
        std::scoped_lock guard(noticeLock);
        waker = std::move(wake);
    }
    if (!watching)
        return;
    const fs::path folder = Folder();
    std::error_code error;
    fs::create_directories(folder, error);
    // Watching starts before the folder is scanned: a notice arriving in between is seen at least
    // once, where the other order could miss it.
    watcher = std::make_unique<Watcher>(folder);
    // Notices kept before this program started.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == kSuffix) {
            Wake();
            break;
        }
    }
}

std::vector<StoreNotice> TakeStoreNotices() {
    const fs::path folder = Folder();
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == kSuffix)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<StoreNotice> notices;
    for (const fs::path& file : files) {
        // Taken by renaming it away: of two programs taking at once, one has it.
        const fs::path taken =
            folder / ("." + file.filename().string() + ".taken" + std::to_string(::getpid()));
        // Fails when another program has renamed the file first; that notice is then left to it.
        fs::rename(file, taken, error);
        if (error)
            continue;
        std::ifstream in(taken, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        fs::remove(taken, error);
        // Text that does not decode is dropped, its file already removed.
        if (auto notice = Decoded(text.str()))
            notices.push_back(std::move(*notice));
    }
    return notices;
}

std::wstring StoreNoticeCaption(const StoreNotice& notice) {
    std::wstring store = FromUtf8(notice.store);
    if (!store.empty())
        store[0] = static_cast<wchar_t>(std::towupper(store[0]));
    return store + (notice.opened ? L" damaged" : L" unavailable");
}

std::wstring StoreNoticeText(const StoreNotice& notice) {
    // A kept file's name is longer than a line of the box: it is broken where its time starts.
    std::wstring file = notice.file.filename().wstring();
    // 8 is the length of "corrupt-", so the break falls right after the hyphen. A name without it
    // stays on one line.
    if (const std::size_t time = file.rfind(L"corrupt-"); time != std::wstring::npos)
        file.insert(time + 8, L"\n");
    if (!notice.opened)
        return L"It cannot be opened (" + FromUtf8(notice.reason) +
               L"), so nothing can be saved in it until\n" + file +
               L"\nin the device folder is repaired or removed.";
    // Only the verb follows the count: 1 gives "was", 0 or 1,234 give "were". The items' wording
    // comes from the notice as it is.
    std::wstring text = L"It was damaged. " + Grouped(notice.carried) + L" " +
                        FromUtf8(notice.items) + (notice.carried == 1 ? L" was" : L" were") +
                        L" carried over into a new one.";
    if (!notice.file.empty())
        text += L"\nThe damaged file was kept in the device folder as\n" + file;
    return text;
}

} // namespace platform
