/*
 * Driver entry points that count opens, closes and deinitialisations in one shared state, which
 * the test reads through TST_State. A held close waits on the state's condition variable, which
 * lets its lock go, so the other calls still run meanwhile.
 */
#include "platform/devmgr/tests/helpers/StandInDriver.h"

#include "platform/base/Types.h"

namespace {

constexpr DWORD_PTR kDevice = 1;
constexpr DWORD_PTR kFirstOpen = 100;

StandInDriverState state;

} // namespace

extern "C" StandInDriverState* TST_State() {
    return &state;
}

extern "C" DWORD_PTR TST_Init(LPCWSTR) {
    return kDevice;
}

extern "C" BOOL TST_Deinit(DWORD_PTR) {
    std::scoped_lock guard(state.lock);
    ++state.deinits;
    if (state.closing > 0) {
        state.deinitWhileClosing = true;
        state.closeLetGo = true; // the close would wait for ever
    }
    state.changed.notify_all();
    return TRUE;
}

extern "C" DWORD_PTR TST_Open(DWORD_PTR, DWORD, DWORD) {
    std::scoped_lock guard(state.lock);
    return kFirstOpen + static_cast<DWORD_PTR>(state.opens++);
}

extern "C" BOOL TST_Close(DWORD_PTR) {
    std::unique_lock guard(state.lock);
    // Counted before the wait, so that TST_Deinit and the test can see a close that is still held.
    ++state.closing;
    state.changed.notify_all();
    const bool held = state.closeHeld; // the next close only
    state.closeHeld = false;
    if (held)
        state.changed.wait(guard, [] { return state.closeLetGo; });
    --state.closing;
    ++state.closes;
    state.changed.notify_all();
    return TRUE;
}
