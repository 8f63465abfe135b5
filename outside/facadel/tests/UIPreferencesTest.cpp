// The framework's own settings: the toolbar list and the button bindings survive a save and a
// load, a shorter list leaves nothing of a longer one behind, and the list grows when a page
// writes past its end.

#include "FacadelTestSupport.h"

#include "outside/facadel/UIPreferences.h"

using namespace facadeltest;

namespace {

using UIPreferencesTest = FacadelTest;

TEST_F(UIPreferencesTest, ToolbarAndButtonsRoundTripThroughTheRegistry) {
    CUIPreferences saved;
    saved.GetServiceChecked().Add(L"CBoxService", true);
    saved.GetServiceChecked().Add(L"CAddressService", false);
    saved.GetServiceChecked().Add(L"CKeypadService", true);
    saved.SetButton(1, L"CPhoneService", 3);
    ASSERT_TRUE(saved.save());

    CUIPreferences loaded;
    ASSERT_TRUE(loaded.load());
    const CServiceChecked& list = loaded.GetServiceChecked();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetServiceName(1), CString(L"CAddressService"));
    EXPECT_FALSE(list.GetChecked(1));
    EXPECT_TRUE(list.GetChecked(2));
    EXPECT_EQ(loaded.GetButton(1).m_strService, CString(L"CPhoneService"));
    EXPECT_EQ(loaded.GetButton(1).m_nActionId, 3);
    EXPECT_EQ(loaded.GetButton(1).m_nKey, 0xC2);
    EXPECT_FALSE(loaded.IsButtonBound(0));
    EXPECT_TRUE(loaded.IsButtonBound(1));

    // A shorter list replaces the longer one whole.
    saved.GetServiceChecked().RemoveAll();
    saved.GetServiceChecked().Add(L"CKeypadService", true);
    ASSERT_TRUE(saved.save());
    CUIPreferences again;
    again.load();
    EXPECT_EQ(again.GetServiceChecked().GetCount(), 1);

    // The copy a settings change carries is independent of the live object.
    std::unique_ptr<ModulePreferences> copy(saved.clone());
    saved.GetServiceChecked().SetChecked(0, false);
    EXPECT_TRUE(static_cast<CUIPreferences*>(copy.get())->GetServiceChecked().GetChecked(0));
}

TEST_F(UIPreferencesTest, ServiceListGrowsAndIgnoresBadIndexes) {
    CServiceChecked list;
    list.SetServiceName(2, L"CBoxService");
    list.SetChecked(2, true);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(list.GetServiceName(0).IsEmpty());
    EXPECT_TRUE(list.GetChecked(2));
    list.SetServiceName(-1, L"x");
    list.DelServiceNameAt(7);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.GetChecked(-1));
    EXPECT_TRUE(list.GetServiceName(3).IsEmpty());
    list.DelServiceNameAt(0);
    list.DelCheckedAt(0);
    EXPECT_EQ(list.Find(L"CBoxService"), 1);
    EXPECT_TRUE(list.GetChecked(1));
}

TEST_F(UIPreferencesTest, MissingKeyKeepsDefaults) {
    CUIPreferences preferences;
    EXPECT_TRUE(preferences.load());
    EXPECT_EQ(preferences.GetServiceChecked().GetCount(), 0);
    EXPECT_EQ(preferences.GetButtonCount(), 4);
    EXPECT_EQ(preferences.GetButton(9).m_strService, CString(CUIPreferences::kNoService));
}

} // namespace
