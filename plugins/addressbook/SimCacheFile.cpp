/*
 * Turns a list of phone-book entries into one byte string and back, with thin file wrappers around
 * that pair. Reading goes through a bounds-checked cursor that takes the fields in the order
 * WriteSimCache puts them, so a change to one side needs the same change to the other. Numbers are
 * copied as they lie in memory, in the machine's own byte order. The arrays hold owning pointers:
 * clearing one frees nothing, and DeleteSimEntries is what deletes the entries.
 */
#include "plugins/addressbook/SimCacheFile.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace namestow {

namespace {

// The smallest entry: two empty 8-bit strings (one byte each) and two 32-bit numbers.
constexpr std::size_t kSmallestEntry = 1 + 1 + 4 + 4;

// A cursor over the file that fails instead of reading past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    template <class T> bool Take(T& value) {
        // The cursor stays at or below the size, so this subtraction cannot wrap; on failure
        // neither the cursor nor the value changes.
        if (bytes.size() - at < sizeof value)
            return false;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return true;
    }

    std::size_t Left() const { return bytes.size() - at; }

    // Both archived forms: 8-bit characters after a plain length, or UTF-16 after FF FEFF.
    bool TakeString(CString& text) {
        bool wide = false;
        std::uint32_t length = 0;
        std::uint8_t first = 0;
        if (!Take(first))
            return false;
        length = first;
        // A length grows by escape: a byte below 0xFF is the length itself, 0xFF leads to a 16-bit
        // value, and 0xFFFF there leads to a 32-bit one. The bytes FF FE FF 03 therefore announce
        // three UTF-16 units, and six bytes of text follow.
        if (first == 0xFF) {
            std::uint16_t word = 0;
            if (!Take(word))
                return false;
            if (word == 0xFFFE) {
                wide = true;
                std::uint8_t small = 0;
                if (!Take(small))
                    return false;
                length = small;
                if (small == 0xFF && !Take(word))
                    return false;
                if (small == 0xFF)
                    length = word;
            } else {
                length = word;
            }
            if (length == 0xFFFF) {
                std::uint32_t large = 0;
                if (!Take(large))
                    return false;
                length = large;
            }
        }
        // Widened before doubling, so that where size_t has 64 bits a huge 32-bit length cannot
        // wrap to a small size and pass the check below.
        const std::size_t size = wide ? std::size_t{length} * 2 : std::size_t{length};
        if (size > Left())
            return false;
        const std::string_view raw = bytes.substr(at, size);
        at += size;
        text = wide ? CString(platform::FromUtf16LeBytes(raw.data(), raw.size()).c_str())
                    : CString(platform::FromAnsi(raw).c_str());
        return true;
    }

private:
    std::string_view bytes;
    std::size_t at = 0;
};

template <class T> void PutBytes(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

void AppendArchivedString(std::string& out, const CString& text) {
    const std::string units = platform::ToUtf16LeBytes(std::wstring_view(text.GetString()));
    const std::size_t length = units.size() / 2;
    PutBytes<std::uint8_t>(out, 0xFF);
    PutBytes<std::uint16_t>(out, 0xFFFE);
    // 0xFF and 0xFFFF are escapes and cannot stand for lengths: 254 units fit the single byte, 255
    // units need the 16-bit field, and from 0xFFFE units on the 32-bit field is used.
    if (length < 0xFF) {
        PutBytes<std::uint8_t>(out, static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        PutBytes<std::uint8_t>(out, 0xFF);
        PutBytes<std::uint16_t>(out, static_cast<std::uint16_t>(length));
    } else {
        PutBytes<std::uint8_t>(out, 0xFF);
        PutBytes<std::uint16_t>(out, 0xFFFF);
        PutBytes<std::uint32_t>(out, static_cast<std::uint32_t>(length));
    }
    out += units;
}

bool ReadSimCache(std::string_view bytes, CExtractorContactArray& entries) {
    // Only forgets the pointers, so the caller must have freed or handed on earlier entries.
    entries.RemoveAll();
    if (bytes.empty())
        return true;
    Reader reader(bytes);
    std::int32_t count = 0;
    // Bounding the count by the bytes left stops a damaged file from driving a long loop: with 25
    // bytes left at most 25 / 10 = 2 entries can fit, so a count of 3 is refused at once.
    if (!reader.Take(count) || count < 0 ||
        static_cast<std::size_t>(count) > reader.Left() / kSmallestEntry)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        CString name;
        CString number;
        std::int32_t index = 0;
        std::int32_t memory = 0;
        // The short-circuit order is the field order in the file, and the memory value is checked
        // before it is cast to the enum.
        if (!reader.TakeString(name) || !reader.TakeString(number) || !reader.Take(index) ||
            !reader.Take(memory) || (memory != MEMORYTYPE_SIM && memory != MEMORYTYPE_PHONE)) {
            DeleteSimEntries(entries);
            return false;
        }
        entries.Add(new CExtractorContact(name, number, index, static_cast<MEMORYTYPE>(memory)));
    }
    return true;
}

std::string WriteSimCache(const CExtractorContactArray& entries) {
    std::string out;
    PutBytes<std::int32_t>(out, entries.GetSize());
    for (int i = 0; i < entries.GetSize(); ++i) {
        const CExtractorContact* entry = entries[i];
        AppendArchivedString(out, entry->m_strName);
        AppendArchivedString(out, entry->m_strNumber);
        PutBytes<std::int32_t>(out, entry->m_nIndex);
        PutBytes<std::int32_t>(out, entry->m_memoryType);
    }
    return out;
}

bool LoadSimCacheFile(const CString& path, CExtractorContactArray& entries) {
    entries.RemoveAll();
    std::ifstream in(platform::HandheldToLinuxPath(path.GetString()), std::ios::binary);
    // A file that cannot be opened counts as an empty cache, which is what a first run finds.
    if (!in)
        return true;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadSimCache(bytes, entries);
}

bool SaveSimCacheFile(const CString& path, const CExtractorContactArray& entries) {
    const std::string bytes = WriteSimCache(entries);
    std::ofstream out(platform::HandheldToLinuxPath(path.GetString()),
                      std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings buffered write errors into the result instead of losing them in the
    // destructor.
    return static_cast<bool>(out.flush());
}

void SortSimEntries(CExtractorContactArray& entries, bool ascending, bool byName) {
    // Taking the address of the first element needs a non-empty array; a single entry needs no
    // sorting either.
    if (entries.GetSize() < 2)
        return;
    CExtractorContact** first = &entries[0];
    CExtractorContact** last = first + entries.GetSize();
    std::sort(first, last, [ascending, byName](CExtractorContact* a, CExtractorContact* b) {
        const CString& left = byName ? a->m_strName : a->m_strNumber;
        const CString& right = byName ? b->m_strName : b->m_strNumber;
        const int order = left.CompareNoCase(right);
        // Both directions compare strictly, because std::sort requires that equal keys are not
        // ordered before each other.
        return ascending ? order < 0 : order > 0;
    });
}

void DeleteSimEntries(CExtractorContactArray& entries) {
    for (int i = 0; i < entries.GetSize(); ++i)
        delete entries[i];
    entries.RemoveAll();
}

} // namespace namestow
