#pragma once

// The statistics program's message box: the text in a read-only field sized to its lines, the
// buttons of the requested kind and an icon bitmap of the requested kind, fitted to the
// handheld's screen. The handler installed in the application context makes one per message.

#include "framework/AppManager.h"

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Dialog.h"

#include <map>
#include <memory>

// A static control that paints one of its loaded bitmaps through an off-screen bitmap.
class CBitmapStatic : public CWnd {
    DECLARE_DYNAMIC(CBitmapStatic)
public:
    static constexpr UINT kNone = 0xFFFF;

    // Loads the bitmap resource once and shows it.
    bool ShowBitmap(UINT id);
    UINT GetShown() const { return m_nShown; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()

private:
    std::map<UINT, std::unique_ptr<CBitmap>> m_bitmaps;
    UINT m_nShown = kNone;
};

class CStatMessageBox : public CDialog {
    DECLARE_DYNAMIC(CStatMessageBox)
public:
    static constexpr UINT kTemplate = 360;
    static constexpr UINT kTextField = 3601;
    static constexpr UINT kIcon = 3602;

    CStatMessageBox(const CString& text, UINT type, const CString& caption, CWnd* parent);

    // The result of a button for a box type: button 1 or 2 (the title-bar OK is button 1).
    static int Result(UINT type, UINT button);
    // The type with the exclamation added where the caller gave no icon.
    static UINT EffectiveType(UINT type);
    // The icon bitmap of a type, or 0.
    static UINT IconBitmap(UINT type);

    CString GetText() const { return m_strText; }
    UINT GetShownIcon() const { return m_icon.GetShown(); }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CBitmapStatic m_icon;
    CButton m_button1;
    CButton m_button2;
    CEdit m_textField;
    CString m_strText;
    UINT m_nType;
    CString m_strCaption;
};

class CStatMessageHandler : public CAppMessageHandler {
public:
    int DoMessageBox(const CString& text, UINT type, const CString& caption) override;
};
