#pragma once

// The framework's base of objects that receive messages, with message maps: tables of
// (message, handler) that derived classes extend and that are searched from the most
// derived class down. The thread classes use them for thread messages; window classes of the
// user-interface layer add their own entry kinds with the same table.

#include "platform/base/Object.h"
#include "platform/win/Message.h"

#include <type_traits>

class CCmdTarget;

// Calls one handler of one message-map entry.
using AFX_PMSGTHUNK = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

// Entry kinds (nSig).
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_thread = 1, // a thread message: hwnd null
    // Command entries, searched by OnCmdMsg: the thunk gets the id as wParam and answers
    // whether it handled the command.
    AfxSig_cmd = 2,    // WM_COMMAND by code and id range; lParam 0
    AfxSig_notify = 3, // WM_NOTIFY by code and id range; lParam the AFX_NOTIFY
    AfxSig_cmdui = 4,  // update handler by id range; lParam the CCmdUI
};

// OnCmdMsg codes besides a control's notification code.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (-1)

struct NMHDR;
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};
struct AFX_CMDHANDLERINFO;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSGTHUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;

    // The first entry of this kind for the message, most derived class first; null if none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT_PTR nSig) const;

    // Runs the handler of a command, notification or update request from the map. nCode is
    // CN_COMMAND or a control's notification code for WM_COMMAND, MAKELONG(code, WM_NOTIFY)
    // with pExtra the AFX_NOTIFY for WM_NOTIFY, CN_UPDATE_COMMAND_UI with pExtra the CCmdUI.
    // Windows and frames override it to route further.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

namespace platform::detail {

// Adapts a handler of either return type and any two integral parameters to a thunk.
template <class T, class R, class C, class A, class B>
LRESULT InvokeMessageHandler(T* target, R (C::*handler)(A, B), WPARAM wParam, LPARAM lParam) {
    if constexpr (std::is_void_v<R>) {
        (target->*handler)(static_cast<A>(wParam), static_cast<B>(lParam));
        return 0;
    } else {
        return static_cast<LRESULT>(
            (target->*handler)(static_cast<A>(wParam), static_cast<B>(lParam)));
    }
}

} // namespace platform::detail

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static_assert(sizeof(ThisClass) > 0);                                                      \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                            \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]};   \
    return &messageMap;                                                                            \
    }

// memberFxn is `&Class::Handler`, taking (WPARAM, LPARAM) and returning void or LRESULT.
#define ON_THREAD_MESSAGE(message, memberFxn)                                                      \
    {static_cast<UINT>(message),                                                                   \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig_thread,                                                                                \
     [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {                             \
         return ::platform::detail::InvokeMessageHandler(static_cast<ThisClass*>(target),          \
                                                         memberFxn, wParam, lParam);               \
     }},
