/*
 * Registers the frame's document string and three short texts in one table, keyed by the ids of
 * HostResources.h.
 */
#include "host/HostResources.h"

#include "platform/ui/Resource.h"

namespace {

const platform::ui::StringResource hostStrings[] = {
    {IDR_MAINFRAME, L"Kestrune GSM\n\nKestrune GSM\n\n\nKestrune GSM.Document\nKestrune GSM "
                    L"Document"},
    {IDS_HELP, L"Help"},
    {IDS_VIEW, L"View"},
    {IDS_ABOUT, L"About"},
};

} // namespace

KV_RESOURCES(hostResources) {
    resources.Strings(hostStrings);
}
