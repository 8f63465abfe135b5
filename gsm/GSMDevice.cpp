#include "gsm/GSMDevice.h"

#include "framework/DeviceInfo.h"
#include "framework/Timer.h"
#include "framework/Trace.h"
#include "framework/Translator.h"
#include "gsm/CharacterSet.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GsmCoreTrace.h"
#include "gsm/Sms.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/win/Comm.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"

#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>

CGSMDevice* CGSMDevice::m_instance = nullptr;

namespace {

// Guards CGSMDevice::m_instance and every reference count change: the monitor, SMS, SIM and
// user-interface threads copy the pointer at the same time.
std::mutex& SingletonLock() {
    static std::mutex lock;
    return lock;
}

CPartTrace& Trace() {
    return GetGsmCoreTrace();
}

constexpr int kPromptTimeout = 2000;
constexpr int kSmsAnswerTimeout = 20000;
constexpr int kBareAtTimeout = 3000;
constexpr int kOkTimeout = 5000;
constexpr int kIdentifyTimeout = 3000;
constexpr int kHangupTimeout = 3000;
constexpr int kKeypadLineTimeout = 2000;
constexpr int kStateQueryTimeout = 2000;
constexpr WORD kStateQueryEchoTimeout = 4000;
constexpr int kSignalTimeout = 5000;
constexpr int kReadSmsTimeout = 5000;
constexpr int kKeystrokeSleepBase = 700;
constexpr int kDirectLineRetries = 5;
constexpr int kDirectLineRetrySleep = 200;
constexpr char kCtrlZ = 26;
constexpr char kEscape = 27;
constexpr int kNotKnownRssi = 99;
constexpr int kNumberTypeInternational = 145;
constexpr int kEcavVoice = 1;
constexpr int kExitCauseUserBusy = 17;
constexpr DWORD kFastBaudRate = 115200;
constexpr int kRegisteredRoaming = 5;
constexpr DWORD kReadReturnsAtOnce = MAXDWORD; // as the read interval, with no totals

// Multiplexer port control codes.
constexpr DWORD kIoctlPortStatus = 0x1B2008;
constexpr DWORD kIoctlRegister = 0x1B200C;
constexpr DWORD kIoctlUnregister = 0x1B2010;
constexpr DWORD kIoctlOwnerName = 0x1B201C;
constexpr DWORD kPortStatusActive = 1;
constexpr DWORD kPortStatusSuspended = 2;
constexpr int kOwnerNameBytes = 15;
constexpr DWORD kMuxChannel = 1;

void SplitFields(const CString& value, CStringArray& fields) {
    fields.RemoveAll();
    if (value.IsEmpty())
        return;
    int start = 0;
    while (true) {
        const int comma = value.Find(L',', start);
        if (comma < 0) {
            fields.Add(value.Mid(start));
            break;
        }
        fields.Add(value.Mid(start, comma - start));
        start = comma + 1;
    }
}

// A whole decimal number, blanks around it allowed; false for anything else.
bool ToNumber(CString text, int& number) {
    text.Trim();
    if (text.IsEmpty() || text.GetLength() > 9)
        return false;
    int value = 0;
    int i = 0;
    const bool negative = text[0] == L'-';
    if (negative)
        i = 1;
    if (i >= text.GetLength())
        return false;
    for (; i < text.GetLength(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        value = value * 10 + (text[i] - L'0');
    }
    number = negative ? -value : value;
    return true;
}

int NumberOr(const CString& text, int fallback) {
    int number = fallback;
    return ToNumber(text, number) ? number : fallback;
}

// The text between the first and the last double quote, or the text itself without quotes.
CString Unquote(const CString& text) {
    const int first = text.Find(L'"');
    const int last = text.ReverseFind(L'"');
    if (first >= 0 && last > first)
        return text.Mid(first + 1, last - first - 1);
    CString bare = text;
    bare.Remove(L'"');
    return bare;
}

CString International(CString number, const CString& type) {
    if (NumberOr(type, 0) == kNumberTypeInternational && !number.IsEmpty() && number[0] != L'+')
        number = L"+" + number;
    return number;
}

bool IsFinalError(const CString& line) {
    return line == L"ERROR" || line.Left(11) == L"+CME ERROR:" || line.Left(11) == L"+CMS ERROR:";
}

bool Contains(const CString& text, const wchar_t* part) {
    return text.Find(part) >= 0;
}

bool StartsWith(const CString& text, const wchar_t* start) {
    return text.Left(static_cast<int>(std::wcslen(start))) == start;
}

std::string ToBytes(const CString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t ch = text[i];
        bytes += static_cast<char>(ch <= 0xFF ? ch : '?');
    }
    return bytes;
}

} // namespace

// ---- lifetime --------------------------------------------------------------------------------

CGSMDevice::CGSMDevice(CGSMCorePref* preferences)
    : CDeviceThread(preferences != nullptr ? preferences->m_strComPort : CString()),
      m_pref(preferences) {
    InitializeCriticalSection(&m_commandLock);
    InitializeCriticalSection(&m_stateLock);
    InitializeCriticalSection(&m_networkLock);
    InitializeCriticalSection(&m_gprsLock);
    if (m_pref != nullptr)
        setbaudrate(m_pref->m_dwSpeed);
    Trace().Output(TRACE_CTORDTOR, L"CGSMDevice::CGSMDevice() (ctor)\n");
}

CGSMDevice::~CGSMDevice() {
    Trace().Output(TRACE_CTORDTOR, L"CGSMDevice::~CGSMDevice() (dtor)\n");
    DeleteCriticalSection(&m_gprsLock);
    DeleteCriticalSection(&m_networkLock);
    DeleteCriticalSection(&m_stateLock);
    DeleteCriticalSection(&m_commandLock);
}

CGSMDevice* CGSMDevice::create(CGSMCorePref* preferences) {
    std::scoped_lock lock(SingletonLock());
    if (m_instance == nullptr)
        m_instance = new CGSMDevice(preferences);
    return m_instance;
}

Ptr<CGSMDevice> CGSMDevice::createptr(CGSMCorePref* preferences) {
    std::scoped_lock lock(SingletonLock());
    if (m_instance == nullptr)
        m_instance = new CGSMDevice(preferences);
    ++m_instance->m_refCount;
    return Ptr<CGSMDevice>::Adopt(m_instance);
}

bool CGSMDevice::init(HWND window, UINT message, UINT stateCode, UINT numberCode, UINT smsCode,
                      UINT reportCode, UINT dataCode, UINT callStateCode) {
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_stateCode = stateCode;
    m_numberCode = numberCode;
    m_smsCode = smsCode;
    m_reportCode = reportCode;
    m_dataCode = dataCode;
    m_callStateCode = callStateCode;
    const bool started = CDeviceThread::init() && start();
    if (started) {
        // The reader reads only after the comm-event thread saw characters arrive, so a read
        // returns at once with what is there: a 1 ms total on every read cost more than 2 ms
        // per transaction (one read for the answer, one finding nothing more).
        CSyncLock port(getportlock());
        if (CComPort* comPort = getport())
            comPort->setreadtimeouts(0, 0, kReadReturnsAtOnce);
    }
    m_initialized.store(started);
    return started;
}

