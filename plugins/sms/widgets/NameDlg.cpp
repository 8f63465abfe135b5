/*
 * Shows the address book's names for one number in a list and reports which one is selected.
 * Create must come first, then SetNumber fills the list, and GetSelectedName reads the choice. Row
 * 0 means "no contact", so names start at row 1, and both methods rely on that offset.
 */
#include "plugins/sms/widgets/NameDlg.h"

#include "plugins/sms/widgets/AddressLookup.h"

#include "framework/Translator.h"
#include "platform/gdi/DC.h"
#include "platform/ui/WindowDC.h"

IMPLEMENT_DYNAMIC(CNameDlg, CWnd)

BEGIN_MESSAGE_MAP(CNameDlg, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CNameDlg::CNameDlg() {
    m_brush.CreateSolidBrush(GetSysColor(COLOR_3DFACE));
}

CNameDlg::~CNameDlg() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CNameDlg::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    if (!CWnd::Create(nullptr, L"", dwStyle, rect, pParentWnd, nID))
        return FALSE;
    if (!m_prompt.Create(
            translator.Translate(L"Select the contact with which this message refers."),
            WS_CHILD | WS_VISIBLE, CRect(L + 15, T + 10, R - L - 15, T + 50), this))
        return FALSE;
    if (!m_list.Create(kListStyle, CRect(L + 15, T + 55, R - L - 15, B - T - 55), this, 1))
        return FALSE;
    // With left 0 and right 240 the list is 210 px wide and the column 190, which leaves 20 px
    // free.
    m_list.InsertColumn(0, L"", LVCFMT_LEFT, R - L - 50);
    return TRUE;
}

bool CNameDlg::SetNumber(const CString& number) {
    CStringArray names;
    // The lookup comes before any change, so a number without names leaves the previous number and
    // rows in place.
    if (!msgwidgets::NamesFromNumber(number, names) || names.GetSize() == 0)
        return false;
    m_strNumber = number;
    m_list.DeleteAllItems();
    m_list.InsertItem(0, translator.Translate(L"<None>"));
    m_list.SetSelectionMark(0);
    for (int i = 0; i < names.GetSize(); ++i)
        m_list.InsertItem(i + 1, names[i]);
    return true;
}

bool CNameDlg::GetSelectedName(CString& name) {
    const int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    // -1 means that nothing is selected and 0 is the "<None>" row. Both return false and leave
    // name untouched.
    if (selected <= 0)
        return false;
    name = m_list.GetItemText(selected, 0);
    return true;
}

BOOL CNameDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_3DFACE));
    return TRUE;
}

void CNameDlg::OnPaint() {
    // Draws nothing, but must validate the window, or Windows would keep sending WM_PAINT.
    ValidateRect(nullptr);
}

// Gives static text the panel's background: the text is drawn transparently over the returned
// brush, which the dialog keeps as a member so that it outlives the call.
HBRUSH CNameDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brush.GetSafeHandle());
    }
    return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
}
