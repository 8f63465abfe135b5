#pragma once

// The plug-in's one trace part ("Phone") and one translator ("Phone.lan"), built when the
// library loads and gone when it unloads.

#include "platform/base/String.h"
#include "platform/gdi/Gdi.h"

class CPartTrace;
class CServiceTranslator;

namespace dialmere {

CPartTrace& PhoneTrace();
CServiceTranslator& PhoneTranslator();
// The text in the plug-in's language.
CString Tr(const wchar_t* text);
// The plug-in's own module, whose dialogs and bitmaps it shows whatever module is current.
HINSTANCE PhoneModule();
// The plug-in's bitmaps and icons (the caller owns them).
HBITMAP LoadPhoneBitmap(UINT id);
HICON LoadPhoneIcon(UINT id, int size);
// Makes the plug-in's module the resource source.
void UsePhoneResources();

} // namespace dialmere

namespace dialmere {
// The host program's folder ("AppName" without its file name); empty when it is not set.
CString AppPath();
} // namespace dialmere
