/*
 * Moves numbers, text and graphs of objects between a CFile and the program through one buffer.
 * Loading refills the buffer from the file and hands bytes out; storing gathers bytes and writes
 * them when the buffer is full or flushed. Text and objects sit on top of Read and Write. Classes
 * and objects share one sequence of indexes, given in the order they appear, so loading must
 * follow the order of storing exactly. Errors leave as exceptions, and Close has to run before
 * destruction if the caller wants to hear of a failed last write.
 */
#include "platform/base/Archive.h"

#include "platform/base/File.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The constructor raises a smaller, zero or negative request to this size. With an empty buffer
// the loop in Write would never advance.
constexpr int smallestBuffer = 128;

// The framework's object tags.
constexpr WORD nullTag = 0;
// Announces a class not met before: its schema, name length and name follow.
constexpr WORD newClassTag = 0xFFFF;
// The high bit turns an index into a reference to a class. Index 0x7FFF would give 0xFFFF, the
// new-class tag, so the short form ends at 0x7FFE.
constexpr WORD classTag = 0x8000;
// Escape for indexes from 0x7FFF up; the full index follows as a DWORD, with bigClassTag set if it
// names a class.
constexpr WORD bigObjectTag = 0x7FFF;
constexpr DWORD bigClassTag = 0x80000000u;
constexpr DWORD maxMapCount = 0x3FFFFFFEu;
// The framework keeps class names in a 64-byte buffer, terminator included.
constexpr WORD maxClassNameLength = 63;

// String length forms.
constexpr BYTE lengthEscape = 0xFF;
// Says that the text is in UTF-16 units; the real length then starts over with its byte form.
constexpr WORD wideMarker = 0xFFFE;
constexpr WORD wordEscape = 0xFFFF;
constexpr DWORD dwordEscape = 0xFFFFFFFFu;

// Long texts are read in pieces of this size so that memory follows the data actually there.
constexpr std::size_t readChunk = 64 * 1024;

constexpr WORD utf16LineFeed = 0x000A;
constexpr WORD utf16CarriageReturn = 0x000D;

} // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void*)
    : m_nObjectSchema(static_cast<UINT>(-1)), m_pFile(pFile), m_nMode(nMode),
      m_buffer(static_cast<std::size_t>(std::max(nBufSize, smallestBuffer))) {
    // The name is kept here because Fail still needs it once m_pFile has been cleared.
    if (m_pFile != nullptr)
        m_strFileName = m_pFile->GetFilePath();
    // Slot 0 stands for the null object, so nullTag resolves like any other object index and real
    // entries start at 1.
    m_loaded.push_back({nullptr, nullptr});
}

CArchive::~CArchive() {
    if (m_pFile == nullptr)
        return;
    // With this flag set, bytes still in the buffer are dropped and the file position stays where
    // it is.
    if (m_nMode & bNoFlushOnDelete) {
        Abort();
        return;
    }
    // A destructor must not throw, so a failing flush ends here unheard.
    try {
        Close();
    } catch (CException* e) {
        e->Delete();
    }
    m_pFile = nullptr;
}

void CArchive::Fail(int cause) const {
    AfxThrowArchiveException(cause, m_strFileName);
}

