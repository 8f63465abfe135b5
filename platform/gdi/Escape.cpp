/*
 * Answers driver escapes on a device context without any driver behind it. ExtEscape checks the DC
 * first, then the escape code picks a case that checks its buffer before touching it. Setting and
 * getting the power state meet in one process-wide atomic, so a state set through one DC is read
 * back through another, also from another thread.
 */
#include "platform/gdi/Escape.h"

#include "platform/base/Error.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<ULONG> displayPowerState{VideoPowerOn};

bool IsDC(HDC hdc) {
    const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(hdc));
    // A memory DC reports a type of its own, so both values have to pass.
    return type == OBJ_DC || type == OBJ_MEMDC;
}

} // namespace

int ExtEscape(HDC hdc, int escape, int inputBytes, LPCSTR input, int outputBytes, LPSTR output) {
    if (!hdc || !IsDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    switch (escape) {
    case QUERYESCSUPPORT: {
        DWORD asked = 0;
        if (!input || inputBytes < static_cast<int>(sizeof(asked))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // The input is a char pointer with no promised alignment, so the code is copied out, not
        // read through a cast.
        std::memcpy(&asked, input, sizeof(asked));
        return asked == QUERYESCSUPPORT || asked == SETPOWERMANAGEMENT ||
                       asked == GETPOWERMANAGEMENT
                   ? 1
                   : 0;
    }
    case GETPOWERMANAGEMENT: {
        if (!output || outputBytes < static_cast<int>(sizeof(VIDEO_POWER_MANAGEMENT))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        const VIDEO_POWER_MANAGEMENT record{sizeof(VIDEO_POWER_MANAGEMENT), 1,
                                            displayPowerState.load()};
        std::memcpy(output, &record, sizeof(record));
        return 1;
    }
    case SETPOWERMANAGEMENT: {
        VIDEO_POWER_MANAGEMENT record{};
        if (!input || inputBytes < static_cast<int>(sizeof(record))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        std::memcpy(&record, input, sizeof(record));
        // A state of 0 or 5 is refused before the store, so the shared state stays within 1 to 4.
        if (record.Length != sizeof(record) || record.PowerState < VideoPowerOn ||
            record.PowerState > VideoPowerOff) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        displayPowerState = record.PowerState;
        return 1;
    }
    default:
        return 0;
    }
}
