/*
 * Offers the same file calls over an open file handle (CFile) and over a block of memory
 * (CMemFile). CFile::Open turns the flags into CreateFileW arguments and reports failure by its
 * result, while failing reads, writes and seeks throw a CFileException. In CMemFile a write past
 * the end goes through SetLength, which has GrowFile enlarge the block and then zeroes the new
 * bytes. Each class keeps a flag for ownership: m_bCloseOnDelete for the handle, m_bAutoDelete for
 * the memory.
 */
#include "platform/base/File.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

constexpr UINT accessMask = 0x0003;
constexpr UINT shareMask = 0x0070;

// Must run straight after the failed call, before another call replaces the thread's error. A zero
// code becomes ERROR_GEN_FAILURE, so the exception never carries the cause `none`.
[[noreturn]] void throwLastError(const CString& fileName) {
    const DWORD error = GetLastError();
    CFileException::ThrowOsError(error != 0 ? static_cast<LONG>(error) : ERROR_GEN_FAILURE,
                                 fileName);
}

} // namespace

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// The handle stays the caller's as far as the destructor goes, but an explicit Close or Abort does
// close it.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
    // A local object only collects the details; what is thrown is a new heap object, which the
    // catcher can Delete. The destructor runs after this throw because the constructor delegates,
    // but m_hFile is still hFileNull, so it closes nothing.
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
    // Abort ignores a failing close, whereas Close could throw out of the destructor.
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    auto fail = [&](LONG osError) {
        if (pError != nullptr) {
            pError->m_lOsError = osError;
            pError->m_cause = CFileException::OsErrorToException(osError);
            pError->m_strFileName = lpszFileName != nullptr ? lpszFileName : L"";
        }
        // Set last, so filling in pError cannot disturb the code the caller reads.
        SetLastError(static_cast<DWORD>(osError));
        return FALSE;
    };
    if (m_hFile != hFileNull)
        return fail(ERROR_INVALID_HANDLE); // still open
    if (lpszFileName == nullptr || *lpszFileName == L'\0')
        return fail(ERROR_INVALID_NAME);

    DWORD access = 0;
    switch (nOpenFlags & accessMask) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }

    DWORD share = 0;
    // The flags say what others are denied, the API what they are allowed: shareDenyWrite
    // therefore becomes FILE_SHARE_READ.
    switch (nOpenFlags & shareMask) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case shareCompat:
    case shareExclusive:
        share = 0;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }

    // modeNoTruncate counts only together with modeCreate: the pair opens or creates and keeps the
    // content, modeCreate alone empties an existing file.
    DWORD creation = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        creation = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE handle =
        CreateFileW(lpszFileName, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return fail(error != 0 ? static_cast<LONG>(error) : ERROR_GEN_FAILURE);
    }
    // The members change only after success, so a failed Open leaves the object closed and ready
    // for another try.
    m_hFile = handle;
    m_bCloseOnDelete = TRUE;
    m_strFileName = lpszFileName;
    return TRUE;
}

DWORD CFile::GetPosition() const {
    // INVALID_SET_FILE_POINTER can also be the low half of a real position, so only the error code
    // tells failure apart. Clearing it first keeps an old error from being taken for a new one;
    // Seek and GetLength do the same.
    SetLastError(NO_ERROR);
    const DWORD position = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        throwLastError(m_strFileName);
    return position;
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
    if (nFrom != begin && nFrom != current && nFrom != end)
        AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
    SetLastError(NO_ERROR);
    const DWORD position = SetFilePointer(m_hFile, lOff, nullptr, nFrom);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        throwLastError(m_strFileName);
    return static_cast<LONG>(position);
}

DWORD CFile::GetLength() const {
    SetLastError(NO_ERROR);
    const DWORD length = GetFileSize(m_hFile, nullptr);
    if (length == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        throwLastError(m_strFileName);
    return length;
}

void CFile::SetLength(DWORD dwNewLen) {
    // SetEndOfFile cuts or extends at the file pointer, so the seek must come first; the position
    // is left at the new end.
    Seek(static_cast<LONG>(dwNewLen), begin);
    if (!SetEndOfFile(m_hFile))
        throwLastError(m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0)
        return 0;
    if (lpBuf == nullptr)
        AfxThrowFileException(CFileException::generic, ERROR_INVALID_PARAMETER, m_strFileName);
    DWORD read = 0;
    if (!ReadFile(m_hFile, lpBuf, nCount, &read, nullptr))
        throwLastError(m_strFileName);
    // May be less than nCount; reaching the end of the file is no exception, so callers must check
    // the count.
    return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0)
        return;
    if (lpBuf == nullptr)
        AfxThrowFileException(CFileException::generic, ERROR_INVALID_PARAMETER, m_strFileName);
    DWORD written = 0;
    if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr))
        throwLastError(m_strFileName);
    // A short write that the API calls a success is reported as a full disk; the bytes counted in
    // `written` are already in the file.
    if (written != nCount)
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

void CFile::Flush() {
    if (m_hFile == hFileNull)
        return;
    if (!FlushFileBuffers(m_hFile))
        throwLastError(m_strFileName);
}

void CFile::Close() {
    BOOL closed = TRUE;
    if (m_hFile != hFileNull)
        closed = CloseHandle(m_hFile);
    // Reset before the throw, so the object counts as closed even when CloseHandle fails and no
    // second close is tried. The name is kept until after the throw, which needs it.
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (!closed)
        throwLastError(m_strFileName);
    m_strFileName.Empty();
}

