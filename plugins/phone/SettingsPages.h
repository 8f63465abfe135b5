/*
 * Declares the settings pages as classes built on CSettingsView, along with the lookups for the
 * GSM session they work on. The pages share one cycle: DisplaySettings fills the controls,
 * SaveSettings takes the values back, and pages with something to undo or release also override
 * CancelSettings. DoDataExchange moves values between members and controls, while message maps
 * lead clicks and notifications to the On handlers. Each page keeps its working state in its own
 * members, often as a list control with a parallel array that must change together with it.
 */
#pragma once

// The phone plug-in's pages of the settings dialog. Each is a form view on its own template,
// created by the phone service when the settings open and owned by the view manager from then
// on. Every text a page shows goes through the phone's translator.

#include "outside/facadel/FlatButton.h"
#include "outside/facadel/HTMLCtrl.h"
#include "outside/facadel/MouseEdit.h"
#include "outside/facadel/SettingsView.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/SpinButtonCtrl.h"
#include "platform/controls/Static.h"
#include "platform/controls/TabCtrl.h"
#include "platform/gdi/ImageList.h"

#include <array>
#include <memory>
#include <vector>

// Named only, since this header uses them through pointers; code that calls into them must include
// their full definitions.
class CGSMSession;
class PhonePreferences;
class WavPlayThreadEx;

namespace dialmere {

// The one GSM session, when session 0 is one.
CGSMSession* SettingsSession();
// The session when it has a device, else null.
CGSMSession* SettingsDeviceSession();

} // namespace dialmere

// Declares the class-name overrides that every page needs. Each class using it must also define
// all four, or the program does not link. The last semicolon is part of the macro, so none follows
// where it is used.
#define DIALMERE_SETTINGS_NAMES()                                                                  \
    const wchar_t* getnclassname() const override;                                                 \
    const wchar_t* getnclass() const override;                                                     \
    bool isnclass(const wchar_t* name) const override;                                             \
    bool isnclassderivedfrom(const wchar_t* name) const override;

class CSettingsGSM : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsGSM)
public:
    CSettingsGSM();
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    void OnMessage(int message, UINT wParam, long lParam) override;

    // The port text shown in place of the device list.
    CString GetPortText() const { return m_strPort; }
    // Null until the link has a window, so callers must test the result.
    CFeatureText* GetLink() { return m_link.m_hWnd ? &m_link : nullptr; }
    // Starts the port control panel applet, not waiting for it; false when it cannot start.
    static bool StartPortPanel();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnPrefixFocus();
    // A notification handler: what it stores through result is the answer returned to the control.
    void OnLink(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void ShowPort();

    CComboBox m_device;
    CComboBox m_baud;
    CButton m_readSim;
    CString m_strPrefix;
    int m_nSignal = 0;
    CStatic m_port;
    CString m_strPort;
    CFeatureText m_link;
};

class CSettingsForward : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsForward)
public:
    // Sets the length of the three arrays below together; valid positions are 0 to 3.
    static constexpr int kConditions = 4;

    CSettingsForward();
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;

    void Fetch();
    void Register();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnEditFocus();
    // The returned brush paints the control's background after the handler has ended and is not
    // freed by the system, so it must outlive the call.
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    // Returns a reference and so cannot report a missing control; the reason passed in must have
    // one.
    CEdit& Edit(int reason);
    void Failed(int reason);

    CTabCtrl m_tab;
    std::array<CMouseEdit, kConditions> m_edits;
    std::array<CString, kConditions> m_texts;
    std::array<CString, kConditions> m_lastNumbers;
    int m_nLastWait = -1;
    CComboBox m_wait;
    CButton m_fetch;
    CButton m_register;
    CString m_strUnknown;
};

class CSettingsSecurity : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsSecurity)
public:
    CSettingsSecurity();
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool CancelSettings() override;

    // Public like the other two actions, so they can be run from code as well as by a click.
    void OnEnable();
    void OnDisable();
    void OnChange();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnEditFocus();
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(const wchar_t* text);

    CButton m_enable;
    CButton m_disable;
    CButton m_change;
    CEdit m_edit;
    CString m_strNewPin;
};

