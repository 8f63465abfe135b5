#pragma once

// The handheld shell and display around the phone: display power, hot keys of the hardware
// buttons, the input panel, and the list of hardware buttons the shell's registry describes.

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/ui/Shell.h"

class CWnd;

class CSystem {
public:
    enum _VIDEO_POWER_STATE {
        VideoPowerOn = 1,
        VideoPowerStandBy,
        VideoPowerSuspend,
        VideoPowerOff
    };

    virtual ~CSystem();

    static bool GetDisplayMode(_VIDEO_POWER_STATE* state, CWnd* wnd);
    static bool SetDisplayMode(_VIDEO_POWER_STATE state, CWnd* wnd);
    static bool RegHotKey(HWND wnd, UINT key, UINT modifiers);
    static bool UnRegHotKey(HWND wnd, UINT key);
    static bool SipPreference(HWND wnd, SIPSTATE state);
    static bool SipInfo(UINT action, UINT param, SIPINFO* info, UINT iniFlags);

    static _VIDEO_POWER_STATE m_powerstate;

protected:
    CSystem();
};

class CSystemHardwareButtons {
public:
    CSystemHardwareButtons();

    int GetCount() const { return names.GetSize(); }
    CString GetName(int i) const;
    CString GetIconPath(int i) const;
    int GetIconId(int i) const;
    int GetButtonKeyCode(int i) const;

private:
    CStringArray names;
    CStringArray iconPaths;
    CArray<int, int> iconIds;
    CArray<int, int> keyCodes;
};
