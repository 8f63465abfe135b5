/*
 * Runs a simulated phone behind a pseudo-terminal and a Unix control socket, from a single loop
 * around poll. Open has to succeed before Run, because it makes the descriptors and the stop pipe
 * that Run polls. Each turn steps the script, the rings and the phone's timers, moves the phone's
 * output through m_pending (chunks with a due time) and m_toWrite (bytes already due) to the
 * terminal, then serves the descriptors that are ready. Terminal bytes go to Phone::Receive; lines
 * from control clients and scripts go to Phone::Control. Lines the phone received settle a
 * script's expectations, and TimeoutMs bounds the next sleep.
 */
#include "tools/phonesim/Server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace phonesim {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxUnread = 1 << 20; // output kept for a terminal that does not read
// Limits a client's unfinished line; ServeClient gives up a client that goes beyond it.
constexpr size_t kMaxControlLine = 8192;
constexpr int kDefaultExpectMs = 5000;
// How long the ring line stays up after a RING (a modem's ring indicator pulse): half the repeat
// interval, so it falls between two rings; this long after a single ring.
constexpr int kRingPulseMs = 1000;
// The modem-lines record the terminal side reads: a 32-bit line word and the publisher's process
// id. The ring indicator is the word's 0x40.
constexpr std::uint32_t kRingIndicator = 0x40;
// Another process reads these bytes, so the order and width of the fields are a contract: three
// 32-bit values, 12 bytes, no padding.
struct LinesRecord {
    std::uint32_t lines;
    std::int32_t publisher;
    // Lets a reader notice a pulse that came and went between two looks at the file.
    std::uint32_t rises; // times the ring line went on
};

// Global because RequestStop is static and may run in a signal handler. Run polls end 0,
// RequestStop writes to end 1, and both are -1 until Open makes the pipe.
int g_stopPipe[2] = {-1, -1};

// Keeps each log entry on one line. Other control bytes get caret form: 0x1A plus '@' (0x40) is
// 'Z', so it shows as ^Z. The unsigned cast lets bytes from 0x80 up pass unchanged where char is
// signed; they would otherwise compare as negative.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "^" + std::string(1, static_cast<char>(c + '@'));
        else
            out += c;
    }
    return out;
}

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

Server::Server(Phone& phone, ServerOptions options)
    : m_phone(phone), m_options(std::move(options)) {}

// Also runs after an Open that failed halfway, hence the test before each release. The log goes
// last and is closed only if Open opened it, since "-" makes m_log stderr.
Server::~Server() {
    if (m_linesFile >= 0) {
        close(m_linesFile);
        unlink(m_linesPath.c_str());
    }
    for (auto& client : m_clients)
        close(client.fd);
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_options.socketPath.c_str());
    }
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    if (!m_options.ptyFile.empty())
        unlink(m_options.ptyFile.c_str());
    if (m_ownLog && m_log)
        std::fclose(m_log);
}

// Does nothing but write one byte, a call allowed in signal handlers. The byte is not read back;
// its presence makes poll in Run return. Before Open has made the pipe, a request has no effect.
void Server::RequestStop() {
    if (g_stopPipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto written = write(g_stopPipe[1], &byte, 1);
    }
}

