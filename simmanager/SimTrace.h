#pragma once

// The program's trace parts and its translation helper.

#include "framework/Trace.h"

#include "platform/base/String.h"

// "Cardvale": every line of the client view and the dialogs (type 1).
CPartTrace& SimTrace();
// "Common".
CPartTrace& CommonTrace();

namespace cardvale {

// A user-visible text through the global translator.
CString Tr(const wchar_t* text);

} // namespace cardvale
