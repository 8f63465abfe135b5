/*
 * Loads and stores the owner's texts as two fixed-layout binary registry values, one holding five
 * fields and one holding the notes. Both directions use the same field table, and entry i of the
 * table belongs to text[i]. Loading fetches a whole record and then cuts the fields out of it;
 * saving fills zeroed buffers and writes each one whole.
 */
#include "framework/Owner.h"

#include "framework/Registry.h"
#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <array>

namespace {

constexpr const wchar_t* kOwnerKey = L"ControlPanel\\Owner";

struct Field {
    int offset;     // bytes into the record's data
    int characters; // UTF-16 units, terminator included
};
// Offsets are bytes and widths are UTF-16 units, so the first field covers bytes 0 to 71 (36 * 2)
// and the second starts at 72. The third ends at 144 + 258 = 402; the bytes from there to 516
// belong to no field and are saved as zero. The last ends at 636, inside the 640-byte record.
constexpr std::array<Field, 5> kOwnerFields = {
    {{0, 36}, {72, 36}, {144, 129}, {516, 24}, {564, 36}}};
constexpr Field kNotesField = {0, 120};

// Reads a field up to its terminator, or its whole width when a damaged record has none.
CString ReadField(const BYTE* data, int size, const Field& field) {
    std::wstring text;
    for (int i = 0; i < field.characters; ++i) {
        const int at = field.offset + 2 * i;
        // Both bytes of a unit must lie within the data read. For a field at offset 0 and a size
        // of 5, the units at 0 and 2 are taken and the half unit at 4 is dropped.
        if (at + 1 >= size)
            break;
        const wchar_t unit = static_cast<wchar_t>(data[at] | (data[at + 1] << 8));
        if (unit == L'\0')
            break;
        text.push_back(unit);
    }
    return CString(text.c_str());
}

// Writes a field cut to its width, terminator inside. Characters beyond the BMP do not occur in
// owner texts; they are stored as '?' rather than split.
void WriteField(BYTE* data, const Field& field, const CString& value) {
    // Leaves room for the terminator but does not write it, so the buffer must be zeroed
    // beforehand. A 40-character text in a 36-unit field keeps its first 35 characters.
    const int count = std::min(value.GetLength(), field.characters - 1);
    for (int i = 0; i < count; ++i) {
        wchar_t c = value.GetAt(i);
        if (static_cast<unsigned>(c) > 0xFFFF)
            c = L'?';
        data[field.offset + 2 * i] = static_cast<BYTE>(c & 0xFF);
        data[field.offset + 2 * i + 1] = static_cast<BYTE>((c >> 8) & 0xFF);
    }
}

bool ReadRecord(CRegistry& key, const wchar_t* name, BYTE* data, DWORD capacity, int& size) {
    DWORD length = capacity;
    if (key.GetBinaryValue(name, data, &length) != ERROR_SUCCESS)
        return false;
    size = static_cast<int>(length);
    return true;
}

} // namespace

IMPLEMENT_DYNCREATE(COwner, CObject)

COwner::COwner() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"COwner::COwner\n");
}

COwner::~COwner() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"COwner::~COwner\n");
}

int COwner::FetchInformation() {
    CRegistry key;
    if (key.OpenKey(HKEY_CURRENT_USER, kOwnerKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 0;
    BYTE owner[kOwnerBytes] = {};
    int size = 0;
    if (!ReadRecord(key, L"Owner", owner, sizeof(owner), size))
        return 0;
    for (std::size_t i = 0; i < kOwnerFields.size(); ++i)
        text[i] = ReadField(owner, size, kOwnerFields[i]);
    BYTE notesData[kNotesBytes] = {};
    if (!ReadRecord(key, L"Notes", notesData, sizeof(notesData), size))
        return 0;
    notes = ReadField(notesData, size, kNotesField);
    return 1;
}

int COwner::Save() {
    CRegistry key;
    if (key.CreateKey(HKEY_CURRENT_USER, kOwnerKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 0;
    BYTE owner[kOwnerBytes] = {};
    for (std::size_t i = 0; i < kOwnerFields.size(); ++i)
        WriteField(owner, kOwnerFields[i], text[i]);
    if (key.SetBinaryValue(L"Owner", owner, sizeof(owner)) != ERROR_SUCCESS)
        return 0;
    BYTE notesData[kNotesBytes] = {};
    WriteField(notesData, kNotesField, notes);
    // The owner record is already stored at this point, so a 0 from here means new texts beside
    // the previous notes.
    return key.SetBinaryValue(L"Notes", notesData, sizeof(notesData)) == ERROR_SUCCESS ? 1 : 0;
}
