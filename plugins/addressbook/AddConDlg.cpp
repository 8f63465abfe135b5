/*
 * Lets the user fill in a contact on a form of flat controls and writes it to the contact store.
 * The name exists as the text of the name field, as five entries in nameParts and as the popup's
 * edits. ParseName carries it from the text to the other two, OnPopupHide carries it back, and
 * popup.edited tells whether the earlier assignment of words to parts is kept. Controls report
 * upwards with their own messages: kShowPopup opens the popup, kFocusLeft reports a lost focus and
 * kHide closes the popup. Values given before the controls exist wait in name and phonenumber
 * until OnInitialUpdate.
 */
#include "plugins/addressbook/AddConDlg.h"

#include "plugins/addressbook/AddressBookSupport.h"

#include "framework/AppManager.h"
#include "framework/System.h"

#include "platform/base/Error.h"
#include "platform/controls/ControlSupport.h"
#include "platform/gdi/DC.h"
#include "platform/store/ContactStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

using platform::store::ContactProperty;

IMPLEMENT_DYNCREATE(CAddConDlg, CFormView)

BEGIN_MESSAGE_MAP(CFlatEdit, CEdit)
ON_WM_PAINT()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CNameEdit, CFlatEdit)
ON_WM_CHAR()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CNameField, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFlatCombo, CComboBox)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CNamePopup, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CAddConDlg, CFormView)
ON_WM_LBUTTONUP()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

// Wherever a list of parts appears the order is title, first, middle, last, suffix, at indexes 0
// to 4. The popup labels and the contact properties in Save rely on the same order.
constexpr int kNameParts = 5;
constexpr int kLabelLeft = 0;
constexpr int kLabelRight = 72;
constexpr int kFieldLeft = 73;
constexpr int kFieldHeight = 16;
// The tops of the nine field rows.
constexpr int kFieldRows[] = {5, 25, 45, 65, 85, 105, 125, 145, 165};
constexpr int kFieldRight = 225;
constexpr int kButtonWidth = 6;
constexpr int kEditGap = 7;
// Five rows of 18 starting at 2 put the last top at 2 + 4 * 18 = 74 and its end at 90, which fits
// the 100 pixel height of kPopupRect.
constexpr int kPopupRowStep = 18;
constexpr int kPopupLabelRight = 42;
constexpr int kPopupEditMargin = 8;
constexpr UINT kPhoneTypeId = 910;
constexpr UINT kAddressTypeId = 911;
constexpr RECT kPopupRect = {35, 30, 210, 130};

enum FieldId : UINT {
    kCompany = 901,
    kPhone = 902,
    kEmail = 903,
    kJobTitle = 904,
    kDepartment = 905,
    kStreet = 906,
    kZip = 907,
    kCity = 908,
};

// These texts are also keys: Save compares the translated selection with the same translated
// words, so a text changed here must be changed there too. Entry 0 is the prompt shown while
// nothing has been chosen.
constexpr const wchar_t* kPhoneTypes[] = {L"Select tel", L"Home tel:", L"Work tel:", L"Mobile tel:",
                                          L"Pager:",     L"Car tel:",  L"Work fax:"};
// Matched by text in Save just like the phone types, with entry 0 again as the prompt.
constexpr const wchar_t* kAddressTypes[] = {L"Select type", L"Home addr:", L"Work addr:",
                                            L"Other addr:"};
constexpr const wchar_t* kPopupLabels[kNameParts] = {L"Title:", L"First:", L"Middle:", L"Last:",
                                                     L"Suffix:"};

// Splits at blanks, tabs and line ends, and replaces whatever the list held before.
void Words(const CString& text, CStringArray& words) {
    words.RemoveAll();
    CString word;
    // Runs one step past the end, where a blank is assumed, so that the last word is added without
    // a separate step after the loop.
    for (int i = 0; i <= text.GetLength(); ++i) {
        const wchar_t c = i < text.GetLength() ? text.GetAt(i) : L' ';
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            word.Trim();
            // Several blanks in a row give empty words, which are dropped: "Ann  Lee" yields two
            // words, not three.
            if (!word.IsEmpty())
                words.Add(word);
            word.Empty();
        } else {
            word += c;
        }
    }
}

