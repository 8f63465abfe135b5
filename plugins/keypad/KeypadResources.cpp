// The keypad's form; its keys are skinned controls made in code.

#include "plugins/keypad/KeypadDlg.h"

#include "platform/ui/Resource.h"

namespace {

const platform::ui::DialogTemplate keypadForm = {WS_CHILD, 0,         0, 0,       160, 119,
                                                 L"",      L"System", 8, nullptr, 0};

} // namespace

KV_RESOURCES(keypadResources) {
    resources.Dialog(CKeypadDlg::IDD, keypadForm);
}
