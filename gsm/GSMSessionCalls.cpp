// The call operations of the GSM session: placing, answering and ending calls, the number
// prefix rules, waiting calls over "+CHLD", DTMF and the speaker volume per device type.

#include "gsm/GSMSession.h"

#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEventValues.h"
#include "gsm/GsmEvents.h"
#include "gsm/NumberExtractor.h"
#include "gsm/SessionTrace.h"

#include <algorithm>

namespace {

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

constexpr int kCommandTimeout = 3000;
constexpr int kVolumeQuestionTimeout = 5000;
constexpr int kNormalCallId = 1;
constexpr int kHoldAndAcceptWaiting = 2; // +CHLD=2
constexpr int kInternational = 145;
constexpr int kVoiceMode = 0; // "+CLCC" <mode>

// Looked up at each use, so a device type identified later takes effect with the next command.
// Before the preferences exist the unidentified type is used.
const GSMDIALECT& Dialect() {
    return GetDialect(gsmpref != nullptr ? gsmpref->m_dwDeviceType : DEVICETYPE_UNIDENTIFIED);
}

// The value is counted from the minimum, not from zero. On a range of 0 to 7, a value of 3 gives
// 42.86, rounded to 43. An empty range gives -1, which also keeps the division from dividing by
// zero.
int Percentage(double value, int minimum, int maximum) {
    if (maximum <= minimum)
        return -1;
    return static_cast<int>(value / (maximum - minimum) * 100 + 0.5);
}

// The inverse of Percentage, giving a level on the phone's own scale: 43 percent of 0 to 7 is
// 3.01, rounded back to 3.
int RawLevel(int percent, int minimum, int maximum) {
    return static_cast<int>(percent * 0.01 * (maximum - minimum) + minimum + 0.5);
}

// "+CLCC" stat to the call states of COnCallState.
int CallStateOfClcc(int stat) {
    switch (stat) {
    case 0:
        return GSMCALLSTATE_ACTIVE;
    case 1:
        return GSMCALLSTATE_HELD;
    case 2:
        return GSMCALLSTATE_DIALLING;
    case 3:
        return GSMCALLSTATE_ALERTING;
    case 4:
        return GSMCALLSTATE_INCOMING;
    default:
        return stat; // 5 waiting stays 5
    }
}

// The digits, star, hash and the letters A to D in either case.
bool IsDtmfDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'*' || c == L'#' || (c >= L'A' && c <= L'D') ||
           (c >= L'a' && c <= L'd');
}

} // namespace

CString CGSMSession::GetPrefix() {
    return gsmpref != nullptr ? gsmpref->m_strPrefix : CString();
}

bool CGSMSession::Call(const CString& name, const CString& number) {
    // An earlier incoming call may have left another type, and MakeCall picks the kind of dialling
    // from it.
    m_nCallType = CALLTYPE_VOICE;
    // Nothing is dialled off the network, and the caller is told so.
    if (!m_bOnline)
        return false;
    m_strCurrentName = name;
    DropPendingDtmf(); // the tones of an earlier call are not this one's
    return PlaceCall(number);
}

bool CGSMSession::MakeCall(CString number) {
    // Stripped before the test, so a text without a single dialling character is refused as empty
    // and never reaches the device.
    number = StripNumber(number);
    Trace().Output(TRACE_INFO, L"MakeCall(%s)\n", number.GetString());
    if (number.IsEmpty() || !IsDevice())
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    // A type that is neither voice nor data dials nothing and fails.
    if (m_nCallType == CALLTYPE_VOICE)
        return device->execute_call(number, CALLTYPE_VOICE, false);
    if (m_nCallType == CALLTYPE_DATA)
        return device->execute_call(number, CALLTYPE_DATA, false);
    return false;
}

CString CGSMSession::StripNumber(const CString& number) {
    // For "+44 (0)20 123" the "(0" goes first and the filter below drops the blanks and the other
    // bracket, which leaves "+4420123". A number without the leading plus keeps its zero, as it is
    // needed there.
    CString source = number;
    // "+44 (0)20 ..." carries the national trunk zero that an international number drops.
    if (!source.IsEmpty() && source[0] == L'+')
        source.Replace(L"(0", L"");
    CString out;
    for (int i = 0; i < source.GetLength(); ++i) {
        const wchar_t c = source[i];
        if ((c >= L'0' && c <= L'9') || c == L'+' || c == L'#' || c == L'*')
            out += c;
    }
    return out;
}

