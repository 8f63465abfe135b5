#pragma once

// What the call log's parts share: its translator ("VoiceBoxService.lan"), trace part and
// module, and the hand-over of a number to the message writer's composer.

#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Types.h"
#include "platform/gdi/Gdi.h"

class CBoxDlg;

CServiceTranslator& VoiceBoxTranslator();
CPartTrace& VoiceBoxTrace();

namespace voxwell {

// The translated text of a key.
CString Tr(const wchar_t* key);
// The plug-in's own module, whose bitmaps and dialogs it shows whatever module is current.
HINSTANCE Module();
HBITMAP LoadModuleBitmap(UINT id);
// The module that holds the plug-in's resources: its own, or the program that links it.
HINSTANCE ResourceModule();
// The shared box view, or null when the box library is not loaded.
CBoxDlg* BoxDialog();
// Starts an SMS to `number` in the composer; false when the hand-over stopped.
bool SendSmsTo(const CString& number);
// "Caption" of the call log's questions and reports: four blanks.
inline constexpr const wchar_t* kBoxCaption = L"    ";

// The resource module of the calling thread while the object lives.
class ResourceScope {
public:
    explicit ResourceScope(HINSTANCE module);
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

private:
    HINSTANCE previous;
};

} // namespace voxwell