// The words of `text` joined by single blanks.
CString JoinedWords(const CString& text) {
    CStringArray words;
    Words(text, words);
    CString joined;
    for (int i = 0; i < words.GetSize(); ++i)
        joined += (i > 0 ? L" " : L"") + words[i];
    return joined;
}

// Leaves exactly five empty entries, so that code using the list may index 0 to 4 without checking
// its size.
void EmptyParts(CStringArray& parts) {
    parts.RemoveAll();
    for (int i = 0; i < kNameParts; ++i)
        parts.Add(CString());
}

CString TextOf(const CWnd& window) {
    CString text;
    // A control that has not been created yet counts as empty.
    if (window.m_hWnd)
        window.GetWindowText(text);
    return text;
}

CString SelectedText(CComboBox& combo) {
    CString text;
    const int selected = combo.GetCurSel();
    // With nothing selected the index is negative and the text stays empty.
    if (selected >= 0)
        combo.GetLBText(selected, text);
    return text;
}

// The labels stand on the window colour, as the flat fields do.
HBRUSH WindowColourFor(CDC* dc) {
    dc->SetBkColor(GetSysColor(COLOR_WINDOW));
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    // A system brush belongs to the system, so neither this code nor the callers may delete it.
    return GetSysColorBrush(COLOR_WINDOW);
}

HFONT FontOf(CWnd& window) {
    const auto font = reinterpret_cast<HFONT>(window.SendMessage(WM_GETFONT));
    // A control that was never given a font answers null; the default control font then stands in.
    return font != nullptr ? font : platform::controls::DefaultControlFont();
}

} // namespace

// Flat edit

CString CFlatEdit::FitFromEnd(CDC& dc, const CString& text, int width) {
    // Drops characters from the front until the rest fits, so the end of a long text stays in
    // view. A negative width counts as 0, and the length check ends the loop when nothing fits.
    int first = 0;
    while (first < text.GetLength() && dc.GetTextExtent(text.Mid(first)).cx > std::max(0, width))
        ++first;
    return text.Mid(first);
}

void CFlatEdit::OnPaint() {
    // With the focus the edit draws itself: caret and selection are its own.
    if (GetFocus() == this) {
        // Must come before any CPaintDC is made: that would mark the area as painted and leave the
        // edit's own drawing nothing to do.
        Default();
        return;
    }
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    CString text;
    GetWindowText(text);
    const HGDIOBJ oldFont = dc.SelectObject(FontOf(*this));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const CString shown = FitFromEnd(dc, text, client.Width() - 2 * kTextLeft);
    dc.TextOut(kTextLeft, 0, shown);
    // The font is borrowed, so the old one goes back before the paint context is released.
    dc.SelectObject(oldFont);
}

void CFlatEdit::OnKillFocus(CWnd* pNewWnd) {
    CEdit::OnKillFocus(pNewWnd);
    CString text;
    GetWindowText(text);
    // An e-mail address is kept as typed: its first letter is no name's.
    if (!text.IsEmpty() && GetDlgCtrlID() != kEmail) {
        const CString first(static_cast<wchar_t>(towupper(text.GetAt(0))));
        // Rewrites the text only if the letter really changes: "ann" becomes "Ann", while "Ann" or
        // "12" stays untouched and causes no change notification.
        if (first.GetAt(0) != text.GetAt(0))
            SetWindowText(first + text.Mid(1));
    }
    // Sent after the text has been corrected, so the parent reads the final version. The message
    // carries the window that gets the focus, or null, from which CNamePopup tells whether the
    // user has left it.
    if (CWnd* parent = GetParent())
        parent->SendMessage(
            kFocusLeft, reinterpret_cast<WPARAM>(pNewWnd != nullptr ? pNewWnd->m_hWnd : nullptr),
            0);
}

void CFlatEdit::OnLButtonDown(UINT nFlags, CPoint point) {
    CSystem::SipPreference(m_hWnd, SIP_UP);
    CEdit::OnLButtonDown(nFlags, point);
}