void CFile::Abort() {
    if (m_hFile != hFileNull)
        CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    const int separator =
        std::max(m_strFileName.ReverseFind(L'\\'), m_strFileName.ReverseFind(L'/'));
    // Without a separator ReverseFind gives -1, and Mid(0) is the whole name. In "\My
    // Documents\a.txt" the last one is at 13, so Mid(14) gives "a.txt".
    return m_strFileName.Mid(separator + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A dot in first place is kept, so
    // ".profile" stays whole.
    return dot > 0 ? name.Left(dot) : name;
}

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {
    Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() {
    FreeBuffer();
}

void CMemFile::FreeBuffer() {
    // An owned block is released with std::free, so it must come from malloc or realloc, as
    // GrowFile's does.
    if (m_bAutoDelete)
        std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    m_bAutoDelete = TRUE;
}

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
    FreeBuffer();
    if (lpBuffer == nullptr)
        nBufferSize = 0;
    m_lpBuffer = lpBuffer;
    m_nBufferSize = nBufferSize;
    // Without growth the buffer's content is the file; with growth the file starts empty and the
    // buffer is room to write. Attaching 100 bytes gives length 100 for nGrowBytes 0, but length 0
    // for nGrowBytes 64.
    m_nFileSize = (nGrowBytes == 0) ? nBufferSize : 0;
    m_nGrowBytes = nGrowBytes;
    m_bAutoDelete = FALSE;
}

// Ownership passes to the caller: a block GrowFile allocated must be released with std::free, a
// lent one remains the lender's. The object is left empty and can be written again.
BYTE* CMemFile::Detach() {
    BYTE* buffer = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return buffer;
}

BOOL CMemFile::Open(LPCTSTR, UINT, CFileException* pError) {
    if (pError != nullptr) {
        pError->m_cause = CFileException::generic;
        pError->m_lOsError = ERROR_NOT_SUPPORTED;
    }
    return FALSE;
}

void CMemFile::GrowFile(DWORD dwNewLen) {
    if (dwNewLen <= m_nBufferSize)
        return;
    // A file without a growth step has a fixed capacity.
    if (m_nGrowBytes == 0)
        AfxThrowMemoryException();
    // Grows in whole steps, counted in 64 bits so the sum cannot wrap: from 100 bytes with a step
    // of 64, a length of 200 gives 164, then 228. The cap below keeps the result within a DWORD.
    unsigned long long size = m_nBufferSize;
    while (size < dwNewLen)
        size += m_nGrowBytes;
    size = std::min<unsigned long long>(size, 0xFFFFFFFFull);

    BYTE* grown = nullptr;
    if (m_bAutoDelete) {
        grown = static_cast<BYTE*>(std::realloc(m_lpBuffer, size));
    } else {
        // Never realloc memory the caller lent us.
        grown = static_cast<BYTE*>(std::malloc(size));
        if (grown != nullptr && m_nFileSize > 0)
            std::memcpy(grown, m_lpBuffer, m_nFileSize);
    }
    // m_lpBuffer has not been replaced yet, so after a failed allocation the old block and its
    // content remain valid.
    if (grown == nullptr)
        AfxThrowMemoryException();
    m_lpBuffer = grown;
    m_nBufferSize = static_cast<DWORD>(size);
    // The block now comes from malloc or realloc even if the previous one was lent, so FreeBuffer
    // must release it.
    m_bAutoDelete = TRUE;
}

LONG CMemFile::Seek(LONG lOff, UINT nFrom) {
    long long base = 0;
    switch (nFrom) {
    case begin:
        base = 0;
        break;
    case current:
        base = m_nPosition;
        break;
    case end:
        base = m_nFileSize;
        break;
    default:
        AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER);
    }
    // Added in 64 bits, so the range check sees the true sum. A position beyond the end is allowed
    // and allocates nothing: Read returns 0 there, and Write extends the file.
    const long long position = base + lOff;
    if (position < 0 || position > 0x7FFFFFFFll)
        AfxThrowFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK);
    m_nPosition = static_cast<DWORD>(position);
    return static_cast<LONG>(position);
}

void CMemFile::SetLength(DWORD dwNewLen) {
    if (dwNewLen > m_nBufferSize)
        GrowFile(dwNewLen);
    // Starts at the old length, not the old capacity: after shrinking from 50 to 10, growing to 30
    // clears bytes 10 to 29, so cut content does not come back. The position is not moved.
    if (dwNewLen > m_nFileSize)
        std::memset(m_lpBuffer + m_nFileSize, 0, dwNewLen - m_nFileSize);
    m_nFileSize = dwNewLen;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0 || m_nPosition >= m_nFileSize)
        return 0;
    if (lpBuf == nullptr)
        AfxThrowFileException(CFileException::generic, ERROR_INVALID_PARAMETER);
    // The check above guarantees that the position lies before the end, so the subtraction cannot
    // wrap.
    const UINT count = std::min<UINT>(nCount, m_nFileSize - m_nPosition);
    std::memcpy(lpBuf, m_lpBuffer + m_nPosition, count);
    m_nPosition += count;
    return count;
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0)
        return;
    if (lpBuf == nullptr)
        AfxThrowFileException(CFileException::generic, ERROR_INVALID_PARAMETER);
    // Widened before adding, so a sum beyond 32 bits is caught. With length 10, position 20 and 5
    // bytes to write, end is 25: SetLength clears bytes 10 to 24, then the copy fills 20 to 24.
    const unsigned long long end = static_cast<unsigned long long>(m_nPosition) + nCount;
    if (end > 0xFFFFFFFFull)
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL);
    // A write past the end fills the gap with zeros instead of leaving old memory there.
    if (end > m_nFileSize)
        SetLength(static_cast<DWORD>(end));
    // m_lpBuffer is read only now, because SetLength may have moved the block.
    std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
    m_nPosition = static_cast<DWORD>(end);
}

// Discards the content; call Detach first to keep it. The growth step survives, so the object can
// be written again from empty.
void CMemFile::Close() {
    FreeBuffer();
}
