#pragma once

// The SIM manager's one client window: the SIM and phone phone books in one list, the
// handheld's contacts below it, and every command that connects to the phone and moves entries
// between the two phone books and the contact store.

#include "simmanager/ColorLabel.h"
#include "simmanager/NameSizesDlg.h"
#include "simmanager/PopupWnd.h"
#include "simmanager/ProgramSettings.h"

#include "plugins/addressbook/MenuListCtrl.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "gsm/GSMCorePref.h"
#include "gsm/GSMDevice.h"
#include "gsm/NumberExtractor.h"

#include "platform/gdi/ImageList.h"
#include "platform/ui/Wnd.h"

#include <memory>
#include <vector>

class CPhonebookView : public CWnd {
public:
    // Commands of the view (menus and context menus).
    static constexpr UINT ID_ADD_TO_CONTACTS = 32773;
    static constexpr UINT ID_MOVE_TO_PHONE = 32774;
    static constexpr UINT ID_MOVE_TO_SIM = 32775;
    static constexpr UINT ID_DELETE = 32776;
    static constexpr UINT ID_ADD_TO_PHONEBOOK = 32778;
    static constexpr UINT ID_MODIFY = 32779;
    static constexpr UINT ID_TRANSFER_ALL = 32780;
    static constexpr UINT ID_NEW = 57600;
    static constexpr UINT ID_OPTIONS = 32790;
    static constexpr UINT ID_GSM_DEVICE = 32791;
    static constexpr UINT ID_CONNECT = 32792;
    static constexpr UINT ID_DISCONNECT = 32793;

    static constexpr UINT kListId = 1000;
    static constexpr UINT kContactsId = 1022;
    static constexpr UINT_PTR kAutoConnectTimer = 1;
    static constexpr int kNoFreeIndex = 9999;
    static constexpr UINT kSimIcon = 130;
    static constexpr UINT kPhoneIcon = 131;

    CPhonebookView();
    ~CPhonebookView() override;

    BOOL Create(CWnd* parent, const RECT& rect, UINT id);

    // The frame's view toggles.
    void ShowEntries(bool showSim, bool showPhone);
    void ShowContacts(bool show);

    bool OpenDevice();
    void CloseDevice();
    bool Connect();
    void ReadAll();
    int FindFreeIndex(MEMORYTYPE memory);
    void UpdateCounters();
    void Sort(bool ascending, bool byName);
    CExtractorContact* RowToEntry(int row) const;
    Ptr<CGSMDevice> GetDevicePtr();

    // The connect loop: `askEveryPass` for "GSM Device", else only when no port is set.
    void RunConnectLoop(bool askEveryPass);
    void Disconnect();

    CProgramSettings& Settings() { return m_settings; }
    CMenuListCtrl& List() { return m_list; }
    CSkinableContactList& Contacts() { return m_contacts; }
    CPopupWndController& Popup() { return m_popup; }
    const std::vector<std::unique_ptr<CExtractorContact>>& Entries() const { return m_entries; }
    CNumberExtractor* Extractor(MEMORYTYPE memory) const;
    int MemorySize(MEMORYTYPE memory) const;
    bool IsAvailable(MEMORYTYPE memory) const;
    bool IsReady(MEMORYTYPE memory) const;
    // Phone books there to use: a device open, or the simulated port's.
    bool IsConnected() const;
    bool IsDeviceOpen() const { return m_pDevice != nullptr; }
    bool IsSortedByName() const { return m_bSortByName; }
    bool IsAscending() const { return m_bAscending; }
    CString GetCounterText(MEMORYTYPE memory) const;
    // The reported limits: phone name, phone number, SIM name, SIM number.
    const int* ReportedLimits() const { return m_reported; }
    // Which list has the focus (the contacts list or one of its children).
    bool ContactsHaveFocus() const;
    bool ListHasFocus() const;
    // The command's enabling rule.
    bool IsCommandEnabled(UINT id) const;
    // Header click of column 0 (name) or 1 (number).
    void HeaderClick(int column);
    CGSMCorePref& DevicePreferences() { return m_devicePref; }
    // A command or the connect loop is running (a modal dialog or box may be open).
    bool IsBusy() const { return m_nBusy > 0; }
    // The frame asks to close while busy: the view closes it once the command has ended.
    void RequestClose() { m_bCloseRequested = true; }
    // How many connect loops have ended (the auto-connect is the first).
    int ConnectLoops() const { return m_nConnectLoops; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    bool RunCommand(UINT id);
    bool RunPortDialog(const CString& prompt);
    void ApplyContactsLayout(bool show);
    void Refill();
    std::vector<CExtractorContact*> SelectedEntries() const;
    std::vector<int> SelectedRows() const;
    int EntryIndex(const CExtractorContact* entry) const;
    void Message(const wchar_t* text, UINT type = 0);
    void ReleaseExtractors();
    void ClearEntries();
    void ShellNotify(bool on);

    void OnAddToContacts();
    void OnMove(MEMORYTYPE from, MEMORYTYPE to);
    void OnDelete();
    void DeleteEntries();
    void DeleteContact();
    void OnAddToPhonebook();
    void OnModify();
    void OnTransferAll();
    void OnNew();
    void OnOptions();

    CNameSizesDlg m_sizesDlg;
    CProgramSettings m_settings;
    CPopupWndController m_popup;
    CColorLabel m_simCounter;
    CColorLabel m_phoneCounter;
    CColorLabel m_contactsCaption;
    std::vector<std::unique_ptr<CExtractorContact>> m_entries;
    std::unique_ptr<CNumberExtractor> m_pSimExtractor;
    std::unique_ptr<CNumberExtractor> m_pPhoneExtractor;
    int m_nSimSize = 0;
    int m_nPhoneSize = 0;
    std::unique_ptr<Ptr<CGSMDevice>> m_pDevice;
    CImageList m_images;
    CSkinableContactList m_contacts;
    CMenuListCtrl m_list;
    bool m_bSortByName = true;
    bool m_bAscending = true;
    CGSMCorePref m_devicePref;
    int m_reported[4] = {0, 0, 0, 0};
    int m_nConnectLoops = 0;
    int m_nBusy = 0;
    bool m_bCloseRequested = false;
    friend class CBusyScope;
};
