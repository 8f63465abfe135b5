/*
 * Shows a modal form for choosing a file and writes the chosen path into the caller's
 * OPENFILENAME. GetOpenFileName checks the structure, picks a starting folder and runs the form
 * with a DialogState on its own stack, which the dialog procedure finds again through the window's
 * DWL_USER slot. The list rows and the state's entries are rebuilt together, because a selected
 * row is turned back into an entry by its index. Confirming a folder walks into it, while
 * confirming a file goes through the checks in accept and ends in deliver. CFileDialog wraps the
 * same call and owns the buffers its structure points to.
 */
#include "platform/controls/FileDialog.h"

#include "platform/base/FileApi.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/WinThread.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <iterator>

// List and combo box messages, by their numbers: the dialog only sends them.
#ifndef LB_ADDSTRING
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_GETCOUNT 0x018B
#endif
#ifndef LBS_NOTIFY
#define LBS_NOTIFY 0x0001L
#endif
#ifndef CB_ADDSTRING
#define CB_ADDSTRING 0x0143
#endif
#ifndef CB_RESETCONTENT
#define CB_RESETCONTENT 0x014B
#endif
#ifndef ES_AUTOHSCROLL
#define ES_AUTOHSCROLL 0x0080L
#endif
#ifndef BS_DEFPUSHBUTTON
#define BS_DEFPUSHBUTTON 0x00000001L
#endif

namespace {

// Per thread, and reset at the start of each GetOpenFileName call, so a zero after a FALSE result
// means that the user cancelled.
thread_local DWORD lastDialogError = 0;

constexpr wchar_t kRoot[] = L"\\";
constexpr wchar_t kDefaultFolder[] = L"\\My Documents";

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The whole name must match, ignoring case. For "aab" against "*ab", the star first takes nothing,
// 'a' matches and then 'b' fails on the second 'a'; the match resumes one character later and
// succeeds.
bool matchOne(const wchar_t* name, const wchar_t* pattern) {
    // Iterative wildcard match with one backtrack point for the last '*'.
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name) {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == L'?' ||
                   (*pattern && std::towlower(*pattern) == std::towlower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the last star swallow one more character and retries what follows it. Earlier
            // stars need no retry, since their parts already matched as early as possible.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can be left over.
    while (*pattern == L'*')
        ++pattern;
    return *pattern == L'\0';
}

// The root already ends in its backslash, so adding another would give "\\\\name" instead of
// "\\name".
std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder == kRoot)
        return std::wstring(kRoot) + name;
    return folder + L"\\" + name;
}

// "\\A\\B" gives "\\A", and both "\\A" and the root itself give the root, so going up repeatedly
// stops there.
std::wstring parentOf(const std::wstring& folder) {
    const auto cut = folder.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut == 0)
        return kRoot;
    return folder.substr(0, cut);
}

