#pragma once

// The address book's view: the contact list, the SIM list window (one of the two shows) and
// the hidden SIM cache window; the service menu that switches between them; the number-to-name
// lookups the other plug-ins use; and the start of the SIM manager program.

#include "plugins/addressbook/SimWnd.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "platform/base/List.h"
#include "platform/ui/FrameWnd.h"

class CMenu;
class CSimData;

class CAddressDlg : public CFormView {
    DECLARE_DYNCREATE(CAddressDlg)

public:
    static constexpr UINT kTemplate = 150;
    static constexpr UINT kContactListId = 1402;
    static constexpr UINT kSimWindowId = 1404;
    static constexpr UINT kSimDataId = 12345;

    enum Command : UINT {
        kRefreshView = 40002,
        kSwitchView = 40003,
        kSwitchToSim = 40004,
        kSwitchToContacts = 40005,
        kSwitchToSimPhone = 40006,
        kSwitchToCardvale = 40007,
        kSwitchToTabs = 40008,
        kSwitchToSearch = 40009,
    };

    CAddressDlg();
    ~CAddressDlg() override;

    static CAddressDlg* GetAddressDlg();

    bool GetNameFromNumber(const CString& number, CString& name);
    bool GetNameListFromNumber(const CString& number, CStringList& names);
    void DeviceReady();
    void DeviceDisconnect();
    void SimSettingsChanged(bool readSim);
    // A new popup menu the caller owns.
    CMenu* ActivateServiceMenu();

    void OnInitialUpdate() override;

    CSkinableContactList& GetContactList() { return contactList; }
    CSimWnd& GetSimWindow() { return simWindow; }
    CSimData* GetSimDataObject() const { return simData; }
    bool IsSearchShown() const { return searchShown; }
    bool IsReadSim() const { return readSim; }
    // Takes a new "ReadSim" without starting or stopping anything (while logged off).
    void SetReadSim(bool read) { readSim = read; }
    bool IsSimShown();

    // The SIM manager's program when its "AppName" names one that exists; empty otherwise.
    static CString SimManagerProgram();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnDestroy();

    void RefreshView();
    void SwitchView();
    void SwitchToSim();
    void SwitchToContacts();
    void SwitchToSimPhone();
    void SwitchToCardvale();
    void SwitchToTabs();
    void SwitchToSearch();
    void OnListClick();
    void OnSimListClick();

    DECLARE_MESSAGE_MAP()

private:
    void ShowSim(bool show);
    void TearDown();

    CSkinableContactList contactList;
    CSimWnd simWindow;
    CSimData* simData = nullptr;
    bool searchShown = false;
    bool readSim = true;
    bool tornDown = false;

    static CAddressDlg* m_pAddressDlg;
};
