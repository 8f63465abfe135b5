/*
 * Builds, describes and throws the framework's exceptions. A handheld error code enters through
 * ThrowOsError, which maps it to a cause and keeps the code beside it. GetErrorMessage later uses
 * the cause as an index into a table of texts, CauseMessage adds the file name, and CopyMessage
 * fits the result into the caller's buffer. The Afx functions take a cause directly and throw a
 * heap object the catcher must release.
 */
#include "platform/base/Exception.h"

#include "platform/base/Error.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

// The text of `cause` in a class's table of causes (an unknown cause reads as `generic`), with
// the file it concerns.
template <std::size_t N>
std::wstring CauseMessage(const wchar_t* const (&causes)[N], int cause, int generic,
                          const std::wstring& fileName) {
    // `generic` is used as an index without a check, so it must lie inside the table. With 15
    // causes, cause 99 reads as causes[generic]; a file name "a.txt" then adds " (a.txt)".
    std::wstring text =
        (cause >= 0 && cause < static_cast<int>(N)) ? causes[cause] : causes[generic];
    if (!fileName.empty())
        text += L" (" + fileName + L")";
    return text;
}

} // namespace

// The pointer is dead after this call if m_bAutoDelete is set. That is the constructor's default,
// so Delete must not be called on an exception declared as a local variable unless the flag was
// cleared.
void CException::Delete() {
    if (m_bAutoDelete)
        delete this;
}

// The base class has no text: it empties the buffer, so a caller that ignores the FALSE still
// finds a terminated string.
BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    if (lpszError != nullptr && nMaxError > 0)
        *lpszError = L'\0';
    return FALSE;
}

BOOL CException::CopyMessage(const std::wstring& message, LPTSTR lpszError, UINT nMaxError) {
    if (lpszError == nullptr || nMaxError == 0)
        return FALSE;
    // nMaxError counts the terminator, and zero was turned away above, so the subtraction cannot
    // wrap. With nMaxError 5, "Out of memory." is cut to min(14, 4) = 4 characters, "Out ", and
    // the result is still TRUE.
    const std::size_t count = std::min<std::size_t>(message.size(), nMaxError - 1);
    message.copy(lpszError, count);
    lpszError[count] = L'\0';
    return TRUE;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    return CopyMessage(L"Out of memory.", lpszError, nMaxError);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                             UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    return CopyMessage(L"Operation not supported.", lpszError, nMaxError);
}

// A null name becomes an empty string, which makes the message leave out the parentheses.
CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError),
      m_strFileName(lpszFileName != nullptr ? lpszFileName : L"") {}

// Several codes share one cause, so the mapping cannot be reversed; code that needs the exact
// error must read m_lOsError. A code not listed here becomes `generic`, while NO_ERROR alone gives
// `none`.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    // A name that already exists, or a directory error, is reported as denied access, since the
    // enum has no cause of its own for them.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIRECTORY:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return generic;
    }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    // Indexed by m_cause, so the order must follow the enum in the class: diskFull is 13 and
    // causes[13] is "The disk is full." A new cause needs its text at the same place.
    static const wchar_t* const causes[] = {
        L"No error occurred.",
        L"An unspecified error occurred while accessing a file.",
        L"The file could not be located.",
        L"All or part of the path is invalid.",
        L"Too many files are open.",
        L"Access to the file was denied.",
        L"An invalid file handle was used.",
        L"The current working directory cannot be removed.",
        L"There are no more directory entries.",
        L"An error occurred while setting the file pointer.",
        L"A hardware error occurred.",
        L"A sharing violation occurred.",
        L"A locking violation occurred.",
        L"The disk is full.",
        L"The end of the file was reached.",
    };
    return CopyMessage(CauseMessage(causes, m_cause, generic, m_strFileName.GetString()), lpszError,
                       nMaxError);
}

CArchiveException::CArchiveException(int cause, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_strFileName(lpszArchiveName != nullptr ? lpszArchiveName : L"") {}

BOOL CArchiveException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    // Follows the archive enum, whose numbers differ from the file causes: endOfFile is 3 here but
    // 14 in CFileException, so a cause must not be passed from one class to the other.
    static const wchar_t* const causes[] = {
        L"No error occurred.",
        L"An unexpected error occurred while reading or writing an archive.",
        L"An attempt was made to write to an archive opened for loading.",
        L"The end of the archive was reached unexpectedly.",
        L"An attempt was made to read from an archive opened for storing.",
        L"The archive is in an invalid format.",
        L"The archive holds an object of an unexpected class.",
        L"The archive holds an object of an unsupported version.",
    };
    return CopyMessage(CauseMessage(causes, m_cause, generic, m_strFileName.GetString()), lpszError,
                       nMaxError);
}

void AfxThrowMemoryException() {
    throw new CMemoryException;
}

void AfxThrowNotSupportedException() {
    throw new CNotSupportedException;
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
    throw new CArchiveException(cause, lpszArchiveName);
}
