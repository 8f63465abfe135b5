/*
 * Runs the waits through one shared factor, atomic so that it can be changed while other threads
 * read it; a wait already begun keeps its length.
 */
#include "plugins/sms/SmsClock.h"

#include "platform/base/Waitable.h"

#include <atomic>

namespace textwell {

namespace {
std::atomic<double> clockScale{1.0};
}

void SetClockScale(double scale) {
    // Zero and negative scales fall back to real time.
    clockScale = scale > 0 ? scale : 1.0;
}

DWORD Scaled(DWORD milliseconds) {
    // INFINITE is the largest DWORD, so scaling it by 0.5 would end the wait after about 25 days.
    if (milliseconds == INFINITE)
        return INFINITE;
    return static_cast<DWORD>(milliseconds * clockScale.load());
}

bool AbortableSleep(HANDLE abort, DWORD milliseconds) {
    return WaitForSingleObject(abort, Scaled(milliseconds)) == WAIT_OBJECT_0;
}

int WaitEventOrAbort(HANDLE event, HANDLE abort, DWORD milliseconds) {
    const HANDLE handles[2] = {event, abort};
    // If both are signalled, the event wins because it has the lower index.
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, Scaled(milliseconds));
    if (result == WAIT_OBJECT_0)
        return 0;
    if (result == WAIT_OBJECT_0 + 1)
        return 1;
    return 2;
}

} // namespace textwell
