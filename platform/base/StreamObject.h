#pragma once

// What a file handle stands for: a disk file, a serial port ("COM1:"), a multiplexer port
// ("MUX1:") ... ReadFile, WriteFile and friends dispatch through this interface, so a new kind
// of device only has to implement it and register its name (FileApi.h).

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/Types.h"

namespace platform {

class StreamObject : public KernelObject {
public:
    // Every call returns ERROR_SUCCESS or the handheld's error code for the failure.
    virtual DWORD Read(void* buffer, DWORD size, DWORD& bytesRead) = 0;
    virtual DWORD Write(const void* data, DWORD size, DWORD& bytesWritten) = 0;
    // moveMethod is FILE_BEGIN, FILE_CURRENT or FILE_END; newPosition is set on success.
    virtual DWORD Seek(LONGLONG distance, DWORD moveMethod, ULONGLONG& newPosition) = 0;
    virtual DWORD SetEnd() = 0;
    virtual DWORD Size(ULONGLONG& size) = 0;
    virtual DWORD Flush() = 0;

    // DeviceIoControl; devices without control codes refuse them.
    virtual DWORD IoControl(DWORD /*code*/, const void* /*in*/, DWORD /*inSize*/, void* /*out*/,
                            DWORD /*outSize*/, DWORD& bytesReturned) {
        bytesReturned = 0;
        return ERROR_NOT_SUPPORTED;
    }
};

} // namespace platform
