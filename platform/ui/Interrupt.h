#pragma once

// Ctrl-C in the terminal that started a program (headless, the only way to end it) or a TERM
// closes the program's own top-level window of `windowClass` as a tap on its close would, so
// it shuts down in order and releases its mutex, even with a modal box up. Without such a window
// yet, or at a second signal when the close hangs, the program ends at once as the signal would
// have ended it. Call once, early in main.
namespace platform::ui {

void CloseWindowOnInterrupt(const wchar_t* windowClass);

} // namespace platform::ui
