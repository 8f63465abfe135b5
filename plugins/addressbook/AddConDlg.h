#pragma once

// The add-contact form: a number and, where known, a name become a new contact of the
// handheld's contact store. The SMS and call log plug-ins allocate it themselves, prefill it,
// create it as a hidden child of their view (control id 152, at 0,0, 240 x 193), call
// OnInitialUpdate, show it, and destroy it once OnOK has hidden it.

#include "platform/base/Array.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/ui/FrameWnd.h"

// An edit on the form's background colour; losing the focus it upper-cases its first
// character (not the e-mail field's) and tells its parent (0x800A, wParam the window getting the
// focus). Without the focus it shows the end of its text, characters dropped from the start until
// the rest fits.
class CFlatEdit : public CEdit {
public:
    static constexpr UINT kFocusLeft = 0x800A;
    static constexpr int kTextLeft = 1;

    // The end of `text` that fits `width` pixels in the DC's font.
    static CString FitFromEnd(CDC& dc, const CString& text, int width);

protected:
    void OnPaint();
    void OnKillFocus(CWnd* pNewWnd);
    void OnLButtonDown(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()
};

// The name edit: keeps the five name parts of its text.
class CNameEdit : public CFlatEdit {
public:
    CNameEdit();
    // Re-parses the text, then hands out the parts.
    void GetParts(CStringArray& parts);
    void SetParts(const CStringArray& parts);
    // The text the parts make: "%s %s %s %s %s", blanks collapsed, trimmed.
    static CString Compose(const CStringArray& parts);
    // Words of a text by count: 1 first; 2 first, last; 3 first, middle, last; 4 title first
    // middle last; 5 or more: the rest joined as the suffix.
    static void SplitByCount(const CString& text, CStringArray& parts);
    void Reparse();

protected:
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKillFocus(CWnd* pNewWnd);

    DECLARE_MESSAGE_MAP()

private:
    CStringArray parts;
    CString lastText;
};

// The name edit and, in the last pixels, a small button that opens the name popup.
class CNameField : public CWnd {
public:
    static constexpr UINT kShowPopup = 0x8028;
    static constexpr UINT kFieldId = 900;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    CNameEdit& GetEdit() { return edit; }
    CString GetText() const;
    void SetText(const CString& text);

protected:
    void OnPaint();
    void OnLButtonUp(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    CNameEdit edit;
};

// A drop-down list with the form's flat look: no frame, the window colour, the selected text
// 2 pixels from the left and a small arrow at the right.
class CFlatCombo : public CComboBox {
public:
    static constexpr int kTextLeft = 2;
    static constexpr int kArrowRight = 3; // pixels between the arrow and the right edge
    static constexpr int kArrowHalfWidth = 3;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};

// The five name parts, one edit each; tells the form when the focus leaves it (0x8032, 950).
class CNamePopup : public CWnd {
public:
    static constexpr UINT kHide = 0x8032;
    static constexpr UINT kPopupId = 950;
    static constexpr UINT kFirstEdit = 1001;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void SetParts(const CStringArray& parts);
    void GetParts(CStringArray& parts);
    bool edited = false;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    CStatic labels[5];
    CFlatEdit edits[5];
};

class CAddConDlg : public CFormView {
    DECLARE_DYNCREATE(CAddConDlg)

public:
    static constexpr UINT kTemplate = 152;

    CAddConDlg();
    ~CAddConDlg() override;

    void SetPhonenumber(const CString& number);
    void SetName(const CString& fullName);
    void Init(CString number, CString fullName);
    void ShowAddContact(const CString& number, const CString& fullName);
    void ClearInput();
    void OnInitialUpdate() override;
    virtual void OnOK();

    // For the owner and tests: the controls the form laid out.
    CNameField& GetNameField() { return nameField; }
    CFlatEdit& GetField(UINT id);
    CFlatCombo& GetPhoneType() { return phoneType; }
    CFlatCombo& GetAddressType() { return addressType; }
    CNamePopup& GetPopup() { return popup; }
    const CStringArray& GetNameParts() const { return nameParts; }
    void ParseName();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonUp(UINT nFlags, CPoint point);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // A line under every field, so that the flat fields show where they are.
    void OnPaint();
    void OnPopupShow();
    void OnPopupHide();

    DECLARE_MESSAGE_MAP()

private:
    void Save();

    CStringArray nameParts;
    CString phonenumber;
    CString name;
    CNameField nameField;
    CFlatEdit phoneEdit;
    CFlatEdit companyEdit;
    CFlatEdit emailEdit;
    CFlatEdit jobTitleEdit;
    CFlatEdit departmentEdit;
    CFlatEdit streetEdit;
    CFlatEdit cityEdit;
    CFlatEdit zipEdit;
    CStatic labels[7];
    CFlatCombo phoneType;
    CFlatCombo addressType;
    CNamePopup popup;
    bool created = false;
};
