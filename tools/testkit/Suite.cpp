/*
 * Installs the device root, boots its programs against a simulated phone and drives them through
 * their screens' sockets. Suite::Start goes in a fixed order: simulator, cached installation,
 * copy, port, boot, phone program, composed screen; a step that fails records its reason through
 * Fail. ProgramScreen turns taps, keys and searches into requests on a Unix socket, one connection
 * each, and its waits repeat a look until it passes or a guard runs out. The constructor tells the
 * programs where to serve through environment variables of the whole test process, and the
 * destructor ends them before it removes or keeps their files.
 */
#include "tools/testkit/Suite.h"

#include "tools/testkit/LeakCheck.h"

#include "platform/base/Error.h"
#include "platform/base/MissingFiles.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/Input.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testkit {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Between two looks at the screen; the programs repaint on their own threads meanwhile.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kCloseGuardMs = 15000;
// At the suite's end nothing is checked any more: a program that has not closed within a few
// seconds is ended (a hang at exit cost every second journey the whole close guard).
constexpr int kTeardownGuardMs = 5000;
constexpr int kStartGuardMs = 60000;
constexpr int kAnswerGuardSeconds = 30;
constexpr const wchar_t* kTipBox = L"Show tips on startup";

// The condition is tried before the clock is looked at, so it runs at least once even with a guard
// of 0, and once more after the last sleep.
template <class Condition> bool PollUntil(Condition&& done, int guardMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Undoes the escaping of texts in socket answers, where a raw tab or newline would split a field
// or a line. Two backslashes give one; a backslash at the very end stands for itself.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\' || index + 1 == text.size()) {
            out += text[index];
            continue;
        }
        switch (text[++index]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += text[index];
        }
    }
    return out;
}