void CArchive::CheckLoading() {
    if (m_pFile == nullptr)
        Fail(CArchiveException::generic);
    if (!IsLoading())
        Fail(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() {
    if (m_pFile == nullptr)
        Fail(CArchiveException::generic);
    if (IsLoading())
        Fail(CArchiveException::readOnly);
}

// Hands the schema out once: the value is reset to -1, so a second call within the same Serialize
// no longer sees it.
UINT CArchive::GetObjectSchema() {
    const UINT schema = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

// Overwrites the buffer, so it may run only when all of it has been consumed. An empty read is
// remembered and the file is not asked again until Flush clears the mark.
bool CArchive::FillBuffer() {
    if (m_bEndOfFile)
        return false;
    const UINT read = m_pFile->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
    m_nBufPos = 0;
    m_nBufEnd = read;
    if (read == 0)
        m_bEndOfFile = true;
    return read > 0;
}

// Returns fewer bytes than asked only at the end of the file. With an empty 128-byte buffer and
// full reads, a request for 300 bytes is served as 128, 128 and 44.
UINT CArchive::Read(void* lpBuf, UINT nMax) {
    CheckLoading();
    if (nMax == 0)
        return 0;
    if (lpBuf == nullptr)
        Fail(CArchiveException::generic);
    auto* out = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nMax) {
        if (m_nBufPos == m_nBufEnd && !FillBuffer())
            break;
        const std::size_t count = std::min<std::size_t>(nMax - done, m_nBufEnd - m_nBufPos);
        std::memcpy(out + done, m_buffer.data() + m_nBufPos, count);
        m_nBufPos += count;
        done += static_cast<UINT>(count);
    }
    return done;
}

// Turns a short read into an endOfFile exception. The pieces keep a size_t count within what
// Read's UINT can take.
void CArchive::ReadExactly(void* lpBuf, std::size_t nBytes) {
    auto* out = static_cast<BYTE*>(lpBuf);
    while (nBytes > 0) {
        const UINT piece = static_cast<UINT>(std::min<std::size_t>(nBytes, 0x7FFFFFFF));
        const UINT read = Read(out, piece);
        if (read < piece)
            Fail(CArchiveException::endOfFile);
        out += read;
        nBytes -= read;
    }
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
    CheckStoring();
    if (nMax == 0)
        return;
    if (lpBuf == nullptr)
        Fail(CArchiveException::generic);
    const auto* in = static_cast<const BYTE*>(lpBuf);
    while (nMax > 0) {
        // The flush waits until another byte needs room, so a buffer filled exactly stays in
        // memory until the next Write or Flush.
        if (m_nBufPos == m_buffer.size())
            FlushStored();
        const std::size_t count = std::min<std::size_t>(nMax, m_buffer.size() - m_nBufPos);
        std::memcpy(m_buffer.data() + m_nBufPos, in, count);
        m_nBufPos += count;
        in += count;
        nMax -= static_cast<UINT>(count);
    }
}

void CArchive::FlushStored() {
    if (m_nBufPos == 0)
        return;
    const auto count = static_cast<UINT>(m_nBufPos);
    m_nBufPos = 0; // a failed write is not repeated by the next flush
    m_pFile->Write(m_buffer.data(), count);
}

void CArchive::Flush() {
    if (m_pFile == nullptr)
        return;
    if (IsStoring()) {
        FlushStored();
        m_pFile->Flush();
        return;
    }
    // The file has been read ahead of the caller. Stepping back over the unread bytes puts its
    // position where the caller stopped: after a 4096-byte fill with 100 consumed, it moves back
    // 3996.
    const std::size_t unread = m_nBufEnd - m_nBufPos;
    m_nBufPos = m_nBufEnd = 0;
    m_bEndOfFile = false;
    if (unread > 0)
        m_pFile->Seek(-static_cast<LONG>(unread), CFile::current);
}

void CArchive::Close() {
    if (m_pFile == nullptr)
        return;
    try {
        Flush();
    } catch (...) {
        // The archive lets go of the file even when the flush fails, so the destructor does not
        // try again.
        m_pFile = nullptr;
        throw;
    }
    m_pFile = nullptr;
}

void CArchive::Abort() {
    m_pFile = nullptr;
    m_nBufPos = m_nBufEnd = 0;
}

// Adds what is buffered to what the file still holds: length 1000, position 512 and 112 unread
// bytes give 600.
std::optional<unsigned long long> CArchive::RemainingBytes() const {
    const unsigned long long buffered = m_nBufEnd - m_nBufPos;
    try {
        const DWORD length = m_pFile->GetLength();
        const DWORD position = m_pFile->GetPosition();
        return buffered + (length > position ? length - position : 0);
    } catch (CException* e) {
        e->Delete(); // a device or pipe cannot tell
        return std::nullopt;
    }
}

// Refuses a length the file cannot satisfy before memory is spent on it. The buffer is checked
// first, which spares asking the file. If the file cannot tell its length the request passes, and
// ReadExactly finds the shortage later.
void CArchive::RequireRemaining(unsigned long long nBytes) {
    if (m_nBufEnd - m_nBufPos >= nBytes)
        return;
    const auto remaining = RemainingBytes();
    if (remaining && *remaining < nBytes)
        Fail(CArchiveException::endOfFile);
}

void CArchive::CheckMapCount() const {
    if (m_nMapCount >= maxMapCount)
        Fail(CArchiveException::generic);
}

// Numbers and text.

CArchive& CArchive::operator<<(wchar_t ch) {
    // The handheld's wchar_t is one UTF-16 unit; characters beyond it do not fit.
    const WORD unit =
        static_cast<DWORD>(ch) > 0xFFFF ? platform::kReplacementCharacter : static_cast<WORD>(ch);
    return Put(unit);
}

CArchive& CArchive::operator>>(bool& b) {
    BYTE stored = 0;
    Get(stored);
    b = stored != 0;
    return *this;
}

// A count of 65534 still fits the word; 65535 is the escape itself and is written as the escape
// plus a DWORD.
void CArchive::WriteCount(DWORD dwCount) {
    if (dwCount < wordEscape) {
        *this << static_cast<WORD>(dwCount);
        return;
    }
    *this << wordEscape << dwCount;
}

DWORD CArchive::ReadCount() {
    WORD count = 0;
    *this >> count;
    if (count != wordEscape)
        return count;
    DWORD bigCount = 0;
    *this >> bigCount;
    return bigCount;
}

// Three units become escape, marker, 3; 300 units become escape, marker, escape, word 300. From
// 0xFFFE on the DWORD form is used, which keeps the word from looking like a marker or an escape.
void CArchive::WriteStringLength(std::size_t units) {
    *this << lengthEscape << wideMarker;
    if (units < lengthEscape) {
        *this << static_cast<BYTE>(units);
    } else if (units < wideMarker) {
        *this << lengthEscape << static_cast<WORD>(units);
    } else {
        if (units >= dwordEscape)
            Fail(CArchiveException::generic);
        *this << lengthEscape << wordEscape << static_cast<DWORD>(units);
    }
}

// Also accepts lengths without the marker; these count single bytes of ANSI text, and wide stays
// false.
DWORD CArchive::ReadStringLength(bool& wide) {
    wide = false;
    BYTE byteLength = 0;
    *this >> byteLength;
    if (byteLength < lengthEscape)
        return byteLength;
    WORD wordLength = 0;
    *this >> wordLength;
    if (wordLength == wideMarker) {
        wide = true;
        *this >> byteLength;
        if (byteLength < lengthEscape)
            return byteLength;
        *this >> wordLength;
    }
    // After the marker a second 0xFFFE is an ordinary length of 65534.
    if (wordLength < wordEscape)
        return wordLength;
    DWORD dwordLength = 0;
    *this >> dwordLength;
    // The 64-bit form that follows an all-ones length is no size a handheld file can hold.
    if (dwordLength == dwordEscape)
        Fail(CArchiveException::generic);
    return dwordLength;
}

CArchive& CArchive::operator<<(const CString& s) {
    // The length is taken from the encoded bytes, not from GetLength, because a character beyond
    // 0xFFFF takes two UTF-16 units.
    const std::string bytes =
        platform::ToUtf16LeBytes(std::wstring_view(static_cast<LPCTSTR>(s), s.GetLength()));
    WriteStringLength(bytes.size() / 2);
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    bool wide = false;
    const DWORD length = ReadStringLength(wide);
    // Widened before multiplying: 0x80000000 units times 2 would wrap to 0 in 32 bits.
    const unsigned long long byteCount = static_cast<unsigned long long>(length) * (wide ? 2 : 1);
    RequireRemaining(byteCount);

    std::string bytes;
    while (bytes.size() < byteCount) {
        const std::size_t piece = std::min<std::size_t>(readChunk, byteCount - bytes.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + piece);
        ReadExactly(bytes.data() + at, piece);
    }
    const std::wstring text =
        wide ? platform::FromUtf16LeBytes(bytes.data(), bytes.size()) : platform::FromAnsi(bytes);
    // Assigned only after all bytes have arrived, so a failed read leaves the caller's string as
    // it was.
    s = CString(text.c_str(), static_cast<int>(text.size()));
    return *this;
}

// Writes bare text with neither length nor line end. The caller supplies the line feed that
// ReadString looks for; null writes nothing.
void CArchive::WriteString(LPCTSTR lpsz) {
    if (lpsz == nullptr)
        return;
    const std::string bytes = platform::ToUtf16LeBytes(lpsz);
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

BOOL CArchive::ReadString(CString& rString) {
    std::string line;
    // Tells an empty line from the end of the file: a lone line feed returns TRUE with an empty
    // string.
    bool any = false;
    BYTE unit[2];
    while (Read(unit, 2) == 2) {
        any = true;
        const WORD value = static_cast<WORD>(unit[0] | (unit[1] << 8));
        if (value == utf16LineFeed)
            break;
        line.append(reinterpret_cast<const char*>(unit), 2);
    }
    // The low byte comes first, so both bytes are compared. U+010D also has 0x0D as its low byte
    // but must stay.
    if (line.size() >= 2 && static_cast<BYTE>(line[line.size() - 2]) == utf16CarriageReturn &&
        line.back() == '\0')
        line.resize(line.size() - 2);
    const std::wstring text = platform::FromUtf16LeBytes(line.data(), line.size());
    rString = CString(text.c_str(), static_cast<int>(text.size()));
    return any ? TRUE : FALSE;
}

LPTSTR CArchive::ReadString(LPTSTR lpsz, UINT nMax) {
    if (lpsz == nullptr || nMax == 0)
        return nullptr;
    CString line;
    if (!ReadString(line))
        return nullptr;
    // One place is kept for the terminator. The whole line has been consumed by now, so the next
    // call starts at the following line even if this one was cut.
    const UINT count = std::min<UINT>(static_cast<UINT>(line.GetLength()), nMax - 1);
    std::wmemcpy(lpsz, static_cast<LPCTSTR>(line), count);
    lpsz[count] = L'\0';
    return lpsz;
}

// Objects.

void CArchive::WriteClass(const CRuntimeClass* pClassRef) {
    CheckStoring();
    if (pClassRef == nullptr || pClassRef->m_wSchema == KV_NO_SCHEMA)
        Fail(CArchiveException::badClass);
    if (auto found = m_storedTags.find(pClassRef); found != m_storedTags.end()) {
        const DWORD index = found->second;
        // Index 5 is written as 0x8005; index 0x7FFF as the escape followed by 0x80007FFF.
        if (index < bigObjectTag)
            *this << static_cast<WORD>(classTag | index);
        else
            *this << bigObjectTag << static_cast<DWORD>(bigClassTag | index);
        return;
    }
    const std::size_t nameLength = std::strlen(pClassRef->m_lpszClassName);
    if (nameLength == 0 || nameLength > maxClassNameLength)
        Fail(CArchiveException::badClass);
    *this << newClassTag << static_cast<WORD>(pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA)
          << static_cast<WORD>(nameLength);
    Write(pClassRef->m_lpszClassName, static_cast<UINT>(nameLength));
    CheckMapCount();
    // The index is taken after the name is written, at the same point where ReadClass adds its
    // entry; both sides must keep this order or later references name the wrong entry.
    m_storedTags.emplace(pClassRef, m_nMapCount++);
}

void CArchive::WriteObject(const CObject* pOb) {
    CheckStoring();
    if (pOb == nullptr) {
        *this << nullTag;
        return;
    }
    // Objects are known by address, so they must stay alive while the archive is storing. A new
    // object at a freed address would be written as a reference to the old one.
    if (auto found = m_storedTags.find(pOb); found != m_storedTags.end()) {
        const DWORD index = found->second;
        if (index < bigObjectTag)
            *this << static_cast<WORD>(index);
        else
            *this << bigObjectTag << index;
        return;
    }
    WriteClass(pOb->GetRuntimeClass());
    CheckMapCount();
    // Registered before Serialize, so an object that leads back to itself is written as an index
    // instead of recursing without end.
    m_storedTags.emplace(pOb, m_nMapCount++);
    const_cast<CObject*>(pOb)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema,
                                   DWORD* pObTag) {
    CheckLoading();
    WORD tag = 0;
    *this >> tag;
    DWORD obTag = 0;
    // Brings both forms to one layout with the class bit on top: word 0x8005 becomes 0x80000005
    // and word 5 stays 5. The new-class tag also gets the class bit and is told apart below by the
    // tag itself.
    if (tag == bigObjectTag)
        *this >> obTag;
    else
        obTag = (static_cast<DWORD>(tag & classTag) << 16) | (tag & ~classTag);

    if ((obTag & bigClassTag) == 0) {
        // An object reference where a class was expected.
        if (pObTag == nullptr)
            Fail(CArchiveException::badIndex);
        *pObTag = obTag;
        return nullptr;
    }

    CRuntimeClass* runtimeClass = nullptr;
    UINT schema = 0;
    if (tag == newClassTag) {
        WORD storedSchema = 0;
        WORD nameLength = 0;
        *this >> storedSchema >> nameLength;
        if (nameLength == 0 || nameLength > maxClassNameLength)
            Fail(CArchiveException::badClass);
        char name[maxClassNameLength + 1] = {};
        ReadExactly(name, nameLength);
        runtimeClass = CRuntimeClass::FromName(name);
        if (runtimeClass == nullptr || runtimeClass->m_wSchema == KV_NO_SCHEMA)
            Fail(CArchiveException::badClass);
        schema = storedSchema;
        // A differing schema is accepted only from a versionable class. It is remembered because
        // later references carry just the index and must report the same stored schema.
        if ((runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA) != storedSchema) {
            if (!(runtimeClass->m_wSchema & VERSIONABLE_SCHEMA))
                Fail(CArchiveException::badSchema);
            m_loadedSchemas[runtimeClass] = storedSchema;
        }
        CheckMapCount();
        m_loaded.push_back({nullptr, runtimeClass});
        ++m_nMapCount;
    } else {
        const DWORD index = obTag & ~bigClassTag;
        // The framework trusts the index; a damaged file could make it name an object.
        if (index == 0 || index >= m_loaded.size() || m_loaded[index].runtimeClass == nullptr)
            Fail(CArchiveException::badIndex);
        runtimeClass = m_loaded[index].runtimeClass;
        auto versioned = m_loadedSchemas.find(runtimeClass);
        schema = versioned != m_loadedSchemas.end()
                     ? versioned->second
                     : (runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA);
    }

    if (pClassRefRequested != nullptr && !runtimeClass->IsDerivedFrom(pClassRefRequested))
        Fail(CArchiveException::badClass);
    if (pSchema != nullptr)
        *pSchema = schema;
    return runtimeClass;
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClass) {
    // Objects nest as deep as the file says; a damaged or hostile file must not take the stack.
    if (m_nLoadDepth >= kMaxLoadDepth)
        Fail(CArchiveException::generic);
    // Objects from earlier loads lie below this mark and already belong to their callers, so the
    // cleanup must not touch them.
    const std::size_t firstMade = m_loaded.size();
    ++m_nLoadDepth;
    try {
        CObject* object = LoadObject(pClass);
        --m_nLoadDepth;
        return object;
    } catch (...) {
        // Nothing the failed load made has reached the caller: free it all, once, from the
        // outermost call.
        if (--m_nLoadDepth == 0)
            for (std::size_t index = firstMade; index < m_loaded.size(); ++index)
                delete std::exchange(m_loaded[index].object, nullptr);
        throw;
    }
}

CObject* CArchive::LoadObject(const CRuntimeClass* pClass) {
    UINT schema = 0;
    DWORD obTag = 0;
    CRuntimeClass* runtimeClass = ReadClass(pClass, &schema, &obTag);
    if (runtimeClass == nullptr) {
        // The index must exist and name an object, not a class. Index 0 passes and yields null.
        if (obTag >= m_loaded.size() || m_loaded[obTag].runtimeClass != nullptr)
            Fail(CArchiveException::badIndex);
        CObject* object = m_loaded[obTag].object;
        if (object != nullptr && pClass != nullptr && !object->IsKindOf(pClass))
            Fail(CArchiveException::badClass);
        return object;
    }

    CObject* object = runtimeClass->CreateObject();
    if (object == nullptr)
        AfxThrowMemoryException();
    CheckMapCount();
    // Entered before Serialize so that references back to this object resolve while it is still
    // being filled, and so that ReadObject can free it if loading fails.
    m_loaded.push_back({object, nullptr});
    ++m_nMapCount;
    // Nested objects set their own schema, so the outer one is put back when this object is done.
    const UINT outerSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    object->Serialize(*this);
    m_nObjectSchema = outerSchema;
    return object;
}

void CArchive::SerializeClass(const CRuntimeClass* pClassRef) {
    if (IsStoring())
        WriteClass(pClassRef);
    else
        ReadClass(pClassRef, &m_nObjectSchema);
}

CArchive& operator<<(CArchive& ar, const CObject* pOb) {
    ar.WriteObject(pOb);
    return ar;
}

// Accepts an object of any class. A repeated reference returns the same pointer again, so the
// receiver must not delete it once per read.
CArchive& operator>>(CArchive& ar, CObject*& pOb) {
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb) {
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CObject* platform::detail::ReadArchivedObject(CArchive& ar, const CRuntimeClass* requested) {
    return ar.ReadObject(requested);
}

int platform::detail::ReadElementCount(CArchive& ar) {
    const DWORD count = ar.ReadCount();
    // Counts are handed on as int; 0x80000000 would turn negative.
    if (count > 0x7FFFFFFFu)
        AfxThrowArchiveException(CArchiveException::generic, ar.m_strFileName);
    return static_cast<int>(count);
}
