/*
 * Decides which service's view the main frame shows, keeps the toolbar strip under the views, and
 * runs the settings dialog with its pages. Services are known by their index in the service
 * manager; toolbar taps and switches by name all end in SwitchView by index, which moves
 * m_nCurrent. A settings session starts in BeginSettings, where the services register their pages,
 * goes through ShowSettingPage, which creates a page when it is first needed, and ends in
 * EndSettings, which saves or cancels and then releases the pages. The toolbar and dialog windows
 * hold no state of their own about the current view or page; they ask the manager each time.
 */
#include "outside/facadel/UIManager.h"

#include "outside/facadel/MainFrameBase.h"
#include "outside/facadel/SettingsView.h"
#include "outside/facadel/UIPreferences.h"

#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/controls/Button.h"
#include "platform/gdi/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/WindowDC.h"

CUIManager* CUIManager::m_uimanager = nullptr;

namespace {

CPartTrace& UiTrace() {
    // Built at the first call, so its use does not depend on the order in which static objects are
    // initialised.
    static CPartTrace trace(L"Facadel");
    return trace;
}

CServiceManager* Services() {
    return CServiceManager::GetServiceManager();
}

// Makes a page's own module the resource source for as long as the framework calls into it.
class PageResources {
public:
    // With a null module the current source stays in force; the destructor restores the remembered
    // handle in either case, on every way out of the scope.
    explicit PageResources(HINSTANCE module) : m_previous(AfxGetResourceHandle()) {
        if (module)
            AfxSetResourceHandle(module);
    }
    ~PageResources() { AfxSetResourceHandle(m_previous); }
    PageResources(const PageResources&) = delete;
    PageResources& operator=(const PageResources&) = delete;

private:
    HINSTANCE m_previous;
};

// Answers null when the manager, the service or its view is missing, so callers need one test
// only.
CView* ViewOf(int index) {
    CServiceManager* services = Services();
    CBaseService* service = services ? services->GetServiceAt(index) : nullptr;
    return service ? service->GetView() : nullptr;
}

// The handles still belong to the service's bitmaps and must not be deleted here. Callers that
// want only the first picture pass null for second.
HBITMAP FirstToolBitmap(CBaseService* service, HBITMAP* second) {
    CBitmap* first = nullptr;
    CBitmap* other = nullptr;
    service->GetToolBitmap(first, other);
    if (second)
        *second = other ? static_cast<HBITMAP>(*other) : nullptr;
    return first ? static_cast<HBITMAP>(*first) : nullptr;
}

constexpr COLORREF kToolPictureKey = RGB(255, 0, 255);

// Draws nothing for a null or unreadable bitmap. A 16 by 16 picture in a cell of 24 by 20 lands 4
// pixels in and 2 down; a larger one shows its top left part.
void DrawBitmapAt(CDC& dc, HBITMAP bitmap, int x, int y, int width, int height) {
    BITMAP info{};
    if (!bitmap || !GetObject(bitmap, sizeof(info), &info))
        return;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(bitmap));
    // Centred in its cell; a bitmap larger than the cell is cut.
    const int w = std::min<int>(info.bmWidth, width);
    const int h = std::min<int>(info.bmHeight, height);
    // The tool pictures' background is the colour key; the bar shows through it.
    TransparentBlt(dc.GetSafeHdc(), x + (width - w) / 2, y + (height - h) / 2, w, h,
                   memory.GetSafeHdc(), 0, 0, w, h, kToolPictureKey);
    // The bitmap is only borrowed and can be selected into one DC at a time, so it is released
    // before the memory DC goes.
    memory.SelectObject(old);
}

} // namespace

namespace facadel::detail {

// The strip of tool buttons below the views: each checked service with a first tool bitmap;
// the shown service's button shows its second bitmap (or a frame when it has none). The menu
// button at the right end opens the frame's menu, the only way to the settings.
class CToolbarWnd : public CWnd {
public:
    explicit CToolbarWnd(CUIManager* manager) : m_manager(manager) {}

    // Service indices in button order. FillToolbar writes the list; painting, hit testing and
    // ToolbarButtonRect read it, so a slot means the same service in all of them.
    std::vector<int> m_services;

