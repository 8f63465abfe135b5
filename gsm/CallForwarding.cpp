/*
 * Turns forwarding requests into "+CCFC" commands for the device, and the device's answer into
 * records a caller can pick by class. Register cleans the number and builds its own command, while
 * Enable, Disable and Delete go through SetMode. Query empties m_results, sends the question and
 * lets ParseResult append a record for a readable result line; GetQueryResult then searches what
 * the last Query left. Without a device the commands fail before anything is sent.
 */
#include "gsm/CallForwarding.h"

#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GsmCoreTrace.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr int kRegisterTimeout = 15000;
constexpr int kSwitchTimeout = 3000;
constexpr int kEraseTimeout = 15000;
constexpr int kQueryLineTimeout = 50000;
// Leaves the class out of a command; as a mask in SharesClass it accepts a result with any class
// bit set.
constexpr int kNoClass = -1;
constexpr int kNoTime = -1;
constexpr int kInternationalType = 145;

// The values are written into the command as its second field, so they must not be renumbered.
enum MODE { MODE_DISABLE = 0, MODE_ENABLE = 1, MODE_QUERY = 2, MODE_REGISTER = 3, MODE_ERASE = 4 };

// The number as it may stand between the quotes of the command: formatting characters go, and
// anything that is no dialling character (a quote above all) refuses the number.
bool DialString(const CString& number, CString& out) {
    // "+49 (30) 12-34" comes out as "+49301234". After a refusal `out` holds the characters taken
    // so far, so it is only usable when the result is true.
    out.Empty();
    for (int i = 0; i < number.GetLength(); ++i) {
        const wchar_t c = number[i];
        if ((c >= L'0' && c <= L'9') || c == L'+' || c == L'*' || c == L'#')
            out += c;
        else if (c != L' ' && c != L'-' && c != L'(' && c != L')' && c != L'.' && c != L'/')
            return false;
    }
    // A number made of formatting characters alone is refused like an empty one.
    return !out.IsEmpty();
}

// Classes are bit sets, so one common bit is enough: class 5 (voice and fax) matches mask 4 but
// not mask 2. A result with class 0 matches no mask.
bool SharesClass(int resultClass, int mask) {
    if (mask == kNoClass)
        return resultClass != 0;
    return (resultClass & mask) != 0;
}

} // namespace

CCallForwarding::CCallForwarding() = default;

CCallForwarding::CCallForwarding(Ptr<CGSMDevice> device) : m_device(std::move(device)) {}

CCallForwarding::CCallForwarding(const CCallForwarding& other)
    : m_device(other.m_device), m_nResults(other.m_nResults) {
    std::copy(std::begin(other.m_results), std::end(other.m_results), std::begin(m_results));
}

CCallForwarding& CCallForwarding::operator=(const CCallForwarding& other) {
    if (this != &other) {
        // Copying the array onto itself is not allowed for std::copy, hence the self-assignment
        // check above. All slots are copied, the unused ones too.
        std::copy(std::begin(other.m_results), std::end(other.m_results), std::begin(m_results));
        m_nResults = other.m_nResults;
        m_device = other.m_device;
    }
    return *this;
}

CCallForwarding::~CCallForwarding() = default;

bool CCallForwarding::Register(REASON reason, const CString& number, int cls, int time) {
    if (m_device.isnull())
        return false;
    CString dial;
    // The number stands between quotes in the command, so it must pass DialString before any
    // command text is built.
    if (!DialString(number, dial)) {
        GetGsmCoreTrace().Output(TRACE_ERROR, L"Call forwarding number refused (%s)\n",
                                 number.GetString());
        return false;
    }
    CString classText;
    if (cls != kNoClass)
        classText.Format(L"%d", cls);
    CString command;
    // The time stands behind the class, so this form carries a class field even when classText is
    // empty.
    if (time != kNoTime && time != 0) {
        CString timeText;
        timeText.Format(L"%d", time);
        command.Format(L"+CCFC=%d,%d,\"%s\",%s,%s,,,%s", static_cast<int>(reason), MODE_REGISTER,
                       dial.GetString(), L"", classText.GetString(), timeText.GetString());
    } else if (cls != kNoClass || time == 0) {
        // Reached with a class, or with a time of 0; the time itself is not written here.
        command.Format(L"+CCFC=%d,%d,\"%s\",%s,%s", static_cast<int>(reason), MODE_REGISTER,
                       dial.GetString(), L"", classText.GetString());
    } else {
        // With neither class nor time the command ends at the number: reason 0 and number 123 give
        // +CCFC=0,3,"123".
        command.Format(L"+CCFC=%d,%d,\"%s\"", static_cast<int>(reason), MODE_REGISTER,
                       dial.GetString());
    }
    return m_device->execute_set(command, kRegisterTimeout);
}

bool CCallForwarding::Enable(REASON reason, int cls) {
    return SetMode(reason, MODE_ENABLE, cls, kSwitchTimeout);
}

bool CCallForwarding::Disable(REASON reason, int cls) {
    return SetMode(reason, MODE_DISABLE, cls, kSwitchTimeout);
}

bool CCallForwarding::Delete(REASON reason, int cls) {
    return SetMode(reason, MODE_ERASE, cls, kEraseTimeout);
}