bool Alive(int pid) {
    // To kill, 0 and negative numbers mean process groups, not one process.
    if (pid <= 0)
        return false;
    // Our own children are reaped here; the programs kvboot started are not ours to reap.
    int status = 0;
    // For a child that has ended this also collects it; for a process that is no child waitpid
    // fails and the checks below decide.
    if (waitpid(pid, &status, WNOHANG) == pid)
        return false;
    if (kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads like "412 (name) S ...". The name may itself hold brackets and spaces, so the
    // last ')' is the anchor and the state letter stands two places after it. 'Z' is a process
    // that has ended but was not collected by its parent: kill still finds it, yet it counts as
    // gone.
    const auto close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

// Answers whether the process ended on `signal` within the guard. False means SIGKILL had to
// follow, so the process got no chance to clean up; a process already gone counts as a success.
bool EndProcess(int pid, int signal, int guardMs) {
    if (!Alive(pid))
        return true;
    kill(pid, signal);
    if (PollUntil([&] { return !Alive(pid); }, guardMs))
        return true;
    kill(pid, SIGKILL);
    PollUntil([&] { return !Alive(pid); }, guardMs);
    return false;
}

// This process's environment ("NAME=value"), with `name` set to `value` when `name` is given.
std::vector<std::string> Environment(const std::string& name = {}, const std::string& value = {}) {
    std::vector<std::string> variables;
    // The "=" is part of the comparison: setting "KV_A" must not drop "KV_AB". The old entry has
    // to go, since a list with the name twice leaves it open which value a program sees.
    for (char** variable = environ; *variable; ++variable)
        if (name.empty() || std::strncmp(*variable, (name + "=").c_str(), name.size() + 1) != 0)
            variables.emplace_back(*variable);
    if (!name.empty())
        variables.push_back(name + "=" + value);
    return variables;
}

// Starts `arguments` with `environment` and its output into `output` (appended); -1 when it
// cannot start.
int Spawn(const std::vector<std::string>& arguments, std::vector<std::string> environment,
          const std::string& output) {
    // The child carries the actions out in this order: output 1 is opened on the file, then 2 is
    // made a copy of it, so both streams end up in the one log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto envp = EnvironmentPointers(environment);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Runs `arguments` with `environment` to its end; its standard output, or nothing when it
// failed. Its error output goes to `errors`.
std::optional<std::string> Run(const std::vector<std::string>& arguments, const std::string& errors,
                               std::vector<std::string> environment = Environment()) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of programs started meanwhile on other threads; the
    // copy made on descriptor 1 does not carry the flag and stays open in the child.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto envp = EnvironmentPointers(environment);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Our own write end must be closed before reading, or the loop below would never see the end
    // of the pipe.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // The output is drained before the child is waited for: a child with more to say than the pipe
    // holds would block and never end. The loop ends when every holder of the write end has closed
    // it, so a program left running on that output would keep it waiting.
    for (;;) {
        const auto got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipeEnds[0]);
    if (error != 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// A file that cannot be opened reads as empty, which the /proc readers rely on: a process may go
// between being listed and being read.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The processes other than this one whose environment names `root` as their device root.
std::vector<int> ProgramsOfDevice(const fs::path& root) {
    const std::string marker = "KV_DEVICE_ROOT=" + root.string();
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::stoi(name);
        if (pid == getpid())
            continue;
        // The kernel keeps the environment as it was when the program started, entries parted by
        // zero bytes. An unreadable one comes back empty and matches nothing.
        const std::string environment = ReadFile(entry.path() / "environ");
        std::size_t start = 0;
        while (start < environment.size()) {
            const std::size_t end = environment.find('\0', start);
            const std::string variable =
                environment.substr(start, end == std::string::npos ? end : end - start);
            // Whole entries are compared, so the root "/tmp/a" does not claim the programs of
            // "/tmp/ab".
            if (variable == marker) {
                found.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return found;
}

// One request on a program's control socket; nothing when it does not answer within
// `guardSeconds`.
std::optional<std::string> AskSocket(const std::string& socketPath, const std::string& request,
                                     int guardSeconds) {
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return std::nullopt;
    timeval patience{guardSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return std::nullopt;
    }
    const std::string line = request + "\n";
    bool sent = true;
    for (std::size_t done = 0; sent && done < line.size();) {
        // MSG_NOSIGNAL makes a peer that has closed an error here instead of a SIGPIPE that would
        // end the test process. A short write moves `done` on and the rest goes with the next
        // round.
        const auto wrote = send(connection, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        sent = wrote > 0;
        done += sent ? static_cast<std::size_t>(wrote) : 0;
    }
    std::string answer;
    char buffer[8192];
    // The program marks the end of its answer by closing the connection, so a read of 0 is the one
    // good way out.
    for (;;) {
        const auto got = read(connection, buffer, sizeof buffer);
        if (got > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        sent = sent && got == 0; // an error or the time-out: no answer
        break;
    }
    close(connection);
    // A part of an answer is not passed on: a list cut off by the time-out would look like a
    // screen with fewer texts.
    if (!sent)
        return std::nullopt;
    return answer;
}

// The processes holding (or, marked "waiting", asking for) a flock on `file`, from /proc/locks.
std::vector<std::pair<int, bool>> FlockHolders(const fs::path& file) {
    struct stat info {};
    std::vector<std::pair<int, bool>> holders;
    if (stat(file.c_str(), &info) != 0)
        return holders;
    char device[64];
    // /proc/locks names a file by device and inode, the device in hexadecimal and the inode in
    // decimal: device 8, 1 and inode 1234 give "08:01:1234".
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, where;
        int pid = 0;
        words >> number >> kind;
        // A holder's line starts like "1: FLOCK", a waiter's like "1: -> FLOCK", so the kind is
        // one word further on there.
        const bool waiting = kind == "->";
        if (waiting)
            words >> kind;
        if (kind == "FLOCK" && words >> advisory >> mode >> pid >> where && where == device)
            holders.emplace_back(pid, waiting);
    }
    return holders;
}

std::string ProcessName(int pid) {
    std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name.empty() ? "ended" : name;
}

// What a screen socket answers, in one line with the newest texts.
std::string SocketReport(const std::string& socketPath) {
    // Short: a report of several silent programs must not take minutes.
    constexpr int kReportGuardSeconds = 5;
    const auto texts = AskSocket(socketPath, "texts", kReportGuardSeconds);
    if (!texts)
        return "does not answer\n";
    const auto controls = AskSocket(socketPath, "controls", kReportGuardSeconds);
    std::istringstream lines(*texts);
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);)
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            runs.push_back(line.substr(tab + 1));
    std::string out =
        std::to_string(runs.size()) + " texts, " +
        (controls
             ? std::to_string(std::count(controls->begin(), controls->end(), '\n')) + " controls"
             : std::string("no answer to \"controls\"")) +
        (runs.empty() ? "" : ", the newest:");
    // The newest runs: what was drawn last lies on top.
    constexpr std::size_t kTextsShown = 12;
    // With 30 runs this starts at 18 and shows the last 12. With 12 or fewer it starts at 0, as
    // the unsigned subtraction would wrap round below zero.
    for (std::size_t i = runs.size() > kTextsShown ? runs.size() - kTextsShown : 0; i < runs.size();
         ++i)
        out += " \"" + runs[i] + "\"";
    return out + "\n";
}

// Every thread's stack of a program that stopped drawing, for a failure message: a hang shows
// where it waits.
std::string ThreadStacks(int pid, const std::string& errors) {
    const char* const kDebugger = "/usr/bin/gdb";
    if (pid <= 0 || !fs::exists(kDebugger))
        return {};
    // Bounded: a loaded machine takes long to read a sanitised program's symbols.
    const auto stacks =
        Run({"/usr/bin/timeout", "90", kDebugger, "-p", std::to_string(pid), "-batch", "-nx",
             "-iex", "set debuginfod enabled off", "-ex", "thread apply all bt 30"},
            errors);
    // On a time-out the timeout program ends with a non-zero status, so Run gives nothing and the
    // message goes without stacks.
    return stacks ? "the threads of program " + std::to_string(pid) + ":\n" + *stacks
                  : std::string();
}

fs::path BuildFolder() {
    return fs::path(BinFolder()).parent_path();
}

const char* const kPrepareDevice = KV_TESTKIT_SOURCE_DIR "/tools/prepare-device.sh";

// An open file held under flock for the life of the object.
class FolderLock {
public:
    explicit FolderLock(const fs::path& file)
        : fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        // Closing the descriptor releases the lock. O_CLOEXEC matters for that: a started program
        // with a copy of the descriptor would hold the lock on.
        if (fd >= 0)
            close(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd;
};

bool IsProgramFile(const fs::path& file) {
    char magic[4] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(magic, sizeof magic) && std::memcmp(magic,
                                                       "\x7f"
                                                       "ELF",
                                                       4) == 0;
}

// Copies an installed device root; programs and libraries, which nothing writes, are linked
// where the file system allows it. Runtime objects of the installer's run stay behind.
bool CloneDevice(const fs::path& from, const fs::path& to) {
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(from, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::path relative = entry->path().lexically_relative(from);
        // disable_recursion_pending keeps the walk from going into the folder; skipping the entry
        // alone would still visit what lies in it.
        if (relative.begin()->string() == ".run") {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / relative;
        // Links are looked at first, since is_directory follows a link and would turn one that
        // leads to a folder into a real folder.
        if (entry->is_symlink()) {
            fs::copy_symlink(entry->path(), target, error);
        } else if (entry->is_directory()) {
            fs::create_directories(target, error);
        } else if (IsProgramFile(entry->path())) {
            // A hard link shares its contents with the cached installation and with other linked
            // copies, so a program file must not be changed in place in a journey's root. Linking
            // fails between file systems, and then the file is copied.
            fs::create_hard_link(entry->path(), target, error);
            if (error) {
                error.clear();
                fs::copy_file(entry->path(), target, error);
            }
        } else {
            fs::copy_file(entry->path(), target, error);
        }
    }
    return !error;
}

// The package installed once for each build of it: installing takes the installer many seconds
// in a sanitised build, and every journey starts from the same freshly installed handheld.
std::optional<fs::path> InstalledDevice(std::string* failure) {
    const fs::path package = BinFolder() + "/Cratewise";
    std::error_code error;
    // Size and time of change together name the build of the package: a rebuilt package gets a new
    // folder and is installed again.
    const auto size = fs::file_size(package, error);
    const auto changed = fs::last_write_time(package, error);
    if (error) {
        *failure = "the build has no installer package";
        return std::nullopt;
    }
    const fs::path base = BuildFolder() / "journey-device";
    fs::create_directories(base, error);
    // Held until the function returns, so of several tests starting together one installs and the
    // others wait, then find the result.
    FolderLock lock(base / ".lock");
    const fs::path installed =
        base / (std::to_string(size) + "-" + std::to_string(changed.time_since_epoch().count()));
    // Written as the last step of an installation. A folder without it was left by a run that
    // broke off and is removed below with those of older packages.
    if (fs::exists(installed / ".complete"))
        return installed;
    for (const auto& older : fs::directory_iterator(base, error))
        if (older.is_directory())
            fs::remove_all(older.path(), error);
    fs::create_directories(installed, error);
    const std::string errors = (base / "install.log").string();
    if (!Run({kPrepareDevice, "install", BuildFolder().string()}, errors,
             Environment("KV_DEVICE_ROOT", installed.string()))) {
        *failure = "installing the package failed: " + ReadFile(errors);
        return std::nullopt;
    }
    std::ofstream(installed / ".complete").put('\n');
    return installed;
}

} // namespace

bool CopyInstalledDevice(const fs::path& root, std::string* failure) {
    const auto installed = InstalledDevice(failure);
    if (!installed)
        return false;
    if (CloneDevice(*installed, root))
        return true;
    *failure = "the installed device could not be copied";
    return false;
}

// ---- ProgramScreen ----------------------------------------------------------------------

std::optional<std::string> ProgramScreen::Ask(const std::string& request) {
    // A program that stops answering fails the journey instead of hanging it.
    return AskSocket(socketPath, request, kAnswerGuardSeconds);
}

bool ProgramScreen::Do(const std::string& request) {
    const auto answer = Ask(request);
    return answer && *answer == "ok\n";
}

bool ProgramScreen::Tap(int x, int y) {
    return Do("tap " + std::to_string(x) + " " + std::to_string(y));
}

bool ProgramScreen::TapAndHold(int x, int y) {
    return Do("hold " + std::to_string(x) + " " + std::to_string(y));
}

bool ProgramScreen::Key(UINT virtualKey) {
    return Do("key " + std::to_string(virtualKey));
}

bool ProgramScreen::KeyDown(UINT virtualKey) {
    return Do("keydown " + std::to_string(virtualKey));
}

bool ProgramScreen::KeyUp(UINT virtualKey) {
    return Do("keyup " + std::to_string(virtualKey));
}

bool ProgramScreen::Type(const std::wstring& text) {
    return Do("text " + platform::ToUtf8(text));
}

// Asks for the number of the screen's latest change; with `seen` the request names the number
// already known. Nothing means there is no number to go by, either because the program did not
// answer or because it has none.
std::optional<std::uint64_t> ProgramScreen::Generation(std::optional<std::uint64_t> seen) {
    if (!waitsForChanges)
        return std::nullopt;
    const auto answer = Ask(seen ? "wait " + std::to_string(*seen) : std::string("wait"));
    std::uint64_t generation = 0;
    // An answer that is no number, even an empty one, switches these requests off, and later calls
    // return at once without asking.
    if (answer && !(std::istringstream(*answer) >> generation))
        waitsForChanges = false; // one program's own screen: it has no generation
    if (!answer || !waitsForChanges)
        return std::nullopt;
    return generation;
}

// Looks, then waits for a change, then looks again. Where the screen has change numbers, the wait
// is left to the program through Generation; otherwise it is a plain sleep between looks.
bool ProgramScreen::WaitUntil(const std::function<bool()>& shows, int guardMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
    // Taken before the look: a change made while `shows` reads the screen moves it on.
    std::optional<std::uint64_t> seen = Generation(std::nullopt);
    for (;;) {
        if (shows())
            return true;
        // Checked after the look, so even a guard of 0 allows one look. One request to a silent
        // program may carry the wait past the guard by the time Ask allows.
        if (Clock::now() > deadline)
            return false;
        if (seen)
            seen = Generation(seen);
        if (!seen) {
            std::this_thread::sleep_for(kPollInterval);
            seen = Generation(std::nullopt);
        }
    }
}

bool ProgramScreen::Tap(const std::wstring& text, int guardMs) {
    std::optional<RECT> where;
    // The box kept in `where` is the one from the look that ended the wait; a second search could
    // find another or none.
    if (!WaitUntil([&] { return (where = Find(text)).has_value(); }, guardMs))
        return false;
    return Tap((where->left + where->right) / 2, (where->top + where->bottom) / 2);
}

bool ProgramScreen::TapAndHold(const std::wstring& text, int guardMs) {
    std::optional<RECT> where;
    if (!WaitUntil([&] { return (where = Find(text)).has_value(); }, guardMs))
        return false;
    return TapAndHold((where->left + where->right) / 2, (where->top + where->bottom) / 2);
}

// Searches from the newest text back, since what was drawn last lies on top. An exact match
// anywhere wins over a partial one: "Call" finds the run "Call" even when "Call log" was drawn
// later.
std::optional<RECT> ProgramScreen::Find(const std::wstring& text) {
    const auto texts = Texts();
    for (auto run = texts.rbegin(); run != texts.rend(); ++run)
        if (run->text == text)
            return run->box;
    for (auto run = texts.rbegin(); run != texts.rend(); ++run)
        if (run->text.find(text) != std::wstring::npos)
            return run->box;
    return std::nullopt;
}

bool ProgramScreen::WaitFor(const std::wstring& text, int guardMs) {
    return WaitUntil([&] { return Find(text).has_value(); }, guardMs);
}

bool ProgramScreen::WaitUntilGone(const std::wstring& text, int guardMs) {
    // The answer is asked for as well, because Texts() is also empty when the program is silent,
    // and a hang would pass for a text that went away.
    return WaitUntil([&] { return Answers() && !Find(text).has_value(); }, guardMs);
}

std::vector<ScreenText> ProgramScreen::Texts() {
    std::vector<ScreenText> texts;
    const auto answer = Ask("texts");
    if (!answer)
        return texts;
    std::istringstream lines(*answer);
    std::string line;
    // A line is four box numbers, a tab and the text, as in "4 30 60 44", tab, "Inbox". Lines of
    // another shape are passed over rather than failing the whole answer.
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        ScreenText run;
        std::istringstream box(line.substr(0, tab));
        if (!(box >> run.box.left >> run.box.top >> run.box.right >> run.box.bottom))
            continue;
        // Unescaped only after the split at the tab, so a tab within the text cannot be taken for
        // the separator.
        run.text = platform::FromUtf8(Unescaped(line.substr(tab + 1)));
        texts.push_back(std::move(run));
    }
    return texts;
}

std::vector<std::wstring> ProgramScreen::TextsIn(const RECT& area) {
    auto texts = Texts();
    std::erase_if(texts, [&](const ScreenText& run) {
        // A run belongs to the area its middle lies in, so one that sticks out a little still
        // counts. The right and bottom edges are outside: a middle on the edge shared by two areas
        // falls into one only.
        const int x = (run.box.left + run.box.right) / 2, y = (run.box.top + run.box.bottom) / 2;
        return x < area.left || x >= area.right || y < area.top || y >= area.bottom;
    });
    // Reading order: by top edge, then by left edge. Tops are compared exactly, so a run at top 10
    // comes before one at top 11 even when it stands further right. Runs with equal corners keep
    // the order the program listed them in.
    std::stable_sort(texts.begin(), texts.end(), [](const ScreenText& a, const ScreenText& b) {
        return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
    });
    std::vector<std::wstring> shown;
    for (const auto& run : texts)
        shown.push_back(run.text);
    return shown;
}

bool ProgramScreen::WaitForTextsIn(const RECT& area, const std::vector<std::wstring>& expected,
                                   int guardMs) {
    return WaitUntil([&] { return TextsIn(area) == expected; }, guardMs);
}

std::string ProgramScreen::Describe() {
    if (!Answers())
        return "  (the screen's socket did not answer)\n";
    std::string out;
    for (const auto& run : Texts())
        out += "  (" + std::to_string(run.box.left) + "," + std::to_string(run.box.top) + ")-(" +
               std::to_string(run.box.right) + "," + std::to_string(run.box.bottom) + ") \"" +
               platform::ToUtf8(run.text) + "\"\n";
    return out.empty() ? "  (no text on the screen)\n" : out;
}

std::vector<ScreenControl> ProgramScreen::Controls() {
    std::vector<ScreenControl> controls;
    const auto answer = Ask("controls");
    if (!answer)
        return controls;
    std::istringstream lines(*answer);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        // Splits at every tab and keeps empty fields, so a control with no name still has its
        // four: box, id, kind and name.
        for (std::size_t start = 0;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() != 4)
            continue;
        ScreenControl control;
        std::istringstream box(fields[0]);
        // Read wider than it is kept: 4294967295 does not fit an int, and the read would fail and
        // drop the control, while the cast below turns it into -1.
        long long id = 0;
        if (!(box >> control.box.left >> control.box.top >> control.box.right >>
              control.box.bottom) ||
            !(std::istringstream(fields[1]) >> id))
            continue;
        control.id = static_cast<int>(id);
        control.kind = platform::FromUtf8(Unescaped(fields[2]));
        control.name = platform::FromUtf8(Unescaped(fields[3]));
        controls.push_back(std::move(control));
    }
    return controls;
}

std::optional<RECT> ProgramScreen::FindControl(int id, const std::wstring& kind) {
    for (const auto& control : Controls())
        if (control.id == id && (kind.empty() || control.kind == kind))
            return control.box;
    return std::nullopt;
}

std::optional<RECT> ProgramScreen::FindControl(const std::wstring& name) {
    const auto controls = Controls();
    // A part is named for tests; a window's text may repeat a label's, so parts come first.
    for (const auto& control : controls)
        if (control.name == name && (control.kind == L"part" || control.kind == L"shell"))
            return control.box;
    for (const auto& control : controls)
        if (control.name == name)
            return control.box;
    return std::nullopt;
}

bool ProgramScreen::WaitForControl(int id, int guardMs) {
    return WaitUntil([&] { return FindControl(id).has_value(); }, guardMs);
}

bool ProgramScreen::WaitForControl(const std::wstring& name, int guardMs) {
    return WaitUntil([&] { return FindControl(name).has_value(); }, guardMs);
}

bool ProgramScreen::TapControl(int id, int guardMs) {
    std::optional<RECT> where;
    if (!WaitUntil([&] { return (where = FindControl(id)).has_value(); }, guardMs))
        return false;
    return Tap((where->left + where->right) / 2, (where->top + where->bottom) / 2);
}

bool ProgramScreen::TapControl(const std::wstring& name, int guardMs) {
    std::optional<RECT> where;
    if (!WaitUntil([&] { return (where = FindControl(name)).has_value(); }, guardMs))
        return false;
    return Tap((where->left + where->right) / 2, (where->top + where->bottom) / 2);
}

std::string ProgramScreen::DescribeControls() {
    std::string out;
    for (const auto& control : Controls())
        out += "  (" + std::to_string(control.box.left) + "," + std::to_string(control.box.top) +
               ")-(" + std::to_string(control.box.right) + "," +
               std::to_string(control.box.bottom) + ") " + std::to_string(control.id) + " " +
               platform::ToUtf8(control.kind) + " \"" + platform::ToUtf8(control.name) + "\"\n";
    return out.empty() ? "  (no control on the screen)\n" : out;
}

bool ProgramScreen::Save(const std::string& path) {
    return Do("shot " + path);
}

bool ProgramScreen::Answers() {
    return Ask("texts").has_value();
}

// ---- Suite ------------------------------------------------------------------------------

Suite::Suite(SuiteOptions options) : options(std::move(options)) {
    // Socket paths are short; the device root's may not be.
    char folder[] = "/tmp/kvjourney-XXXXXX";
    // mkdtemp fills in the X's and makes the folder. If it fails, controlFolder stays empty, which
    // Start checks first.
    if (mkdtemp(folder))
        controlFolder = folder;
    // Every program started from here on serves its screen there, headless.
    setenv("KV_TEST_CONTROL", controlFolder.c_str(), 1);
    // setenv changes the whole test process, and what it starts inherits the values. Two suites
    // alive at once would overwrite each other's.
    setenv("KV_HEADLESS", "1", 1);
    // One screen for every program of the device root, as `make run` has.
    setenv("KV_SHARED_SCREEN", "1", 1);
    unsetenv("KV_SCREENSHOT_DIR");
    // Every file a program of the device root looks for and does not find is noted there.
    setenv(platform::kMissingFilesVariable, (controlFolder + "/missing-files").c_str(), 1);
    // Every program started from here on notes the sounds it plays there.
    setenv("KV_SOUND_RECORD", (controlFolder + "/sounds").c_str(), 1);
}

Suite::~Suite() {
    // A journey that failed says what the screen held, before its programs end, and leaves what
    // they wrote behind.
    const bool kept = ::testing::Test::HasFailure() && !controlFolder.empty();
    // Once the simulator exists, Fail has already put the report into its message, so it is
    // printed here only for checks that failed in the journey itself.
    if (kept && failure.empty())
        std::fprintf(stderr, "%s", ScreenReport().c_str());
    ClosePhoneProgram();
    // The start-up programs go before the device manager, which was started first.
    for (auto pid = booted.rbegin(); pid != booted.rend(); ++pid)
        EndProcess(*pid, SIGTERM, kTeardownGuardMs);
    sim.reset();
    otherPhones.clear();
    // Programs the journey started by tapping (the SIM manager, an applet) run on this device
    // root too; none may outlive it.
    for (int pid : ProgramsOfDevice(Root()))
        EndProcess(pid, SIGTERM, kTeardownGuardMs);
    std::error_code ignored;
    if (kept) {
        // Moved out of the way of the root's own clean-up.
        const fs::path keptRoot = fs::path(controlFolder) / "device-root";
        // rename only works within one file system; where it fails, the message leaves the device
        // root out.
        fs::rename(Root(), keptRoot, ignored);
        std::fprintf(stderr, "the programs' logs%s are kept in %s\n",
                     ignored ? "" : " and the device root (device-root)", controlFolder.c_str());
    } else if (!controlFolder.empty()) {
        fs::remove_all(controlFolder, ignored);
    }
    // A later test in this process must not send its programs to a folder that is gone.
    unsetenv("KV_TEST_CONTROL");
    unsetenv("KV_SHARED_SCREEN");
    unsetenv(platform::kMissingFilesVariable);
    unsetenv("KV_SOUND_RECORD");
}

std::vector<std::wstring> Suite::MissingFiles() const {
    return platform::ReadMissingFiles(controlFolder + "/missing-files");
}

std::vector<std::string> Suite::DeviceEnvironment() const {
    // The device's programs run without the leak check at exit: nothing reads how they end (their
    // output goes to logs the suite deletes, and the suite ends them). kvboot, whose exit status
    // Start checks, keeps it.
    return EnvironmentWithLeakCheckOnlyFor({"kvboot"}, controlFolder);
}

bool Suite::Fail(const std::string& why) {
    failure = why;
    // Before the simulator exists no program has been started, and there is no screen to report
    // on.
    if (sim)
        failure += "\n" + ScreenReport();
    return false;
}

bool Suite::Start() {
    if (controlFolder.empty())
        return Fail("no folder for the programs' control sockets");
    sim = std::make_unique<PhoneSimulator>(
        SimulatorOptions{options.profile, options.simulatorArguments, true});
    if (!sim->Started())
        return Fail("the phone simulator did not start");
    std::string why;
    const auto installed = InstalledDevice(&why);
    if (!installed)
        return Fail(why);
    if (!CloneDevice(*installed, Root()))
        return Fail("the installed device could not be copied");
    // What the installer looked for before it copied a file is no file the suite misses.
    fs::remove(controlFolder + "/missing-files");
    const std::string errors = controlFolder + "/prepare.log";
    // The port is pointed at the link, not at the terminal itself, so it leads to the new terminal
    // after the simulator's PlugBackIn.
    if (!Run({kPrepareDevice, "port", BuildFolder().string(), sim->PortPath()}, errors))
        return Fail("pointing the device at the phone failed: " + ReadFile(errors));
    // The last chance to change the device before its programs read it: it is installed and its
    // port is set, and nothing has been booted.
    if (options.beforeBoot)
        options.beforeBoot(root.path());
    const std::string bootErrors = controlFolder + "/boot.log";
    const auto started = Run({BinFolder() + "/kvboot"}, bootErrors, DeviceEnvironment());
    if (!started)
        return Fail("kvboot failed: " + ReadFile(bootErrors));
    std::istringstream lines(*started);
    std::string word;
    int pid = 0;
    std::string program;
    std::vector<int> shownFirst;
    // Each line is a word, a process number and the program's path. The path is taken as the rest
    // of the line since it may hold spaces; it keeps its leading space, which does not matter as
    // only its end is compared.
    while (lines >> word >> pid && std::getline(lines, program)) {
        booted.push_back(pid);
        if (program.ends_with("\\Flowgauge.exe"))
            shownFirst.push_back(pid);
    }
    // A program comes to the front as it starts showing: the phone program starts once the data
    // monitor shows, as `make run` starts it, or a slow monitor comes up in front of the phone
    // (its Start menu, not the phone's, opens on a tap on "Start").
    const auto shown = [&] {
        // With no monitor among the programs the list is empty and all_of is true at once. A
        // monitor that has ended also counts, so a dead one does not use up the whole guard.
        return std::all_of(shownFirst.begin(), shownFirst.end(), [&](int started) {
            return fs::exists(Root() / ".screen" / (std::to_string(started) + ".screen")) ||
                   !Alive(started);
        });
    };
    if (!PollUntil(shown, kStartGuardMs))
        return Fail("the data monitor shows no screen:\n" + BootedProgramsOutput());
    if (!StartPhoneProgram())
        return false;
    // What the user sees: every journey reads and taps the composed screen.
    if (!WaitForProgram("screen", kStartGuardMs))
        return Fail("no program composes the screen:\n" + BootedProgramsOutput());
    return true;
}

PhoneSimulator* Suite::PlugInPhone(const std::wstring& port, const std::wstring& friendlyName) {
    if (port.size() < 5 || port.compare(0, 3, L"COM") != 0 || port.back() != L':') {
        Fail("not a serial port's name");
        return nullptr;
    }
    // The same kind of phone, but without the arguments of the first. Until it is pushed into
    // otherPhones the local pointer owns it, so each early return below ends this simulator again.
    auto phone = std::make_unique<PhoneSimulator>(SimulatorOptions{options.profile, {}, true});
    if (!phone->Started()) {
        Fail("the second phone simulator did not start");
        return nullptr;
    }
    // The port's driver key gets the name before the device publishes it: a published port
    // keeps the name it has.
    const std::wstring digits = port.substr(3, port.size() - 4);
    const std::wstring modemKey = L"Drivers\\BuiltIn\\Serial" + digits + L"\\Unimodem";
    // The registry counts a text's bytes as the handheld does, two a character.
    HKEY key = nullptr;
    bool named = false;
    if (platform::SetSerialPortDevice(port, phone->PortPath()) &&
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, modemKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) == ERROR_SUCCESS) {
        // The terminator counts as well: "Phone 2" has 7 characters and is stored as (7 + 1) * 2 =
        // 16 bytes, although a wchar_t takes 4 on Linux.
        named = RegSetValueEx(key, L"FriendlyName", 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                              static_cast<DWORD>((friendlyName.size() + 1) * 2)) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!named || !platform::PublishSerialPorts()) {
        Fail("the second phone's port could not be mapped");
        return nullptr;
    }
    // The suite owns the phone from here; the pointer handed out is good until the destructor
    // clears the list.
    otherPhones.push_back(std::move(phone));
    return otherPhones.back().get();
}

bool Suite::StartPhoneProgram() {
    const fs::path program = Root() / "Program Files/Quorvane/Kestrune GSM/kvgsm.exe";
    if (!fs::exists(program))
        return Fail("the package installed no " + program.string());
    // A socket left by the last run answers no more; the new program binds its own.
    fs::remove(controlFolder + "/kvgsm.sock");
    phoneProgram = Spawn({program.string()}, DeviceEnvironment(), controlFolder + "/kvgsm.log");
    if (phoneProgram < 0)
        return Fail("the phone program did not start");
    if (!WaitForProgram("kvgsm", kStartGuardMs))
        return Fail("the phone program shows no screen:\n" + PhoneProgramOutput());
    if (!startupTip)
        return true;
    // As a user who has read it: the action button closes the tip.
    auto& phone = Phone();
    // A lambda, because attaching the debugger takes long and is worth it only when a step has
    // failed.
    const auto stacks = [&] { return ThreadStacks(phoneProgram, controlFolder + "/gdb.log"); };
    if (!phone.WaitFor(kTipBox, kStartGuardMs))
        return Fail("the start-up tip did not show:\n" + phone.Describe() + stacks());
    if (!phone.Key(VK_RETURN) || !phone.WaitUntilGone(kTipBox))
        return Fail("the start-up tip did not close:\n" + phone.Describe() + stacks());
    return true;
}

bool Suite::ClosePhoneProgram() {
    // Nothing to close is a success, which lets Restart and the destructor call this at any time.
    if (phoneProgram < 0)
        return true;
    // Ctrl-C: the program closes as closing its window does.
    const bool closed = EndProcess(phoneProgram, SIGINT, kCloseGuardMs);
    // Forgotten before Fail makes its report, which would otherwise ask after a process that is
    // gone, and whose number may be in use again.
    phoneProgram = -1;
    return closed ? true : Fail("the phone program did not end on Ctrl-C");
}

bool Suite::Restart() {
    return ClosePhoneProgram() && StartPhoneProgram();
}

// Made on first use, whether or not the program runs, as each request opens its own connection.
// The same object therefore serves the program again after a restart, and the reference stays good
// while other names are added.
ProgramScreen& Suite::Program(const std::string& name) {
    auto& screen = screens[name];
    if (!screen)
        screen = std::make_unique<ProgramScreen>(controlFolder + "/" + name + ".sock");
    return *screen;
}

bool Suite::WaitForProgram(const std::string& name, int guardMs) {
    auto& screen = Program(name);
    // Polls instead of using WaitUntil: there may be no socket yet, and so no change to wait for.
    return PollUntil([&] { return screen.Answers(); }, guardMs);
}

bool Suite::HideMonitorStrip() {
    auto& screen = Screen();
    return screen.TapControl(L"CloseBox") &&
           screen.WaitUntil([&] { return !screen.FindControl(L"CloseBox").has_value(); });
}

std::vector<std::wstring> Suite::PlayedSounds() const {
    std::vector<std::wstring> sounds;
    std::istringstream lines(ReadFile(controlFolder + "/sounds"));
    std::string line;
    while (std::getline(lines, line))
        sounds.push_back(platform::FromUtf8(line));
    return sounds;
}

std::string Suite::PhoneProgramOutput() const {
    return ReadFile(controlFolder + "/kvgsm.log");
}

std::string Suite::PhoneProgramState() {
    if (phoneProgram < 0)
        return "the phone program is not running\n";
    int status = 0;
    // 0 means the child still runs. A child that has ended is collected by this call, and its
    // status can be had only once.
    const pid_t ended = waitpid(phoneProgram, &status, WNOHANG);
    if (ended == 0)
        return "the phone program runs\n";
    if (ended != phoneProgram)
        return "the phone program has ended\n";
    // So that ClosePhoneProgram does not signal a number that may belong to another process by
    // now.
    phoneProgram = -1;
    if (WIFSIGNALED(status))
        return "the phone program was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")\n";
    return "the phone program ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
}

std::string Suite::ProgramsRunning() const {
    std::string out = "programs of the device root running:";
    for (int pid : ProgramsOfDevice(root.path())) {
        std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        out += " " + name + " (" + std::to_string(pid) + ")";
    }
    return out + "\n";
}

std::string Suite::ScreenReport() {
    const fs::path screenFolder = Root() / ".screen";
    std::string out = "the one screen of " + Root().string() + ":\n  owner.lock:";
    const auto holders = FlockHolders(screenFolder / "owner.lock");
    for (const auto& [pid, waiting] : holders)
        out += std::string(waiting ? " waited for by " : " held by ") + ProcessName(pid) + " (" +
               std::to_string(pid) + ")";
    out += holders.empty() ? " held by nobody\n" : "\n";
    out += "  the composed screen (screen.sock): " + SocketReport(controlFolder + "/screen.sock");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(screenFolder, error)) {
        if (entry.path().extension() != ".screen")
            continue;
        // A publishing program has two files named by its process number, such as "412.screen" and
        // "412.sock"; the stem links them.
        const std::string pid = entry.path().stem().string();
        out += "  " + ProcessName(std::atoi(pid.c_str())) + " (" + pid +
               ") publishes; its socket " + SocketReport((screenFolder / (pid + ".sock")).string());
    }
    if (error)
        out += "  no publication: " + error.message() + "\n";
    // PhoneProgramState may collect the ended phone program, so a report made later only says that
    // it is not running.
    return out + "  " + PhoneProgramState() + "  " + ProgramsRunning();
}

std::string Suite::BootedProgramsOutput() const {
    return ReadFile(controlFolder + "/boot.log");
}

} // namespace testkit
