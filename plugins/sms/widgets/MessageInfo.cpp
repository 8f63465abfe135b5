/*
 * Builds a message's header panel and routes the commands of its child controls. Create makes the
 * children in fixed rows 20 px apart, after which the setters fill them, so Create must succeed
 * first. The number and name fields start in the same place; ShowNumber and ShowName swap them,
 * while Switch moves the lower rows to make room for both. OnCommand turns child clicks into a
 * call on the first session or into messages to the parent or grandparent. The remote label draws
 * its own colours and sends clicks only while it is a link.
 */
#include "plugins/sms/widgets/MessageInfo.h"

#include "plugins/sms/widgets/AddressLookup.h"

#include "framework/Translator.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Dialog.h"

IMPLEMENT_DYNAMIC(CLinkLabel, CStatic)
IMPLEMENT_DYNAMIC(CMessageInfo, CWnd)

BEGIN_MESSAGE_MAP(CLinkLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CMessageInfo, CWnd)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr int kValuePixels = 14;
constexpr int kLabelPixels = 12;
constexpr DWORD kNumberStyle = 0x40000800;
constexpr DWORD kRightLabelStyle = 0x50000082;
constexpr DWORD kValueStyle = 0x50000080;
constexpr DWORD kPriorityStyle = 0x50000003;
constexpr DWORD kArrowsStyle = 0x10000000;
constexpr int kArrowsDownPos = 10;

void MakeInfoFont(CFont& font, int pixels, bool underline = false) {
    font.CreateFont(pixels, 0, 0, 0, FW_NORMAL, 0, underline ? 1 : 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
}

} // namespace

CLinkLabel::CLinkLabel() : m_crText(GetSysColor(COLOR_WINDOWTEXT)) {
    m_brush.CreateSolidBrush(GetSysColor(COLOR_3DFACE));
    MakeInfoFont(m_font, kLabelPixels);
}

CLinkLabel::~CLinkLabel() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CLinkLabel::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID) {
    // Only a link reports taps.
    if (!CStatic::Create(lpszText, dwStyle & ~SS_NOTIFY, rect, pParentWnd, nID))
        return FALSE;
    // The window uses the font without owning it, so m_font has to live as long as the window
    // does.
    SetFont(&m_font);
    return TRUE;
}

