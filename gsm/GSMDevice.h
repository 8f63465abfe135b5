#pragma once

// The AT command layer of the one open port: frames commands, waits for their echo and
// answers, serialises every transaction behind one command lock, keeps the device call state
// from the unsolicited result codes and posts each change to the session's notify window.
//
// Lock order of the device layer: the command lock (every AT transaction, from any thread,
// recursive), then the device thread's port lock; the reader takes the port lock, then the
// state lock, then the network or GPRS lock. The singleton lock guards only m_instance and the
// reference count and is never held while another lock is taken.

#include "gsm/DeviceThread.h"
#include "gsm/GsmDialect.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/win/Sync.h"

#include <atomic>

class CGSMCorePref;

enum STATE {
    STATE_IDLE = 0,
    STATE_SETUP = 1,
    STATE_CONNECTED = 2,
    STATE_BUSY = 3,
    STATE_NOTREADY = 4,
    STATE_LOST = 5,
};

enum DIRECTION {
    DIRECTION_INCOMING = 0,
    DIRECTION_OUTGOING = 1,
};

enum CALLTYPE {
    CALLTYPE_VOICE = 0,
    CALLTYPE_DATA = 1,
};

// The +CREG and +CGREG <stat>; 99 until the phone has said.
enum NETWORKSTATE : int { NETWORKSTATE_UNKNOWN = 99 };
enum GPRSNETWORKSTATE : int { GPRSNETWORKSTATE_UNKNOWN = 99 };

// One call-progress record, posted to the notify window; the receiver deletes it.
struct CALLSTATE {
    static constexpr int kNumberLength = 50; // terminator included
    WORD callId = 0;
    DWORD callState = 0;
    wchar_t number[kNumberLength] = {};
};

// A scoped lock over a critical section.
class CSyncLock {
public:
    explicit CSyncLock(CRITICAL_SECTION* section) : m_section(section) {
        EnterCriticalSection(m_section);
    }
    ~CSyncLock() { Unlock(); }
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;
    void Unlock() {
        if (m_locked) {
            m_locked = false;
            LeaveCriticalSection(m_section);
        }
    }

private:
    CRITICAL_SECTION* m_section;
    bool m_locked = true;
};

