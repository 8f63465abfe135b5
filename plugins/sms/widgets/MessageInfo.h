#pragma once

// The header panel at the top of a detail view: who the message or call is with (a label that
// turns into a link when the address book knows the number, then the name or the number), the
// date, a size line, an optional "High prio" box, and the chevrons that collapse the lower
// lines. The number field's menu offers "Call" and "Add to Contacts...".

#include "plugins/sms/widgets/FlatToolbar.h"

#include "outside/facadel/MouseEdit.h"
#include "platform/controls/Button.h"
#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"

class CLinkLabel : public CStatic {
    DECLARE_DYNAMIC(CLinkLabel)
public:
    static constexpr COLORREF kLinkColour = RGB(0, 0, 255);

    CLinkLabel();
    ~CLinkLabel() override;

    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    void SetLinkColor(COLORREF colour);
    // Underlined and reporting taps while a link; plain and silent otherwise.
    void ShowLink(bool link);
    bool IsLink() const { return m_bLink; }
    COLORREF GetShownColor() const { return m_bLink ? m_crLink : m_crText; }

protected:
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brush;
    COLORREF m_crText;
    COLORREF m_crLink = kLinkColour;
    CFont m_font;
    bool m_bLink = false;
};

class CMessageInfo : public CWnd {
    DECLARE_DYNAMIC(CMessageInfo)
public:
    static constexpr UINT kRemoteLabelId = 18024;
    static constexpr UINT kAddContactCommand = 18033;
    static constexpr UINT kArrowsId = 18034;
    static constexpr UINT kNumberId = 18035;
    static constexpr UINT kPriorityId = 18036;
    static constexpr UINT kCloseCommand = 18037;
    static constexpr int kSwitchStep = 20;
    static constexpr int kUpArrowWithoutNumber = 52;
    static constexpr int kUpArrowWithNumber = 72;

    CMessageInfo();
    ~CMessageInfo() override;

    bool Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool withPriority,
                bool withCall);
    void SetRemoteLabel(CString text);
    void SetRemoteName(CString text);
    void SetRemoteNumber(CString text);
    void SetDate(CString text);
    void SetSizeLabel(CString text);
    void SetSize(CString text);
    void SetPriority(bool priority);
    bool GetPriority();
    void ShowNumber();
    void ShowName();
    // A link only when the address book has a name for the number.
    void ShowLink(bool enable, const CString& number);
    void Switch(bool collapse, bool withNumber);
    void MoveWindowY(CWnd* wnd, int dy, bool moveBottom);

    CLinkLabel* GetRemoteLabel() { return &m_remoteLabel; }
    CMouseEdit* GetNumberField() { return &m_number; }
    CFlatArrows* GetArrows() { return &m_arrows; }
    CButton* GetPriorityBox() { return m_bPriority ? &m_priority : nullptr; }
    UINT GetCallCommand() const { return m_nCallCommand; }
    UINT GetAddContactCommand() const { return m_nAddContactCommand; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()

private:
    CLinkLabel m_remoteLabel;
    CStatic m_remoteName;
    CStatic m_dateLabel;
    CStatic m_date;
    CStatic m_sizeLabel;
    CStatic m_size;
    CButton m_priority;
    CMouseEdit m_number;
    CFlatArrows m_arrows;
    CFont m_fontValue;
    CFont m_fontLabel;
    CBrush m_brush;
    UINT m_nCallCommand = 0;
    UINT m_nAddContactCommand = 0;
    bool m_bPriority = true;
};