bool isFolder(const std::wstring& path) {
    // The root counts as a folder without asking the file system.
    if (path == kRoot)
        return true;
    const DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A default extension as callers give it: "wav", ".wav" and "*.wav" all mean "wav".
std::wstring cleanExtension(LPCTSTR ext) {
    // Null becomes an empty string, which accept takes as "append nothing". Only leading stars and
    // dots go, so "*.tar.gz" keeps its inner dot.
    std::wstring clean = ext ? ext : L"";
    while (!clean.empty() && (clean.front() == L'*' || clean.front() == L'.'))
        clean.erase(clean.begin());
    return clean;
}

// Lives for one GetOpenFileName call. It borrows the caller's structure and must outlast the
// window that points to it.
struct DialogState {
    OPENFILENAME* ofn = nullptr;
    std::vector<platform::controls::FileFilter> filters;
    // Counts from 0, whereas nFilterIndex in the caller's structure counts from 1.
    int filter = 0;
    std::wstring folder;
    std::vector<platform::controls::FolderEntry> entries; // as listed, after "[..]"
    bool hasUp = false;
};

// Null until WM_INITDIALOG has stored the pointer, which is why WM_COMMAND tests the result.
DialogState* stateOf(HWND hDlg) {
    return reinterpret_cast<DialogState*>(GetWindowLongPtr(hDlg, DWL_USER));
}

std::wstring patternsOf(const DialogState& s) {
    if (s.filters.empty())
        return L"*";
    return s.filters[static_cast<std::size_t>(s.filter)].patterns;
}

// Call this after any change of folder or filter. It replaces the entries, so pointers obtained
// from entryAt are dead afterwards.
void fillList(HWND hDlg, DialogState& s) {
    HWND list = GetDlgItem(hDlg, IDC_FILE_LIST);
    SetDlgItemText(hDlg, IDC_FILE_FOLDER, s.folder.c_str());
    s.entries = platform::controls::ListFolder(s.folder, patternsOf(s));
    // Must agree with the "[..]" row added below, or every index handed to entryAt would be off by
    // one.
    s.hasUp = s.folder != kRoot;
    if (!list)
        return;
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    if (s.hasUp)
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"[..]"));
    // Rows go in the order of the entries; a list style that sorts them would break the link
    // between index and entry.
    for (const auto& entry : s.entries) {
        const std::wstring text = entry.folder ? L"[" + entry.name + L"]" : entry.name;
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

// The entry a list index stands for; null for "[..]" (with *up set) or none.
const platform::controls::FolderEntry* entryAt(const DialogState& s, LRESULT index, bool* up) {
    *up = false;
    // LB_GETCURSEL answers with a negative value when nothing is selected.
    if (index < 0)
        return nullptr;
    if (s.hasUp) {
        if (index == 0) {
            *up = true;
            return nullptr;
        }
        // Skips the "[..]" row: with it present, row 3 is entries[2]; at the root, row 3 is
        // entries[3].
        --index;
    }
    return static_cast<std::size_t>(index) < s.entries.size()
               ? &s.entries[static_cast<std::size_t>(index)]
               : nullptr;
}

void enterFolder(HWND hDlg, DialogState& s, const std::wstring& folder) {
    s.folder = folder;
    // A name left over from the previous folder would take precedence over the list selection in
    // accept.
    SetDlgItemText(hDlg, IDC_FILE_NAME, L"");
    fillList(hDlg, s);
}

// Puts the chosen path into the caller's structure; false (with the error set) when it does
// not fit.
bool deliver(OPENFILENAME& ofn, const std::wstring& path) {
    // The terminator needs room too: with nMaxFile at 260, a path of 259 characters fits and one
    // of 260 does not.
    if (path.size() + 1 > ofn.nMaxFile) {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        // The first character carries the size needed, terminator included and capped at 16 bits,
        // so here the buffer holds a number and not text.
        if (ofn.nMaxFile >= 1)
            ofn.lpstrFile[0] = static_cast<wchar_t>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
        return false;
    }
    path.copy(ofn.lpstrFile, path.size());
    // std::wstring::copy writes no terminator of its own.
    ofn.lpstrFile[path.size()] = L'\0';
    const auto slash = path.find_last_of(L'\\');
    const std::size_t nameAt = slash == std::wstring::npos ? 0 : slash + 1;
    ofn.nFileOffset = static_cast<WORD>(nameAt);
    // For "\\My Documents\\a.wav" the name starts at 14 and the extension at 16. A dot in a folder
    // name lies before nameAt and is ignored; without an extension the offset points at the
    // terminator.
    const auto dot = path.find_last_of(L'.');
    ofn.nFileExtension =
        static_cast<WORD>(dot != std::wstring::npos && dot >= nameAt ? dot + 1 : path.size());
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        const std::wstring title = path.substr(nameAt);
        // A title too long for its buffer is cut short instead of failing the call, unlike the
        // path.
        const std::size_t count = std::min<std::size_t>(title.size(), ofn.nMaxFileTitle - 1);
        title.copy(ofn.lpstrFileTitle, count);
        ofn.lpstrFileTitle[count] = L'\0';
    }
    return true;
}