// Answers the colour request that the parent reflects back to the control. The transparent mode
// lets the returned brush show behind the text.
HBRUSH CLinkLabel::CtlColor(CDC* pDC, UINT) {
    pDC->SetTextColor(m_bLink ? m_crLink : m_crText);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

void CLinkLabel::SetBkColor(COLORREF colour) {
    // The brush object has to release its old handle before it can take a new one.
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(colour);
    if (m_hWnd)
        Invalidate();
}

void CLinkLabel::SetTextColor(COLORREF colour) {
    m_crText = colour;
    // Repaints only when this colour is the one on show; SetLinkColor makes the opposite test.
    if (m_hWnd && !m_bLink)
        Invalidate();
}

void CLinkLabel::SetLinkColor(COLORREF colour) {
    m_crLink = colour;
    if (m_hWnd && m_bLink)
        Invalidate();
}

// Keeps the state, underline, click style and colour in step. A call that changes nothing returns
// early and avoids rebuilding the font.
void CLinkLabel::ShowLink(bool link) {
    if (link == m_bLink)
        return;
    m_bLink = link;
    if (!m_hWnd)
        return;
    LOGFONT description{};
    CFont* current = GetFont();
    // Starts from the font in use, so a face and size set from outside survive and just the
    // underline changes. The description is copied before m_font is deleted, because the current
    // font may be m_font itself.
    if (current && current->GetLogFont(&description)) {
        description.lfUnderline = link ? 1 : 0;
        m_font.DeleteObject();
        m_font.CreateFontIndirect(&description);
        SetFont(&m_font);
    }
    // SS_NOTIFY makes a static control send its clicks to the parent, where
    // CMessageInfo::OnCommand receives them under the label's id.
    ModifyStyle(link ? 0 : SS_NOTIFY, link ? SS_NOTIFY : 0);
    Invalidate();
}

CMessageInfo::CMessageInfo() {
    MakeInfoFont(m_fontValue, kValuePixels);
    MakeInfoFont(m_fontLabel, kLabelPixels);
    m_brush.CreateSolidBrush(GetSysColor(COLOR_3DFACE));
}

CMessageInfo::~CMessageInfo() {
    if (m_hWnd)
        DestroyWindow();
}

// Any failure returns false at once and leaves the windows made so far to the destructors. For a
// rect from 0,0 with a right edge of 240, labels span 5 to 60, values 65 to 220 and the arrows 227
// to 240.
bool CMessageInfo::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                          bool withPriority, bool withCall) {
    m_bPriority = withPriority;
    const int L = rect.left, T = rect.top, R = rect.right;
    if (!CWnd::Create(nullptr, L"", dwStyle, rect, pParentWnd, nID))
        return false;
    // Shares its rectangle with m_remoteName below, so one of the two should be hidden until
    // Switch moves the number down a row.
    if (!m_number.Create(kNumberStyle, CRect(L + 65, T + 4, R - 20, T + 20), this, kNumberId))
        return false;
    // Without a call entry the command id stays 0, which OnCommand takes as "not offered".
    if (withCall)
        m_nCallCommand = m_number.AddMenuItem(translator.Translate(L"Call"));
    m_nAddContactCommand = m_number.AddMenuItem(translator.Translate(L"Add to Contacts..."));
    if (!m_remoteLabel.Create(L"", kRightLabelStyle, CRect(L + 5, T + 5, L + 60, T + 19), this,
                              kRemoteLabelId) ||
        !m_remoteName.Create(L"", kValueStyle, CRect(L + 65, T + 4, R - 20, T + 20), this) ||
        !m_dateLabel.Create(translator.Translate(L"Date:"), kRightLabelStyle,
                            CRect(L + 5, T + 25, L + 60, T + 39), this) ||
        !m_date.Create(L"", kValueStyle, CRect(L + 65, T + 24, R - 20, T + 40), this) ||
        !m_sizeLabel.Create(L"", kRightLabelStyle, CRect(L + 5, T + 45, L + 60, T + 59), this) ||
        !m_size.Create(L"", kValueStyle, CRect(L + 65, T + 44, R - 20, T + 60), this))
        return false;
    if (withPriority &&
        !m_priority.Create(translator.Translate(L"High prio"), kPriorityStyle,
                           CRect(L + 65, T + 65, R - 20, T + 82), this, kPriorityId))
        return false;
    // Replaces the label's own font with the shared one; ShowLink later derives its underlined
    // copy from this.
    m_remoteLabel.SetFont(&m_fontLabel);
    for (CWnd* value : {static_cast<CWnd*>(&m_remoteName), static_cast<CWnd*>(&m_date),
                        static_cast<CWnd*>(&m_size)})
        value->SetFont(&m_fontValue);
    for (CWnd* label : {static_cast<CWnd*>(&m_dateLabel), static_cast<CWnd*>(&m_sizeLabel)})
        label->SetFont(&m_fontLabel);
    if (withPriority)
        m_priority.SetFont(&m_fontLabel);
    // The strip is 82 px high, enough for the lowest chevrons, which end at 72 + 7 = 79.
    if (!m_arrows.Create(kArrowsStyle, CRect(R - 13, T + 18, R, T + 100), this, kArrowsId))
        return false;
    m_arrows.SetDownPos(kArrowsDownPos);
    return true;
}

void CMessageInfo::SetRemoteLabel(CString text) {
    m_remoteLabel.SetWindowText(text);
}

void CMessageInfo::SetRemoteName(CString text) {
    m_remoteName.SetWindowText(text);
}

void CMessageInfo::SetRemoteNumber(CString text) {
    m_number.SetWindowText(text);
}

void CMessageInfo::SetDate(CString text) {
    m_date.SetWindowText(text);
}

void CMessageInfo::SetSizeLabel(CString text) {
    m_sizeLabel.SetWindowText(text);
}

void CMessageInfo::SetSize(CString text) {
    m_size.SetWindowText(text);
}

// Does nothing on a panel created without the box; GetPriority then returns false.
void CMessageInfo::SetPriority(bool priority) {
    if (m_bPriority && m_priority.m_hWnd)
        m_priority.SetCheck(priority ? BST_CHECKED : BST_UNCHECKED);
}

bool CMessageInfo::GetPriority() {
    return m_bPriority && m_priority.m_hWnd && m_priority.GetCheck() == BST_CHECKED;
}

void CMessageInfo::ShowNumber() {
    m_number.ShowWindow(SW_SHOW);
    m_remoteName.ShowWindow(SW_HIDE);
}