void Server::Log(const std::string& text) {
    if (!m_log)
        return;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    std::fprintf(m_log, "%02d:%02d:%02d.%03ld %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(now.tv_usec / 1000), Escape(text).c_str());
    // Flushed per line so that the log can be followed live and keeps its last lines if the
    // process dies.
    std::fflush(m_log);
}

// On failure sets error and returns false, leaving whatever was already made to the destructor.
// The log comes first so that the later steps can write to it.
bool Server::Open(std::string& error) {
    if (!m_options.logPath.empty()) {
        if (m_options.logPath == "-") {
            m_log = stderr;
        } else {
            m_log = std::fopen(m_options.logPath.c_str(), "a");
            if (!m_log) {
                error = "cannot open log " + m_options.logPath + ": " + std::strerror(errno);
                return false;
            }
            m_ownLog = true;
        }
        m_phone.SetLog([this](const std::string& line) { Log(line); });
    }
    if (!m_options.scriptPath.empty() && !LoadScript(m_options.scriptPath, error))
        return false;

    // O_NOCTTY here and on the slave side keeps the pseudo-terminal from becoming this process's
    // controlling terminal.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side cannot be opened until unlockpt has released it, so this comes before the
    // open below.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        return false;
    }
    m_ptyPath = name;
    m_slave = open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        error = "cannot open " + m_ptyPath;
        return false;
    }
    // A serial line passes bytes as they are; the terminal program sets its own mode.
    termios mode{};
    tcgetattr(m_slave, &mode);
    // Raw mode also turns echo off; with echo on, the phone's own output would come back on the
    // master and be taken for commands.
    cfmakeraw(&mode);
    tcsetattr(m_slave, TCSANOW, &mode);
    // WriteDue writes until the terminal takes no more; on a blocking descriptor that would stall
    // the whole loop.
    SetNonBlocking(m_master);
    OpenLinesFile();

    if (m_options.socketPath.empty())
        m_options.socketPath = "/tmp/phonesim-" + std::to_string(getpid()) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing zero, so a length equal to the array's size is
    // already too long.
    if (m_options.socketPath.size() >= sizeof address.sun_path) {
        error = "control socket path too long";
        return false;
    }
    std::strncpy(address.sun_path, m_options.socketPath.c_str(), sizeof address.sun_path - 1);
    // A socket file left behind by an earlier run would make bind fail.
    unlink(m_options.socketPath.c_str());
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 8) != 0) {
        error = "cannot listen on " + m_options.socketPath + ": " + std::strerror(errno);
        if (m_listen >= 0) {
            close(m_listen);
            m_listen = -1;
        }
        return false;
    }
    SetNonBlocking(m_listen);

    if (pipe(g_stopPipe) != 0) {
        error = "cannot make the stop pipe";
        return false;
    }
    if (!m_options.ptyFile.empty()) {
        // Written whole and then renamed, so that a waiting reader never sees half a path.
        std::string temporary = m_options.ptyFile + ".tmp";
        {
            std::ofstream out(temporary);
            out << m_ptyPath << "\n";
            if (!out) {
                error = "cannot write " + temporary;
                return false;
            }
        }
        if (std::rename(temporary.c_str(), m_options.ptyFile.c_str()) != 0) {
            error = "cannot write " + m_options.ptyFile;
            return false;
        }
    }
    Log("phonesim on " + m_ptyPath + ", control " + m_options.socketPath);
    return true;
}

// Only stores the lines. They are parsed when reached, so a mistake in the script shows up during
// Run, not here.
bool Server::LoadScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open script " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line))
        m_script.lines.push_back(line);
    m_script.running = true;
    m_script.wakeAt = Clock::now();
    return true;
}

// Runs script lines until one has to wait, an expectation is open, the script ends or a line
// fails. The time is taken once: "wait 500" puts wakeAt 500 ms past now and ends the loop, while
// "wait 0" goes straight on. A failure stops the script but not the server; it shows in Run's exit
// status.
void Server::StepScript() {
    auto now = Clock::now();
    while (m_script.running && m_script.expected.empty() && now >= m_script.wakeAt) {
        if (m_script.next >= m_script.lines.size()) {
            m_script.running = false;
            Log("script: done");
            return;
        }
        std::string line = Trim(m_script.lines[m_script.next++]);
        if (line.empty() || line[0] == '#')
            continue;
        auto words = SplitWords(line);
        if (words[0] == "wait") {
            auto ms = words.size() == 2 ? ParseInt(words[1]) : std::nullopt;
            if (!ms) {
                Log("script: line " + std::to_string(m_script.next) + ": wait <ms>");
                m_scriptFailed = true;
                m_script.running = false;
                return;
            }
            m_script.wakeAt = now + std::chrono::milliseconds(*ms);
            continue;
        }
        if (words[0] == "expect") {
            if (words.size() < 2 || words.size() > 3 || words[1].empty()) {
                Log("script: line " + std::to_string(m_script.next) + ": expect <text> [ms]");
                m_scriptFailed = true;
                m_script.running = false;
                return;
            }
            // A time that ParseInt does not accept falls back to the default of 5000 ms instead of
            // failing the script.
            long ms = words.size() == 3 ? ParseInt(words[2]).value_or(kDefaultExpectMs)
                                        : kDefaultExpectMs;
            // Holds the script until CheckExpectation clears it or the deadline passes. Run
            // empties the received lines at the end of a serving turn, so lines taken before this
            // point cannot match.
            m_script.expected = words[1];
            m_script.deadline = now + std::chrono::milliseconds(ms);
            continue;
        }
        std::string reply = m_phone.Control(line);
        Log("script: " + line + " -> " + reply);
        // Searching backwards from position 0 tests the start of the reply only.
        if (reply.rfind("ERROR", 0) == 0) {
            m_scriptFailed = true;
            m_script.running = false;
        }
    }
    if (m_script.running && !m_script.expected.empty() && now >= m_script.deadline) {
        Log("script: expected \"" + m_script.expected + "\" did not come");
        m_scriptFailed = true;
        m_script.running = false;
    }
}