void CGSMDevice::upcount() {
    std::scoped_lock lock(SingletonLock());
    ++m_refCount;
}

void CGSMDevice::downcount() {
    {
        std::scoped_lock lock(SingletonLock());
        if (m_refCount <= 0)
            return;
        if (--m_refCount > 0)
            return;
        // The last reference: nobody can find the device from now on, so it can be destroyed
        // outside the lock (destroy joins the device thread).
        if (m_instance == this)
            m_instance = nullptr;
    }
    destroy();
}

int CGSMDevice::refcount() const {
    std::scoped_lock lock(SingletonLock());
    return m_refCount;
}

void CGSMDevice::destroy() {
    {
        std::scoped_lock lock(SingletonLock());
        if (m_instance == this)
            m_instance = nullptr;
    }
    exit(); // deletes the object
}

// ---- plain accessors -------------------------------------------------------------------------

STATE CGSMDevice::GetState() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_state;
}

void CGSMDevice::SetState(STATE state) {
    CSyncLock lock(&m_stateLock);
    m_state = state;
}

DIRECTION CGSMDevice::GetCallDirection() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_direction;
}

CALLTYPE CGSMDevice::GetCalltype() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_callType;
}

CString CGSMDevice::GetCallerNumber() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_callerNumber;
}

CString CGSMDevice::GetDialledNumber() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_dialledNumber;
}

bool CGSMDevice::IsNumberKnown() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_numberKnown;
}

int CGSMDevice::GetRemoteEnded() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_stateLock));
    return m_remoteEnded;
}

void CGSMDevice::SetCommandSuffix(const CString& suffix) {
    CSyncLock lock(&m_commandLock);
    m_suffix = suffix;
}

CString CGSMDevice::GetCommandSuffix() const {
    CSyncLock lock(const_cast<CRITICAL_SECTION*>(&m_commandLock));
    return m_suffix;
}

int CGSMDevice::DeviceType() const {
    return m_pref != nullptr ? static_cast<int>(m_pref->m_dwDeviceType) : 0;
}

bool CGSMDevice::retrievenetworkstate(NETWORKSTATE& state, bool) {
    CSyncLock lock(&m_networkLock);
    state = m_networkState;
    const bool changed = m_networkChanged;
    m_networkChanged = false;
    return changed;
}

bool CGSMDevice::retrievegprsnetworkstate(GPRSNETWORKSTATE& state, bool) {
    CSyncLock lock(&m_gprsLock);
    state = m_gprsState;
    const bool changed = m_gprsChanged;
    m_gprsChanged = false;
    return changed;
}

bool CGSMDevice::splitline(const CString& line, CString& prefix, CString& value) {
    const int colon = line.Find(L':');
    if (colon < 0)
        return false;
    prefix = line.Left(colon);
    const int rest = line.GetLength() - colon - 1;
    value = line.Mid(colon + (rest >= 2 ? 2 : 1));
    return true;
}

// ---- command frame ---------------------------------------------------------------------------

bool CGSMDevice::MayExecute(const CString& cmd, bool refuseDuringSetup) {
    CSyncLock lock(&m_stateLock);
    if (refuseDuringSetup && m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING) {
        if (cmd.IsEmpty())
            Trace().Output(TRACE_WARNING, L"at command send rejected during MO call setup\n");
        else
            Trace().Output(TRACE_WARNING, L"at command (%s) send rejected during MO call setup\n",
                           cmd);
        return false;
    }
    if (m_state == STATE_LOST) {
        if (cmd.IsEmpty())
            Trace().Output(TRACE_WARNING, L"Execute returns immediately since device is lost\n");
        else
            Trace().Output(TRACE_WARNING,
                           L"Execute (%s) returns immediately since device is lost\n", cmd);
        return false;
    }
    return true;
}

bool CGSMDevice::sendcommand(const CString& text) {
    clearbuffer();
    Timer timer;
    if (!send(text)) {
        m_haveResponse.store(false);
        return false;
    }
    Trace().Output(TRACE_TIME, L"send(): %d ms\n", static_cast<int>(timer.getandreset()));
    const int echoTimeout = m_echoTimeout.load();
    if (echoTimeout == 0) {
        m_haveResponse.store(true);
        return true;
    }
    const bool echoed = waitforline(text, echoTimeout);
    Trace().Output(TRACE_TIME, L"waitforline(): %d ms\n", static_cast<int>(timer.gettime()));
    Trace().Output(TRACE_INFO, L"waitforline returned %d, echotimeout %d\n", echoed ? 1 : 0,
                   echoTimeout);
    if (!echoed)
        Trace().Output(TRACE_ERROR, L"sendcommand(%s) failed reading responce\n", text);
    m_haveResponse.store(echoed);
    return echoed;
}

bool CGSMDevice::execute_set(const CString& cmd, int timeout) {
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(cmd, true) || !sendcommand(m_prefix + cmd + m_suffix))
        return false;
    CString line;
    const bool answered = readline(line, timeout);
    Trace().Output(TRACE_INFO, L"Got responce: %s, timeout: %d\n", line, timeout);
    return answered && line == L"OK";
}

CString CGSMDevice::execute_question(const CString& cmd, const CString& args, int timeout,
                                     bool noOk, bool refuseDuringSetup) {
    CSyncLock lock(&m_commandLock);
    Timer timer;
    CString result;
    CString response;
    if (MayExecute(cmd, refuseDuringSetup) && sendcommand(m_prefix + cmd + args + m_suffix) &&
        readline(response, timeout) && response != L"ERROR") {
        CString prefix;
        CString value;
        if (splitline(response, prefix, value) && prefix == cmd) {
            CString ok;
            if (noOk || (readline(ok, kOkTimeout) && ok == L"OK"))
                result = value;
        }
    }
    Trace().Output(TRACE_TIME, L"leaving execute_question(): %d ms\n",
                   static_cast<int>(timer.gettime()));
    Trace().Output(TRACE_INFO, L"result='%s', responce='%s'\n", result, response);
    return result;
}

int CGSMDevice::CollectUntil(CStringArray& lines, const CString& terminator, int timeout,
                             bool errorContains) {
    CString line;
    while (readline(line, timeout)) {
        if (line == terminator)
            return 1;
        // A final error ends the answer at once; waiting on would only cost the time-out.
        if (errorContains ? line.Find(L"ERROR") >= 0 : IsFinalError(line)) {
            lines.RemoveAll();
            lines.Add(line);
            return 0;
        }
        lines.Add(line);
    }
    return -1;
}

