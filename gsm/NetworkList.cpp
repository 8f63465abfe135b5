#include "gsm/NetworkList.h"

#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GsmCoreTrace.h"
#include "gsm/GsmDialect.h"

#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

CPartTrace& Trace() {
    return GetGsmCoreTrace();
}

constexpr int kSearchLineTimeout = 30000;
constexpr int kAutomaticTimeout = 20000;
constexpr int kManualUnquotedTimeout = 30000;
constexpr int kManualTimeout = 15000;
constexpr int kFollowUpTimeout = 3000;
constexpr int kCurrentTimeout = 5000;
constexpr int kCountryDigits = 3;
constexpr int kFieldsPerOperator = 4;

const GSMDIALECT& DialectOf(const Ptr<CGSMDevice>& device) {
    if (device.isnull() || device->GetCorePref() == nullptr)
        return GetDialect(DEVICETYPE_UNIDENTIFIED);
    return GetDialect(device->GetCorePref()->m_dwDeviceType);
}

// A list member without its quotes; an empty member is an empty name.
bool UnquotedMember(const CString& member, CString& text) {
    text.Empty();
    return member.IsEmpty() || CAtReply(member).String(text);
}

std::filesystem::path FindNetworkFile(const CString& fileName) {
    // Opened by its bare name, so it lives in the root folder of the device; a suite run
    // straight from the build finds the copy laid beside the program.
    std::filesystem::path inRoot = platform::HandheldToLinuxPath(fileName.GetString());
    std::error_code error;
    if (!inRoot.empty() && std::filesystem::is_regular_file(inRoot, error))
        return inRoot;
    std::filesystem::path besideProgram =
        platform::ProgramFolder() / platform::ToUtf8(fileName.GetString());
    if (std::filesystem::is_regular_file(besideProgram, error))
        return besideProgram;
    return {};
}

} // namespace

// ---- CNetworkList ----------------------------------------------------------------------------

CNetworkList::CNetworkList(Ptr<CGSMDevice> device) : m_device(std::move(device)) {}

CNetworkList::~CNetworkList() = default;

bool CNetworkList::IsNumericCode(const CString& numeric) {
    const int length = numeric.GetLength();
    if (length != 5 && length != 6)
        return false;
    for (int i = 0; i < length; ++i) {
        if (numeric[i] < L'0' || numeric[i] > L'9')
            return false;
    }
    return true;
}

void CNetworkList::ResetData() {
    m_longNames.RemoveAll();
    m_shortNames.RemoveAll();
    m_numericNames.RemoveAll();
    m_countries.clear();
    m_operators.clear();
    m_status.clear();
    m_modes.clear();
    m_selection = 0;
}

bool CNetworkList::SplitLine(const CString& line, CString& prefix, CString& value,
                             wchar_t separator) {
    const int at = line.Find(separator);
    if (at < 0)
        return false;
    prefix = line.Left(at);
    // Only blanks go: a phone that writes no blank after the separator keeps its first
    // character.
    int start = at + 1;
    while (start < line.GetLength() && line[start] == L' ')
        ++start;
    value = line.Mid(start);
    return true;
}

void CNetworkList::AddOperator(BYTE status, const CString& longName, const CString& shortName,
                               const CString& numeric) {
    m_status.push_back(status);
    m_longNames.Add(longName);
    m_shortNames.Add(shortName);
    m_numericNames.Add(numeric);
    m_countries.push_back(static_cast<WORD>(convert2int(numeric.Left(kCountryDigits))));
    m_operators.push_back(static_cast<WORD>(convert2int(numeric.Mid(kCountryDigits))));
}

bool CNetworkList::Search() {
    ResetData();
    if (m_device.isnull())
        return false;
    CStringArray lines;
    if (!m_device->execute_generic(lines, L"+COPS=?", kSearchLineTimeout, L"OK"))
        return false;

    return ParseOperatorLines(lines);
}

