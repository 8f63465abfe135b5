/*
 * Reads and writes the phone books of the SIM and the phone over AT commands: "+CPBR" lines become
 * heap contacts, and names and numbers become "+CPBW" commands. SetDevice comes first, then Init,
 * which makes the name converter, then InitSize, which learns the index range that GetAll needs
 * and GetRange counts from. Device operations pass through SetMemoryType, which sends "+CPBS" only
 * when the shared record names another memory. The simulated extractor at the end serves fixed
 * entries without a device.
 */
#include "gsm/NumberExtractor.h"

#include "framework/AppManager.h"
#include "framework/StringHelpers.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/CharacterSet.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmCoreTrace.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

CPartTrace& Trace() {
    return GetGsmCoreTrace();
}

constexpr int kCharsetTimeout = 3000;
constexpr int kSelectTimeout = 3000;
constexpr int kSizeTimeout = 15000;
constexpr int kReadAllTimeout = 120000;
constexpr int kReadOneTimeout = 5000;
constexpr int kWriteTimeout = 3000;
constexpr int kRangeMsPerEntry = 1000;
constexpr int kInternational = 145;
constexpr int kNational = 129;
constexpr UINT kIconError = 0x10; // the message box's stop icon
constexpr const wchar_t* kErrorText = L"Failed to communicate with GSM device.";
constexpr const wchar_t* kCaption = L"    ";

// The memory last selected with "+CPBS", shared by every extractor of the device. The phone
// preferences keep it so that a log-off forgets it; a device over the bare core preferences
// (the SIM manager's) keeps it here.
std::mutex& SelectedLock() {
    static std::mutex lock;
    return lock;
}

// "Unknown" stands for no known selection: it differs from the wanted memory name, so the next
// SetMemoryType sends its command.
CString& CoreSelected() {
    static CString selected = L"Unknown";
    return selected;
}

// Preferences that are not GSMPreferences, null included, fall back to the one process-wide text.
// The result is copied while the lock is held.
CString SelectedMemory(CGSMCorePref* preferences) {
    std::scoped_lock lock(SelectedLock());
    if (auto* phone = dynamic_cast<GSMPreferences*>(preferences))
        return phone->m_strDeviceText;
    return CoreSelected();
}

void SetSelectedMemory(CGSMCorePref* preferences, const CString& memory) {
    std::scoped_lock lock(SelectedLock());
    if (auto* phone = dynamic_cast<GSMPreferences*>(preferences))
        phone->m_strDeviceText = memory;
    else
        CoreSelected() = memory;
}

// A text between the double quotes of an AT argument: a '"' would end the argument early and
// let the rest pass as further arguments, so it and the escape character go as hex escapes.
CString QuotedArgumentText(const CString& text) {
    // Built character by character from the original, so the backslash of a new escape is not
    // escaped again: A"B becomes A\22B. Callers must apply it once only, since a second pass would
    // turn that backslash into \5C.
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text[i];
        if (c == L'"')
            out += L"\\22";
        else if (c == L'\\')
            out += L"\\5C";
        else
            out += c;
    }
    return out;
}

} // namespace

// ---- CExtractorContact -----------------------------------------------------------------------

CExtractorContact::CExtractorContact(const CString& name, const CString& number, int index,
                                     MEMORYTYPE memory)
    : m_strName(name), m_strNumber(number), m_nIndex(index), m_memoryType(memory) {}

CExtractorContact::~CExtractorContact() = default;

CNumberExtractor::~CNumberExtractor() = default;

// ---- helpers ---------------------------------------------------------------------------------

CString filterdialdigits(const CString& number) {
    // Keeps the order and drops the rest: "+46 (0)70-12" becomes "+4607012". No quote or backslash
    // can pass, which is why Add puts the result between quotes without escaping it.
    CString out;
    for (int i = 0; i < number.GetLength(); ++i) {
        const wchar_t c = number[i];
        if ((c >= L'0' && c <= L'9') || c == L'#' || c == L'*' || c == L'+' || c == L'p')
            out += c;
    }
    return out;
}

// The leading '+' alone decides: "+4687654321" gives 145, while "081234567", "*100#" and an empty
// number give 129.
int numbertype(const CString& number) {
    const CString trimmed = strip(number);
    return !trimmed.IsEmpty() && trimmed[0] == L'+' ? kInternational : kNational;
}

// ---- CSIMExtractor ---------------------------------------------------------------------------

CSIMExtractor::CSIMExtractor() = default;

// Call this when the phone may no longer have the recorded memory selected; otherwise
// SetMemoryType would trust the old record and the next command could reach the wrong phone book.
void CSIMExtractor::ForgetSelectedMemory(CGSMCorePref* preferences) {
    SetSelectedMemory(preferences, L"Unknown");
}

