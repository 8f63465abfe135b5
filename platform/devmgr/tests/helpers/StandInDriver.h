#pragma once

// A stream driver for the device manager's tests, loaded by the manager in the test's own
// process ("StandInStream.dll", prefix "TST"). With `closeHeld` set, the next close waits until
// the test lets it go, or until the driver is deinitialised, which then notes that a close was
// still under way (the driver's state would go under it).

#include <condition_variable>
#include <mutex>

struct StandInDriverState {
    std::mutex lock; // guards everything below
    std::condition_variable changed;
    bool closeHeld = false;
    bool closeLetGo = false;
    int closing = 0; // closes under way
    int opens = 0;
    int closes = 0;
    int deinits = 0;
    bool deinitWhileClosing = false;
};

// Exported as TST_State.
using StandInStateProc = StandInDriverState* (*)();