bool CNetworkList::ParseOperatorLines(CStringArray& lines) {
    // Some phones break the list over several lines after a ','.
    for (int i = 0; i + 1 < lines.GetSize(); ++i) {
        const CString& line = lines[i];
        if (!line.IsEmpty() && line[line.GetLength() - 1] == L',')
            lines[i + 1] = CString(L"+COPS: ") + lines[i + 1];
    }

    for (int i = 0; i < lines.GetSize(); ++i) {
        CAtReply reply(lines[i]);
        if (!reply.Prefix(L"+COPS"))
            continue;
        // One group per operator, read up to its closing bracket: the access technology
        // behind the numeric code is there in some groups and not in others.
        while (reply.OpenList()) {
            std::vector<CString> members;
            while (!reply.CloseList()) {
                CString member;
                if (!reply.RawField(member)) {
                    Trace().Output(TRACE_WARNING, L"Damaged operator list (%s)\n",
                                   lines[i].GetString());
                    return true;
                }
                members.push_back(member);
            }
            // The lists of supported modes and formats hold no quoted name.
            const bool named = std::any_of(members.begin(), members.end(), [](const CString& m) {
                return !m.IsEmpty() && m[0] == L'"';
            });
            if (!named)
                return true;
            if (members.size() < kFieldsPerOperator) {
                Trace().Output(TRACE_WARNING, L"Operator list ends in a short entry (%s)\n",
                               lines[i].GetString());
                return true;
            }
            int status = 0;
            CString longName;
            CString shortName;
            CString numeric;
            if (!CAtReply(members[0]).Number(status) || status < 0 || status > 3 ||
                !UnquotedMember(members[1], longName) || !UnquotedMember(members[2], shortName) ||
                !UnquotedMember(members[3], numeric)) {
                Trace().Output(TRACE_WARNING, L"Skipping damaged operator entry (%s)\n",
                               lines[i].GetString());
                continue;
            }
            if (!IsNumericCode(numeric))
                return false;
            AddOperator(static_cast<BYTE>(status), longName, shortName, numeric);
        }
        // The empty group before the trailing lists ends the operators; a line that ends
        // behind a comma goes on in the next line.
        CString rest = reply.Rest();
        rest.Trim();
        if (!rest.IsEmpty())
            return true;
    }
    return true;
}

bool CNetworkList::ChangeAutomatic() {
    return Change(CString());
}

bool CNetworkList::ChangeManual(const CString& numeric) {
    // The code goes into the command (quoted for most phones): only digits may pass.
    if (!IsNumericCode(numeric))
        return false;
    return Change(numeric);
}

bool CNetworkList::Change(const CString& numeric) {
    if (m_device.isnull())
        return false;
    if (numeric.IsEmpty())
        return m_device->execute_set(L"+COPS=0", kAutomaticTimeout);
    const OperatorSelection selection = DialectOf(m_device).operatorSelection;
    CString command;
    if (selection == OperatorSelection::Unquoted) {
        command.Format(L"+COPS=1,2,%s", numeric.GetString());
        return m_device->execute_set(command, kManualUnquotedTimeout);
    }
    command.Format(L"+COPS=1,2,\"%s\"", numeric.GetString());
    const bool selected = m_device->execute_set(command, kManualTimeout);
    if (selection == OperatorSelection::QuotedTwice)
        m_device->execute_set(command, kFollowUpTimeout);
    else
        m_device->execute_set(L"+COPS=3,0", kFollowUpTimeout);
    return selected;
}

bool CNetworkList::GetCurrentNetwork(int& mode, int& format, CString& name) {
    mode = 0;
    format = 0;
    name.Empty();
    if (m_device.isnull())
        return false;
    const CString answer = m_device->execute_question(L"+COPS", L"?", kCurrentTimeout, false, true);
    if (answer.IsEmpty())
        return false;
    // A damaged field ends the reading; what was read before it stays.
    CAtReply reply(answer);
    if (reply.OptionalNumber(mode) && reply.OptionalNumber(format) && !reply.AtEnd() &&
        !reply.String(name))
        name.Empty();
    return true;
}