CString CGSMSession::TranslateNumber(const CString& number) {
    CString text = strip(number);
    const CString digits = StripNumber(number);
    if (text.IsEmpty())
        return number;
    // A leading i asks for the number to be left alone: the mark is removed and no prefix rule is
    // applied.
    if (text[0] == L'i')
        return text.Mid(1);
    if (digits.IsEmpty())
        return number;
    const CString prefix = GetPrefix();
    // The rules look at the bare digits but return the text as typed, blanks included; MakeCall
    // strips it later. An international number gets no prefix.
    if (digits[0] == L'+')
        return text;
    const int length = prefix.GetLength();
    // Keeps a prefix from being added twice: with prefix 9, "9020" already has it in front of the
    // zero and stays as it is.
    if (!prefix.IsEmpty() && digits.GetLength() > length && digits.Left(length) == prefix &&
        digits[length] == L'0')
        return text;
    // With prefix 9, "020 123" becomes "9020 123".
    if (digits[0] == L'0')
        return prefix + text;
    // An e in the text marks where the prefix goes: "e123" becomes "9123" with prefix 9, and "123"
    // when no prefix is set.
    text.Replace(L"e", prefix.GetString());
    return text;
}

bool CGSMSession::Answer() {
    if (!m_bOnline)
        return false;
    // Only voice calls are answered with commands here; other types are left to the base session.
    if (m_nCallType != CALLTYPE_VOICE)
        return CSessionBase::Answer();
    // Nothing rings: nothing is answered, and the caller is told so.
    if (!IsConnecting())
        return false;
    if (m_nCurrentCallId > kNormalCallId) {
        // A waiting call: hold the active one and take the waiting one.
        m_nCurrentCallId = kNormalCallId;
        Multiparty(kHoldAndAcceptWaiting);
        return CSessionBase::Answer();
    }
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull() || !device->execute_set(L"A", kCommandTimeout))
        Trace().Output(TRACE_ERROR, L"Answer failed\n");
    return CSessionBase::Answer();
}

bool CGSMSession::Hangup() {
    if (!m_bOnline)
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull() || !device->execute_hangup())
        Trace().Output(TRACE_ERROR, L"Hangup failed\n");
    // The session's own call is ended even when the device refused the command, and in the form
    // that fits it: a connected call is hung up, one not yet answered is rejected. The result
    // therefore tells only that the session was on-line.
    if (IsConnected())
        CSessionBase::Hangup();
    else if (IsConnecting())
        Reject();
    DropPendingDtmf();
    return true;
}

void CGSMSession::Multiparty(int n) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return;
    // A negative n sends no hold command and only lists the calls.
    if (n >= 0) {
        CString command;
        command.Format(L"+CHLD=%d", n);
        device->execute_set(command, kCommandTimeout);
    }
    if (!Dialect().listCallsAfterHold)
        return;
    CStringArray lines;
    if (!device->execute_generic(lines, L"+CLCC", kCommandTimeout, L"OK"))
        return;
    // "+CLCC: <id>,<dir>,<stat>,<mode>,<mpty>[,<number>,<type>[,<alpha>]]"; a damaged line is
    // passed over.
    for (int i = 0; i < lines.GetSize(); ++i) {
        CAtReply reply(lines[i]);
        int id = 0;
        int direction = 0;
        int stat = 0;
        int mode = 0;
        int multiparty = 0;
        // Each read moves on to the next field, so the order of these tests is the order of the
        // fields in the line and must stay so.
        if (!reply.Prefix(L"+CLCC") || !reply.Number(id) || !reply.Number(direction) ||
            !reply.Number(stat) || !reply.Number(mode) || !reply.OptionalNumber(multiparty))
            continue;
        // Data and fax entries are listed too, but are no calls for the services to show.
        if (mode != kVoiceMode)
            continue;
        CString number;
        int type = 0;
        if (!reply.AtEnd() && reply.String(number)) {
            number.Trim();
            // The plus is taken off and put back by type, so "+44123" and "44123" with type 145
            // both end up as "+44123", with one plus only.
            number.TrimLeft(L'+');
            if (reply.OptionalNumber(type) && type == kInternational)
                number = CString(L"+") + number;
        }
        COnCallState event;
        event.m_nCallId = id;
        event.m_nState = CallStateOfClcc(stat);
        event.m_strNumber = number;
        event.Notify();
    }
}