// Matches anywhere in a line and ignores case: "atd" is found in "ATD123;". Clearing the
// expectation keeps the rest of the batch from matching again, and wakeAt lets StepScript go on in
// the next turn.
void Server::CheckExpectation(const std::vector<std::string>& received) {
    for (const auto& line : received) {
        if (!m_script.expected.empty() &&
            Upper(line).find(Upper(m_script.expected)) != std::string::npos) {
            Log("script: got \"" + m_script.expected + "\"");
            m_script.expected.clear();
            m_script.wakeAt = Clock::now();
        }
    }
}

// Needs m_slave open, as the file is named after its device numbers: device 136, 5 gives "136.5".
// Any failure leaves m_linesFile at -1 and the phone runs on without a published ring line.
void Server::OpenLinesFile() {
    struct stat terminal {};
    if (fstat(m_slave, &terminal) != 0)
        return;
    const std::string folder = "/tmp/kv-tty-lines-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Log("no ring line: cannot make " + folder);
        return;
    }
    m_linesPath = folder + "/" + std::to_string(major(terminal.st_rdev)) + "." +
                  std::to_string(minor(terminal.st_rdev));
    m_linesFile = open(m_linesPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_linesFile < 0) {
        Log("no ring line: cannot write " + m_linesPath);
        return;
    }
    // The file was just emptied, so a reader needs a full record with the line off before the
    // first ring.
    PublishLines(false);
}

void Server::PublishLines(bool ringOn) {
    // Compared before m_ringLine is overwritten, so only a change from off to on counts as a rise.
    // The state is kept up even when there is no file.
    if (ringOn && !m_ringLine)
        ++m_ringRises;
    m_ringLine = ringOn;
    if (m_linesFile < 0)
        return;
    const LinesRecord record{ringOn ? kRingIndicator : 0u, static_cast<std::int32_t>(getpid()),
                             m_ringRises};
    // Writing at offset 0 replaces the record in place, so the file does not grow.
    if (pwrite(m_linesFile, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record))
        Log("cannot publish the ring line");
}

// A new ring raises the line for half the interval: with 5000 ms it stays on for 2500. A value
// from RingLineHeld overrides the pulse, and without one the line drops as soon as ringing ends.
// It keeps its own ring count because StepRing has already brought m_ringsSeen up to date by the
// time this runs.
void Server::StepRingLine() {
    const auto now = Clock::now();
    if (m_phone.RingsSent() != m_ringLineRings) {
        m_ringLineRings = m_phone.RingsSent();
        const int pulse =
            m_phone.RingIntervalMs() > 0 ? m_phone.RingIntervalMs() / 2 : kRingPulseMs;
        m_ringLineUntil = now + std::chrono::milliseconds(pulse);
    }
    const bool on = m_phone.RingLineHeld().value_or(m_phone.Ringing() && now < m_ringLineUntil);
    if (on != m_ringLine) {
        Log(on ? "ring line on" : "ring line off");
        PublishLines(on);
    }
}

