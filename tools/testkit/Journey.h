#pragma once

// Steps a journey takes as a user would, on the composed screen (Suite::Screen()).

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <algorithm>
#include <chrono>
#include <optional>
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

// The run that reads `text` with its middle inside `area`: the same text elsewhere on the
// screen (another list's item, a page being replaced) is not it.
inline std::optional<RECT> TextInside(ProgramScreen& screen, const RECT& area,
                                      const std::wstring& text) {
    for (const auto& run : screen.Texts()) {
        const int x = (run.box.left + run.box.right) / 2;
        const int y = (run.box.top + run.box.bottom) / 2;
        if (run.text == text && x >= area.left && x < area.right && y >= area.top &&
            y < area.bottom)
            return run.box;
    }
    return std::nullopt;
}

// Taps the row (or item) of control `id` that reads `text`, once the control shows it.
inline bool TapTextInControl(ProgramScreen& screen, int id, const std::wstring& text,
                             int guardMs = kScreenGuardMs) {
    std::optional<RECT> row;
    const bool shown = screen.WaitUntil(
        [&] {
            const std::optional<RECT> box = screen.FindControl(id);
            return box && (row = TextInside(screen, *box, text)).has_value();
        },
        guardMs);
    return shown && screen.Tap((row->left + row->right) / 2, (row->top + row->bottom) / 2);
}

// Taps the menu entry `text`: a run of it below the top bar (the title of the program in front
// there may read the same).
inline bool TapMenuEntry(ProgramScreen& screen, const std::wstring& text) {
    std::optional<RECT> entry;
    const bool shown = screen.WaitUntil([&] {
        const auto start = screen.Find(L"Start");
        const auto texts = screen.Texts();
        for (auto run = texts.rbegin(); start && run != texts.rend(); ++run)
            if (run->text == text && run->box.top >= start->bottom)
                return (entry = run->box).has_value();
        return false;
    });
    return shown && screen.Tap((entry->left + entry->right) / 2, (entry->top + entry->bottom) / 2);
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
    return screen.WaitUntil(
        [&] {
            const auto lines = PhoneStripLines(screen);
            return (std::find(lines.begin(), lines.end(), text) != lines.end()) == shown;
        },
        guardMs);
}

} // namespace testkit
