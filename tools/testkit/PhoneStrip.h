#pragma once

// The phone strip as its user reads it: the two lines below the keypad and the views (the
// network and state, or the caller and the call), found by their windows wherever the layout
// puts them, and only where the screen shows them.

#include "tools/testkit/Suite.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// The control ids of the strip's two line windows in the phone's view.
constexpr int kPhoneStripFirstLine = 120;
constexpr int kPhoneStripSecondLine = 121;

// The area both lines cover on the screen; nothing while either does not show.
inline std::optional<RECT> PhoneStripArea(ProgramScreen& screen) {
    std::optional<RECT> first, second;
    for (const auto& control : screen.Controls()) {
        if (control.kind == L"part" || control.kind == L"shell")
            continue;
        if (!first && control.id == kPhoneStripFirstLine)
            first = control.box;
        else if (!second && control.id == kPhoneStripSecondLine)
            second = control.box;
    }
    if (!first || !second)
        return std::nullopt;
    return RECT{std::min(first->left, second->left), std::min(first->top, second->top),
                std::max(first->right, second->right), std::max(first->bottom, second->bottom)};
}

// What the strip shows, top to bottom; nothing while it does not show.
inline std::vector<std::wstring> PhoneStripLines(ProgramScreen& screen) {
    const auto area = PhoneStripArea(screen);
    return area ? screen.TextsIn(*area) : std::vector<std::wstring>{};
}

// Waits until the strip passes `shows` (given its lines, top to bottom).
template <class Shows>
bool WaitForPhoneStripTo(ProgramScreen& screen, Shows&& shows, int guardMs = kScreenGuardMs) {
    return screen.WaitUntil(
        [&] {
            const auto area = PhoneStripArea(screen);
            return area && shows(screen.TextsIn(*area));
        },
        guardMs);
}

// Waits until the strip's lines read `lines`, top to bottom.
inline bool WaitForPhoneStrip(ProgramScreen& screen, const std::vector<std::wstring>& lines,
                              int guardMs = kScreenGuardMs) {
    return WaitForPhoneStripTo(
        screen, [&](const std::vector<std::wstring>& shown) { return shown == lines; }, guardMs);
}

} // namespace testkit