bool CNetworkList::SetNumericName(const CString& numeric) {
    CString code = numeric;
    // A quoted code ("24001" or "310410") is taken without its quotes.
    if ((code.GetLength() == 7 || code.GetLength() == 8) && code[0] == L'"' &&
        code[code.GetLength() - 1] == L'"')
        code = code.Mid(1, code.GetLength() - 2);
    if (!IsNumericCode(code))
        return false;
    ResetData();
    m_status.push_back(2);
    m_countries.push_back(static_cast<WORD>(convert2int(code.Left(kCountryDigits))));
    m_operators.push_back(static_cast<WORD>(convert2int(code.Mid(kCountryDigits))));
    m_selection = 0;
    return true;
}

int CNetworkList::GetCount() const {
    return static_cast<int>(m_countries.size());
}

CString CNetworkList::GetLongname(int index) {
    if (index < 0 || index >= m_longNames.GetSize())
        return CString();
    const CString& name = m_longNames[index];
    if (!name.IsEmpty())
        return name;
    CString made;
    made.Format(L"%s %s", FormatCountry(index).GetString(), FormatOperator(index).GetString());
    return made;
}

CString CNetworkList::GetShortname(int index) {
    if (index < 0 || index >= m_shortNames.GetSize())
        return CString();
    const CString& name = m_shortNames[index];
    if (!name.IsEmpty())
        return name;
    CString made;
    made.Format(L"%s %s", FormatCountry(index).GetString(), FormatOperator(index).GetString());
    return made;
}

CString CNetworkList::GetNumericname(int index) const {
    if (index < 0 || index >= m_numericNames.GetSize())
        return CString();
    return m_numericNames[index];
}

int CNetworkList::GetCountry(int index) const {
    return index >= 0 && index < GetCount() ? m_countries[static_cast<size_t>(index)] : 0;
}

int CNetworkList::GetOperator(int index) const {
    return index >= 0 && index < GetCount() ? m_operators[static_cast<size_t>(index)] : 0;
}

int CNetworkList::GetStatus(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_status.size()
               ? m_status[static_cast<size_t>(index)]
               : 0;
}

int CNetworkList::GetMode(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_modes.size()
               ? m_modes[static_cast<size_t>(index)]
               : 0;
}

CString CNetworkList::FormatCountry(int index) {
    CNetworkInfo& info = CNetworkInfo::GetNetworkInfo();
    info.setnetwork(GetCountry(index), GetOperator(index));
    return info.getcountryname();
}

CString CNetworkList::FormatOperator(int index) {
    CNetworkInfo& info = CNetworkInfo::GetNetworkInfo();
    info.setnetwork(GetCountry(index), GetOperator(index));
    return info.getshortname();
}

// ---- CNetworkInfo ----------------------------------------------------------------------------

CNetworkInfo& CNetworkInfo::GetNetworkInfo() {
    static CNetworkInfo info;
    return info;
}

CNetworkInfo::CNetworkInfo() : CNetworkInfo(CString(kFileName)) {}

CNetworkInfo::CNetworkInfo(const CString& fileName) : m_fileName(fileName) {
    init();
}

bool CNetworkInfo::init() {
    const std::filesystem::path path = FindNetworkFile(m_fileName);
    std::ifstream in;
    if (!path.empty())
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        Trace().Output(TRACE_ERROR, L"Failed to read network file %s\n", m_fileName.GetString());
        return false;
    }
    // In one read: a stream read a character at a time grows the text over and over.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        text.resize(static_cast<size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    } else if (size < 0) {
        in.clear();
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every line names at most one operator: room for all of them at once, so that the tables
    // are not moved to fresh memory again and again as they fill.
    const auto lines =
        static_cast<size_t>(std::count_if(
            text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) +
        1;
    m_operatorCountries.reserve(m_operatorCountries.size() + lines);
    m_operatorCodes.reserve(m_operatorCodes.size() + lines);
    m_operatorNames.SetSize(m_operatorNames.GetSize(),
                            static_cast<int>(std::min<size_t>(lines, INT_MAX)));
    size_t position = 0;
    bool countries = true;
    CString line;
    while (readline(text, position, line)) {
        if (line.IsEmpty())
            break; // an empty line ends the file
        if (line[0] == L'#')
            continue;
        if (line.Find(L"-----") >= 0) {
            countries = false;
            continue;
        }
        if (countries)
            processcountry(line);
        else
            processoperator(line);
    }
    m_operatorNames.SetSize(m_operatorNames.GetSize(), 0); // grows by half again from here
    return true;
}

