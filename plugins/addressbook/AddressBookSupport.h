#pragma once

// What every class of the address book shares: its translator (its own language file, falling
// back to the program's) and its three trace parts, and the platform's debug output.

#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Types.h"

namespace namestow {

CServiceTranslator& Translator();
// Translated through the address book's own table.
CString Tr(const wchar_t* key);

CPartTrace& AddressBookTrace(); // "AddressBook": the service and the view
CPartTrace& SimTrace();         // "SIM": the SIM cache and its reader
CPartTrace& SkinablesTrace();   // "Skinables": the contact lists

// Waits for the object while answering messages other threads send to this one, so a worker
// that needs this thread can never deadlock against the wait.
void WaitHandlingSent(HANDLE object);

} // namespace namestow
