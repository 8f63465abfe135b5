// The unsolicited result codes: every line the reader takes first passes here, and what the
// phone reports of calls, numbers, registration and new messages becomes the device call state
// and the posts to the session's notify window.

#include "gsm/GSMDevice.h"

#include "framework/Timer.h"
#include "framework/Trace.h"
#include "framework/Translator.h"
#include "gsm/AtReply.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GSMDeviceInternal.h"
#include "gsm/GsmEventValues.h"

#include "platform/base/Time.h"
#include "platform/win/Thread.h"

#include <vector>

namespace {

CPartTrace& Trace() {
    return gsm::detail::DeviceTrace();
}

// Together these bound the wait for one missing line: five failed tries, each followed by a 200 ms
// sleep, make 1000 ms of sleeping before ReadDirectMessage gives up. The budget starts afresh for
// each line of a message.
constexpr int kDirectLineRetries = 5;
constexpr int kDirectLineRetrySleep = 200;
constexpr int kNumberTypeInternational = 145;
constexpr int kEcavVoice = 1;
constexpr int kExitCauseUserBusy = 17;
constexpr int kRegisteredRoaming = 5;
constexpr int kCpiConnected = 6;
constexpr int kCpiDisconnect = 1;
constexpr int kCpiSetup = 0;
constexpr int kEchoMinimum = 3; // "ATD"

// The fields of a value, each as written (quotes kept); a damaged field ends the list.
std::vector<CString> Fields(const CString& value) {
    CAtReply reply(value);
    std::vector<CString> fields;
    CString field;
    // Each RawField call moves the reply on by one field, so the loop needs no index. Callers must
    // check the size before indexing, since an empty or damaged value gives a short list.
    while (reply.RawField(field))
        fields.push_back(field);
    return fields;
}

// The fallback is returned explicitly on failure, so it does not matter what a failed parse left
// in the local. Callers pass a fallback that no valid code uses, mostly -1, so an unreadable field
// matches none of their cases.
int NumberOr(const CString& field, int fallback) {
    int value = fallback;
    return CAtReply(field).Number(value) ? value : fallback;
}

// A field without its quotes.
CString Unquoted(const CString& field) {
    CString text;
    return CAtReply(field).String(text) ? text : CString();
}

// Adds the plus sign that a phone may leave out of an international number. With type 145,
// "4670123" becomes "+4670123"; a number that already starts with a plus, an empty one, or one
// with another type comes back as it was. The number must already be without quotes, or the test
// of its first character would miss the plus.
CString International(CString number, const CString& type) {
    if (NumberOr(type, 0) == kNumberTypeInternational && !number.IsEmpty() && number[0] != L'+')
        number = L"+" + number;
    return number;
}

} // namespace

// ---- unsolicited result codes ----------------------------------------------------------------

void CGSMDevice::HandleRegistration(const CString& value, bool gprs) {
    // Stores a registration state if the report holds a readable one. It serves both the report a
    // phone sends by itself and the answer to a query, so the position of the state has to be
    // worked out first. checkunsolicitedcodes calls it with m_stateLock held, so the network or
    // GPRS lock is taken inside that one; code that needs both must keep this order.
    CAtReply reply(value);
    const int count = reply.FieldCount();
    // The state leads the unsolicited form and follows the mode in the answer to a question;
    // the quoted location behind it is never the state.
    int field = -1;
    if (gprs) {
        // The field count alone decides here: 1 or 3 fields put the state first, 2 or 4 put it
        // second behind the mode. Any other count, zero included, leaves -1 and the report is
        // ignored.
        field = (count == 1 || count == 3) ? 0 : (count == 2 || count == 4) ? 1 : -1;
    } else if (count >= 1) {
        CAtReply second(reply);
        CString quoted;
        // A quoted second field is a location, so the state is first: 2,"00A1","B2C3" gives state
        // 2. An unquoted one means the mode came first: 0,1 gives state 1. The test runs on a copy
        // so that reply still stands at the first field when the state is read below.
        field = count >= 2 && second.Skip() && !second.QuotedString(quoted) ? 1 : 0;
    }
    CSyncLock guard(gprs ? &m_gprsLock : &m_networkLock);
    const int cached = gprs ? static_cast<int>(m_gprsState) : static_cast<int>(m_networkState);
    int code = cached;
    // An empty or damaged state keeps the cached one: reading it as 0 would take the session
    // off-line.
    if (field < 0 || (field == 1 && !reply.Skip()) || !reply.Number(code)) {
        code = cached;
        Trace().Output(TRACE_WARNING, L"Ignoring registration report '%s'\n", value);
        return;
    }
    Trace().Output(TRACE_INFO,
                   gprs ? L"Network registration +CGREG code: %d. Old code: %d\n"
                        : L"Network registration +CREG code: %d. Old code: %d\n",
                   code, cached);
    // A GPRS state is flagged only when it differs from the cached one. The network state is also
    // flagged when roaming (5) is reported again, so a repeated 5 still sets m_networkChanged.
    if (gprs && code != cached) {
        m_gprsState = static_cast<GPRSNETWORKSTATE>(code);
        m_gprsChanged = true;
    } else if (!gprs && (code != cached || code == kRegisteredRoaming)) {
        m_networkState = static_cast<NETWORKSTATE>(code);
        m_networkChanged = true;
    }
}

