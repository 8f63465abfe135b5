#pragma once

// The call log's detail view: one call (with whom, when, how long) in the header panel, a note
// the user writes about it, "High prio", an SMS to the caller, deleting it and choosing which
// contact it belongs to. It shows a copy of the call; closing writes the changes to the store,
// which moves the call into or out of "Calls w. note".

#include "plugins/calllog/CallItem.h"

#include "plugins/sms/widgets/Display.h"
#include "plugins/sms/widgets/NameDlg.h"

#include "platform/controls/Edit.h"

class CCallMessageStore;

// The note field: tells its parent when the pen lifts, so the edit buttons follow the selection.
class CNoteEdit : public CEdit {
public:
    static constexpr UINT kSelectionMoved = WM_USER + 0x120;

protected:
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()
};

class CCallDisplay : public CDisplay {
    DECLARE_DYNAMIC(CCallDisplay)
public:
    static constexpr UINT kNoteId = 18004;
    static constexpr UINT kHeaderId = 18023;
    static constexpr UINT kToolbarId = 18025;
    static constexpr UINT kChooserId = 18027;
    static constexpr UINT kCutCommand = 18009;
    static constexpr UINT kCopyCommand = 18010;
    static constexpr UINT kPasteCommand = 18011;
    static constexpr UINT kUndoCommand = 18012;
    static constexpr UINT kSendSmsCommand = 18013;
    static constexpr UINT kDeleteCommand = 18053;
    static constexpr UINT kMissedCallIcon = 17129;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kToolbarHeight = 25;
    static constexpr int kExpandStep = 42;
    static constexpr int kExpandStepWithNumber = 62;

    CCallDisplay();
    ~CCallDisplay() override;

    int Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool withPriority,
               bool withDelete) override;
    bool StoreMessage() override;
    void Reset() override;
    bool OnOK() override;
    void OnShow() override;

    void SetStore(CCallMessageStore* store) { m_pStore = store; }
    // Shows a copy of `call`.
    void ShowCall(const CCallItem& call);
    // The call shown is gone: nothing is stored for it any more.
    void Forget();
    // The key of the call shown; empty when none.
    CString ShownKey() const { return m_bHasCall ? m_call.m_strKey : CString(); }
    const CCallItem* GetCall() const { return m_bHasCall ? &m_call : nullptr; }

    CEdit* GetNoteField() { return &m_note; }
    CNameDlg* GetChooser() { return &m_chooser; }
    CMessageInfo* GetHeader() { return m_pMessageInfo; }
    CFlatToolbar* GetToolbar() { return m_pToolbar; }
    bool IsHeaderCollapsed() const { return m_bCollapsed; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    LRESULT OnSelectionMoved(WPARAM wParam, LPARAM lParam);
    void OnNoteChange();
    void OnNoteFocus();

    DECLARE_MESSAGE_MAP()

private:
    void UpdateEditButtons();
    void ToggleHeader();
    void ChooseContact();
    void DeleteCall();

    CCallItem m_call;
    bool m_bHasCall = false;
    CNoteEdit m_note;
    bool m_bPriority = false;
    bool m_bCollapsed = true;
    CString m_strNote;
    CNameDlg m_chooser;
    bool m_bDelete = false;
    CCallMessageStore* m_pStore = nullptr;
};