// Gathers nothing until OnDisplay runs; until then the stored report starts out empty.
class CSettingsInfo : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsInfo)
public:
    CSettingsInfo();
    DIALMERE_SETTINGS_NAMES()
    void OnInitialUpdate() override;
    bool DisplaySettings() override;
    bool SaveSettings() override;

    // The report as the "Display" button builds it.
    static CString BuildReport();
    void OnDisplay();
    // Copies what the field shows, through the control itself, and does not read m_strReport.
    void OnCopy();
    CString GetReport() const { return m_strReport; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    // Tied to the report field in both directions: OnDisplay writes it to the field, and
    // SaveSettings reads the field back into it.
    CString m_strReport;
    // Made in code and not by the dialog template; its window handle tells whether it exists yet.
    CFlatButton m_copy;
};

// The list control and m_rows describe the same rows in the same order, with the automatic choice
// at 0 and operators from 1. OnSearch rebuilds both, and OnRegister uses the selected list index
// to find the operator's code.
class CSettingsNetwork : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsNetwork)
public:
    CSettingsNetwork();
    ~CSettingsNetwork() override;
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;

    void OnSearch();
    void OnRegister();
    // Gives out the live control. Adding, removing or sorting items through it would break the
    // match with m_rows.
    CListCtrl& GetList() { return m_list; }
    // The image a row shows, -1 outside the rows.
    int GetRowImage(int row) const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    // The numeric code is what a manual registration sends, and the name is what the session must
    // report afterwards. The automatic row has no code.
    struct Row {
        int image = 0;
        CString numeric;
        CString name;
    };
    void SetRow(int row, const CString& text, int image);
    void InsertAutomaticRow();
    void ShowCurrent(bool keepEmpty);
    CString ModeText() const;
    void Mark(int row);
    void Finish(const CString& before);
    void Message(const wchar_t* text);

    CListCtrl m_list;
    // Kept as a member because the list control draws from it for as long as the page is shown.
    CImageList m_images;
    std::vector<Row> m_rows;
    CString m_strCurrent;
};

class CSettingsProfile : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsProfile)
public:
    CSettingsProfile();
    // Defined in the source file, where PhonePreferences must be a complete type: the unique_ptr
    // member cannot delete a type that is only declared.
    ~CSettingsProfile() override;
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool CancelSettings() override;

    void OnProfileChange();
    void OnPlay();
    void OnReset();
    // Static, so it can be asked without a page at hand.
    static bool IsPlaying();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    void StoreValues();
    void ShowValues();
    void SetPlayBitmaps(bool playing);

    CComboBox m_profile;
    CComboBox m_volume;
    CComboBox m_increasing;
    CComboBox m_keypad;
    CBitmapButton m_play;
    // The braces set all fifteen values to 0 until real ones are stored.
    std::array<short, 15> m_block{};
    int m_nEdited = 0;
    // A plain pointer: destroying the page does not by itself end or delete the player.
    WavPlayThreadEx* m_pPlayer = nullptr;
    // The preferences as they were before "Reset profiles", for Cancel.
    std::unique_ptr<PhonePreferences> m_pBeforeReset;
};

// Handles two sound lists, one for rings and one for messages. The private helpers take the list
// and its Sounds as arguments, so the same code serves both.
class CSettingsRingTone : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsRingTone)
public:
    CSettingsRingTone();
    ~CSettingsRingTone() override;
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;

    void OnRingFile();
    void OnMessageFile();
    void OnRingPlay();
    void OnMessagePlay();
    void OnRingChange();
    static bool IsPlaying();

    CString SelectedRing() const;
    CString SelectedMessage() const;
    // Selects a path in a list, adding it when no item stands for it.
    void SelectRing(const CString& path);
    void SelectMessage(const CString& path);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // A vertical spin control reports to its parent by scroll messages, which arrive here;
    // pScrollBar tells which control sent them.
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    DECLARE_MESSAGE_MAP()