bool CGSMDevice::execute_generic(CStringArray& lines, const CString& cmd, int timeout,
                                 const CString& terminator) {
    lines.RemoveAll();
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(cmd, true))
        return false;
    if (cmd.IsEmpty())
        clearbuffer();
    else if (!sendcommand(m_prefix + cmd + m_suffix))
        return false;
    const int result = CollectUntil(lines, terminator, timeout, false);
    if (result != 1)
        lines.RemoveAll();
    return result == 1;
}

bool CGSMDevice::execute_generic(CString& line, const CString& cmd, int timeout) {
    CStringArray lines;
    line.Empty();
    if (!execute_generic(lines, cmd, timeout, L"OK") || lines.GetSize() != 1)
        return false;
    line = lines[0];
    return true;
}

int CGSMDevice::execute_genericNew(CStringArray& lines, const CString& cmd, int timeout,
                                   const CString& terminator) {
    lines.RemoveAll();
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(cmd, true))
        return -1;
    if (cmd.IsEmpty())
        clearbuffer();
    else if (!sendcommand(m_prefix + cmd + m_suffix))
        return -1;
    return CollectUntil(lines, terminator, timeout, true);
}

bool CGSMDevice::execute_get(CString& reply, const CString& fullText, int timeout) {
    reply.Empty();
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(fullText, true) || !sendcommand(fullText))
        return false;
    if (timeout == 0)
        return true;
    CString line;
    if (!readline(line, timeout) || line == L"ERROR")
        return false;
    reply = line;
    return true;
}

bool CGSMDevice::execute_send(const CString& cmd) {
    CSyncLock lock(&m_commandLock);
    return MayExecute(cmd, true) && sendcommand(m_prefix + cmd + m_suffix);
}

bool CGSMDevice::execute_call(const CString& number, CALLTYPE type, bool noEcho) {
    {
        CSyncLock state(&m_stateLock);
        m_callType = type;
    }
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), true))
        return false;
    CString text = L"ATD" + number;
    if (type == CALLTYPE_VOICE)
        text += L";";
    text += m_suffix;
    const WORD echoTimeout = m_echoTimeout.load();
    if (noEcho)
        m_echoTimeout.store(0);
    const bool sent = sendcommand(text);
    m_echoTimeout.store(echoTimeout);
    if (!sent)
        return false;
    {
        CSyncLock state(&m_stateLock);
        m_state = STATE_SETUP;
        m_direction = DIRECTION_OUTGOING;
    }
    statechange();
    return true;
}

bool CGSMDevice::execute_keystroke_call(const CString& number) {
    {
        CSyncLock state(&m_stateLock);
        m_callType = CALLTYPE_VOICE;
    }
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), true))
        return false;
    CString line;
    CString text;
    text.Format(L"AT+CLCK=\"CS\",0%s", m_suffix);
    if (number.IsEmpty() || !sendcommand(text))
        return false;
    readline(line, kKeypadLineTimeout);

    const int time = m_pref != nullptr ? static_cast<int>(m_pref->m_dwKeystrokeTime) : 15;
    int pause = m_pref != nullptr ? static_cast<int>(m_pref->m_dwKeystrokePause) : 7;
    const int length = number.GetLength();
    if (length >= 10)
        pause -= 6;
    else if (length >= 8)
        pause -= 4;
    else if (length >= 5)
        pause -= 3;
    else if (length >= 3)
        pause -= 2;
    pause = pause < 0 ? 0 : (pause > 255 ? 255 : pause);

    if (number[0] == L'+') {
        text.Format(L"AT+CKPD=\"E\",0,0%s", m_suffix);
        if (!sendcommand(text))
            return false;
        readline(line, kKeypadLineTimeout);
        Sleep(m_pref != nullptr ? m_pref->m_dwKeystrokeSleep : 450);
        text.Format(L"AT+CKPD=\"0\",%d,0%s", time, m_suffix);
        if (!sendcommand(text))
            return false;
        readline(line, kKeypadLineTimeout);
        const int sleep = time * 100 + kKeystrokeSleepBase;
        Trace().Output(TRACE_INFO, L"Sleep = %d\n", sleep);
        Sleep(static_cast<DWORD>(sleep));
        text.Format(L"AT+CKPD=\"%sS\",0,%d%s", number.Mid(1), pause, m_suffix);
    } else {
        text.Format(L"AT+CKPD=\"E%sS\",0,%d%s", number, pause, m_suffix);
    }
    return sendcommand(text);
}

bool CGSMDevice::execute_hangup() {
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), false))
        return false;
    const int type = DeviceType();
    const CString text =
        (type == 4 || type == 5 || type == 10 ? CString(L"AT+CHUP") : CString(L"ATH")) + m_suffix;
    clearbuffer();
    if (!send(text))
        return false;
    // The echo is not required, but it must not be taken for the answer.
    const int echoTimeout = m_echoTimeout.load();
    if (echoTimeout != 0)
        m_haveResponse.store(waitforline(text, echoTimeout));
    {
        CSyncLock state(&m_stateLock);
        m_state = STATE_IDLE;
        m_remoteEnded = 0;
    }
    statechange();
    CString line;
    return readline(line, kHangupTimeout) && line == L"OK";
}

bool CGSMDevice::SendSmsBody(const CString& command, const std::string& body, int answerTimeout,
                             bool retryAt, CStringArray& lines) {
    lines.RemoveAll();
    clearbuffer();
    // The prompt "> " has no line end of its own.
    setaltlineend(' ');
    if (!sendcommand(command)) {
        clearaltlineend();
        return false;
    }
    // Only the prompt lets the body go: a final error ends the transaction at once with its
    // code, and stray lines (an unsolicited code cut by the blank) are not taken for it.
    bool prompted = false;
    CString line;
    while (readline(line, kPromptTimeout)) {
        if (line == L">") {
            prompted = true;
            break;
        }
        if (IsFinalError(line)) {
            Trace().Output(TRACE_ERROR, L"Sending SMS failed: %s\n", line);
            clearaltlineend();
            lines.Add(line);
            return false;
        }
    }
    if (!prompted) {
        Trace().Output(TRACE_ERROR, L"No SMS prompt, last line '%s'\n", getlastread());
        // Cancels a prompt that came too late, so the phone is back in command state.
        const char cancel = kEscape;
        senddata(reinterpret_cast<const BYTE*>(&cancel), 1);
        clearaltlineend();
        return false;
    }
    setaltlineend(kCtrlZ);
    std::string bytes = body;
    bytes += kCtrlZ;
    if (!senddata(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()))) {
        clearaltlineend();
        return false;
    }
    const int result = CollectUntil(lines, L"OK", answerTimeout, false);
    if (result == 0)
        Trace().Output(TRACE_ERROR, L"Sending SMS failed: %s\n", lines[0]);
    if (result == -1 && retryAt) {
        clearaltlineend();
        execute_set(CString(), kBareAtTimeout);
    }
    clearaltlineend();
    return result == 1;
}