void CGSMSession::SendDtmf(const CString& digits) {
    // Only tone characters go out: anything else could end a quoted argument or the command.
    CString tones;
    for (int i = 0; i < digits.GetLength(); ++i) {
        if (IsDtmfDigit(digits[i]))
            tones += digits[i];
    }
    if (tones.IsEmpty())
        return;
    // Held over both the status test and the sending, so two callers cannot mix their tones.
    // SendTones takes no lock itself; the mutex is not recursive, so nothing called from here may
    // take it again.
    std::scoped_lock guard(m_dtmfLock);
    if (m_status == SESSIONSTATUS_PLACING) {
        // The phone refuses every command until the answer is seen: the tones typed to a far
        // end that already answered would be lost.
        Trace().Output(TRACE_INFO, L"DTMF '%s' kept until the call is answered\n", tones);
        m_pendingDtmf += tones;
        return;
    }
    // Tones still kept go first: "12" kept and "3" asked for now are sent as "123".
    tones = m_pendingDtmf + tones;
    m_pendingDtmf.Empty();
    SendTones(tones);
}

void CGSMSession::SendPendingDtmf() {
    std::scoped_lock guard(m_dtmfLock);
    if (m_pendingDtmf.IsEmpty())
        return;
    // Copied and cleared before sending, so the tones go out once even if the command fails.
    const CString tones = m_pendingDtmf;
    m_pendingDtmf.Empty();
    SendTones(tones);
}

void CGSMSession::DropPendingDtmf() {
    std::scoped_lock guard(m_dtmfLock);
    // Called on many paths, also for calls that never had tones; leaving here keeps the warning
    // for tones that are really lost.
    if (m_pendingDtmf.IsEmpty())
        return;
    Trace().Output(TRACE_WARNING, L"DTMF '%s' not sent: the call was not answered\n",
                   m_pendingDtmf);
    m_pendingDtmf.Empty();
}

void CGSMSession::SendTones(const CString& tones) {
    // The caller holds m_dtmfLock and passes tone characters only. The characters go into the
    // commands unescaped, so SendDtmf's filter is what keeps the commands well formed.
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return;
    const DtmfForm form = Dialect().dtmf;
    // One command carries all tones, each with its duration: "12" with duration 10 becomes
    // "+VTS=1,10;+VTS=2,10".
    if (form == DtmfForm::Chained) {
        const int duration = gsmpref != nullptr ? static_cast<int>(gsmpref->m_dwDtmfDuration) : 0;
        CString command;
        for (int i = 0; i < tones.GetLength(); ++i) {
            CString item;
            item.Format(L"%s%s%c,%d", command.IsEmpty() ? L"" : L";", L"+VTS=", tones[i], duration);
            command += item;
        }
        device->execute_set(command, 0);
        return;
    }
    // One key press per command, sent in order, each waiting for its answer.
    if (form == DtmfForm::Keypad) {
        for (int i = 0; i < tones.GetLength(); ++i) {
            CString command;
            command.Format(L"+CKPD=\"%c\"", tones[i]);
            device->execute_set(command, kCommandTimeout);
        }
        return;
    }
    // The other forms take a comma-separated list, so "12#" becomes "1,2,#", with or without
    // quotes around it.
    CString list;
    for (int i = 0; i < tones.GetLength(); ++i) {
        if (i > 0)
            list += L',';
        list += tones[i];
    }
    if (form == DtmfForm::Quoted)
        device->execute_set(L"+VTS=\"" + list + L"\"", kCommandTimeout);
    else
        device->execute_set(L"+VTS=" + list, kCommandTimeout);
}

void CGSMSession::ReportRingWhileAway() {
    // Read and cleared in one step: the ring is reported once, and one noted by another thread
    // just afterwards is kept for the next logon.
    if (!m_bRangWhileAway.exchange(false))
        return;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return;
    device->ReportCallMissedMeanwhile();
    // The missed calls were read in their own memory: the phone books select theirs again.
    if (gsmpref != nullptr)
        CSIMExtractor::ForgetSelectedMemory(gsmpref);
}

void CGSMSession::GetVolumeRange(int& minimum, int& maximum) {
    const GSMDIALECT& dialect = Dialect();
    minimum = dialect.volumeMinimum;
    maximum = dialect.volumeMaximum;
}

