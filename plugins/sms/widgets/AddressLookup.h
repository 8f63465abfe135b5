#pragma once

// The address book's name lookups the widgets need, in one place.

#include "platform/base/Array.h"
#include "platform/base/String.h"

namespace msgwidgets {

// The name the address book gives the number; false when it knows none.
bool NameFromNumber(const CString& number, CString& name);
// Every name for the number; false when there is none.
bool NamesFromNumber(const CString& number, CStringArray& names);

} // namespace msgwidgets
