/*
 * Gives the call log's other code its shared translator and trace, finds the module that holds its
 * resources, and reaches the box view and the message writer through the service manager. A lookup
 * fails softly, with null or false, when the manager or the service is absent. Texts go through
 * Tr, so they depend on the language file opened on the shared translator.
 */
#include "plugins/calllog/VoiceBoxSupport.h"

#include "plugins/boxes/BoxService.h"
#include "plugins/messagewriter/MessageWriterService.h"

#include "framework/ServiceManager.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/facadel/UIManager.h"
#include "platform/base/Module.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"

CServiceTranslator& VoiceBoxTranslator() {
    // Constructed at the first call, so code that runs during static initialisation can use it
    // whatever the order of the source files.
    static CServiceTranslator voiceBoxTranslator;
    return voiceBoxTranslator;
}

CPartTrace& VoiceBoxTrace() {
    static CPartTrace part(L"VoiceBox");
    return part;
}

namespace voxwell {

CString Tr(const wchar_t* key) {
    return VoiceBoxTranslator().Translate(CString(key));
}

HINSTANCE Module() {
    // The address of this very function lies in the library's image, which identifies the library
    // even when another program loaded it.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&Module));
}

HINSTANCE ResourceModule() {
    // The resource registry files a loaded library's pictures under its module when it next
    // looks anything up; a lookup by name does that before the pictures are asked for.
    CString unused;
    platform::ui::FindString(Module(), 0, unused);
    // A program that links the library at build time (its tests) holds the resources itself.
    constexpr UINT kProbeBitmap = 18026;
    if (HBITMAP probe = LoadBitmap(Module(), MAKEINTRESOURCE(kProbeBitmap))) {
        // The picture only answers whether the module has resources. Each LoadModuleBitmap call
        // comes through here, so a kept handle would leak every time.
        DeleteObject(probe);
        return Module();
    }
    return GetModuleHandle(nullptr);
}

HBITMAP LoadModuleBitmap(UINT id) {
    return LoadBitmap(ResourceModule(), MAKEINTRESOURCE(id));
}

CBoxDlg* BoxDialog() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CBoxService");
    if (!service || !service->isnclass(L"CBoxService"))
        return nullptr;
    return static_cast<CBoxService*>(service)->GetDialogue();
}

bool SendSmsTo(const CString& number) {
    if (!CServiceManager::ServiceManagerExists())
        return false;
    CBaseService* service =
        CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService");
    if (!service || !service->isnclass(L"CMessageWriterService"))
        return false;
    CMessageWriterDlg* composer = static_cast<CMessageWriterService*>(service)->GetDialogue();
    if (!composer)
        return false;
    if (!composer->IsReady()) {
        NMessageBox(Tr(L"Sending message."), MB_OK | MB_ICONSTOP, Tr(L"Error"));
        return false;
    }
    // The draft survives up to this question: only Yes leads on to Clear. Any other answer shows
    // the composer with the draft still in it.
    if (!composer->IsEmpty() &&
        NMessageBox(Tr(L"Composing message. Discard changes?"), MB_YESNO | MB_ICONEXCLAMATION,
                    Tr(L"Confirm")) != IDYES) {
        if (CUIManager::m_uimanager)
            CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
        return false;
    }
    CString error;
    if (!composer->Clear(error)) {
        NMessageBox(error, MB_OK | MB_ICONSTOP, Tr(L"Error"));
        return false;
    }
    if (!composer->SetMessage(number, CString(), CString(), false, false)) {
        NMessageBox(Tr(L"Unexpected error"), MB_OK | MB_ICONSTOP, Tr(L"Error"));
        return false;
    }
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
    return true;
}

// A null module leaves the current handle in place, and the destructor then sets the same one
// again. Nested scopes must end in reverse order, as local objects do.
ResourceScope::ResourceScope(HINSTANCE module) : previous(AfxGetResourceHandle()) {
    if (module)
        AfxSetResourceHandle(module);
}

ResourceScope::~ResourceScope() {
    AfxSetResourceHandle(previous);
}

} // namespace voxwell