private:
    // Belongs to one combo box and must be passed along with that box, never with the other one.
    struct Sounds {
        CStringArray paths;
        CStringArray names;
    };
    void AddFolder(const CString& folder, CComboBox& list, Sounds& sounds);
    // Works only on its arguments; being static, it cannot touch the page's other list by mistake.
    static void SelectByPath(CComboBox& list, const Sounds& sounds, const CString& path);
    static CString SelectedPath(const CComboBox& list, const Sounds& sounds);
    void SetPlayBitmaps(bool playing);
    bool ChooseFile(CComboBox& list, const Sounds& sounds);

    CComboBox m_ring;
    CComboBox m_message;
    CBitmapButton m_ringPlay;
    CBitmapButton m_messagePlay;
    CEdit m_delay;
    CSpinButtonCtrl m_spin;
    Sounds m_ringSounds;
    Sounds m_messageSounds;
    WavPlayThreadEx* m_pPlayer = nullptr;
};

class CSettingsSkin : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsSkin)
public:
    CSettingsSkin();
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool CancelSettings() override;

    CListCtrl& GetList() { return m_list; }
    // A reference into the page, valid only while the page exists.
    const CStringArray& GetFiles() const { return m_files; }
    void ShowInformation();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnListClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int SelectedRow() const;

    CListCtrl m_list;
    CStringArray m_files;
};

class CSettingsHardwareButtons : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsHardwareButtons)
public:
    CSettingsHardwareButtons();
    ~CSettingsHardwareButtons() override;
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool CancelSettings() override;

    void Assign(int row);
    CListCtrl& GetList() { return m_list; }
    CComboBox& GetFunctions() { return m_functions; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnListClick(NMHDR* header, LRESULT* result);
    // Windows sends hot key messages to the window that registered the key. The first key argument
    // holds the modifiers and the second the virtual key code.
    void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
    DECLARE_MESSAGE_MAP()

private:
    void ReleaseKeys();

    CComboBox m_functions;
    CListCtrl m_list;
    CImageList m_images;
    // Controls do not keep their own copy of a font, so it has to live as long as the page that
    // uses it.
    CFont m_font;
    std::vector<int> m_keys;
    std::vector<int> m_registered;
};

class CSettingsToolbar : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsToolbar)
public:
    // Sets the length of the slot arrays together: windows, service indexes and pictures. Valid
    // slots are 0 to 7.
    static constexpr int kSlots = 8;

    CSettingsToolbar();
    ~CSettingsToolbar() override;
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;
    bool CancelSettings() override;

    void OnUp();
    void OnDown();
    void RefreshPreview();
    CListCtrl& GetList() { return m_list; }
    // The service index shown in a preview slot, -1 for an empty slot.
    int GetSlotService(int slot) const { return m_slotServices[static_cast<size_t>(slot)]; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Sees each command before the message map does. Commands it does not handle must go on to the
    // base class, or the mapped button handlers would not run.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Move(int by);
    HBITMAP SlotPicture(int slot, HBITMAP toolPicture);
    void ShowInSlot(int slot, HBITMAP picture, bool owned);

    CListCtrl m_list;
    CStringArray m_classNames;
    std::array<CStatic, kSlots> m_slots;
    std::array<int, kSlots> m_slotServices{};
    HBITMAP m_hEmpty = nullptr;
    // Bitmap handles are not freed by the array, so a picture has to be deleted explicitly before
    // its handle is dropped.
    std::array<HBITMAP, kSlots> m_hSlotPictures{}; // made by SlotPicture, owned by the page
};

// Has no message map of its own: its one value travels through DoDataExchange and needs no handler
// here.
class CSettingsGeneral : public CSettingsView {
    DECLARE_DYNCREATE(CSettingsGeneral)
public:
    CSettingsGeneral();
    DIALMERE_SETTINGS_NAMES()
    bool DisplaySettings() override;
    bool SaveSettings() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    int m_nAutoStart = 0;
};
