// The preset message texts of the handheld's string library, ids 16180 to 16189.

#include "platform/ui/Resource.h"

namespace {

const platform::ui::StringResource presetTexts[] = {
    {16180, L"Call me when you can."},
    {16181, L"I'm running late."},
    {16182, L"I'm on my way."},
    {16183, L"Can't talk now. Text me."},
    {16184, L"Where are you?"},
    {16185, L"See you soon."},
    {16186, L"Thank you!"},
    {16187, L"In a meeting."},
    {16188, L"Yes."},
    {16189, L"No."},
};

} // namespace

KV_RESOURCES(tshResources) {
    resources.Strings(presetTexts);
}
