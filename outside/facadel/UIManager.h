#pragma once

// The view manager of the main frame: which service's view fills the area above the bottom
// strip, the toolbar of the services' tool bitmaps, and the settings dialog with the pages the
// services register while it opens.

#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/gdi/Rect.h"

#include <memory>
#include <vector>

class ApplicationPreferences;
class CFrameWnd;
class CSettingsView;
class CUIPreferences;
class CView;
class CWnd;

namespace facadel::detail {
class CToolbarWnd;
class CSettingsDlg;
} // namespace facadel::detail

class CUIManager {
public:
    // The one view manager, made by CMainFrameBase::Initialize.
    static CUIManager* m_uimanager;

    // The first command id of the view menu entries; service i has kViewCommandFirst + i.
    static constexpr UINT kViewCommandFirst = 0x8200;
    // The toolbar's strip below the views, in frame client pixels.
    static constexpr int kToolbarTop = 269;
    static constexpr int kToolbarButtonWidth = 24;
    // The button at the toolbar's right end that opens the frame's menu.
    static constexpr int kMenuButtonWidth = 40;

    explicit CUIManager(CFrameWnd* frame);
    ~CUIManager();
    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

    // Shows the view of the service at that index above the bottom strip, hides the one shown
    // before and tells both services (Deactivate, then Activate). An index outside the loaded
    // services, or a service without a view, changes nothing and answers null.
    CView* SwitchView(int serviceIndex);
    CView* SwitchView(const CString& className);
    CView* SwitchView(const wchar_t* className);
    // Shows that service's view until SwitchCurrentView returns to the view shown before.
    CView* SwitchTemporaryView(const CString& className);
    CView* SwitchCurrentView();
    bool IsTemporaryView() const { return m_nReturnIndex >= 0; }
    int GetCurrentIndex() const { return m_nCurrent; }
    CView* GetCurrentView() const;

    // Rebuilds the toolbar from the checked services of "CUIPreferences" that have a first tool
    // bitmap; redraw paints it at once.
    void FillToolbar(bool redraw);
    // The service indexes of the toolbar's buttons, left to right.
    std::vector<int> GetToolbarServices() const;
    CWnd* GetToolbar() const;
    // Opens the frame's menu above the toolbar's menu button: the view entries, then the
    // program's own items. False when there is no toolbar or nothing to show.
    bool TrackMenu();
    // Opens the shown service's own menu (ActivateServiceMenu) anchored on its toolbar button,
    // placed and owned as ShowServiceMenu does. False when the service offers no menu.
    bool TrackServiceMenu();
    // The screen rectangle of that service's toolbar button; empty when it has none shown.
    CRect ToolbarButtonRect(int serviceIndex) const;

    // The manager owns the page from here on; a null page is ignored.
    void RegisterSettingsForm(const CString& title, CSettingsView* page);
    CSettingsView* GetSettingView(const CString& className) const;
    CSettingsView* GetSettingView(const wchar_t* className) const;
    int GetSettingCount() const { return static_cast<int>(m_pages.size()); }
    CSettingsView* GetSettingViewAt(int index) const;

    // The settings dialog, modal: COnSettingsOpen collects the pages, the user pages through
    // them, and OK saves. True when the settings were saved.
    bool ShowSettings();
    // The same in steps, for a caller that runs its own loop: opens the dialog without waiting.
    bool BeginSettings();
    // Ends an open dialog as OK (true) or Cancel. A page refusing to save keeps it open and
    // answers false.
    bool EndSettings(bool ok);
    bool IsSettingsOpen() const;
    // The dialog's window while it is open.
    CWnd* GetSettingsWindow() const;
    int GetActiveSettingPage() const { return m_nActivePage; }
    // Shows the page at that index, filling it first when it is shown for the first time.
    bool ShowSettingPage(int index);

    CFrameWnd* GetFrame() const { return m_pFrame; }

private:
    struct Page {
        CString title;
        CSettingsView* view = nullptr;
        bool created = false;
        bool displayed = false;
        // The resource module current when the page was registered: its template and strings
        // come from there, whatever module is current when it is shown.
        HINSTANCE resources = nullptr;
    };

    CUIPreferences* Preferences() const;
    void ReleasePages();
    void FinishSettings(bool saved);
    // The frame takes the hardware buttons back with the bindings now in the preferences.
    void ApplyButtonBindings();

    CFrameWnd* m_pFrame = nullptr;
    int m_nCurrent = -1;
    int m_nReturnIndex = -1;
    std::unique_ptr<facadel::detail::CToolbarWnd> m_toolbar;
    std::vector<Page> m_pages;
    int m_nActivePage = -1;
    facadel::detail::CSettingsDlg* m_pSettings = nullptr;
    std::unique_ptr<ApplicationPreferences> m_pSettingsBefore;
    bool m_bSettingsModal = false;
    bool m_bSettingsSaved = false;

    friend class facadel::detail::CSettingsDlg;
};
