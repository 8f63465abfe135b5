/*
 * Builds, checks and stores contact records as single malloc blocks whose texts are found through
 * offsets into a string area behind the header. BuildContact cuts texts to the 16-bit length, and
 * the accessors rely on that length, so bytes from outside must pass IsValidContact before they
 * are used as a record. The cache is a tag, a count and then length-prefixed copies of the blocks,
 * and it is read completely or not at all. CompactNumber works apart from the records and reduces
 * phone numbers to a form that can be compared.
 */
#include "plugins/addressbook/ContactRecord.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>

namespace namestow {

namespace {

constexpr std::size_t kHeaderSize = sizeof(tagCONTACT);
constexpr std::size_t kMaxRecordSize = std::numeric_limits<WORD>::max();
// UTF-16 units the string area of the largest record holds.
constexpr std::size_t kMaxAreaUnits = (kMaxRecordSize - kHeaderSize) / 2;

const char16_t* StringArea(const tagCONTACT* record) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const std::byte*>(record) +
                                             kHeaderSize);
}

std::size_t AreaUnits(const tagCONTACT* record) {
    // The length must be at least the header's 40 bytes, or the unsigned subtraction wraps to a
    // huge count.
    return (record->length - kHeaderSize) / 2;
}

CString TextAt(const tagCONTACT* record, int offset) {
    const std::size_t units = AreaUnits(record);
    if (offset < 0 || static_cast<std::size_t>(offset) >= units)
        return CString();
    const char16_t* area = StringArea(record);
    std::size_t end = static_cast<std::size_t>(offset);
    // Stops at the end of the area too, so a text without a terminator cannot run past the record.
    while (end < units && area[end] != 0)
        ++end;
    std::u16string text(area + offset, area + end);
    return CString(platform::FromUtf16(text).c_str());
}

template <class T> T Get(const std::byte* at) {
    // Fields in the file's bytes can lie at any address, so they are copied out and not read
    // through a cast pointer.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T> void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

tagCONTACT* BuildContact(const CString& name, const CString* entries, int selected, DWORD oid,
                         DWORD typeMask) {
    std::u16string area;
    std::array<short, kEntryCount> offsets;
    offsets.fill(-1);
    // Each text with its terminator, cut to what the record can still hold.
    auto append = [&area](const CString& text) -> bool {
        if (area.size() >= kMaxAreaUnits)
            return false;
        std::u16string units = platform::ToUtf16(std::wstring_view(text.GetString()));
        // One unit is kept for the terminator. With 32740 units used, 32747 - 32740 - 1 leaves 6
        // for the text. The test above keeps this from going below zero.
        const std::size_t room = kMaxAreaUnits - area.size() - 1;
        if (units.size() > room) {
            units.resize(room);
            // Never leave half of a surrogate pair at the cut.
            if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF)
                units.pop_back();
        }
        area += units;
        area.push_back(0);
        return true;
    };
    // The name must be first, because nameOffset is fixed at 0. An empty name still takes one unit
    // for its terminator.
    append(name);
    for (int i = 0; i < kEntryCount; ++i) {
        if (entries == nullptr || entries[i].IsEmpty())
            continue;
        const std::size_t offset = area.size();
        // An entry that finds the area full keeps its -1 and so counts as absent.
        if (append(entries[i]))
            offsets[i] = static_cast<short>(offset);
    }
    // Name "Ann" and one entry "123" take 4 + 4 units: the entry starts at offset 4 and the record
    // has 40 + 16 = 56 bytes.
    const std::size_t size = kHeaderSize + area.size() * 2;
    auto* record = static_cast<tagCONTACT*>(std::malloc(size));
    if (record == nullptr)
        return nullptr;
    // Clears the unused field as well, since the whole block is later written to the file.
    std::memset(record, 0, kHeaderSize);
    record->length = static_cast<WORD>(size);
    record->nameOffset = 0;
    for (int i = 0; i < kEntryCount; ++i)
        record->entryOffset[i] = offsets[i];
    record->selected = static_cast<short>(selected);
    record->oid = oid;
    record->typeMask = typeMask;
    std::memcpy(reinterpret_cast<std::byte*>(record) + kHeaderSize, area.data(), area.size() * 2);
    return record;
}

void FreeContact(tagCONTACT* record) {
    // Records come from malloc, so they must end here and not in delete; null is allowed.
    std::free(record);
}

tagCONTACT* CopyContact(const void* bytes, std::size_t size) {
    auto* record = static_cast<tagCONTACT*>(std::malloc(size));
    if (record != nullptr)
        std::memcpy(record, bytes, size);
    return record;
}

CString ContactName(const tagCONTACT* record) {
    return record != nullptr ? TextAt(record, record->nameOffset) : CString();
}

bool HasEntry(const tagCONTACT* record, int entry) {
    // Presence is decided by the offset alone; typeMask is not looked at.
    return record != nullptr && entry >= 0 && entry < kEntryCount &&
           record->entryOffset[entry] >= 0;
}

CString ContactEntry(const tagCONTACT* record, int entry) {
    if (!HasEntry(record, entry))
        return CString();
    return TextAt(record, record->entryOffset[entry]);
}

