#pragma once

// The statistics program's frame: the application context, trace file, language file, skin
// and settings; the command bar with its View menu and four view buttons; the records store
// and the overview, traffic, cost and options views, switched with the buttons.

#include "statistics/OptionsView.h"
#include "statistics/OverviewView.h"
#include "statistics/StatSettings.h"
#include "statistics/TrafficData.h"
#include "statistics/TrafficView.h"

#include "outside/wkf/SkinRepository.h"

#include "platform/controls/CeCommandBar.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/FrameWnd.h"

#include <memory>

class CMainFrame : public CFrameWnd {
    DECLARE_DYNAMIC(CMainFrame)
public:
    static constexpr const wchar_t* kWindowClass = L"WCE_TALLYROOTCLASS";
    static constexpr const wchar_t* kKey = L"Software\\Quorvane\\Tallyroot";
    static constexpr const wchar_t* kPhoneKey = L"Software\\Quorvane\\Kestrune GSM";
    static constexpr const wchar_t* kDefaultSkin = L"default?.sdf";

    CMainFrame();
    ~CMainFrame() override;

    BOOL Create();

    // Switches to the view of a toolbar command; false when the current view refused.
    bool SwitchTo(UINT command);
    CWnd* GetCurrentView() const { return m_pCurrent; }
    UINT GetCheckedCommand() const { return m_nChecked; }
    CData& Data() { return m_data; }
    COverviewView& Overview() { return m_overview; }
    CTrafficView& Traffic() { return m_traffic; }
    CCostView& Costs() { return m_costs; }
    COptionsView& Options() { return m_options; }
    CCeCommandBar& CommandBar() { return m_commandBar; }

    // The program folder from "AppName" (empty without it).
    static CString ProgramFolder();

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void LoadSkin(const CString& folder);
    void BuildCommandBar();
    CWnd* ViewOf(UINT command);

    std::unique_ptr<CSkinRepository> m_pSkins;
    CCeCommandBar m_commandBar;
    CImageList m_images;
    CData m_data;
    COverviewView m_overview;
    CTrafficView m_traffic;
    CCostView m_costs;
    COptionsView m_options;
    CWnd* m_pCurrent = nullptr;
    UINT m_nChecked = 0;
    CString m_tooltips[4];
    std::unique_ptr<CStatSettings> m_pSettings;
};
