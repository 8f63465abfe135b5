/*
 * Holds one descriptor and one buffer of text received but not yet handed out. Write goes straight
 * to the descriptor. The reading calls search the buffer first, call Fill for more until what they
 * wait for is there, then cut it off the front and leave the rest for the next call. ReadUntil,
 * Expect, ReadFinal and Drain fix their deadline once, so repeated fills share one time limit.
 */
#include "tools/testkit/Terminal.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace testkit {

bool Terminal::Open(const std::string& path) {
    Close();
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Raw mode turns off echo, line editing and carriage return translation, so the "\r\n" that
    // the searches below depend on arrives unchanged.
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
    return true;
}

void Terminal::Close() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    buffer.clear();
}

bool Terminal::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        // A write may take only part of the bytes; the next round starts after those accepted.
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Terminal::ReadUntil(const std::string& needle, int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (buffer.find(needle) == std::string::npos)
        if (!Fill(deadline))
            break;
    return Take(needle);
}

bool Terminal::Expect(const std::string& needle, int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (buffer.find(needle) == std::string::npos)
        if (!Fill(deadline))
            return false;
    Take(needle);
    return true;
}

std::string Terminal::ReadCode(const std::string& prefix, int extraLines) {
    std::string out = ReadUntil(prefix);
    // The first round finishes the line the prefix began, so extraLines of 2 reads three line
    // ends, each under its own guard.
    for (int i = 0; i <= extraLines; ++i)
        out += ReadUntil("\r\n");
    return out;
}

std::string Terminal::At(const std::string& line) {
    Write(line + "\r");
    return ReadFinal();
}

std::string Terminal::ReadFinal(int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (true) {
        const size_t end = FinalEnd();
        if (end != std::string::npos) {
            std::string out = buffer.substr(0, end);
            buffer.erase(0, end);
            return out;
        }
        if (!Fill(deadline))
            return std::exchange(buffer, {}) + "<no final result>";
    }
}

std::string Terminal::Drain(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Arriving bytes do not end the wait; it lasts the full time unless reading fails first.
    while (Fill(deadline)) {
    }
    return std::exchange(buffer, {});
}

bool Terminal::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Less than a millisecond left is cut to 0 and counts as run out.
    if (left <= 0 || fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

std::string Terminal::Take(const std::string& needle) {
    const size_t at = buffer.find(needle);
    // The npos case takes everything, and must be tested before the needle's size is added, or the
    // sum would wrap.
    const size_t end = at == std::string::npos ? buffer.size() : at + needle.size();
    std::string out = buffer.substr(0, end);
    buffer.erase(0, end);
    return out;
}

size_t Terminal::FinalEnd() const {
    static const char* const finals[] = {"\r\nOK\r\n",   "\r\nERROR\r\n",     "\r\nNO CARRIER\r\n",
                                         "\r\nBUSY\r\n", "\r\nNO ANSWER\r\n", "\r\n> "};
    // The earliest end wins, so a later answer already received stays buffered. In
    // "AT\r\r\nOK\r\n" the match is at 3 and 6 long, giving 9.
    size_t best = std::string::npos;
    for (const char* final : finals) {
        const size_t at = buffer.find(final);
        if (at != std::string::npos)
            best = std::min(best, at + std::strlen(final));
    }
    for (const char* prefix : {"+CME ERROR:", "+CMS ERROR:", "CONNECT"}) {
        const size_t at = buffer.find(prefix);
        if (at != std::string::npos) {
            // Text follows these prefixes, so they count only once their line end has arrived.
            const size_t end = buffer.find("\r\n", at);
            if (end != std::string::npos)
                best = std::min(best, end + 2);
        }
    }
    return best;
}

std::vector<std::string> Lines(const std::string& answer) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < answer.size()) {
        // "\r\nOK\r\n" is cut at 0 and 4: the empty first piece is dropped and "OK" kept. A last
        // piece without a line end is kept too.
        const size_t end = answer.find("\r\n", start);
        std::string line = answer.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

} // namespace testkit
