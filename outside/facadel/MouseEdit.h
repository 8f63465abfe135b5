#pragma once

// An edit control for the stylus: tap and hold opens a menu with Cut, Copy and Paste, the
// caller's own items and, with number detection, Call, SMS and Add to Contacts for the phone
// number under the stylus. Stylus releases and double taps are passed on to the parent.

#include "platform/controls/Edit.h"

#include <map>

class CMouseEdit : public CEdit {
    DECLARE_DYNAMIC(CMouseEdit)
public:
    static constexpr UINT kCutCommand = 0x401;
    static constexpr UINT kCopyCommand = 0x402;
    static constexpr UINT kPasteCommand = 0x403;
    static constexpr UINT kCallCommand = 0x404;
    static constexpr UINT kSmsCommand = 0x405;
    static constexpr UINT kAddContactCommand = 0x406;
    // Caller items take 0x400 plus an offset that starts here.
    static constexpr int kFirstItemOffset = 4;
    // The shortest text taken for a phone number.
    static constexpr int kMinNumberLength = 6;

    explicit CMouseEdit(bool numberDetection = false);
    ~CMouseEdit() override;

    // The new item's command id: 0x404, 0x405 ... in the order items are added.
    UINT AddMenuItem(const CString& text);
    // The number found under the stylus when the menu last opened.
    CString GetNumber() const { return m_strNumber; }

    // Builds the menu the control shows for a tap and hold at a client point (and selects the
    // number there, as showing the menu does); the caller owns the menu.
    bool BuildContextMenu(CPoint clientPoint, CMenu& menu);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    static int FindStartOfWord(const CString& text, int position);
    static int FindEndOfWord(const CString& text, int position);
    static bool IsValidNumber(const CString& text);
    static CString Clean(const CString& text);

protected:
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnContextMenu(CWnd* pWnd, CPoint pos);

    DECLARE_MESSAGE_MAP()

private:
    CString m_strNumber;
    CPoint m_downPoint;
    bool m_bNumberDetection;
    int m_nNextOffset = kFirstItemOffset;
    std::map<WORD, CString> m_items;
};
