// The AT transactions of the device: the command frame and its refusals, the question, set
// and collecting forms, calls and hang-up, short messages, and the state and signal queries.

#include "gsm/GSMDevice.h"

#include "framework/Timer.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/CharacterSet.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GSMDeviceInternal.h"
#include "gsm/Sms.h"

#include "platform/base/Time.h"
#include "platform/win/Thread.h"

#include <string>

namespace {

using gsm::detail::ToBytes;

CPartTrace& Trace() {
    return gsm::detail::DeviceTrace();
}

constexpr int kPromptTimeout = 2000;
constexpr int kSmsAnswerTimeout = 20000;
constexpr int kBareAtTimeout = 3000;
constexpr int kOkTimeout = 5000;
constexpr int kHangupTimeout = 3000;
constexpr int kKeypadLineTimeout = 2000;
constexpr int kStateQueryTimeout = 2000;
constexpr WORD kStateQueryEchoTimeout = 4000;
constexpr int kSignalTimeout = 5000;
constexpr int kReadSmsTimeout = 5000;
constexpr int kMissedCallsTimeout = 3000;
constexpr int kKeystrokeSleepBase = 700;
constexpr char kCtrlZ = 26;
constexpr char kEscape = 27;
constexpr int kNotKnownRssi = 99;

} // namespace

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
        CAtReply reply(response);
        if (reply.Prefix(cmd.View())) {
            CString ok;
            if (noOk || (readline(ok, kOkTimeout) && ok == L"OK"))
                result = reply.Rest();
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
        if (errorContains ? line.Find(L"ERROR") >= 0 : CAtReply::IsFinalError(line)) {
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
    CSyncLock lock(&m_commandLock);
    if (!MayExecute(CString(), true))
        return false;
    CString text = L"ATD" + number;
    if (type == CALLTYPE_VOICE)
        text += L";";
    text += m_suffix;
    const WORD echoTimeout = m_echoTimeout.load();
    const bool awaitEcho = !noEcho && echoTimeout != 0 && m_notifyWindow != nullptr;
    STATE before = STATE_IDLE;
    DIRECTION beforeDirection = DIRECTION_INCOMING;
    {
        CSyncLock state(&m_stateLock);
        m_callType = type;
        m_dialAccepted = false;
        before = m_state;
        beforeDirection = m_direction;
        if (awaitEcho) {
            // The reader sets the state when it sees the echo (checkunsolicitedcodes), before
            // any answer behind it; setting it here after the wait raced with that answer.
            m_pendingDial = text;
        } else {
            m_state = STATE_SETUP;
            m_direction = DIRECTION_OUTGOING;
        }
    }
    if (!awaitEcho)
        statechange();
    if (noEcho)
        m_echoTimeout.store(0);
    const bool sent = sendcommand(text);
    m_echoTimeout.store(echoTimeout);

    bool changed = false;
    {
        CSyncLock state(&m_stateLock);
        const bool echoSeen = awaitEcho && m_pendingDial.IsEmpty();
        m_pendingDial.Empty();
        if (!sent) {
            // A dial that never went out leaves the call state as it was.
            if (echoSeen || !awaitEcho) {
                m_state = before;
                m_direction = beforeDirection;
                changed = true;
            }
        } else if (awaitEcho && !echoSeen) {
            // The echo was taken without passing the check (no notify window yet).
            m_state = STATE_SETUP;
            m_direction = DIRECTION_OUTGOING;
            changed = true;
        }
    }
    if (changed)
        statechange();
    return sent;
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
    const CString text = CString(Dialect().hangup) + m_suffix;
    clearbuffer();
    // The call ends before the command goes out: the reader would otherwise take the hang-up's
    // OK for a phone accepting the dial, and the session would log a second, empty call.
    {
        CSyncLock state(&m_stateLock);
        m_state = STATE_IDLE;
        m_remoteEnded = 0;
        m_dialAccepted = false;
    }
    if (!send(text)) {
        statechange();
        return false;
    }
    // The echo is not required, but it must not be taken for the answer.
    const int echoTimeout = m_echoTimeout.load();
    if (echoTimeout != 0)
        m_haveResponse.store(waitforline(text, echoTimeout));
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
        if (CAtReply::IsFinalError(line)) {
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
    CAtReply answer(lines[lines.GetSize() - 1]);
    if (!answer.Prefix(L"+CMGS"))
        return -1;
    Trace().Output(TRACE_INFO, L"Sending SMS response, reference '%s'\n", answer.Rest());
    int reference = -1;
    return answer.Number(reference) ? reference : -1;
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
        if (Dialect().modifiedCharacterSet)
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
    return CAtReply(lines[lines.GetSize() - 1]).Prefix(L"+CMGS");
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
    if (CAtReply::IsFinalError(reply) || !splitline(reply, prefix, value)) {
        Trace().Output(TRACE_ERROR, L"Failed to read SMS from SIM card, leaving #2\n");
        return CString();
    }
    CString body;
    if (!readline(body, kReadSmsTimeout) || CAtReply::IsFinalError(body) || body == L"OK") {
        Trace().Output(TRACE_ERROR, L"Failed to read SMS from SIM card, leaving #3\n");
        return CString();
    }
    // A text-mode message may run over several lines: all of them up to the final result.
    if (m_pref != nullptr && m_pref->m_dwSMSMode != 0) {
        CString line;
        while (readline(line, kReadSmsTimeout) && line != L"OK" && !CAtReply::IsFinalError(line))
            body += L"\r\n" + line;
    }
    return value + L"\r\n" + body;
}

// The phone's own call list ("+CLCC"): what a "+CPAS" of 0 or a dial's early OK cannot say.
// The command lock is held.
bool CGSMDevice::ListCalls(CallList& calls) {
    CStringArray lines;
    const WORD echoTimeout = m_echoTimeout.load();
    m_echoTimeout.store(kStateQueryEchoTimeout);
    const bool sent = sendcommand(m_prefix + L"+CLCC" + m_suffix);
    m_echoTimeout.store(echoTimeout);
    const int answered = sent ? CollectUntil(lines, L"OK", kStateQueryTimeout, false) : -1;
    calls = CallList{};
    calls.answered = answered;
    for (int i = 0; answered == 1 && i < lines.GetSize(); ++i) {
        // "+CLCC: <id>,<dir>,<stat>,<mode>,<mpty>[,<number>,<type>[,<alpha>]]"
        CAtReply call(lines[i]);
        int id = 0;
        int direction = -1;
        int status = -1;
        int mode = -1;
        if (!call.Prefix(L"+CLCC") || !call.Number(id) || !call.Number(direction) ||
            !call.Number(status) || !call.Number(mode) || mode != 0)
            continue;
        const bool outgoing = direction == 0;
        if (status == 0 || status == 1)
            (outgoing ? calls.activeOutgoing : calls.activeIncoming) = true;
        else if (outgoing && (status == 2 || status == 3))
            calls.dialling = true;
        else if (!outgoing && (status == 4 || status == 5))
            calls.ringing = true;
    }
    return answered >= 0;
}

// The call list of a phone that took the voice dial before the far end answered: the dial
// command has ended, so asking is safe now. Active: connected; dialling or alerting: still
// set up; gone: ended. A phone without "+CLCC" leaves the OK its old meaning, the answer.
bool CGSMDevice::QueryDialledCall() {
    CallList calls;
    if (!ListCalls(calls))
        return false;
    bool changed = false;
    {
        CSyncLock state(&m_stateLock);
        if (!m_dialAccepted || m_state != STATE_SETUP || m_direction != DIRECTION_OUTGOING)
            return true; // the unsolicited codes moved on meanwhile
        if (calls.answered == 0 || (calls.activeOutgoing && !calls.dialling)) {
            Trace().Output(TRACE_INFO, L"Remote answer detected\n");
            m_state = STATE_CONNECTED;
            changed = true;
        } else if (!calls.activeOutgoing && !calls.dialling) {
            m_state = STATE_IDLE;
            m_remoteEnded = 1;
            changed = true;
        }
        if (changed)
            m_dialAccepted = false;
    }
    m_failedQueries = 0;
    if (changed)
        statechange();
    return true;
}

void CGSMDevice::ReportCallMissedMeanwhile() {
    CString number;
    {
        CSyncLock lock(&m_commandLock);
        CallList calls;
        // Still ringing: its rings announce it as every call.
        if (ListCalls(calls) && calls.answered == 1 && calls.ringing)
            return;
        CStringArray lines;
        if (!execute_set(L"+CPBS=\"MC\"", kMissedCallsTimeout) ||
            !execute_generic(lines, L"+CPBR=1", kMissedCallsTimeout, L"OK") ||
            lines.GetSize() == 0) {
            Trace().Output(TRACE_WARNING, L"No missed call to report\n");
            return;
        }
        // "+CPBR: <index>,<number>,<type>,<text>": the newest missed call comes first.
        CAtReply entry(lines[0]);
        int index = 0;
        int type = 0;
        CString listed;
        if (!entry.Prefix(L"+CPBR") || !entry.Number(index) || !entry.String(listed))
            return;
        constexpr int kInternational = 145;
        if (entry.OptionalNumber(type) && type == kInternational && !listed.IsEmpty() &&
            listed[0] != L'+')
            listed = L"+" + listed;
        number = listed;
    }
    if (number.IsEmpty())
        return;
    Trace().Output(TRACE_INFO, L"Call missed meanwhile, number '%s'\n", number);
    {
        CSyncLock state(&m_stateLock);
        if (m_state != STATE_IDLE)
            return;
        m_callType = CALLTYPE_VOICE;
        m_direction = DIRECTION_INCOMING;
        m_callerNumber = number;
        m_numberKnown = true;
        m_remoteEnded = 1;
    }
    // The call is over on the phone: its state stays idle and only the notices tell of a call
    // that rang and ended. A set-up state even for a moment let the state query take it for a
    // ringing call and end it out of turn, so the session got the end before the number and
    // showed the caller as ringing for good.
    PostToNotify(m_stateCode, STATE_SETUP);
    numberchange();
    PostToNotify(m_stateCode, STATE_IDLE);
}

// A phone may answer "+CPAS: 0" while a call rings (some always do): 0 ends a ringing call
// at once only on a phone that has shown ringing as 3, else once the rings have stopped.
bool CGSMDevice::IncomingStillRings(int activity) const {
    constexpr DWORD kRingSilenceMs = 8000;
    if (activity != 0 || m_state != STATE_SETUP || m_direction != DIRECTION_INCOMING ||
        m_cpasReportsRinging)
        return false;
    return GetTickCount() - m_lastRingTick < kRingSilenceMs;
}

bool CGSMDevice::querystate() {
    CSyncLock lock(&m_commandLock);
    if (DialAwaitsAnswer())
        return QueryDialledCall();
    const StateQuery form = Dialect().stateQuery;
    const bool cind = form == StateQuery::Cind || form == StateQuery::CindRefused;
    const STATE before = GetState();
    const bool refuse = form != StateQuery::Cind;
    const bool refused =
        refuse && before == STATE_SETUP && GetCallDirection() == DIRECTION_OUTGOING;
    CString answer;
    // Nothing may be sent during the set-up; but a line that is gone (the port reported the
    // disconnect or a line error and the waits were ended, which only the next transaction
    // undoes) is a failed query, or a phone vanishing while dialling would never be noticed.
    const bool lineGone = !isrunning() || getlinequeue().isshuttingdown() ||
                          getdevicestate() == DEVICESTATE_SHUTTINGDOWN;
    if (refused && !lineGone)
        return true;
    if (!refused) {
        const WORD echoTimeout = m_echoTimeout.load();
        m_echoTimeout.store(kStateQueryEchoTimeout);
        answer = cind ? execute_question(L"+CIND", L"?", kStateQueryTimeout, false, refuse)
                      : execute_question(L"+CPAS", L"", kStateQueryTimeout, false, true);
        m_echoTimeout.store(echoTimeout);
    }

    if (refused || !m_haveResponse.load()) {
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

    int activity = -1;
    if (!cind && !CAtReply(answer).Number(activity))
        activity = -1;
    // Some phones answer "+CPAS: 0" whatever their calls do: before a call is ended on its
    // word, the call list is asked. A phone without one leaves 0 its old meaning.
    CallList calls;
    const bool callUp = before == STATE_CONNECTED ||
                        (before == STATE_SETUP && GetCallDirection() == DIRECTION_INCOMING);
    const bool listed = form == StateQuery::Cpas && activity == 0 && callUp && ListCalls(calls) &&
                        calls.answered == 1;

    bool changed = false;
    {
        CSyncLock state(&m_stateLock);
        if (m_state != before)
            return true; // the unsolicited codes changed it meanwhile; theirs is newer
        const bool outgoingSetup = m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING;
        if (cind) {
            CAtReply values(answer);
            int a = -1;
            int b = -1;
            int c = -1;
            if (!values.Number(a) || !values.Number(b) || !values.Number(c) || !values.AtEnd())
                return true;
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
            if (activity == 3 && m_state == STATE_SETUP && m_direction == DIRECTION_INCOMING)
                m_cpasReportsRinging = true;
            if (listed) {
                if (calls.activeOutgoing || calls.activeIncoming) {
                    // Answered (here or on the phone itself): the call stays up.
                    if (m_state != STATE_CONNECTED) {
                        m_state = STATE_CONNECTED;
                        changed = true;
                    }
                } else if (!(calls.ringing && m_state == STATE_SETUP)) {
                    m_state = STATE_IDLE;
                    m_remoteEnded = 1;
                    changed = true;
                }
            } else if (IncomingStillRings(activity)) {
                Trace().Output(TRACE_INFO, L"+CPAS: 0 while the call still rings, ignored\n");
            } else if (form == StateQuery::CpasConnectedOnly) {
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
    CAtReply values(execute_question(L"+CSQ", L"", kSignalTimeout, false, true));
    int rssi = -1;
    int ber = -1;
    if (!values.Number(rssi) || !values.Number(ber) || !values.AtEnd())
        return -1;
    if (rssi < 0 || rssi == kNotKnownRssi)
        return -1;
    m_signalQuality.store(rssi);
    return rssi;
}
