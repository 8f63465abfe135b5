#pragma once

// Puts a name and number on the phone plug-in's display strip, when the phone plug-in is there.

#include "platform/base/String.h"

namespace namestow {

void ShowOnPhoneStrip(const CString& name, const CString& number);

} // namespace namestow
