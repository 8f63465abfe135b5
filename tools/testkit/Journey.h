#pragma once

// Steps a journey takes as a user would, on the composed screen (Suite::Screen()).

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace testkit {

// A bounded poll of something the screen does not show (the phone's books, a program that
// ended); nothing asserts on time.
template <class Condition> bool PollUntil(Condition&& done, int guardMs = kScreenGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Start > `submenu` > `entry`, from whichever program is in front.
inline bool StartFromStartMenu(ProgramScreen& screen, const std::wstring& submenu,
                               const std::wstring& entry) {
    return screen.TapControl(L"Start") && screen.WaitFor(L"Programs") && screen.Tap(submenu) &&
           screen.Tap(entry);
}

// Waits until the phone strip shows `text` as one of its lines (or, `shown` false, no longer
// does): other programs may show the same word elsewhere ("Connected" on the monitor's strip).
inline bool StripShows(ProgramScreen& screen, const std::wstring& text, bool shown = true,
                       int guardMs = kScreenGuardMs) {
    return PollUntil(
        [&] {
            const auto lines = PhoneStripLines(screen);
            return (std::find(lines.begin(), lines.end(), text) != lines.end()) == shown;
        },
        guardMs);
}

} // namespace testkit