// Collects the lines that follow a +CMT or +CDS header and joins them to it with CR LF. The text
// is filled in on failure too, with whatever arrived, because the caller passes it on without
// looking at the result. The caller must release m_stateLock first, since this can sleep for a
// second per missing line.
bool CGSMDevice::ReadDirectMessage(const CString& header, bool report, CString& text) {
    text = header;
    const bool textMode = m_pref != nullptr && m_pref->m_dwSMSMode != 0;
    // PDU mode: one line. Text mode with the details shown: lines up to the length that the
    // header's last field gives; without them the text is one line, which was left queued
    // for a command when no length was found.
    int expected = 1;
    bool oneLine = true;
    if (textMode) {
        CAtReply fields(header);
        const int count = fields.FieldCount();
        if (count >= 9) {
            oneLine = false;
            // Stops one short of the end so that the next Number call reads the last field, the
            // length. If that is unreadable, expected becomes 0, the read loop is not entered and
            // the text stays the header alone.
            for (int i = 0; i + 1 < count; ++i)
                fields.Skip();
            if (!fields.Number(expected))
                expected = 0;
        }
    }
    // The port lock is held across the whole loop, sleeps included, so that another thread taking
    // it cannot read a line out of the middle of the message.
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
        // On dialects that send a blank line ahead of a message, one such line is dropped. Since
        // first stays true, skippedEmpty is what limits this to one: a second blank line counts as
        // message text.
        if (!report && Dialect().emptyLineBeforeDirectSms && first && line.IsEmpty() &&
            !skippedEmpty) {
            skippedEmpty = true;
            continue;
        }
        if (!line.IsEmpty() && line[0] == L'\n')
            line = line.Mid(1);
        text += L"\r\n" + line;
        // In one-line mode the count cannot end the loop reliably, as an empty line adds 0 and
        // would lead to a further read that takes a line belonging to something else.
        if (oneLine)
            break;
        // The length in the header covers the line breaks inside the text, so each line after the
        // first counts two more for its CR LF. With a length of 12, "Hello" gives 5 and "World"
        // adds 5 + 2, which reaches 12 and ends the loop.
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

// Moves the device state for call 1 and posts the raw status for other calls as well. Reports with
// under three fields or for a non-voice call are dropped entirely. It takes m_stateLock itself, so
// checkunsolicitedcodes releases it beforehand, and the callbacks run once the locked block has
// ended.
void CGSMDevice::HandleEcav(const CString& value) {
    const std::vector<CString> fields = Fields(value);
    const int count = static_cast<int>(fields.size());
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
        // How an ended call is recorded depends on how far it got: an outgoing call that was
        // connected counts as ended by the remote side, one still in set-up does not. An incoming
        // call in set-up goes idle here only with exit cause 17 in the fifth field.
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
            // Set-up reported while idle means that a call was started without the dial echo
            // having moved the state. The number needs its type in the seventh field, so a shorter
            // report clears m_dialledNumber.
            if (m_state == STATE_IDLE) {
                m_dialledNumber =
                    count >= 7 ? International(Unquoted(fields[5]), fields[6]) : CString();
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
            // A report of just three fields carries no number, so the one kept from an earlier
            // call is cleared and the listener told.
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
        // The posted number is the field as reported, less its quotes. Unlike m_dialledNumber it
        // gets no plus sign, so the two can differ for the same call.
        callNumber = fields[5];
        callNumber.Remove(L'"');
    }
    PostCallState(static_cast<WORD>(callId), static_cast<DWORD>(status), callNumber);
}

// Works in two steps: call 1 first changes the device state under the lock, then set-up,
// disconnect and connected messages for ids from 1 up are translated to a call state and posted.
void CGSMDevice::HandlePercentCpi(const CString& value) {
    const std::vector<CString> fields = Fields(value);
    if (fields.size() < 4)
        return;
    const int callId = NumberOr(fields[0], -1);
    const int message = NumberOr(fields[1], -1);
    bool changed = false;
    if (callId == 1) {
        CSyncLock state(&m_stateLock);
        if (message == kCpiConnected && m_state == STATE_SETUP) {
            m_state = STATE_CONNECTED;
            changed = true;
        } else if (message == kCpiDisconnect) {
            // A disconnect before an outgoing call was answered is taken as busy. A connected
            // call, or an incoming one still in set-up, goes idle as ended by the remote side.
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
    // An unreadable id is -1 and stops here, as do messages other than the three handled. That
    // leaves disconnect as the case covered by the idle default below.
    if (callId < 1 ||
        (message != kCpiSetup && message != kCpiDisconnect && message != kCpiConnected))
        return;
    DWORD recordState = GSMCALLSTATE_IDLE;
    if (message == kCpiConnected) {
        recordState = GSMCALLSTATE_ACTIVE;
        SetState(STATE_CONNECTED);
    } else if (message == kCpiSetup) {
        recordState = GSMCALLSTATE_WAITING;
    }
    PostCallState(static_cast<WORD>(callId), recordState, CString());
}

void CGSMDevice::HandleOcsc(const CString& value) {
    const std::vector<CString> fields = Fields(value);
    // The fourth field must be 0 and at least five fields must be present. A third field of 0 then
    // means answered, which counts only for an outgoing call in set-up; unreadable fields become
    // -1 and match neither test.
    if (fields.size() < 5 || NumberOr(fields[3], -1) != 0)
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

// Returns true when the line is used up here and false when it must still be queued for a waiting
// command. A branch may act on a line and still return false, as the dial echo and the first RING
// do. State is changed under m_stateLock, and the callbacks are left until it is released.
bool CGSMDevice::checkunsolicitedcodes(const CString& line) {
    if (m_notifyWindow == nullptr)
        return false;
    Timer timer;
    Trace().Output(TRACE_INFO, L"unsolicited check of '%s'\n", line);
    CSyncLock lock(&m_stateLock);
    bool consumed = false;
    bool changed = false;

    const bool okIsNotAnswer = !Dialect().okIsRemoteAnswer;
    CString prefix;
    // Left with the line's own length accepts a partial echo: "ATD123" matches a pending
    // "ATD123;". The three-character minimum keeps an empty or very short line from matching. This
    // test comes first so that the state is already set-up when the answer is checked.
    CString value;
    if (!m_pendingDial.IsEmpty() && line.GetLength() >= kEchoMinimum &&
        m_pendingDial.Left(line.GetLength()) == line) {
        // The echo of a dial: the call is set up from here on, before any answer behind it.
        // The line is still queued for the dialling thread.
        m_pendingDial.Empty();
        m_state = STATE_SETUP;
        m_direction = DIRECTION_OUTGOING;
        m_dialAccepted = false;
        // m_dialAccepted lets one OK per dial be taken as news of the call. A later OK falls
        // through and reaches the command that waits for it.
        changed = true;
    } else if (m_state == STATE_SETUP && m_direction == DIRECTION_OUTGOING && !okIsNotAnswer &&
               !m_dialAccepted && line.CompareNoCase(L"OK") == 0) {
        if (m_callType == CALLTYPE_VOICE) {
            // Many phones say OK to a voice dial once the call is set up, long before the far
            // end answers; the state query asks the phone's call list which it was.
            Trace().Output(TRACE_INFO, L"Dial accepted, asking the call list for the answer\n");
            m_dialAccepted = true;
        } else {
            Trace().Output(TRACE_INFO, L"Remote answer detected\n");
            m_state = STATE_CONNECTED;
        }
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
        // The tick is refreshed for repeated rings too, before the state test, so it holds the
        // time of the latest ring and not of the first.
        m_lastRingTick = GetTickCount();
        if (m_state == STATE_SETUP) {
            Trace().Output(TRACE_INFO, L"Ignoring unsolicited RING\n");
            consumed = true;
        } else {
            // Also queued: a command may be waiting for it.
            m_callType = CALLTYPE_VOICE;
            m_state = STATE_SETUP;
            // Clearing this lets the next +CLIP through. The phone repeats +CLIP with each ring,
            // and the flag then makes the repeats during set-up be ignored.
            m_numberKnown = false;
            m_direction = DIRECTION_INCOMING;
            changed = true;
        }
    } else if (splitline(line, prefix, value)) {
        // A line with a known prefix counts as used up even if its value is damaged; the last
        // branch takes this back for prefixes not handled here, so answers to other commands reach
        // the queue.
        consumed = true;
        if (prefix.CompareNoCase(L"+CRING") == 0) {
            m_lastRingTick = GetTickCount();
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
                // "+CLIP: <number>,<type>[,<subaddress>,<satype>,<alpha>,<validity>]"
                const std::vector<CString> fields = Fields(value);
                const CString number = fields.size() >= 2 ? Unquoted(fields[0]) : CString();
                const CString numberType = fields.size() >= 2 ? fields[1] : CString();
                m_callerNumber = International(number, numberType);
                m_numberKnown = true;
                Trace().Output(TRACE_INFO, L"Incoming call, number '%s'\n", m_callerNumber);
                // A +CLIP can arrive with no ring seen before it, so it may start the incoming
                // call by itself.
                if (m_state == STATE_IDLE) {
                    m_direction = DIRECTION_INCOMING;
                    m_state = STATE_SETUP;
                    changed = true;
                }
                // The lock is released early so that the state change is announced before the
                // number, with neither callback run under it. Clearing changed afterwards keeps
                // the common ending from announcing the state twice.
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
            const std::vector<CString> fields = Fields(value);
            int index = 0;
            // Exactly two fields are required, the storage and the index. Fields keeps the quotes,
            // so the value "SM",3 is handed on as #"SM"#3, and whoever parses that text must
            // expect them.
            if (fields.size() != 2 || !CAtReply(fields[1]).Number(index)) {
                Trace().Output(TRACE_ERROR, report ? L"Failed to interpret +cmdi, split()\n"
                                                   : L"Failed to interpret +cmti, split()\n");
            } else {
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
            // Released before the read because the message lines may take time to arrive, and
            // other threads need the call state meanwhile.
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
            // Unlike +CLIP this accepts a number without a type, which then gets no plus sign. The
            // state is left alone, as a waiting call arrives beside one already in progress.
            const std::vector<CString> fields = Fields(value);
            const CString number = !fields.empty() ? Unquoted(fields[0]) : CString();
            const CString numberType = fields.size() >= 2 ? fields[1] : CString();
            m_callerNumber = International(number, numberType);
            m_numberKnown = true;
            Trace().Output(TRACE_INFO, L"Incoming call, number '%s'\n", m_callerNumber);
        } else {
            consumed = false;
        }
    }
    // Branches that released the lock early come through here again, so the code relies on
    // CSyncLock accepting a second Unlock.
    lock.Unlock();
    if (changed)
        statechange();
    Trace().Output(TRACE_TIME, L"unsolicited: %d ms\n", static_cast<int>(timer.gettime()));
    return consumed;
}