int CGSMSession::GetVolume() {
    int minimum = 0;
    int maximum = 0;
    GetVolumeRange(minimum, maximum);
    const GSMDIALECT& dialect = Dialect();
    // The level of these phones is not asked for, so the dialect's default stands for it. It is
    // stored only when no level is set, because SetVolume counts its key presses from the stored
    // one, and it is not written out here.
    if (dialect.volume == VolumeControl::Keypad) {
        const int percent = Percentage(dialect.keypadDefaultLevel - minimum, minimum, maximum);
        if (gsmpref != nullptr && gsmpref->m_nVolume == -1)
            gsmpref->m_nVolume = percent;
        return percent;
    }
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return -1;
    // The level as the first number of the answer; -1 when there is none or it is negative.
    auto ask = [&](const wchar_t* command) {
        int level = -1;
        CAtReply reply(
            device->execute_question(command, L"?", kVolumeQuestionTimeout, false, true));
        return reply.Number(level) && level >= 0 ? level : -1;
    };
    int value = 0;
    switch (dialect.volume) {
    case VolumeControl::Clvl:
    case VolumeControl::ClvlPercent: {
        const int level = ask(L"+CLVL");
        if (level < 0)
            return -1;
        value = level - minimum;
        break;
    }
    case VolumeControl::Vsmv: {
        CAtReply reply(
            device->execute_question(L"+VSMV", L"?", kVolumeQuestionTimeout, false, true));
        int level = -1;
        // Both fields must be present; an answer of another shape is not taken for a level.
        if (reply.FieldCount() != 2 || !reply.Number(level) || level < 0)
            return -1;
        value = maximum - level; // the scale runs the other way
        break;
    }
    case VolumeControl::Loudness: {
        const int level = ask(L"L");
        if (level < 0)
            return -1;
        value = level - minimum;
        break;
    }
    case VolumeControl::Vgr: {
        const int level = ask(L"+VGR");
        if (level < 0)
            return -1;
        // Also a reversed scale, on which 0 counts as 1. On a range of 1 to 16 both give 15 of 15
        // steps, so 100 percent, where a plain 0 would give 107.
        value = maximum - std::max(level, 1);
        break;
    }
    default:
        // Dialects whose level can only be set, or that have no volume command, give -1 for
        // unknown.
        return -1;
    }
    return Percentage(value, minimum, maximum);
}

bool CGSMSession::SetVolume(int percent) {
    // A negative value means not set, as in the preferences, so there is nothing to send and this
    // counts as success.
    if (percent < 0)
        return true;
    percent = std::min(percent, 100);
    int minimum = 0;
    int maximum = 0;
    GetVolumeRange(minimum, maximum);
    const int raw = RawLevel(percent, minimum, maximum);
    const GSMDIALECT& dialect = Dialect();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;

    bool sent = false;
    CString command;
    switch (dialect.volume) {
    case VolumeControl::Clvl:
    case VolumeControl::ClvlSetOnly:
        command.Format(L"+CLVL=%d", raw);
        break;
    case VolumeControl::ClvlPercent:
        // Sent as a percentage less one and not as a raw level: 100 goes out as 99, and both 1 and
        // 0 as 0.
        command.Format(L"+CLVL=%d", std::max(percent - 1, 0));
        break;
    case VolumeControl::Vsmv:
        // Mirrors the level on the reversed scale: on 0 to 100 a raw 70 is sent as 30, which
        // GetVolume turns back into 70.
        command.Format(L"+VSMV=%d,12", minimum + maximum - raw);
        break;
    case VolumeControl::Loudness:
        command.Format(L"L=%d", raw);
        break;
    case VolumeControl::Vgr:
        command.Format(L"+VGR=%d", minimum + maximum - raw);
        break;
    case VolumeControl::Keypad: {
        // The keypad can only step up or down, so the start must be known. On 0 to 7, a saved 43
        // percent is level 3 and a wanted 71 percent is level 5, which takes two presses of "U".
        // The first refused press ends the loop, and equal levels need no press and count as sent.
        const int saved = gsmpref != nullptr ? gsmpref->m_nVolume : -1;
        const int from = saved < 0 ? dialect.keypadDefaultLevel : RawLevel(saved, minimum, maximum);
        sent = true;
        for (int step = from; step != raw && sent; step += raw > from ? 1 : -1)
            sent =
                device->execute_set(raw > from ? L"+CKPD=\"U\"" : L"+CKPD=\"D\"", kCommandTimeout);
        break;
    }
    case VolumeControl::None:
        // No volume command is known for this phone: claiming success would save a level
        // that was never set.
        return false;
    }
    // The keypad branch has sent its presses already and leaves the command empty.
    if (dialect.volume != VolumeControl::Keypad)
        sent = device->execute_set(command, kCommandTimeout);
    if (!sent)
        return false;
    // Stored only after the phone accepted it: the keypad branch starts its next count from this
    // value.
    if (gsmpref != nullptr) {
        gsmpref->m_nVolume = percent;
        gsmpref->save();
    }
    return true;
}