    CRect MenuButtonRect() const {
        CRect client;
        GetClientRect(&client);
        // The left edge is held at 0 when the strip is narrower than the menu button, which leaves
        // no slots.
        return CRect(std::max<int>(0, client.right - CUIManager::kMenuButtonWidth), 0, client.right,
                     client.bottom);
    }
    // As many buttons as fit left of the menu button.
    std::size_t VisibleSlots() const {
        // Whole buttons only: with room for five and seven services in the list, the last two are
        // neither drawn nor hit.
        const int room = MenuButtonRect().left / CUIManager::kToolbarButtonWidth;
        return std::min<std::size_t>(m_services.size(), static_cast<std::size_t>(room));
    }

protected:
    void OnPaint() {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
        CServiceManager* services = Services();
        const CRect menuButton = MenuButtonRect();
        CRect edge(menuButton.left, 0, menuButton.left + 1, client.bottom);
        dc.FillSolidRect(&edge, GetSysColor(COLOR_BTNSHADOW));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
        CRect label(menuButton);
        dc.DrawText(translator.Translate(L"Menu"), &label,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        std::vector<platform::ui::ScreenPart> parts;
        for (std::size_t slot = 0; slot < VisibleSlots(); ++slot) {
            // The service is looked up at each paint. A missing one leaves its slot blank, so the
            // other buttons stay where the hit test expects them.
            CBaseService* service = services ? services->GetServiceAt(m_services[slot]) : nullptr;
            if (!service)
                continue;
            // Named for what it shows: the service's class name.
            const int left = static_cast<int>(slot) * CUIManager::kToolbarButtonWidth;
            // The id is built from the service's index, not from its slot, so it does not change
            // when the buttons are reordered.
            parts.push_back(
                {static_cast<int>(CUIManager::kViewCommandFirst) + m_services[slot],
                 service->getnclassname(),
                 RECT{left, 0, left + CUIManager::kToolbarButtonWidth, client.Height()}});
            HBITMAP second = nullptr;
            HBITMAP first = FirstToolBitmap(service, &second);
            const int x = static_cast<int>(slot) * CUIManager::kToolbarButtonWidth;
            const bool shown = m_services[slot] == m_manager->GetCurrentIndex();
            DrawBitmapAt(dc, shown && second ? second : first, x, 0,
                         CUIManager::kToolbarButtonWidth, client.Height());
            if (shown && !second) {
                CRect frame(x, 0, x + CUIManager::kToolbarButtonWidth, client.Height());
                dc.Draw3dRect(&frame, GetSysColor(COLOR_BTNSHADOW),
                              GetSysColor(COLOR_BTNHIGHLIGHT));
            }
        }
        platform::ui::ReportScreenParts(m_hWnd, std::move(parts));
    }

    void OnLButtonUp(UINT, CPoint point) {
        if (MenuButtonRect().PtInRect(point)) {
            m_manager->TrackMenu();
            return;
        }
        // Integer division rounds toward zero, so a point slightly left of the strip would come
        // out as slot 0; the test of point.x below keeps it out.
        const int slot = point.x / CUIManager::kToolbarButtonWidth;
        if (point.x < 0 || slot >= static_cast<int>(VisibleSlots()))
            return;
        // A second tap on the button of the view already shown opens that service's menu.
        if (m_services[slot] == m_manager->GetCurrentIndex())
            m_manager->TrackServiceMenu();
        else
            m_manager->SwitchView(m_services[slot]);
    }

    DECLARE_MESSAGE_MAP()

private:
    CUIManager* m_manager;
};

BEGIN_MESSAGE_MAP(CToolbarWnd, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// The settings dialog: a title strip with arrows to page through the registered pages, the
// page area, and OK and Cancel at the bottom.
class CSettingsDlg : public CWnd {
public:
    static constexpr int kTitleHeight = 22;
    static constexpr int kButtonHeight = 24;
    static constexpr int kArrowWidth = 24;
    static constexpr UINT kOkId = IDOK;
    static constexpr UINT kCancelId = IDCANCEL;
    static constexpr UINT kDestroyLater = WM_APP + 0x3A1;

    explicit CSettingsDlg(CUIManager* manager) : m_manager(manager) {}

    bool Open(CWnd* owner) {
        // These values stand if the system cannot tell the work area.
        RECT work{0, 0, 240, 294};
        SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
        if (!CreateEx(0, nullptr, translator.Translate(L"Settings"), WS_POPUP | WS_VISIBLE,
                      work.left, work.top, work.right - work.left, work.bottom - work.top,
                      owner ? owner->m_hWnd : nullptr, nullptr))
            return false;
        CRect client;
        GetClientRect(&client);
        // For a client 240 wide, OK spans 2 to 119 and Cancel 121 to 238, which leaves a gap of
        // two pixels between them.
        const int half = client.Width() / 2;
        const int top = client.bottom - kButtonHeight;
        m_ok.Create(translator.Translate(L"OK"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                    CRect(2, top + 1, half - 1, client.bottom - 1), this, kOkId);
        m_cancel.Create(translator.Translate(L"Cancel"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(half + 1, top + 1, client.right - 2, client.bottom - 1), this,
                        kCancelId);
        SetForegroundWindow();
        return true;
    }

    // ShowSettingPage creates each page in this rectangle, so the title strip and the button row
    // stay uncovered.
    CRect PageRect() const {
        CRect client;
        GetClientRect(&client);
        return CRect(0, kTitleHeight, client.right, client.bottom - kButtonHeight);
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        switch (LOWORD(wParam)) {
        case kOkId:
            // A page may refuse, and the dialog then stays open; the command counts as handled in
            // both cases.
            m_manager->EndSettings(true);
            return TRUE;
        case kCancelId:
            m_manager->EndSettings(false);
            return TRUE;
        // A command that comes from the page window itself is not sent back to it but goes to the
        // base class.
        default:
            // Windows a page puts over the whole dialog (its pickers) are the dialog's
            // children; their commands belong to the page shown.
            if (CSettingsView* page =
                    m_manager->GetSettingViewAt(m_manager->GetActiveSettingPage());
                page && page->m_hWnd && reinterpret_cast<HWND>(lParam) != page->m_hWnd) {
                page->SendMessage(WM_COMMAND, wParam, lParam);
                return TRUE;
            }
            return CWnd::OnCommand(wParam, lParam);
        }
    }

    void OnPaint() {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        CRect strip(0, 0, client.right, kTitleHeight);
        dc.FillSolidRect(&strip, GetSysColor(COLOR_BTNFACE));
        const int count = m_manager->GetSettingCount();
        const int active = m_manager->GetActiveSettingPage();
        // The title stays empty when there is no active page, because GetSettingViewAt answers
        // null for -1.
        CString title;
        if (CSettingsView* page = m_manager->GetSettingViewAt(active))
            title = page->GetTitle();
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        CRect text(kArrowWidth, 0, client.right - kArrowWidth, kTitleHeight);
        dc.DrawText(title, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        const COLORREF arrow = GetSysColor(COLOR_WINDOWTEXT);
        std::vector<platform::ui::ScreenPart> parts;
        // An arrow appears only when there is a page in that direction. OnLButtonUp tests the same
        // conditions and widths, so both places must change together.
        if (active > 0) {
            platform::controls::DrawArrow(dc, CRect(0, 0, kArrowWidth, kTitleHeight),
                                          platform::controls::Arrow::Left, arrow);
            parts.push_back({0, L"PreviousPage", RECT{0, 0, kArrowWidth, kTitleHeight}});
        }
        if (active + 1 < count) {
            platform::controls::DrawArrow(
                dc, CRect(client.right - kArrowWidth, 0, client.right, kTitleHeight),
                platform::controls::Arrow::Right, arrow);
            parts.push_back(
                {0, L"NextPage", RECT{client.right - kArrowWidth, 0, client.right, kTitleHeight}});
        }
        platform::ui::ReportScreenParts(m_hWnd, std::move(parts));
        CRect line(0, kTitleHeight - 1, client.right, kTitleHeight);
        dc.FillSolidRect(&line, GetSysColor(COLOR_BTNSHADOW));
    }

    void OnLButtonUp(UINT, CPoint point) {
        if (point.y >= kTitleHeight)
            return;
        CRect client;
        GetClientRect(&client);
        const int active = m_manager->GetActiveSettingPage();
        if (point.x < kArrowWidth && active > 0)
            m_manager->ShowSettingPage(active - 1);
        else if (point.x >= client.right - kArrowWidth && active + 1 < m_manager->GetSettingCount())
            m_manager->ShowSettingPage(active + 1);
    }

    // Closing the window counts as Cancel. EndSettings takes care of the window, so the default
    // close handling is not called.
    void OnClose() { m_manager->EndSettings(false); }

    // The dialog ends inside its own button handler; the window goes once that has returned.
    LRESULT OnDestroyLater(WPARAM, LPARAM) {
        DestroyWindow();
        return 0;
    }

    // The object frees itself with its window, so no pointer to the dialog may be used once
    // DestroyWindow has returned.
    void PostNcDestroy() override { delete this; }

    DECLARE_MESSAGE_MAP()

private:
    CUIManager* m_manager;
    CButton m_ok;
    CButton m_cancel;
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_CLOSE()
ON_MESSAGE(CSettingsDlg::kDestroyLater, &CSettingsDlg::OnDestroyLater)
END_MESSAGE_MAP()

} // namespace facadel::detail

using facadel::detail::CSettingsDlg;
using facadel::detail::CToolbarWnd;

CUIManager::CUIManager(CFrameWnd* frame) : m_pFrame(frame) {
    UiTrace().Output(TRACE_CTORDTOR, L"CUIManager::CUIManager() (ctor)\n");
}

CUIManager::~CUIManager() {
    UiTrace().Output(TRACE_CTORDTOR, L"CUIManager::~CUIManager() (dtor)\n");
    // An open session is cancelled first, so that the displayed pages still get their
    // CancelSettings call.
    if (IsSettingsOpen())
        EndSettings(false);
    ReleasePages();
    // The window goes while its C++ object still exists; the member's destructor frees the object
    // afterwards.
    if (m_toolbar && m_toolbar->m_hWnd)
        m_toolbar->DestroyWindow();
    if (m_uimanager == this)
        m_uimanager = nullptr;
}

// Null when there is no service manager or the entry found is not a CUIPreferences; both users in
// this file test for that.
CUIPreferences* CUIManager::Preferences() const {
    CServiceManager* services = Services();
    if (!services)
        return nullptr;
    return dynamic_cast<CUIPreferences*>(
        services->GetApplicationPreferences()->GetPreference(L"CUIPreferences"));
}

CView* CUIManager::GetCurrentView() const {
    return m_nCurrent >= 0 ? ViewOf(m_nCurrent) : nullptr;
}

// The target is checked in full before anything changes, so a failed switch returns null and
// leaves the old view showing. Otherwise the old view is hidden and its service deactivated before
// the new view is shown, raised and its service activated.
CView* CUIManager::SwitchView(int serviceIndex) {
    CServiceManager* services = Services();
    if (!services || serviceIndex < 0 || serviceIndex >= services->GetServiceCount())
        return nullptr;
    CBaseService* service = services->GetServiceAt(serviceIndex);
    CView* view = service ? service->GetView() : nullptr;
    if (!view || !view->m_hWnd)
        return nullptr;
    // A switch to the current service only makes its view visible again; neither Activate nor
    // Deactivate is called.
    if (serviceIndex == m_nCurrent) {
        view->ShowWindow(SW_SHOW);
        return view;
    }
    UiTrace().Output(TRACE_INFO, L"SwitchView(%d) from %d\n", serviceIndex, m_nCurrent);
    const int previous = m_nCurrent;
    // Set before the calls below, so a service that asks for the current view during Deactivate or
    // Activate already gets the new one.
    m_nCurrent = serviceIndex;
    // Service 0's view is the bottom strip and stays on the screen whatever is shown above it.
    if (previous > 0) {
        // Service 0 is left out of this whole block: it is not deactivated either when another
        // view takes over. The same test covers a negative index, when nothing was shown before.
        if (CBaseService* old = services->GetServiceAt(previous)) {
            if (CView* oldView = old->GetView(); oldView && oldView->m_hWnd)
                oldView->ShowWindow(SW_HIDE);
            old->Deactivate();
        }
    }
    view->ShowWindow(SW_SHOW);
    view->BringWindowToTop();
    service->Activate();
    if (m_toolbar && m_toolbar->m_hWnd)
        m_toolbar->Invalidate(FALSE);
    return view;
}

// The first service that answers to the name decides the result; if its view cannot be shown,
// later services are not tried.
CView* CUIManager::SwitchView(const wchar_t* className) {
    CServiceManager* services = Services();
    if (!services || !className)
        return nullptr;
    for (int index = 0; index < services->GetServiceCount(); ++index) {
        CBaseService* service = services->GetServiceAt(index);
        if (service && service->isnclass(className))
            return SwitchView(index);
    }
    UiTrace().Output(TRACE_WARNING, L"SwitchView: no service %s\n", className);
    return nullptr;
}

CView* CUIManager::SwitchView(const CString& className) {
    return SwitchView(static_cast<const wchar_t*>(className));
}

CView* CUIManager::SwitchTemporaryView(const CString& className) {
    // With view 2 showing, temporary switches to 5 and then 7 keep 2 as the return index, and
    // SwitchCurrentView goes back to 2. A failed switch or one to the view already shown records
    // nothing.
    const int before = m_nCurrent;
    CView* view = SwitchView(className);
    // A second temporary view still returns to the view the first one replaced.
    if (view && m_nReturnIndex < 0 && before != m_nCurrent)
        m_nReturnIndex = before;
    return view;
}

CView* CUIManager::SwitchCurrentView() {
    if (m_nReturnIndex < 0)
        return GetCurrentView();
    const int target = m_nReturnIndex;
    // Cleared before the switch, so each return is used once. If the target can no longer be
    // shown, the current view stays and is returned.
    m_nReturnIndex = -1;
    CView* view = SwitchView(target);
    return view ? view : GetCurrentView();
}

// The first call creates the strip from the frame's client size at that moment; later calls
// rebuild the button list and leave the window's size alone. Without preferences the list ends up
// empty.
void CUIManager::FillToolbar(bool redraw) {
    if (!m_pFrame || !m_pFrame->m_hWnd)
        return;
    if (!m_toolbar) {
        m_toolbar = std::make_unique<CToolbarWnd>(this);
        CRect client;
        m_pFrame->GetClientRect(&client);
        const int height = std::max<int>(0, client.bottom - kToolbarTop);
        m_toolbar->CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, kToolbarTop, client.right,
                            height, m_pFrame->m_hWnd, nullptr);
    }
    m_toolbar->m_services.clear();
    CServiceManager* services = Services();
    const CUIPreferences* preferences = Preferences();
    if (services && preferences) {
        const CServiceChecked& list = preferences->GetServiceChecked();
        // The buttons follow the order of the preferences list, not that of the service manager.
        for (int entry = 0; entry < list.GetCount(); ++entry) {
            if (!list.GetChecked(entry))
                continue;
            const CString name = list.GetServiceName(entry);
            for (int index = 0; index < services->GetServiceCount(); ++index) {
                CBaseService* service = services->GetServiceAt(index);
                // A service of the right name but without a first bitmap is passed over and the
                // search goes on. The break limits each entry to one button.
                if (service && service->isnclass(name) && FirstToolBitmap(service, nullptr)) {
                    m_toolbar->m_services.push_back(index);
                    break;
                }
            }
        }
    }
    if (m_toolbar->m_hWnd) {
        m_toolbar->Invalidate(TRUE);
        // UpdateWindow paints at once; otherwise the strip waits for the next paint message.
        if (redraw)
            m_toolbar->UpdateWindow();
    }
}

// Hands out a copy of the whole list, including services whose buttons do not fit on the strip.
std::vector<int> CUIManager::GetToolbarServices() const {
    return m_toolbar ? m_toolbar->m_services : std::vector<int>();
}

// The manager keeps ownership; the pointer is null until FillToolbar has created the strip.
CWnd* CUIManager::GetToolbar() const {
    return m_toolbar.get();
}

// Gives screen coordinates. The rectangle is empty when there is no strip or the service has no
// visible button, and TrackServiceMenu uses that to choose another anchor.
CRect CUIManager::ToolbarButtonRect(int serviceIndex) const {
    if (!m_toolbar || !m_toolbar->m_hWnd)
        return CRect();
    const std::vector<int>& buttons = m_toolbar->m_services;
    const std::size_t shown = m_toolbar->VisibleSlots();
    for (std::size_t slot = 0; slot < shown; ++slot) {
        if (buttons[slot] != serviceIndex)
            continue;
        CRect client;
        m_toolbar->GetClientRect(&client);
        const int left = static_cast<int>(slot) * kToolbarButtonWidth;
        CRect button(left, 0, left + kToolbarButtonWidth, client.bottom);
        m_toolbar->ClientToScreen(&button);
        return button;
    }
    return CRect();
}

bool CUIManager::TrackServiceMenu() {
    CServiceManager* services = Services();
    CBaseService* service = services ? services->GetServiceAt(m_nCurrent) : nullptr;
    if (!service)
        return false;
    CRect anchor = ToolbarButtonRect(m_nCurrent);
    if (anchor.IsRectEmpty() && m_toolbar && m_toolbar->m_hWnd) {
        // A view without a button of its own: the menu opens beside the frame's menu button.
        anchor = m_toolbar->MenuButtonRect();
        m_toolbar->ClientToScreen(&anchor);
    }
    // The menu is owned here from now on and must last until ShowServiceMenu has returned. A
    // missing or empty menu ends the call with false.
    std::unique_ptr<CMenu> menu(service->ActivateServiceMenu());
    if (!menu || !menu->GetSafeHmenu() || menu->GetMenuItemCount() == 0)
        return false;
    UiTrace().Output(TRACE_INFO, L"Service menu of %d\n", m_nCurrent);
    // The chosen command acts on the field the user was in (a preset text goes there).
    const HWND focus = ::GetFocus();
    service->ShowServiceMenu(menu.get(), anchor);
    // The command may have destroyed the field, so the handle is tested before the focus goes
    // back.
    if (focus && ::IsWindow(focus) && ::GetFocus() != focus)
        ::SetFocus(focus);
    return true;
}

bool CUIManager::TrackMenu() {
    auto* frame = dynamic_cast<CMainFrameBase*>(m_pFrame);
    if (!frame || !frame->m_hWnd || !m_toolbar || !m_toolbar->m_hWnd)
        return false;
    CMenu menu;
    menu.CreatePopupMenu();
    if (!frame->BuildShownMenu(menu))
        return false;
    // The menu's bottom right corner is placed on the button's top right corner, so it opens
    // upward from the strip.
    CRect button = m_toolbar->MenuButtonRect();
    m_toolbar->ClientToScreen(&button);
    // The chosen command reaches the frame, which opens the settings or switches the view.
    return menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_BOTTOMALIGN, button.right, button.top, frame) !=
           FALSE;
}

// Takes over the page, which has no window yet; ReleasePages deletes it if it is never shown. The
// title goes both to the page, for the title strip, and into the list entry, for the trace.
void CUIManager::RegisterSettingsForm(const CString& title, CSettingsView* page) {
    if (!page)
        return;
    page->SetTitle(title);
    // The current resource handle is stored as the page's module, so a service must register while
    // its own module is the resource source. Both flags start false: not created, not displayed.
    m_pages.push_back({title, page, false, false, AfxGetResourceHandle()});
    // A page that joins an open dialog can make the right arrow necessary, so the strip is
    // repainted.
    if (m_pSettings && m_pSettings->m_hWnd)
        m_pSettings->Invalidate(FALSE);
}

CSettingsView* CUIManager::GetSettingView(const wchar_t* className) const {
    if (!className)
        return nullptr;
    for (const Page& page : m_pages)
        if (page.view && page.view->isnclass(className))
            return page.view;
    return nullptr;
}

CSettingsView* CUIManager::GetSettingView(const CString& className) const {
    return GetSettingView(static_cast<const wchar_t*>(className));
}

// An index outside the list gives null. The dialog relies on this when no page is active and the
// index is -1.
CSettingsView* CUIManager::GetSettingViewAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return nullptr;
    return m_pages[index].view;
}

void CUIManager::ReleasePages() {
    // A created page is a view and deletes itself with its window; one never shown is ours.
    std::vector<Page> pages = std::move(m_pages);
    // The list is emptied before the first page is destroyed, so code that calls back during the
    // destruction finds no pages rather than dying ones.
    m_pages.clear();
    m_nActivePage = -1;
    for (Page& page : pages) {
        if (page.created && page.view->m_hWnd)
            page.view->DestroyWindow();
        else if (!page.created)
            delete page.view;
    }
}

bool CUIManager::IsSettingsOpen() const {
    return m_pSettings && m_pSettings->m_hWnd;
}

CWnd* CUIManager::GetSettingsWindow() const {
    return IsSettingsOpen() ? m_pSettings : nullptr;
}

bool CUIManager::BeginSettings() {
    if (IsSettingsOpen())
        return false;
    // Leftover pages go first, so the list holds just what the services register for this session,
    // without duplicates.
    ReleasePages();
    CServiceManager* services = Services();
    // The services register their pages while they hear that the settings open.
    if (services) {
        COnSettingsOpen opening;
        services->Notify(opening);
    }
    // Cleared for each session, so a cancelled one does not report the success of the one before.
    m_bSettingsSaved = false;
    // The preferences as they were before any page could write into them, for the handlers
    // of COnSettingsChange that compare old and new.
    m_pSettingsBefore = std::make_unique<ApplicationPreferences>();
    if (services)
        *m_pSettingsBefore = *services->GetApplicationPreferences();
    m_pSettings = new CSettingsDlg(this);
    if (!m_pSettings->Open(m_pFrame)) {
        delete m_pSettings;
        m_pSettings = nullptr;
        ReleasePages();
        return false;
    }
    // Without registered pages the dialog still opens, with an empty page area, and the call
    // succeeds.
    if (!m_pages.empty())
        ShowSettingPage(0);
    return true;
}

// Brings a page to the front, creating and filling it at its first showing only. A later visit
// finds the user's entries as they were left, because changing pages hides a page and does not
// destroy it.
bool CUIManager::ShowSettingPage(int index) {
    if (!IsSettingsOpen() || index < 0 || index >= static_cast<int>(m_pages.size()))
        return false;
    Page& page = m_pages[index];
    // The page's dialog template and strings come from the module that registered it. The guard
    // puts the former source back on every return below.
    PageResources resources(page.resources);
    if (!page.created) {
        // Set before Create, because from here on the view answers for its own deletion and
        // ReleasePages must not delete it.
        page.created = true;
        if (!page.view->Create(nullptr, nullptr, WS_CHILD, m_pSettings->PageRect(), m_pSettings,
                               AFX_IDW_PANE_FIRST + 0x100 + static_cast<UINT>(index))) {
            // A failed form view has deleted itself.
            UiTrace().Output(TRACE_ERROR, L"Settings page %s cannot be created\n", page.title);
            page.view = nullptr;
            // After the erase the reference named page no longer stands for this entry, so nothing
            // below may use it.
            m_pages.erase(m_pages.begin() + index);
            if (m_nActivePage >= static_cast<int>(m_pages.size()))
                m_nActivePage = static_cast<int>(m_pages.size()) - 1;
            m_pSettings->Invalidate(TRUE);
            return false;
        }
        page.view->OnInitialUpdate();
    }
    if (!page.displayed) {
        // This flag also decides which pages take part when the session ends: EndSettings saves,
        // confirms or cancels displayed pages only.
        page.displayed = true;
        page.view->DisplaySettings();
    }
    if (m_nActivePage >= 0 && m_nActivePage != index &&
        m_nActivePage < static_cast<int>(m_pages.size())) {
        if (CSettingsView* old = m_pages[m_nActivePage].view; old && old->m_hWnd)
            old->ShowWindow(SW_HIDE);
    }
    m_nActivePage = index;
    page.view->ShowWindow(SW_SHOW);
    // The page and its controls are drawn whole over whatever page stood there before.
    page.view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // The title and the arrows depend on the active page, so the strip is drawn again.
    m_pSettings->Invalidate(TRUE);
    return true;
}

// OK runs in two passes over the displayed pages, SaveSettings and then OnOk. A page that refuses
// is brought to the front and the session stays open with false as the result; the next OK starts
// again with the first page.
bool CUIManager::EndSettings(bool ok) {
    if (!IsSettingsOpen())
        return false;
    CServiceManager* services = Services();
    if (ok) {
        COnSettingsChange change;
        // Copied now because FinishSettings frees the snapshot before the services are notified.
        if (m_pSettingsBefore)
            change.m_prevSettings = *m_pSettingsBefore;
        for (int index = 0; index < static_cast<int>(m_pages.size()); ++index) {
            Page& page = m_pages[index];
            PageResources resources(page.resources);
            if (page.displayed && !page.view->SaveSettings()) {
                ShowSettingPage(index);
                return false;
            }
        }
        // This pass starts only after every displayed page has saved, so an OnOk can count on the
        // values of the other pages.
        for (int index = 0; index < static_cast<int>(m_pages.size()); ++index) {
            Page& page = m_pages[index];
            PageResources resources(page.resources);
            if (page.displayed && !page.view->OnOk()) {
                ShowSettingPage(index);
                return false;
            }
        }
        // ShowSettings returns this flag once its modal loop has ended.
        m_bSettingsSaved = true;
        // The session is closed before the save and the notification, so a handler that asks finds
        // the settings no longer open and may start a new session.
        FinishSettings(true);
        if (services) {
            services->GetApplicationPreferences()->save();
            // The buttons are bound after the save and before the services hear of the change.
            ApplyButtonBindings();
            services->Notify(change);
        }
        return true;
    }
    // A page that was never displayed has taken no input, so it gets no call.
    for (Page& page : m_pages) {
        PageResources resources(page.resources);
        if (page.displayed)
            page.view->CancelSettings();
    }
    FinishSettings(false);
    // A page may have taken the buttons while it was open; they go back as they were bound.
    ApplyButtonBindings();
    return true;
}

// Passes the button bindings in the preferences to the frame. Entries with a key of 0 or less are
// skipped, and a binding that fails is traced without stopping the rest. Nothing happens while the
// frame has no window.
void CUIManager::ApplyButtonBindings() {
    auto* frame = dynamic_cast<CMainFrameBase*>(m_pFrame);
    CUIPreferences* preferences = Preferences();
    if (!frame || !frame->m_hWnd || !preferences)
        return;
    for (int index = 0; index < preferences->GetButtonCount(); ++index) {
        const CButtonBinding binding = preferences->GetButton(index);
        if (binding.m_nKey > 0 &&
            !frame->BHardwareButton(binding.m_nKey, binding.m_strService, binding.m_nActionId))
            UiTrace().Output(TRACE_WARNING, L"Button %d (key %d) cannot be bound to %s\n", index,
                             binding.m_nKey, binding.m_strService);
    }
}

void CUIManager::FinishSettings(bool saved) {
    // The dialog is kept in a local and the member cleared first, so a call that comes back while
    // the pages are torn down sees the session as closed.
    CSettingsDlg* dialog = m_pSettings;
    m_pSettings = nullptr;
    m_pSettingsBefore.reset();
    // The pages are children of the dialog and go while it still exists.
    ReleasePages();
    if (dialog && dialog->m_hWnd) {
        dialog->ShowWindow(SW_HIDE);
        // A modal dialog only leaves its loop here, and ShowSettings destroys it; a modeless one
        // is destroyed by the posted message after the running handler has returned.
        if (m_bSettingsModal)
            dialog->EndModalLoop(saved ? IDOK : IDCANCEL);
        else
            dialog->PostMessage(CSettingsDlg::kDestroyLater);
    }
}

// Blocks until the user ends the dialog and returns true only when the settings were saved, not
// for Cancel or a dialog that could not open.
bool CUIManager::ShowSettings() {
    if (!BeginSettings())
        return false;
    // FinishSettings clears m_pSettings during the loop, so the pointer needed afterwards is kept
    // here.
    CSettingsDlg* dialog = m_pSettings;
    // Tells FinishSettings to end the loop instead of posting the destroy message; otherwise
    // RunModalLoop would not be told to return.
    m_bSettingsModal = true;
    dialog->RunModalLoop();
    m_bSettingsModal = false;
    // The dialog deletes itself along with its window, so it is not touched after this and the
    // result comes from the manager.
    if (dialog->m_hWnd)
        dialog->DestroyWindow();
    return m_bSettingsSaved;
}