int CGSMDevice::execute_sms(const CString& pdu, int length) {
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), true))
        return -1;
    clearbuffer();
    if (m_pref != nullptr && m_pref->m_dwSMSMode != 0)
        return -1;
    CString command;
    command.Format(L"AT+CMGS=%d%s", length, m_suffix);
    CStringArray lines;
    if (!SendSmsBody(command, ToBytes(pdu), kSmsAnswerTimeout, true, lines) || lines.GetSize() == 0)
        return -1;
    CString prefix;
    CString value;
    if (!splitline(lines[lines.GetSize() - 1], prefix, value) || prefix.CompareNoCase(L"+CMGS"))
        return -1;
    Trace().Output(TRACE_INFO, L"Sending SMS response, reference '%s'\n", value);
    return NumberOr(value, -1);
}

bool CGSMDevice::execute_sms(const CString& number, const CString& text) {
    if (number.IsEmpty())
        return false;
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), true))
        return false;
    CString command;
    std::string body;
    if (m_pref != nullptr && m_pref->m_dwSMSMode != 0) {
        CSmsText sms;
        if (DeviceType() == 12)
            sms.SetCharacterSet(new CCharacterSetDefaultModified);
        else
            sms.SetCharacterSet(new CCharacterSetDefault);
        const CString converted = sms.GetUnicodeText(text, false);
        for (int i = 0; i < converted.GetLength(); ++i) {
            // In text mode Ctrl-Z would end the message and Escape cancel it, cutting the
            // text; neither can be escaped there, so such a text is refused whole.
            const wchar_t code = converted[i];
            if (code == kCtrlZ || code == kEscape) {
                Trace().Output(TRACE_ERROR,
                               L"Text mode cannot carry character %d of the message (0x%02x)\n", i,
                               static_cast<int>(text[i]));
                return false;
            }
        }
        body = ToBytes(converted);
        command.Format(L"AT+CMGS=\"%s\"%s", number, m_suffix);
    } else {
        CSmsOut sms;
        sms.m_serviceCenter = m_pref != nullptr ? m_pref->m_strSMSC : CString();
        sms.m_address = number;
        sms.m_text = text;
        const CString pdu = sms.Create(nullptr);
        if (pdu.IsEmpty())
            return false;
        body = ToBytes(pdu);
        command.Format(L"AT+CMGS=%d%s", sms.m_tpduLength, m_suffix);
    }
    CStringArray lines;
    if (!SendSmsBody(command, body, kSmsAnswerTimeout, false, lines) || lines.GetSize() == 0)
        return false;
    CString prefix;
    CString value;
    return splitline(lines[lines.GetSize() - 1], prefix, value) &&
           prefix.CompareNoCase(L"+CMGS") == 0;
}

CString CGSMDevice::readsmsfromsim(int index) {
    CSyncLock lock(&m_commandLock);
    CString text;
    text.Format(L"AT+CMGR=%d", index);
    text += m_suffix;
    CString reply;
    if (!execute_get(reply, text, kReadSmsTimeout)) {
        Trace().Output(TRACE_ERROR, L"Failed to read SMS from SIM card, leaving #1\n");
        return CString();
    }
    CString prefix;
    CString value;
    // A final error is no header: waiting for its message line would only cost the time-out.
    if (!splitline(reply, prefix, value) || IsFinalError(reply)) {
        Trace().Output(TRACE_ERROR, L"Failed to read SMS from SIM card, leaving #2\n");
        return CString();
    }
    CString body;
    if (!readline(body, kReadSmsTimeout)) {
        Trace().Output(TRACE_ERROR, L"Failed to read SMS from SIM card, leaving #3\n");
        return CString();
    }
    return value + L"\r\n" + body;
}

bool CGSMDevice::querystate() {
    CSyncLock lock(&m_commandLock);
    const int type = DeviceType();
    const bool cind = type == 8 || type == 9 || type == 10 || type == 24;
    const STATE before = GetState();
    const bool refuse = !(type == 8 || type == 9 || type == 10);
    if (refuse && before == STATE_SETUP && GetCallDirection() == DIRECTION_OUTGOING)
        return true; // refused: not a failed query
    const WORD echoTimeout = m_echoTimeout.load();
    m_echoTimeout.store(kStateQueryEchoTimeout);
    const CString answer = cind
                               ? execute_question(L"+CIND", L"?", kStateQueryTimeout, false, refuse)
                               : execute_question(L"+CPAS", L"", kStateQueryTimeout, false, true);
    m_echoTimeout.store(echoTimeout);

    if (!m_haveResponse.load()) {
        if (before == STATE_LOST || GetState() == STATE_LOST)
            return false;
        if (m_failedQueries >= m_lostThreshold.load()) {
            SetState(STATE_LOST);
            statechange();
            m_failedQueries = 0;
        } else {
            ++m_failedQueries;
        }
        return false;
    }
    if (answer.IsEmpty()) {
        Trace().Output(TRACE_ERROR, L"+CPAS returned nothing!\n");
        return true;
    }
    m_failedQueries = 0;

    bool changed = false;
    {
        CSyncLock state(&m_stateLock);
        if (m_state != before)
            return true; // the unsolicited codes changed it meanwhile; theirs is newer
        const bool outgoingSetup = m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING;
        if (cind) {
            CStringArray values;
            SplitFields(answer, values);
            if (values.GetSize() != 3)
                return true;
            const int a = NumberOr(values[0], -1);
            const int c = NumberOr(values[2], -1);
            if (c == 1) {
            } else if (c == 2 || c == 3) {
                if (m_state == STATE_IDLE) {
                    m_state = STATE_SETUP;
                    m_direction = DIRECTION_OUTGOING;
                    changed = true;
                }
            } else if (a == 1) {
                if (m_state != STATE_CONNECTED) {
                    m_state = STATE_CONNECTED;
                    changed = true;
                }
            } else if (m_state != STATE_IDLE) {
                m_state = STATE_IDLE;
                m_remoteEnded = 1;
                changed = true;
            }
        } else {
            const int activity = NumberOr(answer, -1);
            if (type == 18) {
                if (activity == 4 && !outgoingSetup && m_state != STATE_CONNECTED) {
                    m_state = STATE_CONNECTED;
                    changed = true;
                }
            } else if (activity == 0) {
                if (!outgoingSetup && m_state != STATE_IDLE) {
                    m_state = STATE_IDLE;
                    m_remoteEnded = 1;
                    changed = true;
                }
            } else if (activity == 3) {
            } else if (activity == 4) {
                if (!outgoingSetup && m_state != STATE_CONNECTED) {
                    m_state = STATE_CONNECTED;
                    changed = true;
                }
            } else if (m_state != STATE_NOTREADY) {
                m_state = STATE_NOTREADY;
                changed = true;
            }
        }
    }
    if (changed)
        statechange();
    return true;
}

