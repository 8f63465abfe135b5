#pragma once
// The fixed waits of the outbox and synchronisation threads (4000 ms between parts, 5000 ms
// between attempts, 2000 ms polls ...), each ended at once by the thread's abort event. Tests
// shorten them with a clock scale; the program runs them as they stand.

#include "platform/base/Types.h"

namespace textwell {

void SetClockScale(double scale);
DWORD Scaled(DWORD milliseconds);
// Waits `milliseconds` (scaled) unless `abort` is signalled first; true when it was.
bool AbortableSleep(HANDLE abort, DWORD milliseconds);
// Waits for `event` or `abort`, up to `milliseconds` (scaled; INFINITE stays): 0 the event,
// 1 the abort, 2 the time ran out.
int WaitEventOrAbort(HANDLE event, HANDLE abort, DWORD milliseconds);

} // namespace textwell
