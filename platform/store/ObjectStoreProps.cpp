/*
 * Checks property values coming from callers, turns them into sort keys, rebuilds stored
 * properties from query columns and lays a list of them out in one contiguous buffer. The property
 * type held in the id decides at each stage which member of a value is read or written. BufferSize
 * and FillBuffer work as a pair: both must see the same list, and their size arithmetic must stay
 * identical, because the filling step does no bounds checks.
 */
#include "platform/store/ObjectStoreInternal.h"

#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace platform::store::internal {

// ---- Property values -------------------------------------------------------------------------

// What the handheld counts for a string: UTF-16 bytes with the terminator.
std::size_t HandheldStringBytes(const wchar_t* text) {
    std::size_t units = 1;
    // A character above 0xFFFF needs a surrogate pair, so with a 32-bit wchar_t one such character
    // alone comes to (1 + 2) * 2 = 6 bytes.
    for (; *text; ++text)
        units += *text > 0xFFFF ? 2 : 1;
    return units * 2;
}

// Leaves bytes untouched when the id itself is refused. An empty string passes and counts 2 bytes
// for its terminator, while a null string is an error.
LONG CheckValue(const CEPROPVAL& value, std::size_t& bytes) {
    const WORD type = TypeFromPropID(value.propid);
    if (!IsKnownType(type) || HIWORD(value.propid) == 0)
        return ERROR_INVALID_PARAMETER;
    bytes = 0;
    // A deletion carries no value, so the union is not looked at and the size stays 0.
    if (value.wFlags & CEDB_PROPDELETE)
        return ERROR_SUCCESS;
    if (type == CEVT_LPWSTR) {
        if (!value.val.lpwstr)
            return ERROR_INVALID_PARAMETER;
        bytes = HandheldStringBytes(value.val.lpwstr);
    } else if (type == CEVT_BLOB) {
        // A null pointer is accepted only together with a zero count.
        if (value.val.blob.dwCount && !value.val.blob.lpb)
            return ERROR_INVALID_PARAMETER;
        bytes = value.val.blob.dwCount;
    } else {
        // Fixed-size types count 8 bytes whatever their width, even a 2-byte CEVT_I2.
        bytes = 8;
    }
    return bytes > CEDB_MAXPROPDATASIZE ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Widens to 64 bits so that a large CEVT_UI4 stays positive; strings and blobs give 0.
std::int64_t NumberOf(const CEPROPVAL& value) {
    switch (TypeFromPropID(value.propid)) {
    case CEVT_I2:
        return value.val.iVal;
    case CEVT_UI2:
        return value.val.uiVal;
    case CEVT_I4:
        return value.val.lVal;
    case CEVT_UI4:
        return value.val.ulVal;
    case CEVT_BOOL:
        return value.val.boolVal;
    case CEVT_FILETIME:
        return static_cast<std::int64_t>(ValueOf(value.val.filetime));
    default:
        return 0;
    }
}

// The type comes from the order's id, while NumberOf goes by the value's own id, so both must have
// the same type.
SortKey KeyOfValue(const CEPROPVAL& value, const SortOrder& order) {
    SortKey key;
    key.known = true;
    const WORD type = TypeFromPropID(order.propid);
    if (type == CEVT_LPWSTR) {
        key.text = value.val.lpwstr ? value.val.lpwstr : L"";
        // Folding changes only the key; the caller's string keeps its case.
        if (order.flags & CEDB_SORT_CASEINSENSITIVE)
            key.text = detail::FoldCase(key.text);
    } else if (type == CEVT_BLOB) {
        if (value.val.blob.lpb)
            key.bytes.assign(reinterpret_cast<const char*>(value.val.blob.lpb),
                             value.val.blob.dwCount);
    } else {
        key.number = NumberOf(value);
    }
    return key;
}

StoredProp PropFromColumn(CEPROPID propid, const Query& query, int column) {
    StoredProp prop{propid, true, 0, {}, {}};
    const WORD type = TypeFromPropID(propid);
    if (type == CEVT_LPWSTR)
        prop.text = FromUtf8(query.text(column));
    else if (type == CEVT_BLOB)
        prop.bytes = std::string(query.bytes(column));
    else
        prop.number = query.integer(column);
    return prop;
}

constexpr std::size_t kDataAlignment = alignof(std::max_align_t);

std::size_t Aligned(std::size_t size) {
    // Rounds up by integer division: with an alignment of 16, 20 becomes 35 / 16 * 16 = 32, and 0
    // stays 0.
    return (size + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
}

std::size_t BufferSize(const std::vector<StoredProp>& props) {
    std::size_t size = Aligned(props.size() * sizeof(CEPROPVAL));
    for (const StoredProp& prop : props) {
        // A missing property takes up its CEPROPVAL slot but no data space.
        if (!prop.found)
            continue;
        const WORD type = TypeFromPropID(prop.propid);
        if (type == CEVT_LPWSTR)
            size += Aligned((prop.text.size() + 1) * sizeof(wchar_t));
        else if (type == CEVT_BLOB)
            size += Aligned(prop.bytes.size());
    }
    return size;
}

// The buffer must hold BufferSize(props) bytes and be aligned for CEPROPVAL. String and blob
// pointers lead back into it, so they last only as long as it does.
void FillBuffer(const std::vector<StoredProp>& props, BYTE* buffer) {
    auto* values = reinterpret_cast<CEPROPVAL*>(buffer);
    BYTE* data = buffer + Aligned(props.size() * sizeof(CEPROPVAL));
    for (std::size_t i = 0; i < props.size(); ++i) {
        const StoredProp& prop = props[i];
        CEPROPVAL& value = values[i];
        std::memset(&value, 0, sizeof value);
        value.propid = prop.propid;
        if (!prop.found) {
            value.wFlags = CEDB_PROPNOTFOUND;
            continue;
        }
        switch (TypeFromPropID(prop.propid)) {
        case CEVT_I2:
            value.val.iVal = static_cast<short>(prop.number);
            break;
        case CEVT_UI2:
            value.val.uiVal = static_cast<USHORT>(prop.number);
            break;
        case CEVT_I4:
            value.val.lVal = static_cast<LONG>(prop.number);
            break;
        case CEVT_UI4:
            value.val.ulVal = static_cast<ULONG>(prop.number);
            break;
        case CEVT_BOOL:
            value.val.boolVal = static_cast<BOOL>(prop.number);
            break;
        case CEVT_FILETIME:
            value.val.filetime = FileTimeOf(static_cast<std::uint64_t>(prop.number));
            break;
        case CEVT_LPWSTR: {
            auto* text = reinterpret_cast<wchar_t*>(data);
            std::memcpy(text, prop.text.c_str(), (prop.text.size() + 1) * sizeof(wchar_t));
            value.val.lpwstr = text;
            // The length reported is the handheld's, not the bytes copied: with a 4-byte wchar_t,
            // "ab" copies 12 bytes but reports 6. The cap keeps a longer length from wrapping in
            // the WORD.
            value.wLenData = static_cast<WORD>(
                std::min<std::size_t>(HandheldStringBytes(prop.text.c_str()), 0xFFFF));
            data += Aligned((prop.text.size() + 1) * sizeof(wchar_t));
            break;
        }
        case CEVT_BLOB:
            if (!prop.bytes.empty())
                std::memcpy(data, prop.bytes.data(), prop.bytes.size());
            value.val.blob.dwCount = static_cast<DWORD>(prop.bytes.size());
            // An empty blob still gets a pointer here, possibly to the buffer's end, so readers
            // must go by dwCount.
            value.val.blob.lpb = data;
            value.wLenData = static_cast<WORD>(std::min<std::size_t>(prop.bytes.size(), 0xFFFF));
            data += Aligned(prop.bytes.size());
            break;
        default:
            break;
        }
    }
}

} // namespace platform::store::internal
