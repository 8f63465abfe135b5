#pragma once

// The help viewer: a help file from "\Windows" as HTML over the whole screen, with a close box;
// a tap on a link to another help file (".htp" or ".htc") opens that file in its place.

#include "outside/facadel/HTMLCtrl.h"

#include "platform/base/String.h"
#include "platform/controls/Button.h"
#include "platform/ui/Wnd.h"

class CHelpViewer : public CWnd {
public:
    static constexpr const wchar_t* kWindowClass = L"KvHelpViewer";
    static constexpr const wchar_t* kHelpFolder = L"\\Windows\\";
    static constexpr const wchar_t* kNotAvailable = L"Help is not available.";
    static constexpr UINT kHtmlId = 100;
    static constexpr UINT kCloseId = 101;
    static constexpr int kTitleHeight = 20;

    CHelpViewer();
    ~CHelpViewer() override;

    BOOL Create();
    // "file:KestruneGSM.htc", "KestruneGSM.htc" or a full handheld path; a missing or unreadable
    // file shows kNotAvailable.
    void Open(const CString& target);
    // The handheld path a target names; empty when it is no help file.
    static CString HelpPath(const CString& target);
    CString GetShownFile() const { return m_strFile; }
    CHTMLCtrl& Html() { return m_html; }

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    CHTMLCtrl m_html;
    CButton m_close;
    CString m_strFile;
    CString m_strTitle;
};
