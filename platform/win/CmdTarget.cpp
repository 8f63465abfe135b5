/*
 * Finds message handlers by walking message maps from an object's own class towards its bases. The
 * virtual GetMessageMap supplies the most derived table, and pfnGetBaseMap leads to the next until
 * CCmdTarget's empty map, whose null link ends the walk. FindMessageEntry only returns an entry,
 * while OnCmdMsg also calls handlers.
 */
#include "platform/win/CmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY messageEntries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, &messageEntries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT_PTR nSig) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nSig != AfxSig_end;
             ++entry) {
            // Only message and kind are compared; an entry's code and id range play no part here.
            if (entry->nMessage == nMessage && entry->nSig == nSig)
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO*) {
    UINT_PTR sig = AfxSig_cmd;
    UINT message = WM_COMMAND;
    UINT code = static_cast<UINT>(nCode);
    LPARAM extra = 0;
    // Tested first because -1 has the high word 0xFFFF and would otherwise be searched as a
    // WM_COMMAND with code 0xFFFF.
    if (nCode == CN_UPDATE_COMMAND_UI) {
        sig = AfxSig_cmdui;
        message = 0;
        code = 0;
        extra = reinterpret_cast<LPARAM>(pExtra);
    } else if (HIWORD(static_cast<DWORD>(nCode)) == WM_NOTIFY) {
        sig = AfxSig_notify;
        message = WM_NOTIFY;
        code = LOWORD(static_cast<DWORD>(nCode));
        extra = reinterpret_cast<LPARAM>(pExtra);
    } else {
        code = LOWORD(static_cast<DWORD>(nCode));
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nSig != AfxSig_end;
             ++entry) {
            // The id range includes both ends, so an entry for a single id needs nID and nLastID
            // equal.
            if (entry->nSig != sig || entry->nMessage != message || entry->nCode != code ||
                nID < entry->nID || nID > entry->nLastID)
                continue;
            // A handler that declines (ON_COMMAND_EX, ON_NOTIFY_EX answering FALSE) lets the
            // search go on to later entries and base classes.
            if (entry->pfn(this, nID, extra))
                return TRUE;
        }
    }
    return FALSE;
}