CSIMExtractor::CSIMExtractor(MEMORYTYPE memory) : m_memoryType(memory) {}

// The copy uses the same device and converter, so it can work without its own Init. A new member
// has to be added both here and in the assignment below.
CSIMExtractor::CSIMExtractor(const CSIMExtractor& other)
    : CNumberExtractor(other), m_device(other.m_device), m_memoryType(other.m_memoryType),
      m_nFirstIndex(other.m_nFirstIndex), m_nLastIndex(other.m_nLastIndex),
      m_nMaxNameLength(other.m_nMaxNameLength), m_nMaxNumberLength(other.m_nMaxNumberLength),
      m_characterSet(other.m_characterSet) {}

CSIMExtractor& CSIMExtractor::operator=(const CSIMExtractor& other) {
    if (this != &other) {
        CNumberExtractor::operator=(other);
        m_device = other.m_device;
        m_memoryType = other.m_memoryType;
        m_nFirstIndex = other.m_nFirstIndex;
        m_nLastIndex = other.m_nLastIndex;
        m_nMaxNameLength = other.m_nMaxNameLength;
        m_nMaxNumberLength = other.m_nMaxNumberLength;
        m_characterSet = other.m_characterSet;
    }
    return *this;
}

CSIMExtractor::~CSIMExtractor() = default;

// Only the device changes. The converter, index range and lengths stay as they were until Init and
// InitSize run against the new device.
bool CSIMExtractor::SetDevice(Ptr<CGSMDevice> device) {
    m_device = std::move(device);
    return true;
}

bool CSIMExtractor::IsOk() {
    return !m_device.isnull();
}

// Returns false in every case, so that callers can report and fail in one statement. The user sees
// one fixed text, and only if error messages are on and an application manager exists.
bool CSIMExtractor::ShowError(const CString& command, const CString& text) {
    (void)command;
    (void)text;
    Trace().Output(TRACE_INFO, L"%s\n", kErrorText);
    if (m_bErrorMessages) {
        if (CAppManager* context = CAppManager::GetAppManager())
            context->MessageBoxW(kErrorText, kIconError, kCaption);
    }
    return false;
}

// The converter is made only after the phone has accepted the GSM character set, because both
// sides must agree on how names are coded. Reading entries and Add refuse to run without it;
// InitSize and Delete do not need it.
bool CSIMExtractor::Init() {
    if (m_device.isnull())
        return false;
    if (!m_device->execute_set(L"+CSCS=\"GSM\"", kCharsetTimeout))
        return ShowError(L"+CSCS", CString());
    m_characterSet = std::make_shared<CCharacterSetDefault>();
    return true;
}

// Nothing is sent to the phone: it keeps its character set and selected memory.
bool CSIMExtractor::Uninit() {
    m_characterSet.reset();
    return true;
}

// An empty memory name in the preferences fails without a command. With "SM" wanted and "Unknown"
// recorded, the first call sends +CPBS="SM" and the next one sends nothing.
bool CSIMExtractor::SetMemoryType() {
    if (m_device.isnull())
        return false;
    CGSMCorePref* preferences = m_device->GetCorePref();
    if (preferences == nullptr)
        return false;
    const CString memory = m_memoryType == MEMORYTYPE_SIM ? preferences->m_strSimMemory
                                                          : preferences->m_strPhoneMemory;
    if (memory.IsEmpty())
        return false;
    if (memory == SelectedMemory(preferences))
        return true;
    CString command;
    command.Format(L"+CPBS=\"%s\"", QuotedArgumentText(memory).GetString());
    if (!m_device->execute_set(command, kSelectTimeout))
        return ShowError(command, CString());
    // Recorded only after the phone accepted the command, so a failed selection is tried again
    // next time.
    SetSelectedMemory(preferences, memory);
    return true;
}

// True means that the phone answered, not that its answer was understood: an unreadable range
// stays 0 to 0 and unreadable lengths become 0. The range is cleared first, so a failure here also
// makes GetMemorySize return 0 and GetAll refuse.
bool CSIMExtractor::InitSize() {
    m_nFirstIndex = 0;
    m_nLastIndex = 0;
    if (!SetMemoryType())
        return false;
    const CString reply = m_device->execute_question(L"+CPBR", L"=?", kSizeTimeout, false, true);
    if (reply.IsEmpty())
        return ShowError(L"+CPBR=?", CString());

    // "(first-last),number length,name length" and, on newer phones, more lengths behind.
    CAtReply range(reply);
    int first = 0;
    int last = 0;
    // "(1-250),40,18" gives first 1 and last 250. Both are stored only once the whole list has
    // been read.
    if (range.OpenList() && range.Range(first, last) && range.CloseList()) {
        m_nFirstIndex = first;
        m_nLastIndex = last;
    }
    Trace().Output(TRACE_INFO, L"First index: %d, last index: %d\n", m_nFirstIndex, m_nLastIndex);

    // A second reader starts again at the front, so the lengths do not depend on how far the range
    // reading got. In "(1-250),40,18" the number length is 40 and the name length 18.
    CAtReply lengths(reply);
    int numberLength = 0;
    int nameLength = 0;
    if (lengths.Skip() && lengths.Number(numberLength) && lengths.Number(nameLength)) {
        m_nMaxNumberLength = numberLength;
        m_nMaxNameLength = nameLength;
        Trace().Output(TRACE_INFO, L"Max name length: %d, max number length: %d\n",
                       m_nMaxNameLength, m_nMaxNumberLength);
    } else {
        Trace().Output(TRACE_ERROR, L"Failed to get device name and number lengths\n");
        m_nMaxNumberLength = 0;
        m_nMaxNameLength = 0;
    }
    return true;
}

