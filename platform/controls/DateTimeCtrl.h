#pragma once

// The date and time picker (DATETIMEPICK_CLASS): one date shown as fields of a picture (the
// locale's short or long date, the time, or a picture given with DTM_SETFORMAT). A tap picks a
// field; the arrow keys, digits or the up-down buttons change it; without DTS_UPDOWN a button
// drops a month calendar down whose tapped day becomes the date. Every change is reported with
// DTN_DATETIMECHANGE and kept inside the range set with DTM_SETRANGE.

#include "platform/base/Time.h"
#include "platform/controls/ControlSupport.h"

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_TIMEFORMAT 0x0009
#define DTS_APPCANPARSE 0x0010
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMAT (DTM_FIRST + 50)
#define DTM_GETMONTHCAL (DTM_FIRST + 8)

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002

#define DTN_FIRST (0u - 760u)
#define DTN_DATETIMECHANGE (DTN_FIRST + 1)
#define DTN_DROPDOWN (DTN_FIRST + 6)
#define DTN_CLOSEUP (DTN_FIRST + 7)

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;
    SYSTEMTIME st;
};
using LPNMDATETIMECHANGE = NMDATETIMECHANGE*;

class CDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CDateTimeCtrl)
public:
    CDateTimeCtrl() = default;

    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // GDT_VALID or GDT_NONE (DTS_SHOWNONE with the box cleared); GDT_ERROR for a null argument.
    DWORD GetTime(LPSYSTEMTIME pTimeDest) const;
    BOOL GetTime(CTime& timeDest) const;
    // A null time clears the box of a DTS_SHOWNONE picker.
    BOOL SetTime(const SYSTEMTIME* pTimeNew = nullptr);
    BOOL SetTime(const CTime* pTimeNew);
    DWORD GetRange(SYSTEMTIME* pMinRange, SYSTEMTIME* pMaxRange) const;
    BOOL SetRange(const SYSTEMTIME* pMinRange, const SYSTEMTIME* pMaxRange);
    BOOL SetFormat(LPCTSTR pstrFormat);
};