int CGSMDevice::querysignalquality() {
    const CString answer = execute_question(L"+CSQ", L"", kSignalTimeout, false, true);
    CStringArray values;
    SplitFields(answer, values);
    int rssi = -1;
    int ber = -1;
    if (values.GetSize() != 2 || !ToNumber(values[0], rssi) || !ToNumber(values[1], ber))
        return -1;
    if (rssi < 0 || rssi == kNotKnownRssi)
        return -1;
    m_signalQuality.store(rssi);
    return rssi;
}

// ---- card identification ---------------------------------------------------------------------

void CGSMDevice::RaiseBaudRate(bool& raised) {
    raised = false;
    if (getbaudrate() == kFastBaudRate)
        return;
    setbaudrate(kFastBaudRate);
    raised = true;
}

bool CGSMDevice::identifycard() {
    if (m_pref == nullptr)
        return false;
    if (m_pref->m_dwDeviceType != 0)
        return true;
    CStringArray reply;
    if (!execute_generic(reply, L"+CGMM", kIdentifyTimeout, L"OK") || reply.GetSize() == 0) {
        Trace().Output(TRACE_ERROR, L"Identification of GSM card failed\n");
        return false;
    }
    const CString model = reply[0];
    m_pref->m_strModel = model;

    enum Memory { Keep, Empty, EmptyWhenRaised };
    struct Row {
        int type;
        bool fast;
        int gprs; // -1 keep, 0, 1, 2 = 1 when raised
        Memory phone;
        Memory sim;
    };
    const auto apply = [this](const Row& row) {
        bool raised = false;
        if (row.fast)
            RaiseBaudRate(raised);
        m_pref->m_dwDeviceType = static_cast<DWORD>(row.type);
        if (row.gprs == 0 || row.gprs == 1)
            m_pref->m_bGPRS = row.gprs == 1;
        else if (row.gprs == 2 && raised)
            m_pref->m_bGPRS = true;
        if (row.phone == Empty || (row.phone == EmptyWhenRaised && raised))
            m_pref->m_strPhoneMemory.Empty();
        if (row.sim == Empty || (row.sim == EmptyWhenRaised && raised))
            m_pref->m_strSimMemory.Empty();
    };

    // The model rows, first match wins.
    const auto matchModel = [&]() -> const Row* {
        static const Row firstFone{2, false, -1, Keep, Keep};
        static const Row cardPhone{1, true, -1, Keep, Keep};
        static const Row gprsCard{15, true, 1, Empty, Keep};
        static const Row pcCard{16, true, 1, Empty, Keep};
        static const Row acxx{17, true, -1, Empty, Keep};
        static const Row agc{25, true, 2, Empty, Keep};
        static const Row eds{18, true, 1, Empty, Keep};
        static const Row mc35{19, true, -1, Empty, Keep};
        static const Row mc55{14, false, -1, Empty, Keep};
        static const Row s55{20, true, 0, Empty, Keep};
        static const Row enabler{21, true, 0, Empty, Keep};
        static const Row r320{3, true, -1, Keep, Keep};
        static const Row t68{4, true, 1, Keep, Keep};
        static const Row aab{5, true, 1, Keep, Keep};
        static const Row nokia8210{7, true, -1, Keep, Keep};
        static const Row nokia6310{8, true, 1, Keep, Keep};
        static const Row nokia3650{9, true, 1, EmptyWhenRaised, EmptyWhenRaised};
        static const Row nokia7650{9, true, -1, EmptyWhenRaised, EmptyWhenRaised};
        static const Row nokia6210{7, true, 1, Keep, Keep};
        static const Row lSeries{22, false, 0, Empty, Keep};
        static const Row multiband{11, false, -1, Keep, Keep};
        static const Row multibandSymbol{13, false, -1, Keep, Keep};
        static const Row mo190{24, true, 1, Keep, Keep};
        static const Row v525{23, true, 0, Empty, Keep};
        static const Row gm25{6, false, -1, Keep, Keep};
        static const Row gdc{14, false, -1, Empty, Empty};
        static const Row falcom{12, false, -1, Keep, Keep};

        if (StartsWith(model, L"GSM-900 FirstFone"))
            return &firstFone;
        if (StartsWith(model, L"Nokia Card Phone RPM-1 GSM900/1800"))
            return &cardPhone;
        if (reply.GetSize() >= 3 && StartsWith(reply[1], L"Wireless Pack"))
            return &gprsCard;
        if (Contains(model, L"GPRS PC Card 900/1800"))
            return &pcCard;
        if (Contains(model, L"ACXX"))
            return &acxx;
        if (Contains(model, L"AGC 100"))
            return &agc;
        if (Contains(model, L"EDS-"))
            return &eds;
        if (Contains(model, L"MC35") || Contains(model, L"MC45"))
            return &mc35;
        if (Contains(model, L"MC55"))
            return &mc55;
        if (Contains(model, L"S55") || Contains(model, L"S56"))
            return &s55;
        if (Contains(model, L"Enabler-G Modem"))
            return &enabler;
        if (Contains(model, L"R320s"))
            return &r320;
        if (Contains(model, L"R520m") || Contains(model, L"T39m") || Contains(model, L"T68"))
            return &t68;
        if (Contains(model, L"AAB-"))
            return &aab;
        if (StartsWith(model, L"Nokia 8210"))
            return &nokia8210;
        if (StartsWith(model, L"Nokia 6310") || StartsWith(model, L"Nokia 6230"))
            return &nokia6310;
        if (StartsWith(model, L"Nokia 3650"))
            return &nokia3650;
        if (StartsWith(model, L"Nokia 7650"))
            return &nokia7650;
        if (StartsWith(model, L"Nokia 6210"))
            return &nokia6210;
        if (Contains(model, L"L Series")) {
            Trace().Output(TRACE_INFO, L"name(%s) result(%s)\n", model, CString(L"L Series"));
            return &lSeries;
        }
        // The same card built into one maker's handhelds needs that handheld's dialect.
        if (StartsWith(model, L" MULTIBAND  900E  1800")) {
            CString oemInfo;
            return CDeviceInfo::GetHWPlatform(oemInfo) == CDeviceInfo::HW_SYMBOL ? &multibandSymbol
                                                                                 : &multiband;
        }
        if (Contains(model, L"MO1xx GPRS") || Contains(model, L"MO190 GPRS"))
            return &mo190;
        if (Contains(model, L"MODEL=V525M"))
            return &v525;
        if (Contains(model, L"GM25"))
            return &gm25;
        if (StartsWith(model, L"GDC201"))
            return &gdc;
        if (StartsWith(model, L"TRUXEN FALCOM"))
            return &falcom;
        return nullptr;
    };
    if (const Row* row = matchModel()) {
        apply(*row);
        return true;
    }

    CString maker;
    execute_generic(maker, L"+CGMI", kIdentifyTimeout);
    maker.MakeUpper();
    static const Row ericsson{4, true, 1, Keep, Keep};
    static const Row nokia{8, true, 1, Keep, Keep};
    static const Row siemens{20, true, 0, Empty, Keep};
    static const Row motorola{22, false, 0, Empty, Keep};
    if (Contains(maker, L"ERICSSON"))
        apply(ericsson);
    else if (Contains(maker, L"NOKIA"))
        apply(nokia);
    else if (Contains(maker, L"SIEMENS"))
        apply(siemens);
    else if (Contains(maker, L"MOTOROLA"))
        apply(motorola); // identified like the others: a second attempt would say so anyway
    else
        return false;
    return true;
}