// Handles OK and a double click on a file. A name in the field wins over the list selection;
// returning without EndDialog leaves the form open for another try.
void accept(HWND hDlg, DialogState& s) {
    wchar_t buffer[MAX_PATH] = {};
    GetDlgItemText(hDlg, IDC_FILE_NAME, buffer, MAX_PATH);
    std::wstring name = buffer;
    // Without a typed name, the selected list entry.
    if (name.empty()) {
        bool up = false;
        const auto* entry =
            entryAt(s, SendDlgItemMessage(hDlg, IDC_FILE_LIST, LB_GETCURSEL, 0, 0), &up);
        if (up) {
            enterFolder(hDlg, s, parentOf(s.folder));
            return;
        }
        if (!entry)
            return;
        if (entry->folder) {
            enterFolder(hDlg, s, joinPath(s.folder, entry->name));
            return;
        }
        name = entry->name;
    }
    if (name == L"..") {
        enterFolder(hDlg, s, parentOf(s.folder));
        return;
    }
    // A leading backslash makes the name a full path; anything else is taken relative to the
    // folder shown. The name cannot be empty here, so front() is valid.
    std::wstring path = name.front() == L'\\' ? name : joinPath(s.folder, name);
    // Tested before the default extension is added, otherwise typing the folder "Music" would look
    // for "Music.wav".
    if (isFolder(path)) {
        enterFolder(hDlg, s, path);
        return;
    }
    const std::wstring ext = cleanExtension(s.ofn->lpstrDefExt);
    const auto slash = path.find_last_of(L'\\');
    // The search starts at the last backslash, so with "wav" the path "\\a.b\\song" still becomes
    // "\\a.b\\song.wav". Any dot in the name itself, as in "song.1", keeps the extension off.
    if (!ext.empty() &&
        path.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos)
        path += L"." + ext;
    if ((s.ofn->Flags & OFN_PATHMUSTEXIST) && !isFolder(parentOf(path))) {
        MessageBox(hDlg, (path + L"\nThe path does not exist.").c_str(), L"Open", MB_OK);
        return;
    }
    // Runs on the path with its extension added, while the message shows the name as it was
    // entered.
    if ((s.ofn->Flags & OFN_FILEMUSTEXIST) && !isFile(path)) {
        MessageBox(hDlg, (name + L"\nFile not found.").c_str(), L"Open", MB_OK);
        return;
    }
    // Back to counting from 1; without filters this stores 1.
    s.ofn->nFilterIndex = static_cast<DWORD>(s.filter + 1);
    // IDABORT closes the form when the path does not fit; GetOpenFileName turns it into FALSE and
    // the error set by deliver remains.
    EndDialog(hDlg, deliver(*s.ofn, path) ? IDOK : IDABORT);
}