// Name edit

CNameEdit::CNameEdit() {
    // Gives the list its five entries at once, since Reparse indexes it without checking the size.
    EmptyParts(parts);
}

CString CNameEdit::Compose(const CStringArray& parts) {
    CString text;
    // Missing parts leave surplus blanks, which the loop and the trim remove. With only first and
    // last name set, " Ann  Lee " becomes "Ann Lee".
    text.Format(L"%s %s %s %s %s", parts[0].GetString(), parts[1].GetString(), parts[2].GetString(),
                parts[3].GetString(), parts[4].GetString());
    while (text.Find(L"  ") >= 0)
        text.Replace(L"  ", L" ");
    text.Trim();
    return text;
}

void CNameEdit::SplitByCount(const CString& text, CStringArray& parts) {
    CStringArray words;
    EmptyParts(parts);
    // "Last, First" is how the contact list and the callers that take a name from it write a
    // contact: the words before the comma are the last name, those after it the first.
    if (const int comma = text.Find(L','); comma >= 0) {
        // Only the first comma divides. "van Berg, Ann May" gives the last name "van Berg" and the
        // first name "Ann May"; title, middle name and suffix stay empty.
        parts[3] = JoinedWords(text.Left(comma));
        parts[1] = JoinedWords(text.Mid(comma + 1));
        return;
    }
    Words(text, words);
    // The number of words decides what they mean. One word is a first name, two are first and
    // last, and three add a middle name between them.
    switch (words.GetSize()) {
    case 0:
        break;
    case 1:
        parts[1] = words[0];
        break;
    case 2:
        parts[1] = words[0];
        parts[3] = words[1];
        break;
    case 3:
        parts[1] = words[0];
        parts[2] = words[1];
        parts[3] = words[2];
        break;
    default: {
        // From four words on, the first is taken as the title and anything after the fourth as the
        // suffix: "Dr Ann May Lee Jr II" gives the last name "Lee" and the suffix "Jr II".
        parts[0] = words[0];
        parts[1] = words[1];
        parts[2] = words[2];
        parts[3] = words[3];
        CString suffix;
        for (int i = 4; i < words.GetSize(); ++i)
            suffix += words[i] + L" ";
        suffix.Trim();
        parts[4] = suffix;
    }
    }
}

void CNameEdit::Reparse() {
    // The window's text wins over the stored copy; without a window the text from SetParts is
    // used.
    if (m_hWnd)
        GetWindowText(lastText);
    CStringArray words;
    Words(lastText, words);
    // Counts parts, not words. A suffix "Jr II" is one part but two words, so such a name does not
    // match below and is split by count again.
    int filled = 0;
    for (int i = 0; i < kNameParts; ++i)
        if (!parts[i].IsEmpty())
            ++filled;
    if (words.GetSize() == filled && filled > 0 && lastText.Find(L',') < 0) {
        // The same number of words: each replaces the part it stands for, so a changed last
        // name stays the last name.
        int word = 0;
        // Words are handed out in order to the parts already in use. With title "Dr" and last name
        // "Lee", the text "Dr Berg" keeps "Dr" as title and makes "Berg" the last name, where
        // SplitByCount would call "Dr" the first name.
        for (int i = 0; i < kNameParts; ++i)
            if (!parts[i].IsEmpty())
                parts[i] = words[word++];
    } else {
        SplitByCount(lastText, parts);
    }
}

void CNameEdit::GetParts(CStringArray& out) {
    // Brings the parts up to date with what has been typed since the last blank.
    Reparse();
    out.RemoveAll();
    out.Append(parts);
}

void CNameEdit::SetParts(const CStringArray& newParts) {
    EmptyParts(parts);
    // A shorter list leaves the remaining parts empty, and entries beyond the fifth are ignored.
    for (int i = 0; i < kNameParts && i < newParts.GetSize(); ++i)
        parts[i] = newParts[i];
    // Kept equal to what the window shows, so a Reparse right after this finds the matching words,
    // and works even before the window exists.
    lastText = Compose(parts);
    if (m_hWnd)
        SetWindowText(lastText);
}

void CNameEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // The base has to insert the character first, or the text read next would lack it.
    CFlatEdit::OnChar(nChar, nRepCnt, nFlags);
    GetWindowText(lastText);
    // A blank finishes a word, so this is the moment when the parts can follow the typing.
    if (nChar == L' ')
        Reparse();
}

void CNameEdit::OnKillFocus(CWnd* pNewWnd) {
    GetWindowText(lastText);
    CFlatEdit::OnKillFocus(pNewWnd);
}

// Name field

BOOL CNameField::Create(const RECT& rect, CWnd* parent, UINT id) {
    if (!CWnd::Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, parent, id))
        return FALSE;
    CRect client;
    GetClientRect(&client);
    // The edit stops 7 pixels before the right edge and the button takes the last 6, leaving one
    // free between them. In a field 152 wide the edit ends at 145 and the button starts at 146.
    // The field and its edit share one id.
    edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                CRect(0, 0, client.right - kEditGap, client.bottom), this, id);
    return TRUE;
}

CString CNameField::GetText() const {
    // Gives an empty text as long as the edit has not been created.
    return TextOf(edit);
}

void CNameField::SetText(const CString& text) {
    if (edit.m_hWnd)
        edit.SetWindowText(text);
}

void CNameField::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CRect button(client.right - kButtonWidth, client.top, client.right, client.bottom);
    dc.FillSolidRect(&button, GetSysColor(COLOR_3DFACE));
    // Three dots: the button opens the parts of the name.
    for (int dot = 0; dot < 3; ++dot)
        dc.FillSolidRect(button.left + 2, button.top + 4 + dot * 3, 2, 2,
                         GetSysColor(COLOR_WINDOWTEXT));
    platform::ui::ReportScreenParts(m_hWnd, {{0, L"NameParts", button}});
}

void CNameField::OnLButtonUp(UINT, CPoint point) {
    CRect client;
    GetClientRect(&client);
    // Only x matters, as the button has the full height. Clicks on the text go to the child edit
    // and do not arrive here. The field's id goes along because the form checks it before opening
    // the popup.
    if (point.x >= client.right - kButtonWidth)
        if (CWnd* parent = GetParent())
            parent->SendMessage(kShowPopup, kFieldId, 0);
}

// Flat combo

BOOL CFlatCombo::OnEraseBkgnd(CDC*) {
    // Claims the background is erased, since OnPaint fills the whole client area anyway; erasing
    // first would only flicker.
    return TRUE;
}

void CFlatCombo::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    const COLORREF ink = GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // A small three-point arrow, centred vertically at the right.
    const int tip = client.Height() / 2 + 1;
    const int centre = client.right - kArrowRight - kArrowHalfWidth;
    const POINT arrow[3] = {{centre - kArrowHalfWidth, tip - kArrowHalfWidth},
                            {centre + kArrowHalfWidth, tip - kArrowHalfWidth},
                            {centre, tip}};
    CBrush fill(ink);
    CPen outline(PS_SOLID, 1, ink);
    CBrush* oldBrush = dc.SelectObject(&fill);
    CPen* oldPen = dc.SelectObject(&outline);
    dc.Polygon(arrow, 3);
    // Pen and brush must leave the context before the function ends, because both are destroyed
    // ahead of it and a selected object must not be deleted.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);

    CString text;
    const int selected = GetCurSel();
    if (selected >= 0)
        GetLBText(selected, text);
    const HGDIOBJ oldFont = dc.SelectObject(FontOf(*this));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(ink);
    // The text area ends one pixel before the arrow's left corner, so a long entry is clipped
    // instead of running beneath it.
    CRect room(client.left + kTextLeft, client.top, centre - kArrowHalfWidth - 1, client.bottom);
    dc.DrawText(text, &room, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc.SelectObject(oldFont);
}

// Name popup

BOOL CNamePopup::Create(const RECT& rect, CWnd* parent, UINT id) {
    // Made without WS_VISIBLE, so it exists from the start but stays hidden until OnPopupShow.
    return CWnd::Create(nullptr, nullptr, WS_CHILD | WS_BORDER, rect, parent, id);
}

