#pragma once

// The phone program's settings as a user reaches them: Menu > Options..., then the title
// strip's arrow, page after page, until the page wanted shows. The strip lies under the data
// monitor's strip: a journey hides that first (Suite::HideMonitorStrip).

#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <optional>
#include <string>

namespace testkit {

// The title strip's row: the settings window's width at the height of its page arrows.
inline std::optional<RECT> SettingsTitleStrip(ProgramScreen& screen) {
    std::optional<RECT> window, arrow;
    for (const auto& control : screen.Controls()) {
        if (!arrow && control.kind == L"part" &&
            (control.name == L"NextPage" || control.name == L"PreviousPage"))
            arrow = control.box;
        else if (!window && control.kind != L"part" && control.kind != L"shell" &&
                 control.name == L"Settings")
            window = control.box;
    }
    if (!window || !arrow)
        return std::nullopt;
    return RECT{window->left, arrow->top, window->right, arrow->bottom};
}

// The title of the page shown; empty while the strip repaints or the settings are closed.
inline std::wstring SettingsPageTitle(ProgramScreen& screen) {
    const std::optional<RECT> strip = SettingsTitleStrip(screen);
    if (!strip)
        return {};
    const auto titles = screen.TextsIn(*strip);
    return titles.empty() ? std::wstring() : titles.front();
}

// Menu > Options..., once its first page has a title.
inline bool OpenSettings(ProgramScreen& screen) {
    return screen.Tap(L"Menu") && screen.Tap(L"Options...") &&
           screen.WaitUntil([&] { return !SettingsPageTitle(screen).empty(); });
}

// Pages with the title strip's `arrow` ("NextPage" or "PreviousPage") until the page titled
// `title` shows; false when the pages end (or one does not turn) before it.
inline bool TurnSettingsPagesTo(ProgramScreen& screen, const std::wstring& title,
                                const wchar_t* arrow) {
    std::wstring shown = SettingsPageTitle(screen);
    while (shown != title) {
        const std::wstring before = shown;
        if (!screen.FindControl(arrow) || !screen.TapControl(arrow))
            return false;
        // A title is read once drawn: while the strip repaints it has none.
        const bool turned = screen.WaitUntil([&] {
            shown = SettingsPageTitle(screen);
            return !shown.empty() && shown != before;
        });
        if (!turned)
            return false;
    }
    return true;
}

// Pages on until the page titled `title` shows.
inline bool ShowSettingsPage(ProgramScreen& screen, const std::wstring& title) {
    return TurnSettingsPagesTo(screen, title, L"NextPage");
}

// Menu > Options..., on the page titled `title`.
inline bool OpenSettingsPage(ProgramScreen& screen, const std::wstring& title) {
    return OpenSettings(screen) && ShowSettingsPage(screen, title);
}

} // namespace testkit
