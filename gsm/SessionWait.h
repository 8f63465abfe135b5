#pragma once

// A wait that keeps handling the messages other threads send to the calling thread, so that
// a user-interface thread waiting for a worker cannot deadlock with a worker that is sending
// it a framework event.

#include "platform/base/Types.h"

namespace gsm::detail {

// WAIT_OBJECT_0 when the object was signalled, WAIT_TIMEOUT or WAIT_FAILED otherwise.
DWORD WaitHandlingSentMessages(HANDLE object, DWORD milliseconds);

} // namespace gsm::detail