// A counted reference: copying takes a reference, destroying releases it.
template <class T> class Ptr {
public:
    Ptr() = default;
    Ptr(T* object) : m_object(object) {
        if (m_object != nullptr)
            m_object->upcount();
    }
    Ptr(const Ptr& other) : Ptr(other.m_object) {}
    Ptr(Ptr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~Ptr() { Release(); }
    Ptr& operator=(const Ptr& other) {
        // The new reference first: other may hold the last one to the old object.
        T* old = m_object;
        m_object = other.m_object;
        if (m_object != nullptr)
            m_object->upcount();
        if (old != nullptr)
            old->downcount();
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            Release();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }

    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* get() const { return m_object; }
    operator T*() const { return m_object; }
    bool isnull() const { return m_object == nullptr; }

    // Adopts a reference already taken (for the singleton's atomic create-and-count).
    static Ptr Adopt(T* counted) {
        Ptr pointer;
        pointer.m_object = counted;
        return pointer;
    }

private:
    void Release() {
        T* old = m_object;
        m_object = nullptr;
        if (old != nullptr)
            old->downcount();
    }

    T* m_object = nullptr;
};

class CGSMDevice : public CDeviceThread {
public:
    // Answer time of the state queries and of the text after an SMS header.
    static constexpr int kDefaultEchoTimeout = 5000;

    // The process-wide device, made over the preferences on the first call.
    static CGSMDevice* create(CGSMCorePref* preferences);
    // The device with a reference taken under the singleton lock, so it cannot be destroyed
    // between being found and being counted.
    static Ptr<CGSMDevice> createptr(CGSMCorePref* preferences);

    // The window form takes the window's handle (none for a null window).
    template <typename Window>
    bool init(Window* window, UINT message, UINT stateCode, UINT numberCode, UINT smsCode,
              UINT reportCode, UINT dataCode, UINT callStateCode) {
        return init(window != nullptr ? window->GetSafeHwnd() : HWND{}, message, stateCode,
                    numberCode, smsCode, reportCode, dataCode, callStateCode);
    }
    bool init(HWND window, UINT message, UINT stateCode, UINT numberCode, UINT smsCode,
              UINT reportCode, UINT dataCode, UINT callStateCode);

    void upcount();
    void downcount();
    int refcount() const;
    bool IsInitialized() const { return m_initialized.load(); }

    // Transactions.
    bool execute_set(const CString& cmd, int timeout);
    CString execute_question(const CString& cmd, const CString& args, int timeout, bool noOk,
                             bool refuseDuringSetup);
    bool execute_generic(CStringArray& lines, const CString& cmd, int timeout,
                         const CString& terminator);
    bool execute_generic(CString& line, const CString& cmd, int timeout);
    int execute_genericNew(CStringArray& lines, const CString& cmd, int timeout,
                           const CString& terminator);
    bool execute_get(CString& reply, const CString& fullText, int timeout);
    bool execute_send(const CString& cmd);
    bool execute_call(const CString& number, CALLTYPE type, bool noEcho);
    bool execute_keystroke_call(const CString& number);
    bool execute_hangup();
    int execute_sms(const CString& pdu, int length);
    bool execute_sms(const CString& number, const CString& text);
    CString readsmsfromsim(int index);
    bool querystate();
    // After a time the port was given to a data call: a caller who rang meanwhile and gave up
    // is taken from the phone's missed calls and reported as a call that rang and was missed.
    void ReportCallMissedMeanwhile();
    int querysignalquality();
    bool identifycard();

    bool retrievenetworkstate(NETWORKSTATE& state, bool unused = false);
    bool retrievegprsnetworkstate(GPRSNETWORKSTATE& state, bool unused = false);
    int retrievesignalquality() const { return m_signalQuality.load(); }

    // The text before the first ':' and the value behind it and the blanks after it.
    static bool splitline(const CString& line, CString& prefix, CString& value);

    bool haveresponse() const { return m_haveResponse.load(); }
    STATE GetState() const;
    void SetState(STATE state);
    DIRECTION GetCallDirection() const;
    CALLTYPE GetCalltype() const;
    CGSMCorePref* GetCorePref() const { return m_pref; }
    CString GetCallerNumber() const;
    CString GetDialledNumber() const;
    bool IsNumberKnown() const;
    int GetRemoteEnded() const;
    // The phone took the voice dial ("OK") before the far end answered, as many phones do:
    // the call stays in set-up until "+CLCC" shows it active.
    bool DialAwaitsAnswer() const;

    // What the sessions change around their commands.
    void SetCommandSuffix(const CString& suffix);
    CString GetCommandSuffix() const;
    void SetEchoTimeout(WORD milliseconds) { m_echoTimeout.store(milliseconds); }
    WORD GetEchoTimeout() const { return m_echoTimeout.load(); }
    void SetLostThreshold(WORD queries) { m_lostThreshold.store(queries); }
    // Directly delivered messages ("+CMT") wait for "+CNMA" (phase 2+ routing).
    void SetAcknowledgeDirect(bool acknowledge) { m_acknowledgeDirect.store(acknowledge); }
    bool AcknowledgesDirect() const { return m_acknowledgeDirect.load(); }

    // The multiplexer's port control codes; a plain serial port answers "not supported".
    bool IsPortSuspended();
    short GetActivePort();
    CString GetPortOwnerName(DWORD index);
    bool SetPortOwnerName(const CString& name);
    bool RegNotify(bool reg, DWORD mask, HWND window);

    // The port's line speed; a change is applied to an open port at once.
    DWORD getbaudrate() const;
    void setbaudrate(DWORD baudrate);

    bool checkunsolicitedcodes(const CString& line) override;
    void datastatechange(bool inDataMode) override;
    virtual void destroy();
    virtual void statechange();
    virtual void numberchange();
    virtual void newsms(const CString& text);
    virtual void newsmsreport(const CString& text);

protected:
    explicit CGSMDevice(CGSMCorePref* preferences);
    ~CGSMDevice() override;

private:
    // The refusals every transaction starts with; true when the command may go.
    bool MayExecute(const CString& cmd, bool refuseDuringSetup);
    bool sendcommand(const CString& text);
    // Collects lines until the terminator; 1 seen, 0 a final error (its line kept), -1 time-out.
    int CollectUntil(CStringArray& lines, const CString& terminator, int timeout,
                     bool errorContains);
    // The +CMGS exchange after the command was chosen: prompt, body, answer lines. The body
    // is sent as bytes, so an '@' (code 0) of the GSM alphabet is not lost on the way.
    bool SendSmsBody(const CString& command, const std::string& body, int answerTimeout,
                     bool retryAt, CStringArray& lines);
    const GSMDIALECT& Dialect() const;
    CString getportname() const;
    bool portcontrol(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize);
    void RaiseBaudRate(bool& raised);
    void PostToNotify(UINT code, LPARAM value);
    void PostCallState(WORD callId, DWORD callState, const CString& number);
    void SetStateLocked(STATE state);
    bool ReadDirectMessage(const CString& header, bool report, CString& text);
    void HandleEcav(const CString& value);
    void HandlePercentCpi(const CString& value);
    void HandleOcsc(const CString& value);
    void HandleRegistration(const CString& value, bool gprs);
    // The state queries; the command lock is held.
    struct CallList {
        int answered = -1; // 1 listed, 0 an error answer, -1 no answer
        bool activeOutgoing = false;
        bool activeIncoming = false; // active or held
        bool dialling = false;       // dialling or alerting
        bool ringing = false;        // incoming or waiting
    };
    bool ListCalls(CallList& calls);
    bool QueryDialledCall();
    bool IncomingStillRings(int activity) const;

    // Guarded by m_stateLock: the call state, its direction, type, numbers and flags.
    CString m_callerNumber;
    bool m_numberKnown = false;
    CString m_dialledNumber;
    int m_remoteEnded = 1;
    // The dial command whose echo is awaited: the reader sets the call state when it sees the
    // echo, in line order, so an answer right behind it is never taken before the dial.
    CString m_pendingDial;
    bool m_dialAccepted = false;
    // "+CPAS" answered 3 during a ringing call once: then its 0 ends a ringing call at once;
    // otherwise only when no ring came for a while (some phones always answer 0).
    bool m_cpasReportsRinging = false;
    DWORD m_lastRingTick = 0;

    CString m_prefix = L"AT";
    CString m_suffix = L"\r\n"; // guarded by m_commandLock
    std::atomic<WORD> m_echoTimeout{kDefaultEchoTimeout};
    std::atomic<WORD> m_lostThreshold{0};
    std::atomic<bool> m_acknowledgeDirect{false};
    CRITICAL_SECTION m_commandLock;
    CRITICAL_SECTION m_stateLock;
    STATE m_state = STATE_IDLE;
    DIRECTION m_direction = DIRECTION_INCOMING;
    NETWORKSTATE m_networkState = NETWORKSTATE_UNKNOWN;      // guarded by m_networkLock
    bool m_networkChanged = false;                           // guarded by m_networkLock
    GPRSNETWORKSTATE m_gprsState = GPRSNETWORKSTATE_UNKNOWN; // guarded by m_gprsLock
    bool m_gprsChanged = false;                              // guarded by m_gprsLock
    CALLTYPE m_callType = CALLTYPE_VOICE;
    std::atomic<bool> m_haveResponse{false};
    WORD m_failedQueries = 0; // guarded by m_commandLock
    std::atomic<int> m_signalQuality{-1};
    CGSMCorePref* m_pref = nullptr;
    CRITICAL_SECTION m_networkLock;
    CRITICAL_SECTION m_gprsLock;

    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    UINT m_stateCode = 0;
    UINT m_numberCode = 0;
    UINT m_smsCode = 0;
    UINT m_reportCode = 0;
    UINT m_dataCode = 0;
    UINT m_callStateCode = 0;

    int m_refCount = 0; // guarded by the singleton lock
    std::atomic<bool> m_initialized{false};

    static CGSMDevice* m_instance; // guarded by the singleton lock
};
