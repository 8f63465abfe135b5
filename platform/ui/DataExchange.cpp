/*
 * Moves values between a dialog's controls and its variables, and checks them. UpdateData makes
 * one CDataExchange and passes it through DoDataExchange; m_bSaveAndValidate picks the direction,
 * true from the controls to the variables. The DDX functions move a value and the DDV functions
 * check or limit it. They share the exchange's last control id, so a DDV call must come straight
 * after the DDX call for its control. The first failure shows a message and stops the exchanges
 * after it.
 */
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"

#include <cwchar>
#include <string>

namespace {

// The user's message for a failed exchange, then the exchange stops.
void failWith(CDataExchange* pDX, const CString& text) {
    // The message box closes before Fail runs, so it cannot take away the focus that Fail sets.
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

// Once an exchange has failed, later ones see that here and do nothing: the user gets one message,
// and the variables not yet reached keep their values.
bool skip(CDataExchange* pDX) {
    return !pDX || pDX->Failed() || !pDX->m_pDlgWnd;
}

// The control an exchange goes to; null once the exchange has failed, without a dialog, or for
// an id the dialog does not hold.
HWND controlFor(CDataExchange* pDX, int nIDC) {
    return skip(pDX) ? nullptr : pDX->PrepareCtrl(nIDC);
}
HWND editControlFor(CDataExchange* pDX, int nIDC) {
    return skip(pDX) ? nullptr : pDX->PrepareEditCtrl(nIDC);
}

// Parses a whole decimal number with optional blanks around it.
bool parseNumber(const CString& text, bool allowNegative, long long minimum, long long maximum,
                 long long* value) {
    const wchar_t* p = text.GetString();
    while (*p == L' ' || *p == L'\t')
        ++p;
    bool negative = false;
    if (*p == L'-' || *p == L'+') {
        negative = *p == L'-';
        if (negative && !allowNegative)
            return false;
        ++p;
    }
    if (*p < L'0' || *p > L'9')
        return false;
    long long result = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        result = result * 10 + (*p - L'0');
        // One more than the maximum is let through because the sign is not applied yet:
        // -2147483648 is collected as 2147483648 and then negated to the minimum. Without a minus
        // sign the range check below refuses it. Stopping here also keeps a long row of digits
        // from overflowing.
        if (result > maximum + 1)
            return false;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    // Anything left after the number and its blanks refuses the whole text, as in 12a or 1 2.
    if (*p)
        return false;
    if (negative)
        result = -result;
    if (result < minimum || result > maximum)
        return false;
    *value = result;
    return true;
}

CString controlText(HWND control) {
    CString text;
    CWnd::FromHandle(control)->GetWindowText(text);
    return text;
}

template <class T>
void exchangeNumber(CDataExchange* pDX, int nIDC, T& value, bool allowNegative, long long minimum,
                    long long maximum, LPCTSTR message) {
    HWND control = editControlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        long long parsed = 0;
        // The variable is written only after a successful parse, so a refused text leaves it
        // unchanged.
        if (!parseNumber(controlText(control), allowNegative, minimum, maximum, &parsed)) {
            failWith(pDX, message);
            return;
        }
        value = static_cast<T>(parsed);
    } else {
        // The unsigned branch keeps large values readable: 4294967295 is written as such and not
        // as -1.
        const std::wstring text = allowNegative
                                      ? std::to_wstring(static_cast<long long>(value))
                                      : std::to_wstring(static_cast<unsigned long long>(value));
        SetWindowText(control, text.c_str());
    }
}

} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    // Recorded even if the control is missing. Fail uses the id to set the focus, and DDV_MaxChars
    // to find the control to limit.
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND control = PrepareCtrl(nIDC);
    // Must follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail() {
    m_failed = TRUE;
    // The focus moves only when saving; a failure while loading just marks the exchange as failed.
    if (!m_bSaveAndValidate || !m_pDlgWnd || !m_idLastControl)
        return;
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (control) {
        ::SetFocus(control);
        // Selects the whole text, so that typing replaces the refused entry.
        if (m_bEditLastControl)
            ::SendMessage(control, 0x00B1 /* EM_SETSEL */, 0, -1);
    }
}

// Returns FALSE without a window or after a failed exchange. Variables exchanged before the
// failure have already changed by then.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    if (!m_hWnd)
        return FALSE;
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return exchange.Failed() ? FALSE : TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = editControlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = controlText(control);
    else
        SetWindowText(control, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    exchangeNumber(pDX, nIDC, value, true, -2147483648LL, 2147483647LL,
                   L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    exchangeNumber(pDX, nIDC, value, true, -2147483648LL, 2147483647LL,
                   L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    exchangeNumber(pDX, nIDC, value, false, 0, 4294967295LL, L"Please enter a positive integer.");
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND control = controlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
    else
        SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value < 0 ? 0 : value), 0);
}

