#pragma once

// The wait every user-interface wait on a worker thread needs: it keeps handling the messages
// other threads send to the calling thread, so a worker that sends to (or waits for) the
// user-interface thread while that thread waits for the worker cannot deadlock with it.

#include "platform/base/Types.h"

// WAIT_OBJECT_0 when the object was signalled, WAIT_TIMEOUT or WAIT_FAILED otherwise. Posted
// messages stay queued for the thread's own loop.
DWORD WaitHandlingSentMessages(HANDLE object, DWORD milliseconds);
