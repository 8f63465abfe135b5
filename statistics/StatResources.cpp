#include "statistics/StatResources.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

namespace {

// The menu bar's one button; its menu is filled by the frame.
const platform::ui::MenuTemplateItem mainMenu[] = {
    {MF_POPUP | MF_END, 0, L"View"},
    {MF_STRING | MF_END, ID_STAT_PLACEHOLDER, L"-"},
};

} // namespace

KV_RESOURCES(statisticsResources) {
    resources.Menu(IDR_STAT_MAINFRAME, mainMenu);
}
