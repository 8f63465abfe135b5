#pragma once

// The applet "Tandrel" of the library, and the table of applets that CPlApplet serves.

#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/cpl/Cpl.h"

class CGSMAppletDlg;

class CGSMApplet {
public:
    CGSMApplet();
    virtual ~CGSMApplet();

    virtual CString GetName();
    virtual CString GetInfo();
    virtual HICON GetIcon();
    virtual void Run();

    int m_nStartPage = 0;
    CGSMAppletDlg* m_pSheet = nullptr;
};

// The library's entry for the control panel host.
CPLAPPLET_EXPORT LONG CPlApplet(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2);