void CMessageInfo::ShowName() {
    m_number.ShowWindow(SW_HIDE);
    m_remoteName.ShowWindow(SW_SHOW);
}

// With enable false the address book is not asked at all. The name found is dropped, as just its
// existence matters.
void CMessageInfo::ShowLink(bool enable, const CString& number) {
    CString name;
    m_remoteLabel.ShowLink(enable && msgwidgets::NameFromNumber(number, name));
}

// Moves are relative to the current place, so with a number the calls must alternate between
// expanding and collapsing. The first expansion takes the number's top from 4 to 24 and the date's
// from 24 to 44; collapsing brings both back. Without a number the rows stay put and only the
// chevrons change.
void CMessageInfo::Switch(bool collapse, bool withNumber) {
    m_arrows.SetCollapsed(collapse);
    if (!withNumber) {
        m_arrows.SetUpPos(kUpArrowWithoutNumber);
        return;
    }
    const int dy = collapse ? -kSwitchStep : kSwitchStep;
    // The remote label and name stay in the top row. The window test in the loop skips the
    // priority box when it was not created.
    for (CWnd* field : {static_cast<CWnd*>(&m_number), static_cast<CWnd*>(&m_dateLabel),
                        static_cast<CWnd*>(&m_date), static_cast<CWnd*>(&m_sizeLabel),
                        static_cast<CWnd*>(&m_size), static_cast<CWnd*>(&m_priority)})
        if (field->m_hWnd)
            MoveWindowY(field, dy, true);
    m_number.ShowWindow(collapse ? SW_HIDE : SW_SHOW);
    // Can follow SetCollapsed, since Invalidate only queues the repaint and the new position is in
    // place when OnPaint runs.
    m_arrows.SetUpPos(kUpArrowWithNumber);
}

// With moveBottom the window slides; without it the bottom edge stays and the height changes by
// -dy.
void CMessageInfo::MoveWindowY(CWnd* wnd, int dy, bool moveBottom) {
    CRect rect;
    wnd->GetWindowRect(&rect);
    // MoveWindow takes a child's position in its parent's client coordinates, so wnd must be a
    // direct child of this panel.
    ScreenToClient(&rect);
    rect.top += dy;
    if (moveBottom)
        rect.bottom += dy;
    wnd->MoveWindow(&rect, TRUE);
}

BOOL CMessageInfo::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_3DFACE));
    return TRUE;
}

HBRUSH CMessageInfo::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The remote label is left to the base class, which reflects the request to the label so it
    // can use its link colour.
    if (nCtlColor == CTLCOLOR_STATIC && pWnd != &m_remoteLabel) {
        pDC->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brush.GetSafeHandle());
    }
    return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
}

// Compares the menu ids first, because the number field hands them out at run time and they cannot
// be case labels. Only the low word is used, so the notification code plays no part.
BOOL CMessageInfo::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    CWnd* parent = GetParent();
    if (m_nCallCommand && id == m_nCallCommand) {
        CString number, name;
        m_number.GetWindowText(number);
        m_remoteName.GetWindowText(name);
        CSessionManager* sessions = CSessionManager::GetManager();
        // With no manager or no first session nothing is dialled, yet the command still counts as
        // handled.
        if (CSessionBase* session = sessions ? sessions->GetSession(0) : nullptr)
            session->Call(name, number);
        return TRUE;
    }
    if (id == m_nAddContactCommand) {
        // Sent, not posted, so the grandparent has finished with the command before this returns.
        if (CWnd* grandparent = parent ? parent->GetParent() : nullptr)
            grandparent->SendMessage(WM_COMMAND, kAddContactCommand, 0);
        return TRUE;
    }
    switch (id) {
    case kRemoteLabelId:
        if (parent)
            parent->PostMessage(WM_COMMAND, kRemoteLabelId, 0);
        return TRUE;
    case kArrowsId:
        // Passes on the panel's own id in place of kArrowsId. The panel does not collapse by
        // itself; that takes a call to Switch.
        if (parent)
            parent->PostMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID()), 0);
        return TRUE;
    case kCloseCommand:
        // Posted, so this handler has returned before the grandparent acts on IDOK.
        if (CWnd* grandparent = parent ? parent->GetParent() : nullptr)
            grandparent->PostMessage(WM_COMMAND, IDOK, 0);
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}
