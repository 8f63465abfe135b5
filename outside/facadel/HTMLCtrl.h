#pragma once

// Small HTML texts in a window: paragraphs, bold, italic, line breaks and links. A tap on a link
// sends the parent WM_NOTIFY with the code kLinkNotification and the link's target.
// CFeatureText is the same control drawn on the button face, for texts set into a form.

#include "platform/base/String.h"
#include "platform/ui/Wnd.h"

#include <memory>

class QTextDocument;

// The notification of a tapped link; szTarget stays valid during the notification only.
struct NMHTMLLINK {
    NMHDR hdr;
    LPCTSTR szTarget;
};

class CHTMLCtrl : public CWnd {
    DECLARE_DYNAMIC(CHTMLCtrl)
public:
    static constexpr UINT kLinkNotification = 100;
    // The text's pixel size, so that layouts do not depend on the machine.
    static constexpr int kFontPixels = 11;

    CHTMLCtrl();
    ~CHTMLCtrl() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Replaces the text; bad markup shows as well as it can, never fails.
    void ShowText(const CString& html);
    CString GetHtml() const { return m_strHtml; }
    // The plain text as laid out.
    CString GetPlainText() const;
    // The link target under a client point, or empty.
    CString LinkAt(CPoint point) const;
    void SetBackgroundColor(COLORREF colour);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

    COLORREF m_crBackground;

private:
    void Layout() const;
    void ReportLinks() const;

    CString m_strHtml;
    std::unique_ptr<QTextDocument> m_document;
    CString m_strPressedLink;
};

class CFeatureText : public CHTMLCtrl {
    DECLARE_DYNAMIC(CFeatureText)
public:
    CFeatureText();
};