bool CNetworkInfo::readline(const std::string& text, size_t& position, CString& line) const {
    if (position >= text.size())
        return false;
    size_t end = position;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0')
        ++end;
    line = CString(platform::FromAnsi(std::string_view(text).substr(position, end - position)));
    position = end;
    // CR LF ends a line; a lone LF or NUL ends it as well.
    if (position < text.size() && text[position] == '\r')
        ++position;
    if (position < text.size() && (text[position] == '\n' || text[position] == '\0'))
        ++position;
    return true;
}

void CNetworkInfo::processcountry(const CString& line) {
    const int comma = line.Find(L',');
    if (comma < 0)
        return;
    m_countryCodes.push_back(convert2int(line.Left(comma)));
    m_countryNames.Add(stripquotes(line.Mid(comma + 1)));
}

void CNetworkInfo::processoperator(const CString& line) {
    // Country, network code and the quoted name (which may hold commas), found in place: a
    // line split into pieces cost a handful of strings for each of hundreds of thousands.
    const int first = line.Find(L',');
    const int second = first < 0 ? -1 : line.Find(L',', first + 1);
    if (second < 0 || second + 1 >= line.GetLength())
        return; // fewer than three fields
    m_operatorCountries.push_back(convert2int(line.Left(first)));
    m_operatorCodes.push_back(convert2int(line.Mid(first + 1, second - first - 1)));
    const int open = line.Find(L'"', second + 1);
    const int close = line.ReverseFind(L'"');
    // Moved in, not copied: Add would copy every name once more.
    const int slot = m_operatorNames.GetSize();
    m_operatorNames.SetSize(slot + 1);
    if (open >= 0 && close > open)
        m_operatorNames[slot] = line.Mid(open + 1, close - open - 1);
}

void CNetworkInfo::setnetwork(int country, int networkCode) {
    const bool countryChanged = country != m_country;
    if (countryChanged) {
        m_country = country;
        m_countryName = L"_";
        for (size_t i = 0; i < m_countryCodes.size(); ++i) {
            if (m_countryCodes[i] == country) {
                m_countryName = m_countryNames[static_cast<int>(i)];
                break;
            }
        }
    }
    // The same network code means another operator in another country, so a new country
    // looks the operator up again too.
    if (networkCode != m_operator || countryChanged) {
        m_operator = networkCode;
        m_operatorName = L"_";
        for (size_t i = 0; i < m_operatorCodes.size(); ++i) {
            if (m_operatorCountries[i] == country && m_operatorCodes[i] == networkCode) {
                m_operatorName = m_operatorNames[static_cast<int>(i)];
                break;
            }
        }
    }
}

void CNetworkInfo::split(const CString& line, wchar_t separator, CStringArray& pieces) {
    ::split(line, separator, pieces);
    // The framework's split keeps empty pieces and adds none after a final separator.
    if (separator == L'\r') {
        for (int i = 0; i < pieces.GetSize(); ++i)
            pieces[i].Trim();
    }
}

CString CNetworkInfo::stripquotes(const CString& text) {
    const int first = text.Find(L'"');
    const int last = text.ReverseFind(L'"');
    if (first < 0 || last <= first)
        return CString();
    return text.Mid(first + 1, last - first - 1);
}
