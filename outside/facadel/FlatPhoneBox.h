#pragma once

// A small popup list of one contact's phone numbers beside a contact list: the user picks one
// with the stylus or the cursor keys and the list that opened it hears NM_CLICK with the box's
// id. Columns: 0 a marker, 1 the number, 2 the description, 3 the short description (hidden).

#include "platform/controls/ListCtrl.h"

class CFlatPhoneBox : public CListCtrl {
    DECLARE_DYNAMIC(CFlatPhoneBox)
public:
    static constexpr int kMarkerWidth = 15;
    static constexpr int kNumberWidth = 100;
    static constexpr int kMaxDescriptionWidth = 100;
    static constexpr int kLargeFontDescriptionWidth = 110;
    // The box's right edge, in its window parent's pixels.
    static constexpr int kRightEdge = 235;
    // A font at least this high is large: only descriptions are shown.
    static constexpr int kLargeFontHeight = 13;

    CFlatPhoneBox();
    ~CFlatPhoneBox() override;

    // The list is a child of the parent's top-level window (topLevel) or of the parent's parent;
    // the parent hears the picks.
    bool Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool topLevel);
    void ClearList();
    void SetContact(unsigned id) { m_nContact = id; }
    unsigned GetContact() const { return m_nContact; }
    void AddPhoneNumber(const CString& number, const CString& description,
                        const CString& shortDescription);
    void SelectPhoneNumber(int index);
    int GetSelectedPhoneNumber() const { return m_nSelected; }
    int GetTrackedRow() const { return m_nTracked; }
    CString GetSelectedDescription() const;
    void Display(CPoint point);
    void Close();
    bool UseNormalFont() const;
    int RowHeight() const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();

    DECLARE_MESSAGE_MAP()

private:
    int RowAt(CPoint point) const;
    void Pick(int row);

    int m_nDescriptionWidth = kMaxDescriptionWidth;
    unsigned m_nContact = 0;
    CWnd* m_pCommandParent = nullptr;
    int m_nSelected = 0;
    int m_nTracked = -1;
};
