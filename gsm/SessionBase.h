#pragma once

// The phone interface the plug-ins hold: whether a call is being placed, received or is
// connected, the caller's name and number, the call's start and end, and a framework event for
// every change. The order of the virtual operations is a contract between libraries: plug-ins
// call every session operation through this table.

#include "platform/base/String.h"
#include "platform/base/Time.h"
#include "platform/base/Types.h"

class CThreadSwitcher;

// 3 is never used.
enum SESSIONSTATUS : int {
    SESSIONSTATUS_PLACING = 0,
    SESSIONSTATUS_RECEIVING = 1,
    SESSIONSTATUS_CONNECTED = 2,
    SESSIONSTATUS_IDLE = 4,
    SESSIONSTATUS_LOST = 5,
};

class CSessionBase {
public:
    CSessionBase();

    virtual const wchar_t* getnclassname() const;
    virtual const wchar_t* getnclass() const;
    virtual bool isnclass(const wchar_t* name) const;
    virtual bool isnclassderivedfrom(const wchar_t* name) const;

    virtual ~CSessionBase();

    virtual bool Logon();
    virtual void Logoff();
    virtual bool Call(const CString& name, const CString& number);
    virtual bool Call(const CString& number);
    virtual bool Hangup();
    virtual bool Answer();
    virtual bool Reject();
    virtual CString TranslateNumber(const CString& number);
    // The value carries heap pointers for some codes, so it is pointer-sized.
    virtual void EventHandler(int code, DWORD_PTR value);
    virtual void TimerEventHandler(int id);
    virtual void SetThreadSwitcher(CThreadSwitcher* switcher);
    virtual void SwitchThread(int code, DWORD_PTR value);
    virtual void SwitchThreadAndWait(int code, DWORD_PTR value);
    virtual void StartSwitchTimer(int id, int milliseconds);
    virtual void StopSwitchTimer(int id);
    virtual void OnHangup(bool local);
    virtual void OnAnswer(bool local);
    virtual void OnReject(bool local);
    virtual void OnDoCall(const CString& number, const CString& dialled);
    virtual void OnCalling();
    virtual void OnCalling(const CString& number);
    virtual void OnNewNumber(const CString& number);
    virtual void OnBusy();
    virtual void OnConnectionLost();
    virtual void OnNetworkStatus(bool online);
    virtual bool MakeCall(CString number) = 0;
    virtual void StartSession();
    virtual void EndSession();

    SESSIONSTATUS getstatus() const { return m_status; }
    bool IsConnecting() const {
        return m_status == SESSIONSTATUS_PLACING || m_status == SESSIONSTATUS_RECEIVING;
    }
    bool IsPlacingCall() const { return m_status == SESSIONSTATUS_PLACING; }
    bool IsReceivingCall() const { return m_status == SESSIONSTATUS_RECEIVING; }
    bool IsConnected() const { return m_status == SESSIONSTATUS_CONNECTED; }
    bool IsDisconnected() const { return m_status == SESSIONSTATUS_IDLE; }
    bool IsDeviceLost() const { return m_status == SESSIONSTATUS_LOST; }
    bool IsOnline() const { return m_bOnline; }
    CTime GetStartTime() const { return m_startTime; }
    CTime GetEndTime() const { return m_endTime; }
    CTimeSpan GetSessionTime() const;
    void SetSessionId(int id) { m_nSessionId = id; }
    int GetSessionId() const { return m_nSessionId; }
    CString GetCurrentName() const { return m_strCurrentName; }
    CString GetCurrentNumber() const { return m_strCurrentNumber; }
    CThreadSwitcher* GetThreadSwitcher() const { return m_pSwitcher; }

    // Entry points of the engine's notification code.
    bool Calling(bool withNumber, const CString& number);
    bool GotCallingNumber(const CString& number);
    bool ConnectionLost();
    bool SetNetworkStatus(bool online);

    CSessionBase(const CSessionBase&) = delete;
    CSessionBase& operator=(const CSessionBase&) = delete;

protected:
    // Dials the translated number with the status placing; the call events are raised whether
    // or not dialling worked, so it answers true.
    bool PlaceCall(const CString& number);

    // Names the "current name" after a COnResolveNumber for the number.
    CString ResolveName(const CString& number);

    // Plain fields without a lock: written on the user-interface thread, and by the call
    // operations that plug-in threads call directly.
    SESSIONSTATUS m_status = SESSIONSTATUS_LOST;
    bool m_bOnline = false;
    CThreadSwitcher* m_pSwitcher = nullptr; // owned
    CTime m_startTime;
    CTime m_endTime;
    CString m_strCurrentName;
    CString m_strCurrentNumber;
    int m_nSessionId = -1;
    int m_nCallType = 0; // 0 voice, 1 data or fax
};