// The first ring of a call is not repeated at once: its count differs from m_ringsSeen, so it only
// starts the wait. With an interval of 5000 ms, a ring at 0 sets the next for 5000; one asked for
// at 3000 moves that to 8000.
void Server::StepRing() {
    if (!m_phone.Ringing() || m_phone.RingIntervalMs() <= 0)
        return;
    auto now = Clock::now();
    if (m_phone.RingsSent() == m_ringsSeen && now >= m_nextRing)
        m_phone.RepeatRing();
    if (m_phone.RingsSent() != m_ringsSeen) {
        // Any ring, repeated or asked for, starts the next wait.
        m_ringsSeen = m_phone.RingsSent();
        m_nextRing = now + std::chrono::milliseconds(m_phone.RingIntervalMs());
    }
}

void Server::CollectOutput() {
    auto now = Clock::now();
    for (auto& chunk : m_phone.TakeOutput()) {
        // A chunk's delay starts when the one before it is due, which keeps the order: delays of
        // 100 and 50 ms fall due 100 and 150 ms from now. If the last due time has already passed,
        // the delay counts from now.
        auto start = m_pending.empty() ? now : std::max(now, m_pending.back().due);
        m_pending.push_back(
            {start + std::chrono::milliseconds(chunk.delayMs), std::move(chunk.data)});
    }
}

void Server::WriteDue() {
    auto now = Clock::now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
        m_toWrite += m_pending.front().data;
        m_pending.pop_front();
    }
    while (!m_toWrite.empty()) {
        ssize_t n = write(m_master, m_toWrite.data(), m_toWrite.size());
        // The terminal takes no more for the moment. The rest stays in m_toWrite, which makes Run
        // ask poll for POLLOUT.
        if (n <= 0)
            break;
        m_toWrite.erase(0, static_cast<size_t>(n));
    }
    // Drops the oldest bytes and keeps the newest.
    if (m_toWrite.size() > kMaxUnread)
        m_toWrite.erase(0, m_toWrite.size() - kMaxUnread);
}

void Server::ReadTerminal(bool& hangup) {
    char buffer[kReadChunk];
    ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        // Run set the phone's clock before it slept in poll, so it is set again to stamp these
        // bytes with their arrival.
        m_phone.SetNow(NowMs());
        m_phone.Receive(std::string_view(buffer, static_cast<size_t>(n)));
        if (!m_terminalSeen) {
            m_terminalSeen = true;
            // Our own slave descriptor hides a hangup. It is given up only after the terminal has
            // sent something; sooner, a terminal that had not yet opened the line would look like
            // one that had closed it.
            if (m_options.exitOnHangup && m_slave >= 0) {
                close(m_slave);
                m_slave = -1;
            }
        }
        return;
    }
    // Nothing to read or an interrupted call is no hangup. On Linux, reading the master once no
    // slave is open fails with EIO, which is one.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        hangup = true;
}

void Server::AcceptClient() {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
        m_clients.push_back({fd, ""});
}

// Returns false when the client is finished; Run then closes it. A read may end in the middle of a
// line, so bytes collect in client.input and each complete line gets one reply line.
bool Server::ServeClient(Client& client) {
    char buffer[kReadChunk];
    ssize_t n = read(client.fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0)
        client.input.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string reply = m_phone.Control(line) + "\n";
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t w = write(client.fd, reply.data() + sent, reply.size() - sent);
            if (w < 0 && errno == EAGAIN) {
                pollfd wait{client.fd, POLLOUT, 0};
                poll(&wait, 1, 1000);
                continue;
            }
            if (w <= 0)
                return false;
            sent += static_cast<size_t>(w);
        }
    }
    // Complete lines are already removed here, so the limit applies to the unfinished rest alone.
    return client.input.size() <= kMaxControlLine;
}

