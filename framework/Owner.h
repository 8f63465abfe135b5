#pragma once

// The device owner's information as the platform keeps it in the registry (HKCU
// "ControlPanel\Owner", binary values "Owner" and "Notes" of fixed-width UTF-16 fields).

#include "platform/base/Object.h"
#include "platform/base/String.h"

class COwner : public CObject {
    DECLARE_DYNCREATE(COwner)
public:
    COwner();
    ~COwner() override;

    // 1 when both records were read, 0 otherwise (texts read so far keep their new values).
    int FetchInformation();
    // 1 when both records were written, 0 at the first failure.
    int Save();

    // The five owner texts by position, as the platform orders them, and the notes.
    CString text[5];
    CString notes;

    static constexpr int kOwnerBytes = 640;
    static constexpr int kNotesBytes = 388;
};
