/*
 * Holds the address book's shared translator and trace parts as function-local statics, each built
 * on first use, and a wait that keeps answering sent messages.
 */
#include "plugins/addressbook/AddressBookSupport.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"

namespace namestow {

CServiceTranslator& Translator() {
    static CServiceTranslator translator;
    return translator;
}

CString Tr(const wchar_t* key) {
    return Translator().Translate(key);
}

CPartTrace& AddressBookTrace() {
    static CPartTrace part(L"AddressBook");
    return part;
}

CPartTrace& SimTrace() {
    static CPartTrace part(L"SIM");
    return part;
}

CPartTrace& SkinablesTrace() {
    static CPartTrace part(L"Skinables");
    return part;
}

void WaitHandlingSent(HANDLE object) {
    // With one handle, WAIT_OBJECT_0 + 1 means a sent message has arrived; the object's own signal
    // or a failed wait ends the loop.
    while (MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
        MSG msg;
        // Looking at the queue answers the messages sent to this thread.
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
}

} // namespace namestow