// Both ends count: 1 to 250 makes 250 entries. A last index of 0 means that no range is known.
int CSIMExtractor::GetMemorySize() {
    if (m_nLastIndex <= 0)
        return 0;
    return m_nLastIndex - m_nFirstIndex + 1;
}

// On success the caller owns the new contact and must delete it; on failure the pointer is null.
// The line +CPBR: 5,"46701234567",145,"Anna" gives index 5, number +46701234567 and name Anna.
bool CSIMExtractor::InterpretLine(const CString& line, CExtractorContact*& contact) {
    contact = nullptr;
    if (m_characterSet == nullptr)
        return false;
    CAtReply reply(line);
    int index = 0;
    if (!reply.Prefix(L"+CPBR") || !reply.Number(index))
        return false;
    // Some phones put an empty field between the index and the quoted number.
    if (reply.IsEmptyField()) {
        // An empty field may be the stray one or a missing number, so a copy of the reader looks
        // ahead. In 5,,"0812",129,"Anna" a quoted text follows and the field is skipped; in
        // 5,,129,"Anna" it stays and is read below as an empty number.
        CAtReply behind(reply);
        CString quoted;
        if (behind.Skip() && behind.QuotedString(quoted))
            reply.Skip();
    }
    CString number;
    int type = 0;
    CString name;
    // A name whose closing quote is missing (a line cut inside it) is refused as damaged,
    // never replaced by whatever field follows.
    if (!(reply.IsEmptyField() ? reply.Skip() : reply.String(number)) ||
        !reply.OptionalNumber(type) || !reply.String(name))
        return false;
    number.Trim();
    // The type can say international where the text has no '+'. It is put back because Add derives
    // the type from that sign: without it the entry would be written again as 129.
    if (type == kInternational && !number.IsEmpty() && number[0] != L'+')
        number = CString(L"+") + number;
    Trace().Output(TRACE_INFO, L"ConvertToUnicode '%s'  --> ", name.GetString());
    name = m_characterSet->ConvertToUnicode(name);
    Trace().Output(TRACE_INFO, L"'%s'\n", name.GetString());
    contact = new CExtractorContact(name, number, index, m_memoryType);
    return true;
}

// Appends to the array, whose holder then owns the contacts. Callers must have passed
// SetMemoryType first, as it rejects the null device that is not tested here. The result is true
// even if no line could be interpreted.
bool CSIMExtractor::ReadLines(const CString& command, int timeout,
                              CExtractorContactArray& contacts) {
    CStringArray lines;
    if (!m_device->execute_generic(lines, command, timeout, L"OK"))
        return ShowError(command, CString());
    // A damaged entry or a stray line is passed over: the entries behind it are still read.
    for (int i = 0; i < lines.GetSize(); ++i) {
        CExtractorContact* contact = nullptr;
        if (!InterpretLine(lines[i], contact)) {
            Trace().Output(TRACE_ERROR, L"Failed to interpret line (%s)!\n", lines[i].GetString());
            continue;
        }
        contacts.Add(contact);
    }
    return true;
}

bool CSIMExtractor::GetAll(CExtractorContactArray& contacts) {
    // The old contacts are deleted before anything is checked, so the array must own its pointers,
    // and it comes back empty when the call is refused.
    for (int i = 0; i < contacts.GetSize(); ++i)
        delete contacts[i];
    contacts.RemoveAll();
    if (m_nLastIndex <= 0 || m_characterSet == nullptr || !SetMemoryType())
        return false;
    CString command;
    command.Format(L"+CPBR=%d,%d", m_nFirstIndex, m_nLastIndex);
    return ReadLines(command, kReadAllTimeout, contacts);
}