bool IsValidContact(const void* bytes, std::size_t size) {
    // The string area consists of 2-byte units, so an odd remainder cannot be a record.
    if (size < kHeaderSize || size > kMaxRecordSize || (size - kHeaderSize) % 2 != 0)
        return false;
    const auto* at = static_cast<const std::byte*>(bytes);
    if (Get<WORD>(at) != size)
        return false;
    const std::size_t units = (size - kHeaderSize) / 2;
    const std::byte* area = at + kHeaderSize;
    auto terminated = [&](short offset) {
        if (offset < 0 || static_cast<std::size_t>(offset) >= units)
            return false;
        for (std::size_t i = static_cast<std::size_t>(offset); i < units; ++i)
            if (Get<char16_t>(area + i * 2) == 0)
                return true;
        return false;
    };
    if (!terminated(Get<short>(at + 2)))
        return false;
    for (int i = 0; i < kEntryCount; ++i) {
        // The entry offsets start at byte 4, after length and nameOffset. Only -1 means absent;
        // other negative values fail the check.
        const short offset = Get<short>(at + 4 + i * 2);
        if (offset != -1 && !terminated(offset))
            return false;
    }
    // 4 + 12 * 2 = 28 is where the field after the twelve entry offsets starts. -1 is accepted as
    // no selection.
    const short selected = Get<short>(at + 28);
    return selected >= -1 && selected < kEntryCount;
}

bool ReadContactCache(std::string_view bytes, std::vector<tagCONTACT*>& records) {
    // Drops the pointers without freeing the records, so a caller must have released any it still
    // owns.
    records.clear();
    if (bytes.empty())
        return true;
    const auto* at = reinterpret_cast<const std::byte*>(bytes.data());
    std::size_t left = bytes.size();
    if (left < 8)
        return false;
    if (Get<int>(at) != kContactCacheTag)
        return true;
    const int count = Get<int>(at + 4);
    at += 8;
    left -= 8;
    // Each record needs its own length field and a header: a count the bytes cannot hold is
    // damage, not a size to reserve.
    if (count < 0 || static_cast<std::size_t>(count) > left / (2 + kHeaderSize))
        return false;
    records.reserve(static_cast<std::size_t>(count));
    // Frees the records read so far and returns false, so each failure below can simply return its
    // result.
    auto discard = [&records] {
        for (tagCONTACT* record : records)
            FreeContact(record);
        records.clear();
        return false;
    };
    for (int i = 0; i < count; ++i) {
        if (left < 2)
            return discard();
        const WORD length = Get<WORD>(at);
        at += 2;
        left -= 2;
        // The length is compared with the remaining bytes first, because IsValidContact reads that
        // many. A length of 0 fails there as shorter than a header.
        if (length > left || !IsValidContact(at, length))
            return discard();
        tagCONTACT* record = CopyContact(at, length);
        if (record == nullptr)
            return discard();
        records.push_back(record);
        at += length;
        left -= length;
    }
    return true;
}

std::string WriteContactCache(const std::vector<tagCONTACT*>& records) {
    std::string out;
    std::size_t size = 8;
    for (const tagCONTACT* record : records)
        size += 2 + record->length;
    out.reserve(size);
    Put<int>(out, kContactCacheTag);
    Put<int>(out, static_cast<int>(records.size()));
    for (const tagCONTACT* record : records) {
        // The length is written twice, once as a prefix and once as the record's own first field;
        // the reader requires both to agree.
        Put<WORD>(out, record->length);
        out.append(reinterpret_cast<const char*>(record), record->length);
    }
    return out;
}

bool LoadContactCacheFile(const CString& path, std::vector<tagCONTACT*>& records) {
    records.clear();
    std::ifstream in(platform::HandheldToLinuxPath(path.GetString()), std::ios::binary);
    if (!in)
        return true;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadContactCache(bytes, records);
}

bool SaveContactCacheFile(const CString& path, const std::vector<tagCONTACT*>& records) {
    const std::string bytes = WriteContactCache(records);
    std::ofstream out(platform::HandheldToLinuxPath(path.GetString()),
                      std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error into the result, before the destructor would swallow
    // it.
    return static_cast<bool>(out.flush());
}

int GetCountryCodeLength(const CString& text) {
    // Three characters are needed because positions 1 and 2 are read below.
    if (text.GetLength() < 3 || text.GetAt(0) != L'+')
        return 0;
    auto digit = [&text](int at) {
        const wchar_t c = text.GetAt(at);
        // A character that is not a digit counts as 0.
        return c >= L'0' && c <= L'9' ? c - L'0' : 0;
    };
    const int d1 = digit(1);
    const int d2 = digit(2);
    auto among = [d2](std::initializer_list<int> values) {
        for (int value : values)
            if (d2 == value)
                return true;
        return false;
    };
    // The result includes the "+": "+49..." gives 3 and "+420..." gives 4. The first two digits
    // are enough to decide.
    switch (d1) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return among({0, 7}) ? 3 : 4;
    case 3:
        return among({5, 7, 8}) ? 4 : 3;
    case 4:
        return among({2}) ? 4 : 3;
    case 5:
        return among({0, 9}) ? 4 : 3;
    case 6:
        return among({7, 8, 9}) ? 4 : 3;
    case 7:
        return 2;
    case 8:
        return among({1, 2, 4, 6}) ? 3 : 4;
    default:
        return among({6, 7, 9}) ? 4 : 3;
    }
}

bool CompactNumber(CString& number) {
    CString kept;
    for (int i = 0; i < number.GetLength(); ++i) {
        const wchar_t c = number.GetAt(i);
        if ((c >= L'0' && c <= L'9') || c == L'+')
            kept += c;
    }
    if (kept.IsEmpty())
        return true;
    // "+49 (0)171 234" becomes "+490171234", loses "+49" to give "0171234", and ends as "171234".
    // A text with no digits or "+", or one that is only a country code, returns before this and
    // stays unchanged.
    kept = kept.Mid(GetCountryCodeLength(kept));
    if (kept.IsEmpty())
        return true;
    int zeros = 0;
    // Stops with one character left, so "000" becomes "0" and not an empty text.
    while (kept.GetLength() - zeros >= 2 && kept.GetAt(zeros) == L'0')
        ++zeros;
    number = kept.Mid(zeros);
    return true;
}

} // namespace namestow