int CNamePopup::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    // Answering -1 passes the failure on and makes the creation of the popup fail too.
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    CRect client;
    GetClientRect(&client);
    for (int i = 0; i < kNameParts; ++i) {
        // The tops are 2, 20, 38, 56 and 74; rows of 16 leave a gap of 2 pixels.
        const int top = 2 + i * kPopupRowStep;
        labels[i].Create(namestow::Tr(kPopupLabels[i]), WS_CHILD | WS_VISIBLE | SS_RIGHT,
                         CRect(0, top, kPopupLabelRight, top + 16), this);
        edits[i].Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                        CRect(kPopupLabelRight + 1, top, client.right - kPopupEditMargin, top + 16),
                        this, kFirstEdit + static_cast<UINT>(i));
    }
    return 0;
}

HBRUSH CNamePopup::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_STATIC)
        return WindowColourFor(pDC);
    return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CNamePopup::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

LRESULT CNamePopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CFlatEdit::kFocusLeft || message == WM_KILLFOCUS) {
        // The focus went outside the popup: the form takes the parts.
        HWND target = message == WM_KILLFOCUS ? reinterpret_cast<HWND>(wParam)
                                              : reinterpret_cast<HWND>(wParam);
        // Moving from one of the popup's edits to another, or to the popup itself, is not leaving
        // it. A null target means that no window of this thread gets the focus, which counts as
        // leaving.
        const bool inside = target == m_hWnd || (target != nullptr && ::IsChild(m_hWnd, target));
        // A popup already hidden asks for nothing, so the focus change caused by hiding it does
        // not start another round. The request is posted, not sent, so the popup is hidden only
        // after the current focus change is finished.
        if (!inside && IsWindowVisible())
            if (CWnd* parent = GetParent())
                parent->PostMessage(kHide, kPopupId, 0);
        if (message == CFlatEdit::kFocusLeft)
            return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CNamePopup::SetParts(const CStringArray& parts) {
    // Entries missing from the list leave their edits as they were, so callers that want to clear
    // the popup must pass five empty parts.
    for (int i = 0; i < kNameParts && i < parts.GetSize(); ++i)
        if (edits[i].m_hWnd)
            edits[i].SetWindowText(parts[i]);
}

void CNamePopup::GetParts(CStringArray& parts) {
    EmptyParts(parts);
    for (int i = 0; i < kNameParts; ++i) {
        // An edit without a window gives an empty part, so the result has five entries in any
        // case.
        parts[i] = TextOf(edits[i]);
        parts[i].Trim();
    }
}

// The form

CAddConDlg::CAddConDlg() : CFormView(kTemplate) {}

CAddConDlg::~CAddConDlg() {
    // Done here because this class's handlers and controls still exist; once the base destructor
    // runs they are gone.
    if (m_hWnd)
        DestroyWindow();
}

void CAddConDlg::SetPhonenumber(const CString& number) {
    // Only remembers the number. A form already on screen is not changed; ShowAddContact does
    // that.
    phonenumber = number;
}

void CAddConDlg::SetName(const CString& fullName) {
    name = fullName;
}

void CAddConDlg::Init(CString number, CString fullName) {
    SetPhonenumber(number);
    SetName(fullName);
}

void CAddConDlg::ShowAddContact(const CString& number, const CString& fullName) {
    // Must come first, as it also empties the stored number and name that are set next.
    ClearInput();
    SetPhonenumber(number);
    SetName(fullName);
    // Before the controls exist the stored values are enough, since OnInitialUpdate copies them
    // in.
    if (created) {
        phoneEdit.SetWindowText(number);
        nameField.SetText(fullName);
    }
    ShowWindow(SW_SHOW);
}

CFlatEdit& CAddConDlg::GetField(UINT id) {
    switch (id) {
    case kCompany:
        return companyEdit;
    case kEmail:
        return emailEdit;
    case kJobTitle:
        return jobTitleEdit;
    case kDepartment:
        return departmentEdit;
    case kStreet:
        return streetEdit;
    case kZip:
        return zipEdit;
    case kCity:
        return cityEdit;
    default:
        // Serves kPhone and also any unknown id, so the reference returned is valid for every
        // input.
        return phoneEdit;
    }
}

void CAddConDlg::ClearInput() {
    EmptyParts(nameParts);
    if (created) {
        for (CFlatEdit* edit : {&phoneEdit, &companyEdit, &emailEdit, &jobTitleEdit,
                                &departmentEdit, &streetEdit, &cityEdit, &zipEdit})
            edit->SetWindowText(L"");
        nameField.GetEdit().SetParts(nameParts);
        popup.SetParts(nameParts);
        phoneType.SetCurSel(0);
        addressType.SetCurSel(0);
    }
    name.Empty();
    phonenumber.Empty();
    // Forgets the assignment made in the popup, so the next name is split by its word count
    // instead of being fitted to the previous contact's parts.
    popup.edited = false;
}

void CAddConDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // A second initial update must not create the controls again.
    if (created)
        return;
    created = true;
    EmptyParts(nameParts);
    // Fields are 16 high and 225 - 73 = 152 wide; the rows start 20 apart.
    auto row = [](int top) { return CRect(kFieldLeft, top, kFieldRight, top + 16); };
    auto label = [](int top) { return CRect(kLabelLeft, top, kLabelRight, top + 16); };
    const DWORD scrolling = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    const DWORD fixed = WS_CHILD | WS_VISIBLE;
    nameField.Create(row(5), this, CNameField::kFieldId);
    jobTitleEdit.Create(scrolling, row(25), this, kJobTitle);
    departmentEdit.Create(scrolling, row(45), this, kDepartment);
    companyEdit.Create(scrolling, row(65), this, kCompany);
    phoneEdit.Create(fixed, row(85), this, kPhone);
    emailEdit.Create(scrolling, row(105), this, kEmail);
    streetEdit.Create(fixed, row(125), this, kStreet);
    zipEdit.Create(scrolling, row(145), this, kZip);
    cityEdit.Create(scrolling, row(165), this, kCity);
    // Seven labels for nine rows: the phone row at 85 and the street row at 125 have a combo box
    // in place of a label.
    const struct {
        const wchar_t* text;
        int top;
    } labelRows[7] = {{L"Name:", 5},       {L"Company:", 65},    {L"E-mail:", 105},
                      {L"Job title:", 25}, {L"Department:", 45}, {L"City:", 165},
                      {L"Zip:", 145}};
    for (int i = 0; i < 7; ++i)
        labels[i].Create(namestow::Tr(labelRows[i].text), WS_CHILD | WS_VISIBLE | SS_RIGHT,
                         label(labelRows[i].top), this);
    // For a drop-down list the height includes the opened list, hence 126 pixels on a row of 16.
    phoneType.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                     CRect(kLabelLeft, 85, kLabelRight, 211), this, kPhoneTypeId);
    for (const wchar_t* type : kPhoneTypes)
        phoneType.AddString(namestow::Tr(type));
    // Selects the prompt, which Save treats as the work number.
    phoneType.SetCurSel(0);
    addressType.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                       CRect(kLabelLeft, 125, kLabelRight, 251), this, kAddressTypeId);
    for (const wchar_t* type : kAddressTypes)
        addressType.AddString(namestow::Tr(type));
    addressType.SetCurSel(0);
    phoneEdit.SetWindowText(phonenumber);
    nameField.SetText(name);
    popup.Create(kPopupRect, this, CNamePopup::kPopupId);
    // Comes last because it reads the name field and fills the popup's edits, so both must exist
    // and the name must already be set.
    ParseName();
}

