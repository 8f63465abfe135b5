#pragma once

// Message boxes of the suite: NMessageBox shows one owned by the program's main window, and
// CKVMessageHandler is the application context's handler that shows them through it.

#include "framework/AppManager.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

// The pressed button (IDOK, IDYES, IDNO, IDCANCEL ...); 0 when no box can be shown.
int NMessageBox(const CString& text, UINT flags, const CString& caption);

class CKVMessageHandler : public CAppMessageHandler {
public:
    int DoMessageBox(const CString& text, UINT type, const CString& caption) override;
};