// Exchanges the zero-based place of the checked button in its group: with the second of three
// checked, value becomes 1, and with none checked -1. Loading -1 clears them all. nIDC must be the
// group's first control, and each sibling up to the group's end takes up an index, whether it is a
// button or not.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND control = controlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = -1;
    // The group runs from nIDC to the next control that starts a group.
    int index = 0;
    for (HWND button = control; button; button = GetWindow(button, GW_HWNDNEXT), ++index) {
        // The first control usually carries WS_GROUP itself, so it is exempt; otherwise the loop
        // would stop at once.
        if (button != control && (GetWindowLong(button, GWL_STYLE) & WS_GROUP))
            break;
        if (pDX->m_bSaveAndValidate) {
            if (SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED && value < 0)
                value = index;
        } else {
            SendMessage(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

namespace {

// The text of a list or combo box's selected item; empty without one.
CString selectedItemText(HWND control, UINT getSelection, UINT getLength, UINT getText) {
    const LRESULT selected = SendMessage(control, getSelection, 0, 0);
    // Without a selection the control answers -1.
    if (selected < 0)
        return CString();
    const LRESULT length = SendMessage(control, getLength, static_cast<WPARAM>(selected), 0);
    if (length <= 0)
        return CString();
    // One extra character for the terminator. The reported length can exceed the real one, so the
    // text is cut at its terminator afterwards.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessage(control, getText, static_cast<WPARAM>(selected),
                reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::wcslen(text.c_str()));
    return CString(std::move(text));
}

// The selected index of a list or combo box, read with `get` or set with `set`.
void exchangeSelection(CDataExchange* pDX, int nIDC, int& index, UINT get, UINT set) {
    HWND control = controlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(SendMessage(control, get, 0, 0));
    else
        SendMessage(control, set, static_cast<WPARAM>(index), 0);
}

} // namespace

// An index of -1 stands for no selection in both directions.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    exchangeSelection(pDX, nIDC, index, CB_GETCURSEL, CB_SETCURSEL);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = controlFor(pDX, nIDC);
    if (!control)
        return;
    // CBS_DROPDOWNLIST is 3, the bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2) together. Testing for
    // any bit would also match those two styles, which have an edit field.
    const bool dropList =
        (GetWindowLong(control, GWL_STYLE) & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST;
    if (pDX->m_bSaveAndValidate) {
        if (!dropList) {
            value = controlText(control);
            return;
        }
        value = selectedItemText(control, CB_GETCURSEL, CB_GETLBTEXTLEN, CB_GETLBTEXT);
    } else {
        // Searches from the first item for one that begins with the value, ignoring case. If none
        // does, a box with an edit field still shows the text; a drop-down list keeps its
        // selection.
        const LRESULT found = SendMessage(control, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(value.GetString()));
        if (found == CB_ERR && !dropList)
            SetWindowText(control, value);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    exchangeSelection(pDX, nIDC, index, LB_GETCURSEL, LB_SETCURSEL);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = controlFor(pDX, nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = selectedItemText(control, LB_GETCURSEL, LB_GETTEXTLEN, LB_GETTEXT);
    } else {
        SendMessage(control, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                    reinterpret_cast<LPARAM>(value.GetString()));
    }
}

// Attaches the control to rControl on the first pass in either direction; later passes find m_hWnd
// set and leave it alone. An earlier failure in the same pass does not prevent it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (!pDX || !pDX->m_pDlgWnd || rControl.m_hWnd)
        return;
    HWND control = pDX->PrepareCtrl(nIDC);
    if (control)
        rControl.SubclassWindow(control);
}

// When saving, checks the length. When loading, has the control itself stop typing at nChars,
// which needs the DDX call for that control just before.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (skip(pDX))
        return;
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString text;
            text.Format(L"Enter no more than %d characters.", nChars);
            failWith(pDX, text);
        }
    } else if (pDX->m_idLastControl) {
        HWND control = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, pDX->m_idLastControl);
        if (control)
            SendMessage(control, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

namespace {

// `format` says the bounds when a saved value lies outside them.
template <class T>
void validateRange(CDataExchange* pDX, T value, T minVal, T maxVal, LPCTSTR format) {
    if (skip(pDX) || !pDX->m_bSaveAndValidate)
        return;
    // Both bounds are allowed values: for 1 to 10, both 1 and 10 pass and 11 fails.
    if (value < minVal || value > maxVal) {
        CString text;
        text.Format(format, minVal, maxVal);
        failWith(pDX, text);
    }
}

} // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    validateRange(pDX, value, minVal, maxVal, L"Enter an integer between %d and %d.");
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    validateRange(pDX, value, minVal, maxVal, L"Enter an integer between %u and %u.");
}
