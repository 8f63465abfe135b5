/*
 * Keeps the program's clipboard in one process-wide object behind a mutex. A thread opens it,
 * empties, sets or reads data, and closes it; calls that touch the data fail with
 * ERROR_CLIPBOARD_NOT_OPEN for a thread that has not opened it. Asking whether a format is present
 * and registering a format need no opening.
 */
#include "platform/ui/Clipboard.h"

#include "platform/base/Error.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT firstRegisteredFormat = 0xC000;

struct Clipboard {
    std::mutex lock; // guards everything below
    bool open = false;
    std::thread::id opener;
    std::map<UINT, HANDLE> data;     // owned LocalAlloc blocks
    std::vector<std::wstring> names; // registered formats, from firstRegisteredFormat
};

Clipboard& TheClipboard() {
    // Never deleted, so threads still running during static destruction can use it.
    static auto* clipboard = new Clipboard;
    return *clipboard;
}

// The caller must hold clipboard.lock.
bool OpenedByCaller(const Clipboard& clipboard) {
    return clipboard.open && clipboard.opener == std::this_thread::get_id();
}

std::wstring Lower(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

} // namespace

BOOL OpenClipboard(HWND) {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    // Ownership goes by thread, not by window. The same thread may open again, but nothing is
    // counted: one CloseClipboard ends it.
    if (clipboard.open && clipboard.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.open = true;
    clipboard.opener = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    if (!OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    clipboard.open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    if (!OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    for (auto& [format, block] : clipboard.data)
        LocalFree(block);
    clipboard.data.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    if (!OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // The block is refused here and stays the caller's to free.
    if (uFormat == 0 || !hMem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& slot = clipboard.data[uFormat];
    // A new block replaces the old one for that format. Setting the same handle again must not
    // free it, or the slot would hold a dead block.
    if (slot && slot != hMem)
        LocalFree(slot);
    slot = hMem;
    return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    if (!OpenedByCaller(clipboard)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto found = clipboard.data.find(uFormat);
    return found == clipboard.data.end() ? nullptr : found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    return clipboard.data.count(format) ? TRUE : FALSE;
}

UINT RegisterClipboardFormat(LPCWSTR lpszFormat) {
    if (!lpszFormat || !*lpszFormat) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& clipboard = TheClipboard();
    std::scoped_lock guard(clipboard.lock);
    const std::wstring key = Lower(lpszFormat);
    // The index is the format's identity: the third name registered gets 0xC000 + 2 = 0xC002.
    // Names must therefore never be removed or reordered.
    for (std::size_t i = 0; i < clipboard.names.size(); ++i)
        if (clipboard.names[i] == key)
            return firstRegisteredFormat + static_cast<UINT>(i);
    clipboard.names.push_back(key);
    return firstRegisteredFormat + static_cast<UINT>(clipboard.names.size() - 1);
}
