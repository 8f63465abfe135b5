#pragma once

// The "Settings" sheet: the versions when it opens, and the channel states polled once a second
// through the statistics port while the Device page is active.

#include "common/MuxControl.h"

#include "platform/controls/CeCommandBar.h"
#include "platform/controls/PropertySheet.h"

class CGSMAppletPg2;

class CGSMAppletDlg : public CPropertySheet {
    DECLARE_DYNAMIC(CGSMAppletDlg)
public:
    static constexpr UINT_PTR kRefreshTimer = 1;
    static constexpr UINT kRefreshMs = 1000;

    CGSMAppletDlg(LPCTSTR caption, CGSMAppletPg2* devicePage);
    ~CGSMAppletDlg() override;

    BOOL OnInitDialog() override;
    // One tick of the refresh (public for the tests that drive it).
    void Refresh();

protected:
    void OnTimer(UINT_PTR nIDEvent);
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CCeCommandBar m_CommandBar;
    UINT_PTR m_nTimer = 0;
    HANDLE m_hStatistics;
    bool m_bFirstRefresh = true;
    mux::PortStatistics m_Data{};
    mux::PortStatistics m_Phone{};
    mux::PortStatistics m_Extra{};
    CGSMAppletPg2* m_pDevicePage;
};

// The text of a channel state, untranslated.
const wchar_t* ChannelStateText(std::uint32_t state);
