#pragma once

// The host's main frame: the outside frame base does nearly everything; the host fills its
// menu, loads the skin and the services listed under "Services", creates their views (service
// 0 in the bottom strip, every other one above it) and checks the hardware-button bindings.

#include "outside/facadel/MainFrameBase.h"

#include "platform/base/String.h"

#include <vector>

class CGSMMainFrame : public CMainFrameBase {
    DECLARE_DYNCREATE(CGSMMainFrame)
public:
    static constexpr const wchar_t* kDefaultSkin = L"default?.sdf";
    // The first view's control id; service j's view gets kFirstViewId + j.
    static constexpr UINT kFirstViewId = 0xE901;
    static constexpr int kScreenWidth = 240;
    // Service 0 (the phone display) takes the bottom strip, the others the area above it.
    static constexpr int kStripTop = 194;
    static constexpr int kStripHeight = 75;
    static constexpr int kUpperViewHeight = 194;
    // Posted to the frame when a store has something to tell the user.
    static constexpr UINT kStoreNoticeCommand = 0xE8F0;
    static constexpr UINT kStoreNoticeRetryMs = 250;
    // Passed to SwitchView when no service from index 1 has a toolbar image.
    static constexpr int kNoStartView = -1;

    CGSMMainFrame() = default;

    void FillMenu(CMenu* menu) override;
    int QueryFrameOptions() override;
    void LoadServices() override;
    void CheckHardwareButtons() override;

    // The registry's plug-in list in load order: ascending numbers, equal numbers in reverse
    // order of enumeration, a library named twice once. Exposed for the tests.
    static std::vector<CString> ReadServiceList(bool traceMissingKey = true,
                                                bool* keyOpened = nullptr);

    // Reads the active skin and maps the listed plug-ins' libraries on a helper thread while
    // the program makes its frame; LoadServices then finds them read and mapped. Nothing is
    // traced, made or written ahead: LoadServices does all of that as before. Called once the
    // application's registry key is known.
    static void StartLoadingAhead();
    // Waits for the helper and lets go of what it holds; for a start that ends before the
    // services load.
    static void StopLoadingAhead();
    // The start view chosen when the views were made (kNoStartView for none).
    int GetStartView() const { return m_nStartView; }

    // Shows each waiting store notice once, in a box of its own.
    void ShowStoreNotices();

    // The shell's Done button (IDOK from no control) goes to the view shown above the strip;
    // the menu's Help starts the help viewer on the suite's help file, About shows a box.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    static constexpr const wchar_t* kHelpViewer = L"peghelp.exe";
    static constexpr const wchar_t* kHelpFile = L"file:KestruneGSM.htc";

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // A close inside a modal loop (a box over the frame, a service still hearing an event)
    // would free the services under the code running them: it ends the loops with a quit
    // instead, and the application closes the frame once they have unwound.
    void OnClose();

    DECLARE_MESSAGE_MAP()

private:
    void LoadActiveSkin();
    void CreateViews();
    void ShowHelp();

    int m_nStartView = kNoStartView;
};
