/*
 * Shows message boxes owned by the main window; the framework's handler passes its calls to the
 * same free function.
 */
#include "outside/facadel/KVMessageHandler.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

int NMessageBox(const CString& text, UINT flags, const CString& caption) {
    CWnd* owner = AfxGetMainWnd();
    // Without a main window the box has no owner.
    HWND ownerHandle = owner ? owner->GetSafeHwnd() : nullptr;
    return ::MessageBox(ownerHandle, text, caption, flags);
}

int CKVMessageHandler::DoMessageBox(const CString& text, UINT type, const CString& caption) {
    return NMessageBox(text, type, caption);
}
