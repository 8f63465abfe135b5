// The box view's form: an empty page the view fills with its controls.

#include "plugins/boxes/BoxDlg.h"

#include "platform/ui/Resource.h"

namespace {

const platform::ui::DialogTemplate boxForm = {WS_CHILD, 0,         0, 0,       160, 165,
                                              L"",      L"System", 8, nullptr, 0};

} // namespace

KV_RESOURCES(boxResources) {
    resources.Dialog(CBoxDlg::IDD, boxForm);
}
