// The call operations of the GSM session: placing, answering and ending calls, the number
// prefix rules, waiting calls over "+CHLD", DTMF and the speaker volume per device type.

#include "gsm/GSMSession.h"

#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmEvents.h"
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
constexpr int kAudiovoxType = 18;        // lists its calls with "+CLCC" after "+CHLD"
constexpr int kKeypadVolumeType = 22;    // steps its volume with the keypad
constexpr int kKeypadDefaultLevel = 4;
constexpr int kInternational = 145;

int DeviceType() {
    return gsmpref != nullptr ? static_cast<int>(gsmpref->m_dwDeviceType) : 0;
}

bool IsOneOf(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

int Percentage(double value, int minimum, int maximum) {
    if (maximum <= minimum)
        return -1;
    return static_cast<int>(value / (maximum - minimum) * 100 + 0.5);
}

int RawLevel(int percent, int minimum, int maximum) {
    return static_cast<int>(percent * 0.01 * (maximum - minimum) + minimum + 0.5);
}

// "+CLCC" stat to the call progress states of COnCallState.
int CallStateOfClcc(int stat) {
    switch (stat) {
    case 0:
        return 3; // active
    case 1:
        return 4; // held
    case 2:
        return 2; // dialling
    case 3:
        return 6; // alerting
    case 4:
        return 1; // incoming
    default:
        return stat; // 5 waiting stays 5
    }
}

bool IsDtmfDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'*' || c == L'#' || (c >= L'A' && c <= L'D') ||
           (c >= L'a' && c <= L'd');
}

} // namespace

CString CGSMSession::GetPrefix() {
    return gsmpref != nullptr ? gsmpref->m_strPrefix : CString();
}

bool CGSMSession::Call(const CString& name, const CString& number) {
    m_nCallType = CALLTYPE_VOICE;
    // Nothing is dialled off the network, and the caller is told so.
    if (!m_bOnline)
        return false;
    m_strCurrentName = name;
    return PlaceCall(number);
}

bool CGSMSession::MakeCall(CString number) {
    number = StripNumber(number);
    Trace().Output(TRACE_INFO, L"MakeCall(%s)\n", number.GetString());
    if (number.IsEmpty() || !IsDevice())
        return false;
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    if (m_nCallType == CALLTYPE_VOICE)
        return device->execute_call(number, CALLTYPE_VOICE, false);
    if (m_nCallType == CALLTYPE_DATA)
        return device->execute_call(number, CALLTYPE_DATA, false);
    return false;
}

CString CGSMSession::StripNumber(const CString& number) {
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
    if (text[0] == L'i')
        return text.Mid(1);
    if (digits.IsEmpty())
        return number;
    const CString prefix = GetPrefix();
    if (digits[0] == L'+')
        return text;
    const int length = prefix.GetLength();
    if (!prefix.IsEmpty() && digits.GetLength() > length && digits.Left(length) == prefix &&
        digits[length] == L'0')
        return text;
    if (digits[0] == L'0')
        return prefix + text;
    text.Replace(L"e", prefix.GetString());
    return text;
}

bool CGSMSession::Answer() {
    if (!m_bOnline)
        return false;
    if (m_nCallType != CALLTYPE_VOICE)
        return CSessionBase::Answer();
    if (!IsConnecting())
        return true;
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
    if (IsConnected())
        CSessionBase::Hangup();
    else if (IsConnecting())
        Reject();
    return true;
}

