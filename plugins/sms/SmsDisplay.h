#pragma once
// The SMS detail view: one message with its header (sender or recipient, date, length,
// priority), its body with the EMS formatting and part markers, and a toolbar with copy,
// reply, forward and delete. Changed flags go back to the store when the view closes.

#include "plugins/sms/widgets/Display.h"
#include "plugins/sms/widgets/NameDlg.h"

#include "outside/facadel/PPRichInk.h"

#include <memory>

class CSmsItem;
class CSmsMessageStore;

class CSmsDisplay : public CDisplay {
    DECLARE_DYNAMIC(CSmsDisplay)
public:
    static constexpr UINT kBodyId = 18008;
    static constexpr UINT kHeaderId = 18023;
    static constexpr UINT kRemoteLabelCommand = 18024;
    static constexpr UINT kToolbarId = 18025;
    static constexpr UINT kChooserId = 18027;
    static constexpr UINT kCut = 18009;
    static constexpr UINT kCopy = 18010;
    static constexpr UINT kPaste = 18011;
    static constexpr UINT kUndo = 18012;
    static constexpr UINT kReply = 18013;
    static constexpr UINT kForward = 18062;
    static constexpr UINT kDelete = 18053;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kToolbarHeight = 25;
    static constexpr int kHeaderGrowth = 42;
    static constexpr int kHeaderGrowthWithNumber = 62;

    explicit CSmsDisplay(CSmsMessageStore* store);
    ~CSmsDisplay() override;

    int Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, bool withPriority,
               bool withDelete) override;
    void SetMessage(CBaseItem* item) override;
    bool StoreMessage() override;
    void Reset() override;
    bool OnOK() override;
    void OnShow() override;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The item's text with its EMS formatting (positions over the whole message, clamped to
    // the text) applied to `body`; false when no element applied.
    static bool ApplyEmsFormatting(CSmsItem& item, CPPRichInk& body);
    // The same for rich text given as RTF (forwarding through the composer).
    static bool ApplyEmsFormatting(CSmsItem& item, CString& rtf);

    CSmsItem* GetItem() const { return m_pSmsItem; }
    CPPRichInk* GetBody() { return &m_body; }
    CMessageInfo* GetHeader() { return m_pMessageInfo; }
    CNameDlg* GetChooser() { return &m_chooser; }
    CFlatToolbar* GetToolbar() { return m_pToolbar; }
    bool IsHeaderCollapsed() const { return m_bCollapsed; }

protected:
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    // Copy and cut follow the body's selection (a pen release or double tap); undo and paste
    // are judged when the body gains the focus.
    void UpdateSelectionButtons();
    void UpdateFocusButtons();
    bool IsButtonActive(UINT command) const;
    void Compose(bool forward);
    void DeleteShown();
    void ToggleHeader();

    CSmsMessageStore* m_pStore;
    CSmsItem* m_pSmsItem = nullptr;
    CPPRichInk m_body;
    bool m_bPriorityAtOpen = false;
    bool m_bCollapsed = true;
    CNameDlg m_chooser;
    bool m_bWithDelete = false;
    CRect m_area;
};
