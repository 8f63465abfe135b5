// The box service in the real host: its class names, texts, priorities and user action, the
// tool image from the skin, a plug-in's folders in the view, and the shell's Done button
// following the view's flag when the view is switched in and out.

#include "host/tests/HostTestSupport.h"

#include "plugins/boxes/BoxService.h"

#include "framework/ServiceManager.h"
#include "framework/UserActions.h"
#include "outside/facadel/UIManager.h"

#include <QImage>

#include <fstream>

using namespace hosttest;

namespace {

constexpr UINT kOpenDetailCommand = 40001;

class BoxServiceTest : public InProcessHostTest {
protected:
    bool StartWithFolders() {
        Seed(ServicesText({{L"10", L"KvHostTestPhone.dll"},
                           {L"20", L"KvHostTestAlpha.dll"},
                           {L"40", L"Cofferly.dll"},
                           {L"45", L"KvBoxTestFolders.dll"}}));
        if (!Start())
            return false;
        service = static_cast<CBoxService*>(
            CServiceManager::GetServiceManager()->GetService(L"CBoxService"));
        return service != nullptr;
    }
    // The top bar's right end, where the Done button shows.
    QImage DoneArea() {
        platform::ui::PumpMessages();
        return platform::ui::GrabScreen().copy(214, 0, 26, 26);
    }
    CBoxService* service = nullptr;
};

} // namespace

TEST_F(BoxServiceTest, NamesTextsPrioritiesToolImageAndTheUserAction) {
    ASSERT_TRUE(StartWithFolders());
    // The tool image is the skin's "ToolButton" of section "Box".
    CBitmap* first = nullptr;
    CBitmap* second = nullptr;
    service->GetToolBitmap(first, second);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);

    EXPECT_STREQ(service->getnclassname(), L"CBoxService");
    EXPECT_STREQ(service->getnclass(), L"CBoxService");
    EXPECT_TRUE(service->isnclass(L"CBoxService"));
    EXPECT_FALSE(service->isnclass(L"CBaseService"));
    EXPECT_TRUE(service->isnclassderivedfrom(L"CBaseService"));
    EXPECT_FALSE(service->isnclassderivedfrom(L"CSmsService"));
    EXPECT_EQ(static_cast<CView*>(service->GetDialogue()), service->GetView());
    // No "Box.lan" in the device root: the text stays as it is.
    EXPECT_EQ(service->GetTooltip(), CString(L"Box Manager"));
    EXPECT_TRUE(service->GetFilename().Find(L"Cofferly") >= 0);
    EXPECT_EQ(service->GetBuildInfo().Right(2), CString(L" r"));

    COnSettingsOpen open;
    COnSkinReload reload;
    EXPECT_EQ(service->OnSettingsOpenPrio(open), 2);
    EXPECT_EQ(service->OnSkinReloadPrio(reload), 2);
    service->OnSettingsOpen(open);
    CUserActions* actions = CServiceManager::GetServiceManager()->GetUserActions();
    const int index = actions->FindActionService(1, service);
    ASSERT_GE(index, 0);
    EXPECT_EQ(actions->GetDescription(index), CString(L"Box Manager"));

    // Action 1 shows the box view; any other changes nothing.
    service->OnUserAction(2);
    EXPECT_NE(CUIManager::m_uimanager->GetCurrentView(), service->GetView());
    service->OnUserAction(1);
    EXPECT_EQ(CUIManager::m_uimanager->GetCurrentView(), service->GetView());
}

TEST_F(BoxServiceTest, APluginsFoldersFillTheViewAndItsDropDown) {
    ASSERT_TRUE(StartWithFolders());
    CBoxDlg* box = service->GetDialogue();
    // "Messages" holds "Inbox" and "Sent", each with one folder of its own: 5 x 18 px.
    EXPECT_EQ(box->GetDropHeight(), 90);
    ASSERT_NE(box->GetShownFolder(), nullptr);
    EXPECT_EQ(box->GetShownFolder()->m_strName, CString(L"Messages"));
    EXPECT_EQ(box->GetListCtrl()->GetItemCount(), 12);

    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    platform::ui::PumpMessages();
    platform::ui::SaveScreenshot(nullptr);
    // The service menu holds each folder's entry.
    CMenu* menu = service->ActivateServiceMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemCount(), 5u);
    menu->DestroyMenu();
    delete menu;

    // A command reaches the shown folder first, which takes it.
    TraceEverything();
    box->SendMessage(WM_COMMAND, kOpenDetailCommand, 0);
    EXPECT_TRUE(box->m_bOkBtnVisible);
}

TEST_F(BoxServiceTest, DoneButtonFollowsTheViewsFlagWhenSwitchedInAndOut) {
    ASSERT_TRUE(StartWithFolders());
    CBoxDlg* box = service->GetDialogue();
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    const QImage without = DoneArea();

    // A detail view opens: the flag is set, and the next activation shows the button.
    box->SendMessage(WM_COMMAND, kOpenDetailCommand, 0);
    ASSERT_TRUE(box->m_bOkBtnVisible);
    CUIManager::m_uimanager->SwitchView(1);
    EXPECT_EQ(DoneArea(), without);
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    const QImage with = DoneArea();
    EXPECT_NE(with, without);
    CUIManager::m_uimanager->SwitchView(1);
    EXPECT_EQ(DoneArea(), without);

    // The detail view closed: activation leaves the button hidden.
    box->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(box->m_bOkBtnVisible);
    CUIManager::m_uimanager->SwitchView(L"CBoxService");
    EXPECT_EQ(DoneArea(), without);
}