void CGSMSession::Multiparty(int n) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return;
    if (n >= 0) {
        CString command;
        command.Format(L"+CHLD=%d", n);
        device->execute_set(command, kCommandTimeout);
    }
    if (DeviceType() != kAudiovoxType)
        return;
    CStringArray lines;
    if (!device->execute_generic(lines, L"+CLCC", kCommandTimeout, L"OK"))
        return;
    for (int i = 0; i < lines.GetSize(); ++i) {
        const int colon = lines[i].Find(L':');
        if (colon < 0 || strip(lines[i].Left(colon)) != L"+CLCC")
            continue;
        CStringArray fields;
        splitquoted(lines[i].Mid(colon + 1), L',', fields, L'"');
        if (fields.GetSize() < 5)
            continue;
        if (convert2int(fields[3]) != 0)
            continue; // voice calls only
        CString number;
        if (fields.GetSize() > 5) {
            number = ::stripquotes(strip(fields[5]), L'"');
            number.TrimLeft(L'+');
            if (fields.GetSize() > 6 && convert2int(fields[6]) == kInternational)
                number = CString(L"+") + number;
        }
        COnCallState event;
        event.m_nCallId = convert2int(fields[0]);
        event.m_nState = CallStateOfClcc(convert2int(fields[2]));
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
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return;
    const int type = DeviceType();
    if (type == 2) {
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
    if (type == kKeypadVolumeType) {
        for (int i = 0; i < tones.GetLength(); ++i) {
            CString command;
            command.Format(L"+CKPD=\"%c\"", tones[i]);
            device->execute_set(command, kCommandTimeout);
        }
        return;
    }
    CString list;
    for (int i = 0; i < tones.GetLength(); ++i) {
        if (i > 0)
            list += L',';
        list += tones[i];
    }
    if (IsOneOf(type, {4, 5, 15, 24, 25}))
        device->execute_set(L"+VTS=\"" + list + L"\"", kCommandTimeout);
    else
        device->execute_set(L"+VTS=" + list, kCommandTimeout);
}

void CGSMSession::GetVolumeRange(int& minimum, int& maximum) {
    const int type = DeviceType();
    if (IsOneOf(type, {2, 24, 25})) {
        minimum = 0;
        maximum = 7;
    } else if (IsOneOf(type, {3, 4, 5, 6, 22})) {
        minimum = 0;
        maximum = 8;
    } else if (IsOneOf(type, {11, 12, 13})) {
        minimum = 1;
        maximum = 255;
    } else if (IsOneOf(type, {14, 18, 21})) {
        minimum = 0;
        maximum = 255;
    } else if (IsOneOf(type, {15, 16})) {
        minimum = 0;
        maximum = 100;
    } else if (IsOneOf(type, {19, 20})) {
        minimum = 0;
        maximum = 4;
    } else {
        minimum = 1;
        maximum = 10;
    }
}

int CGSMSession::GetVolume() {
    int minimum = 0;
    int maximum = 0;
    GetVolumeRange(minimum, maximum);
    const int type = DeviceType();
    if (type == kKeypadVolumeType) {
        const int percent = Percentage(kKeypadDefaultLevel - minimum, minimum, maximum);
        if (gsmpref != nullptr && gsmpref->m_nVolume == -1)
            gsmpref->m_nVolume = percent;
        return percent;
    }
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return -1;
    auto ask = [&](const wchar_t* command) {
        return device->execute_question(command, L"?", kVolumeQuestionTimeout, false, true);
    };
    int value = 0;
    if (IsOneOf(type, {1, 14, 15, 16, 18, 19, 20, 21, 24})) {
        const CString answer = ask(L"+CLVL");
        if (answer.IsEmpty() || convert2int(answer) < 0)
            return -1;
        value = convert2int(answer) - minimum;
    } else if (type == 2) {
        CStringArray fields;
        split(ask(L"+VSMV"), L',', fields);
        if (fields.GetSize() != 2 || convert2int(fields[0]) < 0)
            return -1;
        value = maximum - convert2int(fields[0]); // the scale runs the other way
    } else if (IsOneOf(type, {3, 4, 5, 6})) {
        const CString answer = ask(L"L");
        if (answer.IsEmpty() || convert2int(answer) < 0)
            return -1;
        value = convert2int(answer) - minimum;
    } else if (IsOneOf(type, {11, 12, 13})) {
        const CString answer = ask(L"+VGR");
        if (answer.IsEmpty() || convert2int(answer) < 0)
            return -1;
        value = maximum - std::max(convert2int(answer), 1);
    } else {
        return -1;
    }
    return Percentage(value, minimum, maximum);
}

bool CGSMSession::SetVolume(int percent) {
    if (percent < 0)
        return true;
    percent = std::min(percent, 100);
    int minimum = 0;
    int maximum = 0;
    GetVolumeRange(minimum, maximum);
    const int raw = RawLevel(percent, minimum, maximum);
    const int type = DeviceType();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;

    bool sent = false;
    CString command;
    if (IsOneOf(type, {1, 14, 18, 19, 20, 21, 24, 25})) {
        command.Format(L"+CLVL=%d", raw);
    } else if (type == 2) {
        command.Format(L"+VSMV=%d,12", minimum + maximum - raw);
    } else if (IsOneOf(type, {3, 4, 5, 6})) {
        command.Format(L"L=%d", raw);
    } else if (IsOneOf(type, {11, 12, 13})) {
        command.Format(L"+VGR=%d", minimum + maximum - raw);
    } else if (IsOneOf(type, {15, 16})) {
        command.Format(L"+CLVL=%d", std::max(percent - 1, 0));
    } else if (type == kKeypadVolumeType) {
        const int saved = gsmpref != nullptr ? gsmpref->m_nVolume : -1;
        const int from = saved < 0 ? kKeypadDefaultLevel : RawLevel(saved, minimum, maximum);
        sent = true;
        for (int step = from; step != raw && sent; step += raw > from ? 1 : -1)
            sent =
                device->execute_set(raw > from ? L"+CKPD=\"U\"" : L"+CKPD=\"D\"", kCommandTimeout);
    } else {
        // No volume command is known for this phone: claiming success would save a level
        // that was never set.
        return false;
    }
    if (type != kKeypadVolumeType)
        sent = device->execute_set(command, kCommandTimeout);
    if (!sent)
        return false;
    if (gsmpref != nullptr) {
        gsmpref->m_nVolume = percent;
        gsmpref->save();
    }
    return true;
}