void CAddConDlg::OnPaint() {
    CPaintDC dc(this);
    // Checked after the paint context is made: that marks the area as painted, and returning
    // without it would bring WM_PAINT again and again.
    if (!created)
        return;
    const COLORREF line = GetSysColor(COLOR_BTNSHADOW);
    // Draws a line directly below each field. The first one, at 5 + 16 = 21, lies in the gap
    // before the next row at 25.
    for (int top : kFieldRows)
        dc.FillSolidRect(kFieldLeft, top + kFieldHeight, kFieldRight - kFieldLeft, 1, line);
}

void CAddConDlg::ParseName() {
    // After the popup has been used, the name edit keeps its parts and fits changed words into
    // them. Until then the text is split by word count alone.
    if (popup.edited)
        nameField.GetEdit().GetParts(nameParts);
    else
        CNameEdit::SplitByCount(nameField.GetText(), nameParts);
    popup.SetParts(nameParts);
}

void CAddConDlg::OnPopupShow() {
    // Takes in what was typed in the name field, so the popup opens with the current name.
    ParseName();
    popup.ShowWindow(SW_SHOW);
    popup.BringWindowToTop();
    // The popup needs the focus so that losing it can be noticed, which is what closes it again.
    popup.SetFocus();
}

void CAddConDlg::OnPopupHide() {
    // Hidden before anything else, so that focus messages arriving meanwhile find it invisible and
    // do not request another hide.
    popup.ShowWindow(SW_HIDE);
    popup.GetParts(nameParts);
    // From now on ParseName asks the name edit for its parts, which the next line sets to match
    // the popup.
    popup.edited = true;
    nameField.GetEdit().SetParts(nameParts);
}

void CAddConDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    // A tap on the bare form closes the popup and takes over its parts.
    if (popup.m_hWnd && popup.IsWindowVisible())
        OnPopupHide();
    CFormView::OnLButtonUp(nFlags, point);
}

LRESULT CAddConDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CNameField::kShowPopup) {
        if (wParam == CNameField::kFieldId)
            OnPopupShow();
        return 0;
    }
    if (message == CNamePopup::kHide) {
        // The request was posted, so the popup may have been closed by a tap or by OnOK in the
        // meantime; hiding it twice would read its edits again over newer parts.
        if (wParam == CNamePopup::kPopupId && popup.IsWindowVisible())
            OnPopupHide();
        return 0;
    }
    return CFormView::WindowProc(message, wParam, lParam);
}

BOOL CAddConDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    const UINT code = HIWORD(wParam);
    // The combos draw their own face, so it is painted afresh when the list opens, the choice
    // changes or the focus leaves.
    if ((LOWORD(wParam) == kPhoneTypeId || LOWORD(wParam) == kAddressTypeId) &&
        (code == CBN_DROPDOWN || code == CBN_SELCHANGE || code == CBN_KILLFOCUS))
        if (CWnd* combo = GetDlgItem(LOWORD(wParam)))
            combo->Invalidate();
    return CFormView::OnCommand(wParam, lParam);
}

HBRUSH CAddConDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_STATIC)
        return WindowColourFor(pDC);
    return CFormView::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CAddConDlg::OnOK() {
    SHDoneButton(m_hWnd, SHDB_HIDE);
    // The popup's edits must reach nameParts before Save reads them; waiting for its posted kHide
    // would be too late.
    if (popup.m_hWnd && popup.IsWindowVisible())
        OnPopupHide();
    CAppManager* app = CAppManager::GetAppManager();
    const CString caption = L"    ";
    if (app->MessageBoxW(namestow::Tr(L"Save Contact?"), MB_YESNO, caption) == IDYES)
        Save();
    // The form closes on either answer, so "no" discards the entry.
    ShowWindow(SW_HIDE);
}