// Picks the earliest of the pending due times; -1 lets poll sleep until a descriptor is ready. A
// new timed action has to be added here too, or it waits for some other event to wake the loop.
int Server::TimeoutMs() const {
    auto now = Clock::now();
    std::optional<Clock::time_point> next;
    if (!m_pending.empty())
        next = m_pending.front().due;
    if (m_script.running) {
        auto wake = m_script.expected.empty() ? m_script.wakeAt : m_script.deadline;
        next = next ? std::min(*next, wake) : wake;
    }
    if (m_phone.Ringing() && m_phone.RingIntervalMs() > 0)
        next = next ? std::min(*next, m_nextRing) : m_nextRing;
    if (const auto escape = m_phone.EscapeDueMs()) {
        // The phone counts milliseconds from m_started, as NowMs does, so its due times are turned
        // into clock times before they are compared.
        const auto due = m_started + std::chrono::milliseconds(*escape);
        next = next ? std::min(*next, due) : due;
    }
    if (const auto noAnswer = m_phone.NoAnswerDueMs()) {
        const auto due = m_started + std::chrono::milliseconds(*noAnswer);
        next = next ? std::min(*next, due) : due;
    }
    if (const auto data = m_phone.DataDueMs()) {
        const auto due = m_started + std::chrono::milliseconds(*data);
        next = next ? std::min(*next, due) : due;
    }
    // A held line has no end time, so only a timed pulse needs a wake-up.
    if (m_ringLine && !m_phone.RingLineHeld())
        next = next ? std::min(*next, m_ringLineUntil) : m_ringLineUntil;
    if (!next)
        return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
    // The cast rounds down, so one is added: 4.7 ms left becomes 5, and poll does not wake just
    // short of the due time. Overdue times give 0, and a wait over a minute merely takes an extra
    // turn.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}

// The script and the rings come before CollectOutput, so what they make the phone say can go out
// in the same turn. Returns 0 at a normal end, 1 if poll fails and 2 if the script failed.
int Server::Run() {
    while (true) {
        if (m_script.running)
            StepScript();
        StepRing();
        m_phone.SetNow(NowMs());
        m_phone.Tick();
        CollectOutput();
        WriteDue();
        StepRingLine();
        if (m_phone.CloseRequested()) {
            Log("line closed on command");
            break;
        }
        std::vector<pollfd> fds;
        // POLLOUT is asked for only while bytes wait; otherwise a writable terminal would make
        // poll return at once every time. Places 0 to 2 are fixed and the clients follow from 3.
        fds.push_back(
            {m_master, static_cast<short>(POLLIN | (m_toWrite.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({m_listen, POLLIN, 0});
        fds.push_back({g_stopPipe[0], POLLIN, 0});
        for (const auto& client : m_clients)
            fds.push_back({client.fd, POLLIN, 0});
        int ready = poll(fds.data(), fds.size(), TimeoutMs());
        if (ready < 0 && errno != EINTR) {
            Log(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (ready <= 0)
            continue;
        if (fds[2].revents) {
            Log("stopped");
            break;
        }
        bool hangup = false;
        // Reading goes before the hangup test, so bytes sent just before the terminal closed still
        // reach the phone. Without input, a hangup counts only once our own slave descriptor is
        // gone.
        if (fds[0].revents & POLLIN)
            ReadTerminal(hangup);
        else if (fds[0].revents & (POLLHUP | POLLERR))
            hangup = m_slave < 0;
        if (hangup) {
            Log("terminal closed the line");
            break;
        }
        if (fds[1].revents & POLLIN)
            AcceptClient();
        for (size_t i = 3; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // This index holds because AcceptClient adds at the end and closed clients are only
            // marked here; they are erased after the loop.
            auto& client = m_clients[i - 3];
            if (!ServeClient(client)) {
                close(client.fd);
                client.fd = -1;
            }
        }
        std::erase_if(m_clients, [](const Client& c) { return c.fd < 0; });
        // The lines are taken even without a script, so they neither pile up in the phone nor
        // match a later expectation.
        if (m_script.running)
            CheckExpectation(m_phone.TakeReceivedLines());
        else
            m_phone.TakeReceivedLines();
    }
    CollectOutput();
    m_pending.clear();
    return m_scriptFailed ? 2 : 0;
}

} // namespace phonesim
