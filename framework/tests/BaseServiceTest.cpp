/*
 * Checks what a plain CBaseService answers before a subclass overrides it, and the helpers around
 * it: handing out tool bitmaps, placing a service menu and passing the menu to a presenter.
 * Placement is worked out from two rectangles alone. The presenter stays installed until it is
 * replaced, so the test that sets one also removes it.
 */
#include "framework/BaseService.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Rect.h"

#include <gtest/gtest.h>

namespace {

// Opens the two inherited bitmaps to the test, which has to put an image into one of them.
class ToolService : public CBaseService {
public:
    CBitmap& First() { return m_bmpTool1; }
    CBitmap& Second() { return m_bmpTool2; }
};

TEST(BaseServiceTest, DefaultsOfTheContract) {
    CBaseService service;
    EXPECT_STREQ(service.getnclassname(), L"CBaseService");
    EXPECT_STREQ(service.getnclass(), L"CBaseService");
    EXPECT_TRUE(service.isnclass(L"CBaseService"));
    EXPECT_FALSE(service.isnclass(L"cbaseservice"));
    EXPECT_FALSE(service.isnclass(nullptr));
    EXPECT_TRUE(service.isnclassderivedfrom(L"CBaseService"));
    EXPECT_TRUE(service.GetTooltip().IsEmpty());
    EXPECT_TRUE(service.IsEnabled());
    EXPECT_EQ(service.ActivateServiceMenu(), nullptr);
    EXPECT_EQ(service.GetView(), nullptr);
    EXPECT_TRUE(service.GetBuildInfo().IsEmpty());
    EXPECT_TRUE(service.GetFilename().IsEmpty());
    service.Activate();
    service.Deactivate();
    service.OnUserAction(1);
    service.OnMessage(3025, 0, 0);
}

TEST(BaseServiceTest, ToolBitmapsAreHandedOutOnlyWhenTheyHoldAnImage) {
    HGDIOBJ firstHandle = nullptr;
    {
        ToolService service;
        // Starts from a pointer that is neither null nor valid, so a null afterwards proves that
        // GetToolBitmap wrote it.
        CBitmap* first = reinterpret_cast<CBitmap*>(1);
        CBitmap* second = reinterpret_cast<CBitmap*>(1);
        service.GetToolBitmap(first, second);
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);

        ASSERT_TRUE(service.First().CreateBitmap(16, 16, 1, 32, nullptr));
        // Kept outside the block, because the service and its bitmap are gone when the handle is
        // checked again.
        firstHandle = service.First().GetSafeHandle();
        service.GetToolBitmap(first, second);
        EXPECT_EQ(first, &service.First());
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(GetObjectType(firstHandle), static_cast<DWORD>(OBJ_BITMAP));
    }
    // The service's destructor deleted the image with it.
    EXPECT_EQ(GetObjectType(firstHandle), 0u);
}

TEST(BaseServiceTest, ServiceMenuSidesFollowTheAnchorAgainstTheView) {
    struct Case {
        RECT anchor;
        RECT view;
        int x;
        bool rightAligned;
    };
    const RECT view{0, 0, 240, 194};
    // The view's middle is 240 / 2 = 120. The third anchor has its middle at (100 + 140) / 2 = 120
    // as well, and this tie goes to the right-aligned side.
    const Case cases[] = {
        {{10, 270, 50, 290}, view, 50, false},   // left of the centre: left-aligned at its right
        {{190, 270, 230, 290}, view, 190, true}, // right of it: right-aligned at its left edge
        {{100, 270, 140, 290}, view, 100, true}, // on the centre: right-aligned
        {{0, 0, 10, 10}, {200, 0, 240, 10}, 10, false},
    };
    for (const Case& c : cases) {
        const corlith::ServiceMenuPlacement placement = corlith::PlaceServiceMenu(c.anchor, c.view);
        EXPECT_EQ(placement.x, c.x);
        EXPECT_EQ(placement.rightAligned, c.rightAligned);
        // The height is 300 even for the last anchor, whose bottom is 10, so it does not follow
        // the anchor.
        EXPECT_EQ(placement.y, 300);
    }
}

CBaseService* presentedFor = nullptr;
CMenu* presentedMenu = nullptr;

TEST(BaseServiceTest, ServiceMenuGoesToTheInstalledPresenter) {
    CBaseService service;
    CMenu* menu = reinterpret_cast<CMenu*>(&service); // never dereferenced here
    const CRect anchor(0, 0, 10, 10);
    service.ShowServiceMenu(menu, anchor); // no presenter: nothing happens

    // The lambda captures nothing and leaves its arguments in the two globals above.
    corlith::SetServiceMenuPresenter([](CBaseService* s, CMenu* m, const CRect&) {
        presentedFor = s;
        presentedMenu = m;
    });
    service.ShowServiceMenu(nullptr, anchor);
    EXPECT_EQ(presentedFor, nullptr) << "no menu, nothing to show";
    service.ShowServiceMenu(menu, anchor);
    EXPECT_EQ(presentedFor, &service);
    EXPECT_EQ(presentedMenu, menu);
    corlith::SetServiceMenuPresenter(nullptr);
}

} // namespace