void CAddConDlg::Save() {
    CAppManager* app = CAppManager::GetAppManager();
    const CString caption = L"    ";
    auto tell = [&](const wchar_t* text) { app->MessageBoxW(namestow::Tr(text), MB_OK, caption); };
    std::shared_ptr<platform::store::ContactStore> store = platform::store::ContactStore::Create();
    if (!store) {
        tell(L"Could not instanciate poom application object.");
        return;
    }
    if (store->Logon() != ERROR_SUCCESS)
        tell(L"Could not log on to poom.");
    platform::store::Contact contact;
    if (store->CreateItem(platform::store::kItemContact, contact) != ERROR_SUCCESS) {
        tell(L"Could not create poom contact.");
        // Leaving early still ends the session with the store.
        store->Logoff();
        return;
    }
    // Reads the name field once more, so text typed after the popup closed is saved too.
    ParseName();
    const ContactProperty nameProperties[kNameParts] = {
        ContactProperty::Title, ContactProperty::FirstName, ContactProperty::MiddleName,
        ContactProperty::LastName, ContactProperty::Suffix};
    bool anyName = false;
    for (int i = 0; i < kNameParts; ++i)
        if (!nameParts[i].IsEmpty()) {
            contact.Set(nameProperties[i], nameParts[i].GetString());
            // A suffix alone does not count as a name: with just "Jr" in the last part, the
            // contact is saved with that suffix and the first name "Unnamed".
            anyName = anyName || i < 4;
        }
    if (!anyName)
        contact.Set(ContactProperty::FirstName, namestow::Tr(L"Unnamed").GetString());
    const struct {
        CFlatEdit* edit;
        ContactProperty property;
    } plain[] = {{&jobTitleEdit, ContactProperty::JobTitle},
                 {&departmentEdit, ContactProperty::Department},
                 {&companyEdit, ContactProperty::CompanyName},
                 {&emailEdit, ContactProperty::Email1Address}};
    for (const auto& field : plain) {
        const CString text = TextOf(*field.edit);
        // Empty fields are left unset here, unlike the phone and address values below, which are
        // set even when empty.
        if (!text.IsEmpty())
            contact.Set(field.property, text.GetString());
    }

    CString number = TextOf(phoneEdit);
    number.TrimLeft();
    CString phoneKind = SelectedText(phoneType);
    // Leaving the prompt selected means a work number. Both sides are translated, so the
    // comparison works in whatever language the form is shown.
    if (phoneKind == namestow::Tr(L"Select tel"))
        phoneKind = namestow::Tr(L"Work tel:");
    const struct {
        const wchar_t* type;
        ContactProperty property;
    } phoneKinds[] = {{L"Home tel:", ContactProperty::HomeTelephoneNumber},
                      {L"Work tel:", ContactProperty::BusinessTelephoneNumber},
                      {L"Pager:", ContactProperty::PagerNumber},
                      {L"Mobile tel:", ContactProperty::MobileTelephoneNumber},
                      {L"Car tel:", ContactProperty::CarTelephoneNumber},
                      {L"Work fax:", ContactProperty::BusinessFaxNumber}};
    // Stays in force when no entry matches, for example when nothing is selected and the text is
    // empty.
    ContactProperty phoneProperty = ContactProperty::BusinessTelephoneNumber;
    for (const auto& kind : phoneKinds)
        if (phoneKind == namestow::Tr(kind.type)) {
            phoneProperty = kind.property;
            break;
        }
    contact.Set(phoneProperty, number.GetString());

    CString street = TextOf(streetEdit);
    street.TrimLeft();
    CString addressKind = SelectedText(addressType);
    if (addressKind == namestow::Tr(L"Select type"))
        addressKind = namestow::Tr(L"Work addr:");
    // One choice decides where street, zip and city go, so the three must change together. The
    // work address is the starting value and therefore has no branch of its own.
    ContactProperty streetProperty = ContactProperty::BusinessAddressStreet;
    ContactProperty zipProperty = ContactProperty::BusinessAddressPostalCode;
    ContactProperty cityProperty = ContactProperty::BusinessAddressCity;
    if (addressKind == namestow::Tr(L"Home addr:")) {
        streetProperty = ContactProperty::HomeAddressStreet;
        zipProperty = ContactProperty::HomeAddressPostalCode;
        cityProperty = ContactProperty::HomeAddressCity;
    } else if (addressKind == namestow::Tr(L"Other addr:")) {
        streetProperty = ContactProperty::OtherAddressStreet;
        zipProperty = ContactProperty::OtherAddressPostalCode;
        cityProperty = ContactProperty::OtherAddressCity;
    }
    contact.Set(streetProperty, street.GetString());
    contact.Set(zipProperty, TextOf(zipEdit).GetString());
    contact.Set(cityProperty, TextOf(cityEdit).GetString());

    // A failure is only reported; the session with the store is ended either way.
    if (contact.Save() != ERROR_SUCCESS)
        tell(L"Failed to add Contact");
    store->Logoff();
}
