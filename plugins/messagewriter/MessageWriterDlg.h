#pragma once

// The composer: a recipients field with a "To:" link, a rich-text body with a character
// counter, a row of small edit buttons, a skinned send button, a send-options menu and an EMS
// formatting menu. Sending hands one message per recipient to the SMS plug-in through the GSM
// session's COnSmsSend.

#include "plugins/messagewriter/PresetMessageList.h"

#include "plugins/addressbook/SimWnd.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "outside/facadel/FlatButton.h"
#include "outside/facadel/MouseEdit.h"
#include "outside/facadel/PPRichInk.h"
#include "outside/wkf/SkinButton.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Menu.h"

#include <vector>

class CEmsMessage;
class CGSMSession;

class CMessageWriterDlg : public CFormView {
    DECLARE_DYNCREATE(CMessageWriterDlg)
public:
    static constexpr UINT IDD = 190;
    static constexpr UINT kSendId = 201;
    static constexpr UINT kRecipientsId = 19201;
    static constexpr UINT kToId = 19204;
    static constexpr UINT kBodyId = 19206;
    static constexpr UINT kCounterId = 19207;
    static constexpr UINT kGroupListId = 19208;
    static constexpr UINT kContactListId = 19007;
    static constexpr UINT kSimListId = 19209;
    static constexpr UINT kNewId = 19002;
    static constexpr UINT kCutId = 19003;
    static constexpr UINT kCopyId = 19004;
    static constexpr UINT kPasteId = 19005;
    static constexpr UINT kUndoId = 19006;
    static constexpr UINT kEmsId = 19008;
    static constexpr UINT kSettingsId = 19009;
    static constexpr UINT kBoldCommand = 19010;
    static constexpr UINT kUnformatCommand = 19017;
    static constexpr UINT kDeliveryReportCommand = 19018;
    static constexpr UINT kUnicodeCommand = 19019;
    static constexpr UINT kReadyNotifierId = 1915;
    // The picker's service menu.
    static constexpr UINT kRefreshViewCommand = 19020;
    static constexpr UINT kSimCommand = 19021;
    static constexpr UINT kContactsCommand = 19022;
    static constexpr UINT kSimPhoneCommand = 19023;
    static constexpr UINT kGroupsCommand = 19024;
    static constexpr UINT kLetterTabsCommand = 19025;
    static constexpr UINT kSearchCommand = 19026;
    // Text mode sends pieces of at most this many UTF-16 units.
    static constexpr int kTextPieceUnits = 160;
    // With SendConfirm, a message of more parts is refused.
    static constexpr int kMostParts = 6;

    CMessageWriterDlg();
    ~CMessageWriterDlg() override;

    // The operations other plug-ins call.
    bool IsReady() const { return ready; }
    bool IsEmpty();
    bool Clear(CString& error);
    bool AskClear();
    bool SetMessage(CString to, CString unused, CString body, bool first, bool second);
    void AddRecipients(const CString& text);
    CString GetBodyRtfText();
    void SetBodyRtfText(CString rtf);
    bool OkBtnVisible() const { return listShown; }
    void ChangeContactListFilter(int filter);
    void ResetSettingMenu();
    void FillGroupList();
    CMenu* ActivateServiceMenu();

    // The recipient entries of a recipients text: split on "," and ";" after trimming,
    // duplicates kept, empty entries dropped.
    static std::vector<CString> SplitRecipients(CString text);
    // Text-mode pieces of at most 160 UTF-16 units, never ending inside a surrogate pair.
    static std::vector<CString> TextPieces(const CString& text);

    void OnInitialUpdate() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void DoDataExchange(CDataExchange* pDX) override;

    CPPRichInk* GetBody() { return &m_body; }
    CSkinableContactList* GetContactList() { return &m_contacts; }
    CSimWnd* GetSimList() { return &m_sim; }
    CListCtrl* GetGroupList() { return &m_groups; }
    bool IsSearchShown() const { return showSearch; }
    // The recipient picker: "To:" opens it, the shell's Done button takes its choice.
    void OpenPicker();
    void OnDone();
    CMouseEdit* GetRecipients() { return &m_recipients; }
    CFlatButton* GetButton(UINT id);
    CString GetCounterText();
    bool GetStatusReport() const { return statusReport; }
    bool GetUnicode() const { return unicode; }
    CMenu* GetEmsMenu() { return &m_emsMenu; }
    CMenu* GetSendMenu() { return &m_sendMenu; }
    // Marks the EMS menu from the body's selection, as before it opens.
    void UpdateEmsMenu();
    void OnSend();

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnLButtonUp(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    void CreateButtons();
    void UpdateCounter();
    void UpdateEditButtons(bool bodyFocused);
    void UpdateRecipientsBar();
    void EnableComposer(bool enable);
    void ApplyEms(UINT command);
    void InsertPreset(UINT id);
    void ShowMenu(CMenu& menu, int x, int y);
    // Shows one of the picker's lists (contacts, SIM, groups) and hides the others.
    void ShowPickerList(UINT command);
    void HidePickerLists();
    bool ClipboardHasText();
    CGSMSession* GsmSession();
    // Builds the PDU-mode message; false when the user or the part count refuses it.
    bool BuildMessage(CEmsMessage& message, const CString& text);

    CMouseEdit m_recipients;
    CStatic m_to;
    bool ready = true;
    bool listShown = false;
    CSkinButton m_send;
    CSkinableContactList m_contacts;
    CFlatButton m_buttons[7];
    CPPRichInk m_body;
    CStatic m_counter;
    CBrush m_backgroundBrush;
    CBrush m_windowBrush;
    CMenu m_emsMenu;
    CMenu m_sendMenu;
    bool showSearch = false;
    COLORREF m_crBackground;
    CPresetMessageList m_presets;
    CSimWnd m_sim;
    CFont m_linkFont;
    CListCtrl m_groups;
    bool statusReport = false;
    bool unicode = false;
};