// Positions count from the first index of the memory: with first index 1, 0 to 9 sends +CPBR=1,10.
// Unlike GetAll, this adds to what the array already holds.
bool CSIMExtractor::GetRange(int first, int last, CExtractorContactArray& contacts) {
    if (last <= 0 || first < 0 || last < first || m_characterSet == nullptr || !SetMemoryType())
        return false;
    CString command;
    command.Format(L"+CPBR=%d,%d", first + m_nFirstIndex, last + m_nFirstIndex);
    // One second per entry and one more: 0 to 9 is ten entries and waits up to 11000 ms.
    return ReadLines(command, (last - first + 2) * kRangeMsPerEntry, contacts);
}

// The index is the phone's own, not a position as in GetRange. Name and number are written only on
// success.
bool CSIMExtractor::Get(unsigned index, CString& name, CString& number) {
    if (m_characterSet == nullptr || !SetMemoryType())
        return false;
    CString command;
    command.Format(L"+CPBR=%d", static_cast<int>(index));
    CString line;
    if (!m_device->execute_generic(line, command, kReadOneTimeout))
        return ShowError(command, CString());
    CExtractorContact* contact = nullptr;
    if (!InterpretLine(line, contact)) {
        Trace().Output(TRACE_ERROR, L"Failed to interpret line (%s)!\n", line.GetString());
        return false;
    }
    name = contact->m_strName;
    number = contact->m_strNumber;
    delete contact;
    return true;
}

// "+CPBW" with an index and no further fields erases that entry.
bool CSIMExtractor::Delete(unsigned index) {
    if (!SetMemoryType())
        return false;
    CString command;
    command.Format(L"+CPBW=%d", static_cast<int>(index));
    if (!m_device->execute_set(command, kWriteTimeout))
        return ShowError(command, CString());
    return true;
}

bool CSIMExtractor::Add(unsigned index, CString& name, CString& number) {
    if (m_characterSet == nullptr || !SetMemoryType())
        return false;
    Trace().Output(TRACE_INFO, L"Add <'%s': '%s'> to index %d\n", name.GetString(),
                   number.GetString(), static_cast<int>(index));
    // The caller's number is replaced by the filtered one, even if the write then fails.
    number = filterdialdigits(number);
    // Taken from the filtered number: "(+46) 70" has become "+4670", so its '+' leads and the type
    // is 145.
    const int type = numbertype(number);
    const CString converted = m_characterSet->ConvertFromUnicode(name);
    Trace().Output(TRACE_INFO, L"ConvertFromUnicode '%s'  --> '%s'\n", name.GetString(),
                   converted.GetString());
    CString command;
    // The name is escaped after its conversion, so the converter does not see the escapes. Index
    // 3, "Anna" and "+4670123" give +CPBW=3,"+4670123",145,"Anna".
    command.Format(L"+CPBW=%d,\"%s\",%d,\"%s\"", static_cast<int>(index), number.GetString(), type,
                   QuotedArgumentText(converted).GetString());
    if (!m_device->execute_set(command, kWriteTimeout))
        return ShowError(command, CString());
    return true;
}

// Writing to an occupied index replaces its entry, so a change is the same command as Add and
// needs both name and number.
bool CSIMExtractor::Modify(unsigned index, CString& name, CString& number) {
    return Add(index, name, number);
}

// ---- CSimulatedExtractor ---------------------------------------------------------------------

namespace {

struct SimulatedEntry {
    const wchar_t* name;
    const wchar_t* number;
};

constexpr SimulatedEntry kSimEntries[] = {
    {L"Anna Berg", L"+46701234567"}, {L"Voicemail", L"+46707000000"}, {L"Home", L"081234567"},
    {L"Office", L"+4687654321"},     {L"Taxi", L"0201234567"},
};

constexpr SimulatedEntry kPhoneEntries[] = {
    {L"Carl Dahl", L"+46731112233"},
    {L"Eva Fors", L"0709988776"},
    {L"Service", L"*100#"},
};

} // namespace

bool CSimulatedExtractor::GetAll(CExtractorContactArray& contacts) {
    for (int i = 0; i < contacts.GetSize(); ++i)
        delete contacts[i];
    contacts.RemoveAll();
    return GetRange(0, kMemorySize - 1, contacts);
}

// Positions outside the table are passed over without an error. For the SIM, 3 to 10 adds Office
// and Taxi with indexes 4 and 5, as indexes start at 1. The caller owns the added contacts.
bool CSimulatedExtractor::GetRange(int first, int last, CExtractorContactArray& contacts) {
    const SimulatedEntry* entries = m_memoryType == MEMORYTYPE_SIM ? kSimEntries : kPhoneEntries;
    const int count = m_memoryType == MEMORYTYPE_SIM ? static_cast<int>(std::size(kSimEntries))
                                                     : static_cast<int>(std::size(kPhoneEntries));
    for (int i = std::max(first, 0); i <= last && i < count; ++i)
        contacts.Add(
            new CExtractorContact(entries[i].name, entries[i].number, i + 1, m_memoryType));
    return true;
}
