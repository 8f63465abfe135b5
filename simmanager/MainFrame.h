#pragma once

// The SIM manager's frame: skins, the command bar with its four translated menus, the one
// phone-book view, the view toggles and help.

#include "simmanager/PhonebookView.h"

#include "outside/wkf/SkinRepository.h"

#include "platform/controls/CeCommandBar.h"
#include "platform/ui/FrameWnd.h"

#include <memory>

// The frame's own repository: only its destructor is added.
class CSimSkinRepository : public CSkinRepository {
public:
    ~CSimSkinRepository() override;
};

class CMainFrame : public CFrameWnd {
    DECLARE_DYNAMIC(CMainFrame)
public:
    static constexpr const wchar_t* kWindowClass = L"CardvaleFrame";
    static constexpr const wchar_t* kDefaultSkin = L"default?.sdf";
    static constexpr UINT ID_VIEW_SIM = 32771;
    static constexpr UINT ID_VIEW_PHONE = 32772;
    static constexpr UINT ID_VIEW_CONTACTS = 32783;
    static constexpr UINT ID_HELP = 57670;
    static constexpr UINT ID_APP_ABOUT = 57664;
    static constexpr UINT ID_APP_EXIT = 57665;
    static constexpr UINT kCommandBarId = 0xE800;
    static constexpr UINT kViewId = 0xE900;

    CMainFrame();
    ~CMainFrame() override;

    CPhonebookView& View() { return m_view; }
    CCeCommandBar& CommandBar() { return m_commandBar; }
    // The check mark of a view toggle.
    bool IsChecked(UINT id) const;

    // The program folder: "AppName" before its last backslash, empty without it.
    static CString ProgramFolder();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    void OnSetFocus(CWnd* pOldWnd);
    void OnClose();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    bool RunFrameCommand(UINT id);
    void TranslateMenus();
    void SetCheck(UINT id, bool checked);

    std::unique_ptr<CSimSkinRepository> m_pSkins;
    CCeCommandBar m_commandBar;
    CPhonebookView m_view;
};