// The class is the fifth field, so the number and type before it are left blank but keep their
// commas: reason 0, mode 1 and class 1 give "+CCFC=0,1,,,1".
bool CCallForwarding::SetMode(REASON reason, int mode, int cls, int timeout) {
    if (m_device.isnull())
        return false;
    CString command;
    if (cls == kNoClass)
        command.Format(L"+CCFC=%d,%d", static_cast<int>(reason), mode);
    else
        command.Format(L"+CCFC=%d,%d,,,%d", static_cast<int>(reason), mode, cls);
    return m_device->execute_set(command, timeout);
}

// True means that some result shares a class with `cls`, not that the forwarding is active:
// "+CCFC: 0,1" also satisfies class 1. The caller has to look at bNotActive for that.
bool CCallForwarding::Query(REASON reason, int cls) {
    if (m_device.isnull())
        return false;
    // Cleared before the command goes out, so a failed query leaves no results of an earlier one
    // behind.
    for (QUERY_STRUCT& result : m_results)
        result = QUERY_STRUCT{};
    m_nResults = 0;

    CString command;
    if (cls == kNoClass)
        command.Format(L"+CCFC=%d,%d", static_cast<int>(reason), MODE_QUERY);
    else
        command.Format(L"+CCFC=%d,%d,,,%d", static_cast<int>(reason), MODE_QUERY, cls);
    CStringArray lines;
    if (!m_device->execute_generic(lines, command, kQueryLineTimeout, L"OK") ||
        lines.GetSize() == 0)
        return false;

    for (int i = 0; i < lines.GetSize(); ++i) {
        CAtReply reply(lines[i]);
        // Anything else in the answer (a stray unsolicited line) is passed over, and so is a
        // damaged result: neither may end the query before the results behind it.
        if (!reply.Prefix(L"+CCFC")) {
            GetGsmCoreTrace().Output(TRACE_WARNING, L"Ignoring line in +CCFC answer (%s)\n",
                                     lines[i].GetString());
            continue;
        }
        // The count check comes first because ParseResult writes at m_nResults without testing it.
        // Results beyond kMaxResults are dropped without a trace line.
        if (m_nResults < kMaxResults && !ParseResult(reply))
            GetGsmCoreTrace().Output(TRACE_WARNING, L"Damaged +CCFC result (%s)\n",
                                     lines[i].GetString());
    }

    for (int i = 0; i < m_nResults; ++i) {
        if (SharesClass(m_results[i].nClass, cls))
            return true;
    }
    return false;
}

// Expects the cursor behind the prefix. The record is filled locally and stored at the very end,
// so a refusal on the way leaves m_results and the count untouched.
bool CCallForwarding::ParseResult(CAtReply& reply) {
    // Must be taken before the first read, as FieldCount counts from the cursor on; it decides
    // below which fields are present.
    const int n = reply.FieldCount();
    QUERY_STRUCT result;
    int status = 0;
    if (n < 1 || !reply.Number(status))
        return false;
    result.bNotActive = status == 0;
    if (n >= 2 && !reply.OptionalNumber(result.nClass))
        return false;
    CString number;
    if (n >= 3 && !reply.IsEmptyField() && !reply.String(number))
        return false;
    if (n >= 3 && reply.IsEmptyField())
        reply.Skip();
    if (n >= 4 && !reply.OptionalNumber(result.nNumberType))
        return false;
    // A subaddress is a string to the phone; the record keeps it only when it is a number.
    const auto numberOrZero = [&reply](int& value) {
        // A failed read leaves the cursor on the field, so it has to be skipped for the next read
        // to reach the field behind it.
        if (!reply.OptionalNumber(value)) {
            value = 0;
            reply.Skip();
        }
    };
    // With five fields the last is the time; with six or seven the fifth and sixth are the
    // subaddress and its type, and the seventh is the time. 1,1,"123",129,,,20 has seven fields
    // and gives subaddress 0 and time 20.
    if (n == 5) {
        numberOrZero(result.nTime);
    } else if (n == 6 || n == 7) {
        numberOrZero(result.nSubaddress);
        numberOrZero(result.nSubaddressType);
        if (n == 7)
            numberOrZero(result.nTime);
    }
    // A '+' the phone wrote stays whatever the type says; type 145 adds one when it is missing.
    number.Trim();
    // Done before the cut below, so an added '+' counts towards the stored length: "4930123" with
    // type 145 becomes "+4930123".
    if (result.nNumberType == kInternationalType && !number.IsEmpty() && number[0] != L'+')
        number = CString(L"+") + number;
    // The record holds 29 characters; a longer number is cut, never written past the end.
    const int length = std::min(number.GetLength(), QUERY_STRUCT::kNumberLength - 1);
    std::wmemcpy(result.szNumber, number.GetString(), static_cast<size_t>(length));
    // `length` is at most 29, the last index of szNumber, so the terminator fits.
    result.szNumber[length] = L'\0';
    m_results[m_nResults] = result;
    ++m_nResults;
    return true;
}

// Gives the first match in the order of the phone's answer. When nothing matches, `out` is reset
// to an empty record, so the caller never keeps old contents.
bool CCallForwarding::GetQueryResult(QUERY_STRUCT* out, int classMask) const {
    if (out == nullptr)
        return false;
    for (int i = 0; i < m_nResults; ++i) {
        if (SharesClass(m_results[i].nClass, classMask)) {
            *out = m_results[i];
            return true;
        }
    }
    *out = QUERY_STRUCT{};
    return false;
}
