#pragma once

// The serial client's end of a pseudo-terminal, in raw mode: AT command lines written, answers
// read up to what a test waits for. Reads are bounded by a guard against a hang, never timed.
//
//   testkit::Terminal line(sim.PtyPath());
//   std::string answer = line.At("AT+CSQ");      // echo, lines and the final result code

#include "tools/testkit/PhoneSimulator.h"

#include <chrono>
#include <string>
#include <vector>

namespace testkit {

class Terminal {
public:
    Terminal() = default;
    explicit Terminal(const std::string& path) { Open(path); }
    ~Terminal() { Close(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd >= 0; }

    // Writes every byte; false when the line is gone.
    bool Write(const std::string& bytes);
    // Reads until what was read holds `needle` (or the guard runs out, or the line closes);
    // answers what was read up to and including the needle, or everything read without it.
    std::string ReadUntil(const std::string& needle, int guardMs = kGuardMs);
    // True when `needle` arrived; what came before it is dropped.
    bool Expect(const std::string& needle, int guardMs = kGuardMs);
    // An unsolicited code starting with `prefix` and the `extraLines` lines that follow it.
    std::string ReadCode(const std::string& prefix, int extraLines = 0);
    // One command line as a terminal sends it; everything up to and including the final result
    // ("OK", "ERROR", "+CME ERROR: ...", "+CMS ERROR: ...", "NO CARRIER", "BUSY", "NO ANSWER",
    // "CONNECT ..." or the "> " prompt).
    std::string At(const std::string& line);
    // Everything up to the next final result; "<no final result>" appended when none came.
    std::string ReadFinal(int guardMs = kGuardMs);
    // What arrives within `ms`, for checking that nothing (more) comes.
    std::string Drain(int ms = 200);

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);
    std::string Take(const std::string& needle);
    size_t FinalEnd() const;

    int fd = -1;
    std::string buffer;
};

// The lines of an answer, without the framing and without empty lines.
std::vector<std::string> Lines(const std::string& answer);

} // namespace testkit