// ---- events to the notify window -------------------------------------------------------------

void CGSMDevice::PostToNotify(UINT code, LPARAM value) {
    if (m_notifyWindow != nullptr)
        PostMessage(m_notifyWindow, m_notifyMessage, code, value);
}

void CGSMDevice::statechange() {
    const STATE state = GetState();
    Trace().Output(TRACE_INFO, L"gsmdevice::statechange(%d) (m_dir=%d)\n", static_cast<int>(state),
                   static_cast<int>(GetCallDirection()));
    PostToNotify(m_stateCode, state);
    Sleep(0);
}

void CGSMDevice::numberchange() {
    Trace().Output(TRACE_INFO, L"gsmdevice::newnumberevent()\n");
    PostToNotify(m_numberCode, 0);
}

void CGSMDevice::newsms(const CString& text) {
    Trace().Output(TRACE_INFO, L"gsmdevice::newsms()\n");
    if (m_notifyWindow == nullptr)
        return;
    auto* copy = new CString(text);
    // The receiver deletes it; a post that fails would leave it to nobody.
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_smsCode, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

void CGSMDevice::newsmsreport(const CString& text) {
    Trace().Output(TRACE_INFO, L"gsmdevice::newsmsreport()\n");
    if (m_notifyWindow == nullptr)
        return;
    auto* copy = new CString(text);
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_reportCode, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

void CGSMDevice::PostCallState(WORD callId, DWORD callState, const CString& number) {
    if (m_notifyWindow == nullptr)
        return;
    auto* record = new CALLSTATE;
    record->callId = callId;
    record->callState = callState;
    std::wcsncpy(record->number, number, CALLSTATE::kNumberLength - 1);
    record->number[CALLSTATE::kNumberLength - 1] = L'\0';
    if (!PostMessage(m_notifyWindow, m_notifyMessage, m_callStateCode,
                     reinterpret_cast<LPARAM>(record)))
        delete record;
    Sleep(0);
}

void CGSMDevice::datastatechange(bool inDataMode) {
    if (!inDataMode) {
        {
            CSyncLock state(&m_stateLock);
            m_state = STATE_IDLE;
            m_direction = DIRECTION_INCOMING;
        }
        m_haveResponse.store(true);
        if (CComPort* port = getport())
            port->resetwritefailure();
        CSyncLock network(&m_networkLock);
        m_networkState = NETWORKSTATE_UNKNOWN;
    }
    PostToNotify(m_dataCode, inDataMode ? 1 : 0);
}

// ---- unsolicited result codes ----------------------------------------------------------------

void CGSMDevice::HandleRegistration(const CString& value, bool gprs) {
    CStringArray fields;
    SplitFields(value, fields);
    const int count = fields.GetSize();
    // The state leads the unsolicited form and follows the mode in the answer to a question;
    // the quoted location behind it is never the state.
    int field = -1;
    if (gprs)
        field = (count == 1 || count == 3) ? 0 : (count == 2 || count == 4) ? 1 : -1;
    else if (count >= 1)
        field = count >= 2 && !StartsWith(fields[1].Trim(), L"\"") ? 1 : 0;
    CSyncLock guard(gprs ? &m_gprsLock : &m_networkLock);
    const int cached = gprs ? static_cast<int>(m_gprsState) : static_cast<int>(m_networkState);
    int code = cached;
    // An empty or damaged state keeps the cached one: reading it as 0 would take the session
    // off-line.
    if (field < 0 || !ToNumber(fields[field], code)) {
        Trace().Output(TRACE_WARNING, L"Ignoring registration report '%s'\n", value);
        return;
    }
    Trace().Output(TRACE_INFO,
                   gprs ? L"Network registration +CGREG code: %d. Old code: %d\n"
                        : L"Network registration +CREG code: %d. Old code: %d\n",
                   code, cached);
    if (gprs && code != cached) {
        m_gprsState = static_cast<GPRSNETWORKSTATE>(code);
        m_gprsChanged = true;
    } else if (!gprs && (code != cached || code == kRegisteredRoaming)) {
        m_networkState = static_cast<NETWORKSTATE>(code);
        m_networkChanged = true;
    }
}

bool CGSMDevice::ReadDirectMessage(const CString& header, bool report, CString& text) {
    text = header;
    const bool textMode = m_pref != nullptr && m_pref->m_dwSMSMode != 0;
    int expected = 1;
    if (textMode) {
        CStringArray fields;
        SplitFields(header, fields);
        expected = fields.GetSize() == 11 ? NumberOr(fields[10], 0) : 0;
    }
    CSyncLock port(getportlock());
    int count = 0;
    bool first = true;
    bool skippedEmpty = false;
    bool ok = true;
    while (count < expected) {
        CString line;
        int attempts = 0;
        bool got = false;
        while (attempts < kDirectLineRetries) {
            if (getoneline(line)) {
                got = true;
                break;
            }
            ++attempts;
            Sleep(kDirectLineRetrySleep);
        }
        if (!got) {
            ok = false;
            break;
        }
        if (!report && DeviceType() == 12 && first && line.IsEmpty() && !skippedEmpty) {
            skippedEmpty = true;
            continue;
        }
        if (!line.IsEmpty() && line[0] == L'\n')
            line = line.Mid(1);
        text += L"\r\n" + line;
        if (!textMode)
            break;
        count += first ? line.GetLength() : line.GetLength() + 2;
        first = false;
    }
    port.Unlock();
    if (ok) {
        Trace().Output(TRACE_INFO,
                       report ? L"Incoming SMS Status Report, %s\n" : L"Incoming SMS, %s\n", text);
    } else {
        Trace().Output(TRACE_ERROR, report
                                        ? L"Incoming SMS Status Report, getoneline returned false\n"
                                        : L"Incoming SMS, getoneline returned false\n");
        if (textMode)
            text += translator.Translate(L"[The SMS is truncated, all rows are not received.]");
    }
    return ok;
}

void CGSMDevice::HandleEcav(const CString& value) {
    CStringArray fields;
    SplitFields(value, fields);
    const int count = fields.GetSize();
    if (count < 3)
        return;
    const int callId = NumberOr(fields[0], -1);
    const int status = NumberOr(fields[1], -1);
    if (NumberOr(fields[2], -1) != kEcavVoice)
        return;
    bool changed = false;
    bool number = false;
    if (callId == 1) {
        CSyncLock state(&m_stateLock);
        const bool outgoing = m_direction == DIRECTION_OUTGOING;
        switch (status) {
        case 0:
            if (outgoing && m_state == STATE_CONNECTED) {
                m_state = STATE_IDLE;
                m_remoteEnded = 1;
                changed = true;
            } else if (outgoing && m_state == STATE_SETUP) {
                m_state = STATE_IDLE;
                m_remoteEnded = 0;
                changed = true;
            } else if (!outgoing && m_state == STATE_SETUP && count >= 5 &&
                       NumberOr(fields[4], -1) == kExitCauseUserBusy) {
                m_state = STATE_IDLE;
                m_remoteEnded = 0;
                changed = true;
            }
            break;
        case 1:
            if (m_state == STATE_IDLE) {
                m_dialledNumber =
                    count >= 7 ? International(Unquote(fields[5]), fields[6]) : CString();
                m_direction = DIRECTION_OUTGOING;
                m_state = STATE_SETUP;
                changed = true;
            }
            break;
        case 3:
            if (outgoing && m_state == STATE_SETUP) {
                m_state = STATE_CONNECTED;
                changed = true;
            }
            break;
        case 6:
            if (!outgoing && m_state == STATE_SETUP && count < 4) {
                m_callerNumber.Empty();
                number = true;
            }
            break;
        case 7:
            if (outgoing && m_state == STATE_SETUP) {
                m_state = STATE_BUSY;
                changed = true;
            }
            break;
        default:
            break;
        }
    }
    if (changed)
        statechange();
    if (number)
        numberchange();
    CString callNumber;
    if (count >= 6) {
        callNumber = fields[5];
        callNumber.Remove(L'"');
    }
    PostCallState(static_cast<WORD>(callId), static_cast<DWORD>(status), callNumber);
}

void CGSMDevice::HandlePercentCpi(const CString& value) {
    CStringArray fields;
    SplitFields(value, fields);
    if (fields.GetSize() < 4)
        return;
    const int callId = NumberOr(fields[0], -1);
    const int message = NumberOr(fields[1], -1);
    bool changed = false;
    if (callId == 1) {
        CSyncLock state(&m_stateLock);
        if (message == 6 && m_state == STATE_SETUP) {
            m_state = STATE_CONNECTED;
            changed = true;
        } else if (message == 1) {
            if (m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING) {
                m_state = STATE_BUSY;
                changed = true;
            } else if (m_state == STATE_CONNECTED ||
                       (m_state == STATE_SETUP && m_direction == DIRECTION_INCOMING)) {
                m_state = STATE_IDLE;
                m_remoteEnded = 1;
                changed = true;
            }
        }
    }
    if (changed)
        statechange();
    if (callId < 1 || (message != 0 && message != 1 && message != 6))
        return;
    DWORD recordState = 0;
    if (message == 6) {
        recordState = 3;
        SetState(STATE_CONNECTED);
    } else if (message == 0) {
        recordState = 5;
    }
    PostCallState(static_cast<WORD>(callId), recordState, CString());
}

void CGSMDevice::HandleOcsc(const CString& value) {
    CStringArray fields;
    SplitFields(value, fields);
    if (fields.GetSize() < 5 || NumberOr(fields[3], -1) != 0)
        return;
    bool changed = false;
    {
        CSyncLock state(&m_stateLock);
        if (NumberOr(fields[2], -1) == 0 && m_state == STATE_SETUP &&
            m_direction == DIRECTION_OUTGOING) {
            m_state = STATE_CONNECTED;
            changed = true;
        }
    }
    if (changed)
        statechange();
}

bool CGSMDevice::checkunsolicitedcodes(const CString& line) {
    if (m_notifyWindow == nullptr)
        return false;
    Timer timer;
    Trace().Output(TRACE_INFO, L"unsolicited check of '%s'\n", line);
    CSyncLock lock(&m_stateLock);
    const int type = DeviceType();
    bool consumed = false;
    bool changed = false;

    const bool okIsNotAnswer =
        type == 4 || type == 5 || type == 8 || type == 9 || type == 10 || type == 15 || type == 18;
    CString prefix;
    CString value;
    if (m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING && !okIsNotAnswer &&
        line.CompareNoCase(L"OK") == 0) {
        Trace().Output(TRACE_INFO, L"Remote answer detected\n");
        m_state = STATE_CONNECTED;
        changed = consumed = true;
    } else if (m_state != STATE_IDLE &&
               (line.CompareNoCase(L"NO CARRIER") == 0 || line.CompareNoCase(L"NO ANSWER") == 0)) {
        // A dial the far side never picks up ends with NO ANSWER and no NO CARRIER after it;
        // left queued, the call would stay in set-up for good.
        m_state = STATE_IDLE;
        m_remoteEnded = 1;
        changed = consumed = true;
    } else if (line.CompareNoCase(L"BUSY") == 0) {
        m_state = STATE_BUSY;
        changed = consumed = true;
    } else if (line.CompareNoCase(L"DELAYED") == 0) {
        m_state = STATE_IDLE;
        m_remoteEnded = 1;
        changed = consumed = true;
    } else if (line.CompareNoCase(L"RING") == 0) {
        if (m_state == STATE_SETUP) {
            Trace().Output(TRACE_INFO, L"Ignoring unsolicited RING\n");
            consumed = true;
        } else {
            // Also queued: a command may be waiting for it.
            m_callType = CALLTYPE_VOICE;
            m_state = STATE_SETUP;
            m_numberKnown = false;
            m_direction = DIRECTION_INCOMING;
            changed = true;
        }
    } else if (splitline(line, prefix, value)) {
        consumed = true;
        if (prefix.CompareNoCase(L"+CRING") == 0) {
            if (m_state == STATE_SETUP) {
                Trace().Output(TRACE_INFO, L"Ignoring unsolicited RING\n");
            } else {
                m_numberKnown = false;
                m_direction = DIRECTION_INCOMING;
                m_state = STATE_SETUP;
                if (value == L"VOICE") {
                    m_callType = CALLTYPE_VOICE;
                    changed = true;
                } else if (value == L"FAX" || value == L"ALT VOICE/FAX" ||
                           value == L"ALT FAX/VOICE") {
                    m_callType = CALLTYPE_DATA;
                    changed = true;
                } else {
                    Trace().Output(TRACE_WARNING, L"Unknown calltype\n");
                }
            }
        } else if (prefix.CompareNoCase(L"+CLIP") == 0) {
            if (m_state == STATE_SETUP && m_numberKnown) {
                Trace().Output(TRACE_INFO, L"Ignoring unsolicited +CLIP\n");
            } else {
                const int comma = value.Find(L',');
                CString number = comma >= 0 ? value.Left(comma) : CString();
                const CString numberType = comma >= 0 ? value.Mid(comma + 1) : CString();
                m_callerNumber = International(Unquote(number), numberType);
                m_numberKnown = true;
                Trace().Output(TRACE_INFO, L"Incoming call, number '%s'\n", m_callerNumber);
                if (m_state == STATE_IDLE) {
                    m_direction = DIRECTION_INCOMING;
                    m_state = STATE_SETUP;
                    changed = true;
                }
                lock.Unlock();
                if (changed)
                    statechange();
                numberchange();
                changed = false;
            }
        } else if (prefix.CompareNoCase(L"+COLP") == 0) {
            Trace().Output(TRACE_INFO, L"Remote answer detected\n");
            if (m_state == STATE_SETUP) {
                m_state = STATE_CONNECTED;
                changed = true;
            }
        } else if (prefix.CompareNoCase(L"+CMTI") == 0 || prefix.CompareNoCase(L"+CDSI") == 0) {
            const bool report = prefix.CompareNoCase(L"+CDSI") == 0;
            CStringArray fields;
            SplitFields(value, fields);
            if (fields.GetSize() != 2) {
                Trace().Output(TRACE_ERROR, report ? L"Failed to interpret +cmdi, split()\n"
                                                   : L"Failed to interpret +cmti, split()\n");
            } else {
                const int index = NumberOr(fields[1], 0);
                Trace().Output(TRACE_INFO,
                               report ? L"Incoming SMS status report, memory index=%d\n"
                                      : L"Incoming SMS, memory index=%d\n",
                               index);
                CString text;
                text.Format(L"#%s#%d", fields[0], index);
                lock.Unlock();
                report ? newsmsreport(text) : newsms(text);
            }
        } else if (prefix.CompareNoCase(L"+CMT") == 0 || prefix.CompareNoCase(L"+CDS") == 0) {
            const bool report = prefix.CompareNoCase(L"+CDS") == 0;
            lock.Unlock();
            CString text;
            ReadDirectMessage(value, report, text);
            report ? newsmsreport(text) : newsms(text);
        } else if (prefix.CompareNoCase(L"+CREG") == 0) {
            HandleRegistration(value, false);
        } else if (prefix.CompareNoCase(L"+CGREG") == 0) {
            HandleRegistration(value, true);
        } else if (prefix.CompareNoCase(L"*ECAV") == 0) {
            lock.Unlock();
            HandleEcav(value);
        } else if (prefix.CompareNoCase(L"_OCSC") == 0) {
            lock.Unlock();
            HandleOcsc(value);
        } else if (prefix.CompareNoCase(L"%CPI") == 0) {
            lock.Unlock();
            HandlePercentCpi(value);
        } else if (prefix.CompareNoCase(L"+CCWA") == 0) {
            CStringArray fields;
            SplitFields(value, fields);
            const CString number = fields.GetSize() >= 1 ? fields[0] : CString();
            const CString numberType = fields.GetSize() >= 2 ? fields[1] : CString();
            m_callerNumber = International(Unquote(number), numberType);
            m_numberKnown = true;
            Trace().Output(TRACE_INFO, L"Incoming call, number '%s'\n", m_callerNumber);
        } else {
            consumed = false;
        }
    }
    lock.Unlock();
    if (changed)
        statechange();
    Trace().Output(TRACE_TIME, L"unsolicited: %d ms\n", static_cast<int>(timer.gettime()));
    return consumed;
}

// ---- port ------------------------------------------------------------------------------------

DWORD CGSMDevice::getbaudrate() const {
    const COMSETTINGS* settings = getsettings();
    return settings != nullptr ? settings->baudrate : 0;
}

void CGSMDevice::setbaudrate(DWORD baudrate) {
    COMSETTINGS* settings = getsettings();
    if (settings == nullptr)
        return;
    settings->baudrate = baudrate;
    CComPort* port = getport();
    if (port != nullptr && port->isopen())
        port->setcommstate();
}

CString CGSMDevice::getportname() const {
    const COMSETTINGS* settings = getsettings();
    return settings != nullptr ? CString(settings->portname) : CString();
}

bool CGSMDevice::portcontrol(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
    CComPort* port = getport();
    if (port == nullptr || !port->isopen())
        return false;
    DWORD returned = 0;
    return DeviceIoControl(port->gethandle(), code, in, inSize, out, outSize, &returned, nullptr) !=
           FALSE;
}

// ---- multiplexer port control ----------------------------------------------------------------

bool CGSMDevice::IsPortSuspended() {
    const CString name = getportname();
    const int colon = name.Find(L':');
    int digits = colon;
    while (digits > 0 && name[digits - 1] >= L'0' && name[digits - 1] <= L'9')
        --digits;
    if (colon < 0 || digits == colon)
        return false;
    DWORD index = static_cast<DWORD>(NumberOr(name.Mid(digits, colon - digits), 0));
    DWORD status = 0;
    return portcontrol(kIoctlPortStatus, &index, sizeof(index), &status, sizeof(status)) &&
           status == kPortStatusSuspended;
}

short CGSMDevice::GetActivePort() {
    for (DWORD index = 1; index <= 4; ++index) {
        DWORD status = 0;
        if (portcontrol(kIoctlPortStatus, &index, sizeof(index), &status, sizeof(status)) &&
            status == kPortStatusActive)
            return static_cast<short>(index);
    }
    return -1;
}

CString CGSMDevice::GetPortOwnerName(DWORD index) {
    char name[kOwnerNameBytes + 1] = {};
    if (!portcontrol(kIoctlOwnerName, &index, sizeof(index), name, kOwnerNameBytes))
        return CString();
    return CString(name);
}

bool CGSMDevice::SetPortOwnerName(const CString& name) {
    char field[kOwnerNameBytes] = {};
    const std::string bytes = ToBytes(name);
    for (size_t i = 0; i < bytes.size() && i < static_cast<size_t>(kOwnerNameBytes); ++i)
        field[i] = bytes[i];
    return portcontrol(kIoctlOwnerName, field, kOwnerNameBytes, nullptr, 0);
}

bool CGSMDevice::RegNotify(bool reg, DWORD mask, HWND window) {
    struct {
        DWORD mask;
        DWORD channel;
        DWORD window;
    } record{mask, kMuxChannel, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window))};
    return portcontrol(reg ? kIoctlRegister : kIoctlUnregister, &record, sizeof(record), nullptr,
                       0);
}