INT_PTR fileDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Stored first, because each later WM_COMMAND reaches the state only through this slot.
        SetWindowLongPtr(hDlg, DWL_USER, lParam);
        auto& s = *reinterpret_cast<DialogState*>(lParam);
        if (HWND types = GetDlgItem(hDlg, IDC_FILE_TYPE)) {
            SendMessage(types, CB_RESETCONTENT, 0, 0);
            for (const auto& filter : s.filters)
                SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.name.c_str()));
            SendMessage(types, CB_SETCURSEL, static_cast<WPARAM>(s.filter), 0);
        }
        fillList(hDlg, s);
        // Only the name part is shown here; GetOpenFileName has already considered the folder part
        // when choosing where to start.
        const std::wstring file = s.ofn->lpstrFile ? s.ofn->lpstrFile : L"";
        const auto slash = file.find_last_of(L'\\');
        const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
        SetDlgItemText(hDlg, IDC_FILE_NAME, name.c_str());
        return TRUE;
    }
    case WM_COMMAND: {
        DialogState* s = stateOf(hDlg);
        if (!s)
            return FALSE;
        const WORD id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (id == IDOK) {
            accept(hDlg, *s);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(hDlg, IDCANCEL);
            return TRUE;
        }
        if (id == IDC_FILE_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            bool up = false;
            const auto* entry =
                entryAt(*s, SendDlgItemMessage(hDlg, IDC_FILE_LIST, LB_GETCURSEL, 0, 0), &up);
            // A single click copies a file's name into the field. For a folder or "[..]" it
            // empties the field, so that OK falls through to the selection and enters it.
            if (code == LBN_SELCHANGE) {
                SetDlgItemText(hDlg, IDC_FILE_NAME,
                               entry && !entry->folder ? entry->name.c_str() : L"");
            } else if (up) {
                enterFolder(hDlg, *s, parentOf(s->folder));
            } else if (entry && entry->folder) {
                enterFolder(hDlg, *s, joinPath(s->folder, entry->name));
            } else if (entry) {
                accept(hDlg, *s);
            }
            return TRUE;
        }
        if (id == IDC_FILE_TYPE && code == CBN_SELCHANGE) {
            const LRESULT chosen = SendDlgItemMessage(hDlg, IDC_FILE_TYPE, CB_GETCURSEL, 0, 0);
            // Rejects the negative answer for no selection as well as an index beyond the filters.
            if (chosen >= 0 && static_cast<std::size_t>(chosen) < s->filters.size()) {
                s->filter = static_cast<int>(chosen);
                fillList(hDlg, *s);
            }
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// Lets GetOpenFileName find out which control classes are registered before it builds the form.
bool classExists(LPCTSTR name) {
    WNDCLASS info{};
    return GetClassInfo(nullptr, name, &info) != FALSE;
}

} // namespace

// Reads pairs of NUL-terminated strings up to an empty one: "Sound\\0*.wav\\0\\0" gives one
// filter. A name without patterns after it ends the list and is dropped.
std::vector<platform::controls::FileFilter> platform::controls::ParseFileFilter(LPCTSTR filter) {
    std::vector<FileFilter> filters;
    if (!filter)
        return filters;
    const wchar_t* at = filter;
    while (*at) {
        std::wstring name = at;
        // Steps over the text and its terminator to the next string.
        at += name.size() + 1;
        if (!*at)
            break;
        std::wstring patterns = at;
        at += patterns.size() + 1;
        filters.push_back({std::move(name), std::move(patterns)});
    }
    return filters;
}

bool platform::controls::MatchesFilePattern(const std::wstring& name,
                                            const std::wstring& patterns) {
    std::size_t start = 0;
    // The bound includes size() so that an empty last piece, as after "*.wav;", is still a valid
    // start for substr; that piece matches nothing.
    while (start <= patterns.size()) {
        const auto end = patterns.find(L';', start);
        std::wstring one = patterns.substr(start, end == std::wstring::npos ? end : end - start);
        // Allows "*.wav; *.mp3". Only leading spaces are removed; one before the semicolon stays
        // part of the pattern.
        while (!one.empty() && one.front() == L' ')
            one.erase(one.begin());
        // "*.*" is every file, with or without a dot, as on the handheld.
        if (one == L"*.*" || (!one.empty() && matchOne(name.c_str(), one.c_str())))
            return true;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Lists folders first and then files, each group sorted without regard to case. Patterns apply to
// files alone, so that every listed folder stays reachable under any filter. A folder that cannot
// be searched gives an empty list.
std::vector<platform::controls::FolderEntry>
platform::controls::ListFolder(const std::wstring& folder, const std::wstring& patterns) {
    std::vector<FolderEntry> folders;
    std::vector<FolderEntry> files;
    WIN32_FIND_DATA found{};
    const std::wstring query = joinPath(folder.empty() ? kRoot : folder, L"*");
    HANDLE search = FindFirstFile(query.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Drops names that start with a dot, including the two directory links; fillList
            // supplies its own row for going up.
            if (name == L"." || name == L".." || name.empty() || name.front() == L'.')
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back({name, true});
            else if (MatchesFilePattern(name, patterns))
                files.push_back({name, false});
        } while (FindNextFile(search, &found));
        FindClose(search);
    }
    auto byName = [](const FolderEntry& a, const FolderEntry& b) {
        return lower(a.name) < lower(b.name);
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// Reading the error does not clear it; the next GetOpenFileName call on this thread does.
DWORD CommDlgExtendedError() {
    return lastDialogError;
}

BOOL GetOpenFileName(LPOPENFILENAME lpofn) {
    lastDialogError = 0;
    // The size must match exactly, so callers have to set lStructSize before the call.
    if (!lpofn || lpofn->lStructSize != sizeof(OPENFILENAME)) {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!lpofn->lpstrFile || lpofn->nMaxFile == 0) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // The form cannot work without these three classes. EDIT and COMBOBOX may be absent and are
    // replaced further down.
    if (!classExists(L"LISTBOX") || !classExists(L"BUTTON") || !classExists(L"STATIC")) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }

    DialogState state;
    state.ofn = lpofn;
    state.filters = platform::controls::ParseFileFilter(lpofn->lpstrFilter);
    // Zero or a number past the last filter leaves the first one chosen: with two filters, 2
    // selects index 1 and 3 falls back to index 0.
    if (lpofn->nFilterIndex > 0 && lpofn->nFilterIndex <= state.filters.size())
        state.filter = static_cast<int>(lpofn->nFilterIndex) - 1;
    // Where to start: the initial folder, the folder of the given file, My Documents, the root.
    std::wstring start;
    // The length is bounded by nMaxFile, so a buffer without a terminator is not read past its end
    // here.
    const std::wstring given(lpofn->lpstrFile, wcsnlen(lpofn->lpstrFile, lpofn->nMaxFile));
    if (lpofn->lpstrInitialDir && *lpofn->lpstrInitialDir && isFolder(lpofn->lpstrInitialDir))
        start = lpofn->lpstrInitialDir;
    else if (given.find(L'\\') != std::wstring::npos && isFolder(parentOf(given)))
        start = parentOf(given);
    else if (isFolder(kDefaultFolder))
        start = kDefaultFolder;
    else
        start = kRoot;
    // Turns "\\Music\\" into "\\Music" but keeps a lone backslash, since joinPath adds its own
    // separator and the root is recognised by exact comparison.
    while (start.size() > 1 && start.back() == L'\\')
        start.pop_back();
    state.folder = start;

    // The layout in dialog units of the handheld's font: a screen-wide form under the top bar.
    const bool haveEdit = classExists(L"EDIT");
    const bool haveCombo = classExists(L"COMBOBOX");
    std::vector<platform::ui::DialogItemTemplate> items = {
        {L"STATIC", L"", IDC_FILE_FOLDER, WS_VISIBLE, 0, 2, 2, 156, 10},
        {L"LISTBOX", L"", IDC_FILE_LIST,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 2, 14, 156, 112},
        {L"STATIC", L"Name:", 0xFFFF, WS_VISIBLE, 0, 2, 130, 28, 10},
        {L"STATIC", L"Type:", 0xFFFF, WS_VISIBLE, 0, 2, 146, 28, 10},
        {L"BUTTON", L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 60, 160, 46, 14},
        {L"BUTTON", L"Cancel", IDCANCEL, WS_TABSTOP | WS_VISIBLE, 0, 110, 160, 46, 14},
    };
    if (haveEdit)
        items.push_back({L"EDIT", L"", IDC_FILE_NAME,
                         ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 32, 128, 126,
                         12});
    else
        items.push_back({L"STATIC", L"", IDC_FILE_NAME, WS_VISIBLE, 0, 32, 130, 126, 10});
    // Without a combo box the label shows the active filter's name, and the filter stays as the
    // caller chose it.
    if (haveCombo)
        items.push_back({L"COMBOBOX", L"", IDC_FILE_TYPE,
                         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0, 32, 144, 126,
                         60});
    else
        items.push_back({L"STATIC",
                         state.filters.empty()
                             ? L""
                             : state.filters[static_cast<std::size_t>(state.filter)].name.c_str(),
                         IDC_FILE_TYPE, WS_VISIBLE, 0, 32, 146, 126, 10});
    // Built after the last push_back, because growing the vector could move the items and leave
    // data() dangling.
    const platform::ui::DialogTemplate form = {
        WS_POPUP | WS_VISIBLE | DS_ABSALIGN,
        0,
        0,
        16,
        160,
        176,
        lpofn->lpstrTitle && *lpofn->lpstrTitle ? lpofn->lpstrTitle : L"Open",
        L"System",
        8,
        items.data(),
        items.size()};
    // Blocks until EndDialog, which keeps the local state alive for as long as the procedure uses
    // its address.
    const INT_PTR result =
        DialogBoxIndirectParam(lpofn->hInstance, &form, lpofn->hwndOwner, &fileDialogProc,
                               reinterpret_cast<LPARAM>(&state));
    // -1 means that the dialog could not be run; an error recorded earlier is more exact and is
    // kept.
    if (result == -1 && !lastDialogError)
        lastDialogError = CDERR_INITIALIZATION;
    return result == IDOK ? TRUE : FALSE;
}

// The framework's file dialog.

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog) {
    // m_ofn holds raw pointers into m_defaultExt, m_filter and m_file, so reallocating one of
    // these strings later would leave its pointer dangling.
    m_pParentWnd = pParentWnd;
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.Flags = dwFlags;
    m_defaultExt = lpszDefExt ? lpszDefExt : L"";
    m_ofn.lpstrDefExt = lpszDefExt ? m_defaultExt.c_str() : nullptr;
    // The framework's "name|patterns|...||" becomes NUL-separated pairs.
    if (lpszFilter) {
        m_filter = lpszFilter;
        std::replace(m_filter.begin(), m_filter.end(), L'|', L'\0');
        // Ends the list even if the caller left out the closing bars: "Sound|*.wav" still finishes
        // with two NULs, this one and the string's own terminator.
        m_filter.push_back(L'\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
    // Starts as all NULs and at most MAX_PATH - 1 characters are copied in, so the text stays
    // terminated and a longer name is cut.
    m_file.assign(MAX_PATH, L'\0');
    if (lpszFileName)
        std::wcsncpy(m_file.data(), lpszFileName, m_file.size() - 1);
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
    // An owner already set in m_ofn is kept; otherwise the parent's handle is fetched now, not in
    // the constructor, when its window might not have existed yet.
    if (!m_ofn.hwndOwner)
        m_ofn.hwndOwner = platform::ui::HwndOf(m_pParentWnd);
    // Saving uses the same form without the must-exist checks of opening.
    if (!m_bOpenFileDialog)
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_FILEMUSTEXIST);
    // IDCANCEL covers failure as well as cancelling; CommDlgExtendedError tells them apart.
    return GetOpenFileName(&m_ofn) ? IDOK : IDCANCEL;
}

// Reads the shared buffer, so before DoModal this is the name given to the constructor.
CString CFileDialog::GetPathName() const {
    return CString(m_ofn.lpstrFile ? m_ofn.lpstrFile : L"");
}

CString CFileDialog::GetFileName() const {
    const std::wstring path = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
    const auto slash = path.find_last_of(L'\\');
    return CString(slash == std::wstring::npos ? path.c_str() : path.c_str() + slash + 1);
}

CString CFileDialog::GetFileExt() const {
    // Copies the text, because the CString returned by GetFileName is gone after this statement.
    const std::wstring name = static_cast<LPCTSTR>(GetFileName());
    const auto dot = name.find_last_of(L'.');
    // Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz", and a name without
    // one gives an empty string.
    return CString(dot == std::wstring::npos ? L"" : name.c_str() + dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    const std::wstring name = static_cast<LPCTSTR>(GetFileName());
    const auto dot = name.find_last_of(L'.');
    // The counterpart of GetFileExt: "a.tar.gz" gives "a.tar", and a name without a dot is
    // returned whole.
    return CString(dot == std::wstring::npos ? name.c_str() : name.substr(0, dot).c_str());
}
