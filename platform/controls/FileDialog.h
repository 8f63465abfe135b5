#pragma once

// The common file-open dialog over the device root's folders: the current folder's subfolders
// ("[name]", and "[..]" below the root) and its files that match the chosen filter, a name
// field and the filter list ("Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||" in the
// framework's form, NUL-separated in OPENFILENAME's). Paths are the handheld's ("\My
// Documents\ring.wav").
//
// GetOpenFileName answers TRUE with the chosen path; FALSE when cancelled (CommDlgExtendedError
// 0) or on a fault: a wrong structure size (CDERR_STRUCTSIZE), no file buffer
// (CDERR_INITIALIZATION), a buffer too small for the path (FNERR_BUFFERTOOSMALL; the first
// character of the buffer then holds the length needed).

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCTSTR lpstrFilter;
    LPTSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based; 0 counts as the first
    LPTSTR lpstrFile;
    DWORD nMaxFile;
    LPTSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCTSTR lpstrInitialDir;
    LPCTSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCTSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCTSTR lpTemplateName;
};
using LPOPENFILENAME = OPENFILENAME*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// Control ids of the dialog, for tests and hooks.
#define IDC_FILE_FOLDER 1101
#define IDC_FILE_LIST 1120
#define IDC_FILE_NAME 1152
#define IDC_FILE_TYPE 1136

BOOL GetOpenFileName(LPOPENFILENAME lpofn);
DWORD CommDlgExtendedError();

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter in the framework's form: "name|patterns|...||".
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                         LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;

    // IDOK or IDCANCEL.
    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;

    OPENFILENAME m_ofn{};

private:
    BOOL m_bOpenFileDialog;
    std::wstring m_filter;     // NUL-separated
    std::wstring m_defaultExt; // kept for m_ofn
    std::vector<wchar_t> m_file;
};

namespace platform::controls {

struct FileFilter {
    std::wstring name;
    std::wstring patterns; // "*.wav" or "*.wav;*.mp3"
};
// Name and pattern pairs of a NUL-separated filter ending in two NULs; an unpaired last name
// is dropped.
std::vector<FileFilter> ParseFileFilter(LPCTSTR filter);
// Wildcards * and ?, any of the ";"-separated patterns, letter case ignored as on the handheld.
bool MatchesFilePattern(const std::wstring& name, const std::wstring& patterns);

struct FolderEntry {
    std::wstring name;
    bool folder = false;
};
// The subfolders (all) and the files matching `patterns` of a handheld folder, folders first,
// each part in name order without letter case.
std::vector<FolderEntry> ListFolder(const std::wstring& folder, const std::wstring& patterns);

} // namespace platform::controls
