// Registration, GPRS and signal news of the monitor, turned into events on the user-interface
// thread, and the current operator's name.

#include "gsm/GSMSession.h"

#include "framework/Events.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEvents.h"
#include "gsm/NetworkList.h"
#include "gsm/SessionTrace.h"

namespace {

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

// This state stands for an answer that has not come yet. It is replaced by one of the two values
// below before an event is sent, so listeners see 7 for the network and 6 for GPRS.
constexpr int kNoAnswerYet = 99;
constexpr int kNetworkStateNoAnswer = 7;
constexpr int kGprsStateNoAnswer = 6;

} // namespace

// Hands the value to the user-interface thread as a message parameter. It must be cast back to int
// there, or the test for negative values in OnSignalQualityChangeEvent cannot work.
void CGSMSession::NotifySignalQualityChange(int quality) {
    SwitchThread(kCodeSignalQuality, static_cast<DWORD_PTR>(quality));
}

void CGSMSession::NotifyNetworkStateChange(NETWORKSTATE state) {
    SwitchThread(kCodeNetworkState, static_cast<DWORD_PTR>(state));
}

void CGSMSession::NotifyGPRSNetworkStateChange(GPRSNETWORKSTATE state) {
    SwitchThread(kCodeGPRSNetworkState, static_cast<DWORD_PTR>(state));
}

void CGSMSession::OnSignalQualityChangeEvent(int quality) {
    if (quality < 0) {
        Trace().Output(TRACE_INFO, L"Ignore quality change (q<0)\n");
        return;
    }
    Trace().Output(TRACE_INFO, L"SignalQuality(%d)\n", quality);
    COnSignalQuality event(quality);
    event.Notify();
}

// States 1 and 5, home network and roaming, count as on-line and bring the operator's name along.
// An unexpected state returns early, leaving m_bOnline unchanged and sending no event.
void CGSMSession::OnNetworkStateChangeEvent(int state) {
    bool online = false;
    CString name;
    int reported = state;
    switch (state) {
    case 0:
    case 2:
    case 3:
    case 4:
        break;
    case 1:
    case 5:
        online = true;
        m_bOnline = true; // the name lookup asks the device, which needs the session on-line
        name = UpdateNetworkName(CString());
        break;
    case kNoAnswerYet:
        // A missing answer is treated as on-line here, but no name is looked up.
        online = true;
        reported = kNetworkStateNoAnswer;
        break;
    default:
        Trace().Output(TRACE_CRITICAL, L"Unexpected network state.");
        return;
    }
    m_bOnline = online;
    COnNetworkStatus event(online, reported, name);
    event.Notify();
}

// Works like the network version with two differences: a missing answer counts as off-line, and
// m_bOnline is left alone.
void CGSMSession::OnGPRSNetworkStateChangeEvent(int state) {
    bool online = false;
    int reported = state;
    switch (state) {
    case 0:
    case 2:
    case 3:
    case 4:
        break;
    case 1:
    case 5:
        online = true;
        break;
    case kNoAnswerYet:
        reported = kGprsStateNoAnswer;
        break;
    default:
        Trace().Output(TRACE_CRITICAL, L"Unexpected gprs network state.");
        return;
    }
    COnGPRSNetworkStatus event(online, static_cast<GPRSNETWORKSTATE>(reported));
    event.Notify();
}

// Asks the phone for the current operator and keeps the name, with the suffix if one is given, in
// m_strNetworkName. The question blocks for up to 5 seconds, or twice that for dialects that
// repeat it after an empty answer.
CString CGSMSession::UpdateNetworkName(const CString& suffix) {
    if (!IsDevice())
        return CString();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return CString();
    CString answer = device->execute_question(L"+COPS", L"?", 5000, false, true);
    if (answer.IsEmpty() &&
        GetDialect(gsmpref != nullptr ? gsmpref->m_dwDeviceType : 0).retryEmptyOperatorQuestion)
        answer = device->execute_question(L"+COPS", L"?", 5000, false, true);
    if (answer.IsEmpty()) {
        m_strNetworkName.Empty();
        m_nNetworkMode = -1;
        return CString();
    }
    // Mode, format and operator, and on newer phones the access technology behind them.
    CAtReply reply(answer);
    // Counted before the reads below move through the reply.
    const int fields = reply.FieldCount();
    const auto number = [&reply] {
        int value = -1;
        if (!reply.Number(value)) {
            value = -1;
            // A field that is not a number is skipped, so the next read starts at the following
            // field; the value is then -1.
            reply.Skip();
        }
        return value;
    };
    CString name;
    if (fields >= 3) {
        m_nNetworkMode = number();
        const int format = number();
        CString operatorField;
        reply.RawField(operatorField);
        if (format == 0 || format == 1) {
            // Formats 0 and 1 carry the name as text. If it cannot be read as a string or is
            // empty, the raw field is used.
            if (!CAtReply(operatorField).String(name) || name.IsEmpty())
                name = operatorField;
        } else if (format == 2) {
            // Format 2 gives only a numeric code, which the network list turns into country and
            // operator, separated by a blank.
            CNetworkList list(device);
            if (!list.SetNumericName(operatorField)) {
                Trace().Output(TRACE_CRITICAL, L"Failed to initialise network list.");
                SetNetworkStatus(false);
                return CString();
            }
            name = list.FormatCountry(0) + L" " + list.FormatOperator(0);
        } else {
            Trace().Output(TRACE_ERROR, L"Unknown format in +cops responce : %s\n", answer);
            // The previous name stays in use, although the mode has already been updated.
            return m_strNetworkName;
        }
        if (!suffix.IsEmpty())
            name += L" " + suffix;
    } else {
        // A reply without an operator, such as "0", gives mode 0 and an empty name, which also
        // replaces the stored one.
        m_nNetworkMode = fields == 1 ? number() : -1;
    }
    m_strNetworkName = name;
    return name;
}

bool CGSMSession::UpdateGPRSState() {
    // With GPRS switched off there is nothing to ask, and that counts as success. Otherwise the
    // result tells only whether the question was sent.
    if (gsmpref == nullptr || !gsmpref->m_bGPRS)
        return true;
    Ptr<CGSMDevice> device = GetDevicePtr();
    return !device.isnull() && device->execute_send(L"+CGREG?");
}
