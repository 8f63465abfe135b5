/*
 * Runs a set of dialog pages in one window, either behind a row of tabs or as a wizard with
 * buttons. Creating the window brings WM_INITDIALOG, where BuildSheet makes the controls and
 * ShowPage creates a page when it is first needed. The sheet speaks to a page through NotifyPage,
 * and the page's OnNotify turns the code into a virtual call and its result into an answer; pages
 * speak back with PSM_ messages to their parent. m_active and m_built tell what is showing. The
 * page objects are the caller's and must live as long as the sheet lists them.
 */
#include "platform/controls/PropertySheet.h"

#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"
#include "platform/win/WinThread.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr UINT kTabControlId = 0x3020;
// The wizard's button row.
constexpr int kButtonRowHeight = 24;
constexpr int kButtonHeight = 20;
constexpr int kButtonWidth = 56;
constexpr int kButtonGap = 4;

// Indexes into m_wizardButtons. The button table in BuildSheet and the places in LayoutSheet
// follow the same order.
enum WizardButton { kBack, kNext, kFinish, kCancel };

// The sheet's own window: a dialog with no items, moved onto the work area when it starts.
const platform::ui::DialogTemplate sheetTemplate = {
    WS_POPUP | DS_SETFONT, WS_EX_CONTROLPARENT, 0, 0, 160, 200, nullptr, L"System", 8, nullptr, 0};

// DoModal disables the window found here, so it has to be the whole top-level window and not a
// child inside it. Null stays null.
HWND topLevelOf(HWND hwnd) {
    while (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

RECT workArea() {
    RECT area{};
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0) || IsRectEmpty(&area)) {
        const SIZE screen = platform::ui::ScreenSize();
        area = RECT{0, 0, screen.cx, screen.cy};
    }
    return area;
}

} // namespace

// Pages.

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage() {
    m_psp.dwSize = sizeof(m_psp);
}

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) {
    m_psp.dwSize = sizeof(m_psp);
    Construct(nIDTemplate, nIDCaption);
}

CPropertyPage::CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption) {
    m_psp.dwSize = sizeof(m_psp);
    Construct(lpszTemplateName, nIDCaption);
}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
    Construct(MAKEINTRESOURCE(nIDTemplate), nIDCaption);
}

void CPropertyPage::Construct(LPCTSTR lpszTemplateName, UINT nIDCaption) {
    m_lpszTemplateName = lpszTemplateName;
    // IndexOfTemplate compares this id when a page answers with the template of the page to go to.
    m_nIDTemplate = platform::ui::ResourceId(lpszTemplateName);
    m_psp.pszTemplate = lpszTemplateName;
    if (nIDCaption && platform::ui::FindString(nullptr, nIDCaption, m_strCaption)) {
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = m_strCaption;
    }
}

// The caption string wins, then a title set directly in m_psp, then the template's own caption;
// with none of them the title is empty.
CString CPropertyPage::GetTitle() const {
    if (!m_strCaption.IsEmpty())
        return m_strCaption;
    if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle)
        return CString(m_psp.pszTitle);
    const platform::ui::DialogTemplate* found = FindTemplate();
    return CString(found && found->caption ? found->caption : L"");
}

BOOL CPropertyPage::CreatePage(CPropertySheet* sheet) {
    const platform::ui::DialogTemplate* found = FindTemplate();
    if (!found || !sheet || !sheet->m_hWnd)
        return FALSE;
    // Whatever frame the template asks for, a page is a borderless control parent at 0,0.
    m_pageTemplate = *found;
    // WS_VISIBLE goes too, so a new page stays hidden until ShowPage has its consent to
    // PSN_SETACTIVE.
    m_pageTemplate.style &= ~(WS_POPUP | WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_SYSMENU |
                              WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE | WS_DISABLED);
    m_pageTemplate.style |= WS_CHILD | DS_CONTROL;
    m_pageTemplate.exStyle |= WS_EX_CONTROLPARENT;
    m_pageTemplate.x = 0;
    m_pageTemplate.y = 0;
    // Set again for each new window, whose OnInitDialog fills the controls, so the first
    // OnSetActive does not refresh them a second time.
    m_bFirstSetActive = TRUE;
    m_bChanged = FALSE;
    m_pParentWnd = sheet;
    return CreateFromTemplate(&m_pageTemplate, sheet->m_hWnd);
}

void CPropertyPage::SetModified(BOOL bChanged) {
    // The flag is kept even while the page has no window; the sheet is told only when there is
    // one.
    m_bChanged = bChanged;
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (sheet)
        ::SendMessage(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED,
                      reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose() {
    if (HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr)
        ::SendMessage(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    return sheet ? ::SendMessage(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

BOOL CPropertyPage::OnSetActive() {
    // The first showing was filled by OnInitDialog; later ones refresh from the members.
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    // FALSE, as when an entry fails validation, becomes a refusal in OnNotify and keeps the user
    // on this page.
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    // OnOK is empty here; a derived page that saves its data there is reached through this call,
    // and OnReset reaches OnCancel in the same way.
    OnOK();
    m_bChanged = FALSE;
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

// A page does not end anything: the sheet does.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}

// 0 goes to the neighbouring page, -1 stays, and another value is the template id of the page to
// go to. WizardStep reads the answer, for OnWizardNext as well.
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}

LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}

BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only the parent sheet's notifications are taken here. Those of the page's own controls go on
    // to CDialog, whatever their code.
    if (header && header->hwndFrom && m_hWnd && header->hwndFrom == ::GetParent(m_hWnd)) {
        LRESULT result = 0;
        bool handled = true;
        switch (header->code) {
        case PSN_SETACTIVE:
            // The virtuals answer TRUE for consent, while in the notifications 0 is consent, so
            // the results are turned round. -1 here tells ShowPage to pass over this page.
            result = OnSetActive() ? 0 : -1;
            break;
        case PSN_KILLACTIVE:
            result = OnKillActive() ? FALSE : TRUE;
            break;
        case PSN_APPLY:
            // A refused OnApply stops Apply without bringing this page to the front.
            result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
            break;
        case PSN_RESET:
            OnReset();
            break;
        case PSN_QUERYCANCEL:
            result = OnQueryCancel() ? FALSE : TRUE;
            break;
        case PSN_WIZBACK:
            result = OnWizardBack();
            break;
        case PSN_WIZNEXT:
            result = OnWizardNext();
            break;
        case PSN_WIZFINISH:
            result = OnWizardFinish() ? FALSE : TRUE;
            break;
        default:
            handled = false;
            break;
        }
        if (handled) {
            // The answer travels through pResult; the returned TRUE only says that the
            // notification was handled.
            if (pResult)
                *pResult = result;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CPropertyPage::PreTranslateMessage(MSG*) {
    // The sheet's PreTranslateMessage hands the keys to IsDialogMessage for the whole window,
    // pages included.
    return FALSE;
}

// Sheets.

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

CPropertySheet::CPropertySheet() {
    m_psh.dwSize = sizeof(m_psh);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
    m_psh.dwSize = sizeof(m_psh);
    Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    m_psh.dwSize = sizeof(m_psh);
    Construct(pszCaption, pParentWnd, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
    // The pages are the caller's; their windows go with the sheet's.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
    CString caption;
    if (nIDCaption)
        platform::ui::FindString(nullptr, nIDCaption, caption);
    Construct(static_cast<LPCTSTR>(caption), pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    m_strCaption = pszCaption ? pszCaption : L"";
    m_pParentWnd = pParentWnd;
    // Not checked here, as pages are added later; BuildSheet falls back to page 0 if it is out of
    // range.
    m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    // A page may stand in the list once: GetPageIndex finds the first match, and tab positions
    // equal page positions.
    if (!pPage || std::find(m_pages.begin(), m_pages.end(), pPage) != m_pages.end())
        return;
    m_pages.push_back(pPage);
    m_psh.nPages = static_cast<UINT>(m_pages.size());
    // A running sheet gets the tab at once, but the page's window is not made until ShowPage needs
    // it.
    if (m_built && m_tabs.m_hWnd)
        m_tabs.InsertItem(static_cast<int>(m_pages.size()) - 1, pPage->GetTitle());
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    RemovePage(GetPageIndex(pPage));
}

void CPropertySheet::RemovePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount())
        return;
    CPropertyPage* page = m_pages[static_cast<std::size_t>(nPage)];
    if (nPage == m_active && m_built) {
        // Another page takes its place; the leaving one is not asked.
        const int next = nPage + 1 < GetPageCount() ? nPage + 1 : nPage - 1;
        // Cleared first, so ShowPage sees no previous page to ask or hide; the leaving page's
        // window is destroyed below.
        m_active = -1;
        if (next >= 0)
            ShowPage(next, 0, false);
    }
    if (page->m_hWnd)
        page->DestroyWindow();
    m_pages.erase(m_pages.begin() + nPage);
    m_psh.nPages = static_cast<UINT>(m_pages.size());
    // Later pages move down by one. Removing the active page 1 of 4 shows page 2, which is index 1
    // once the list has closed up.
    if (m_active > nPage)
        --m_active;
    else if (m_active == nPage)
        m_active = -1;
    // Done after m_active is corrected, since the selection must use the index that holds after
    // the deletion.
    if (m_tabs.m_hWnd) {
        m_tabs.DeleteItem(nPage);
        if (m_active >= 0)
            m_tabs.SetCurSel(m_active);
    }
}

int CPropertySheet::GetPageCount() const {
    return static_cast<int>(m_pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<std::size_t>(nPage)]
                                                : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    auto found = std::find(m_pages.begin(), m_pages.end(), pPage);
    return found == m_pages.end() ? -1 : static_cast<int>(found - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    // Before the sheet is built, the start page stands for the active one.
    return GetPage(m_built ? m_active : static_cast<int>(m_psh.nStartPage));
}

int CPropertySheet::GetActiveIndex() const {
    return m_built ? m_active : static_cast<int>(m_psh.nStartPage);
}

BOOL CPropertySheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount())
        return FALSE;
    // With no window yet the choice is only stored, and BuildSheet shows that page. Later calls
    // ask the current page first and may be refused.
    if (!m_built) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return ShowPage(nPage, 0, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    return SetActivePage(GetPageIndex(pPage));
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle) {
    m_strCaption = lpszText ? lpszText : L"";
    if (nStyle & PSH_PROPTITLE)
        m_strCaption = CString(L"Properties for ") + m_strCaption;
    m_psh.pszCaption = m_strCaption;
    if (m_hWnd)
        SetWindowText(m_strCaption);
}

CTabCtrl* CPropertySheet::GetTabControl() const {
    // A wizard makes no tab control, so it has none to hand out.
    return IsWizard() ? nullptr : const_cast<CTabCtrl*>(&m_tabs);
}

void CPropertySheet::SetWizardMode() {
    // Has to be set before the window is created, because BuildSheet decides by it between buttons
    // and tabs.
    m_psh.dwFlags |= PSH_WIZARD;
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    // Kept even without a window; BuildSheet applies the flags at its end.
    m_wizardFlags = dwFlags;
    if (m_hWnd)
        UpdateWizardButtons();
}

void CPropertySheet::SetFinishText(LPCTSTR lpszText) {
    m_finishText = lpszText ? lpszText : L"";
    if (!m_hWnd)
        return;
    // As on the handheld: the Finish button with this text, Back and Next gone.
    m_wizardFlags = PSWIZB_FINISH;
    // This call enables or disables Back but does not hide it, so Back is hidden separately
    // afterwards.
    UpdateWizardButtons();
    if (m_wizardButtons[kBack])
        ::ShowWindow(m_wizardButtons[kBack], SW_HIDE);
}

void CPropertySheet::PressButton(int nButton) {
    // Indexed by the PSBTN_ values, from Back at 0 to Cancel at 5.
    static const UINT commands[] = {ID_WIZBACK, ID_WIZNEXT,   ID_WIZFINISH,
                                    IDOK,       ID_APPLY_NOW, IDCANCEL};
    if (nButton < 0 || nButton >= static_cast<int>(std::size(commands)) || !m_hWnd)
        return;
    // Posted and not sent, so the caller finishes before OnCommand acts, which may end the sheet.
    PostMessage(WM_COMMAND, MAKELONG(commands[nButton], 0), 0);
}

void CPropertySheet::UpdateWizardButtons() {
    if (!IsWizard())
        return;
    // Finish and Next share one place, so one of them is shown at a time. PSWIZB_DISABLEDFINISH
    // alone shows Finish greyed, since only PSWIZB_FINISH enables it.
    const bool finish = (m_wizardFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    if (m_wizardButtons[kBack])
        ::EnableWindow(m_wizardButtons[kBack], (m_wizardFlags & PSWIZB_BACK) ? TRUE : FALSE);
    if (m_wizardButtons[kNext]) {
        ::ShowWindow(m_wizardButtons[kNext], finish ? SW_HIDE : SW_SHOW);
        ::EnableWindow(m_wizardButtons[kNext], (m_wizardFlags & PSWIZB_NEXT) ? TRUE : FALSE);
    }
    if (m_wizardButtons[kFinish]) {
        ::ShowWindow(m_wizardButtons[kFinish], finish ? SW_SHOW : SW_HIDE);
        ::EnableWindow(m_wizardButtons[kFinish], (m_wizardFlags & PSWIZB_FINISH) ? TRUE : FALSE);
        if (!m_finishText.IsEmpty())
            ::SetWindowText(m_wizardButtons[kFinish], m_finishText);
    }
    ::SendMessage(m_hWnd, DM_SETDEFID, finish ? ID_WIZFINISH : ID_WIZNEXT, 0);
}

LRESULT CPropertySheet::NotifyPage(CPropertyPage* page, UINT code, LPARAM lParam) {
    // The 0 for a page without a window reads as consent to the callers, so such a page cannot
    // hold up the sheet.
    if (!page || !page->m_hWnd)
        return 0;
    PSHNOTIFY notify{};
    // The sheet's handle as sender is what CPropertyPage::OnNotify checks. The structure can live
    // on the stack because SendMessage returns only after the page has handled it.
    notify.hdr = NMHDR{m_hWnd, 0, code};
    notify.lParam = lParam;
    return ::SendMessage(page->m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

RECT CPropertySheet::PageArea() const {
    RECT area{};
    ::GetClientRect(m_hWnd, &area);
    if (IsWizard()) {
        area.bottom = std::max(area.top, area.bottom - kButtonRowHeight);
    } else if (m_tabs.m_hWnd) {
        // The tab row's present height is taken off, so LayoutSheet must place the tabs before it
        // asks for this area.
        RECT tabs{};
        ::GetWindowRect(m_tabs.m_hWnd, &tabs);
        area.bottom = std::max(area.top, area.bottom - (tabs.bottom - tabs.top));
    }
    return area;
}

void CPropertySheet::LayoutSheet() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (IsWizard()) {
        // Centres the button in its row: 24 less 20 leaves 2 above, so a client bottom of 300
        // gives y = 278.
        const int y = client.bottom - kButtonRowHeight + (kButtonRowHeight - kButtonHeight) / 2;
        const int right = client.right - kButtonGap;
        const int nextLeft = right - kButtonWidth;
        // In WizardButton order: Back, Next, Finish, Cancel. For a client width of 240, Back spans
        // 120 to 176, Next and Finish both 180 to 236, and Cancel 4 to 60.
        const RECT places[] = {
            {nextLeft - kButtonGap - kButtonWidth, y, nextLeft - kButtonGap, y + kButtonHeight},
            {nextLeft, y, right, y + kButtonHeight},
            {nextLeft, y, right, y + kButtonHeight},
            {client.left + kButtonGap, y, client.left + kButtonGap + kButtonWidth,
             y + kButtonHeight}};
        for (int i = 0; i < 4; ++i)
            if (m_wizardButtons[i])
                ::MoveWindow(m_wizardButtons[i], places[i].left, places[i].top,
                             places[i].right - places[i].left, places[i].bottom - places[i].top,
                             TRUE);
    } else if (m_tabs.m_hWnd) {
        RECT row{};
        int height = 0;
        // The row is as high as the first tab; without a usable tab height the button row's height
        // serves instead.
        if (m_tabs.GetItemRect(0, &row))
            height = row.bottom - row.top;
        if (height <= 0)
            height = kButtonRowHeight;
        m_tabs.MoveWindow(client.left, client.bottom - height, client.right - client.left, height);
    }
    const RECT area = PageArea();
    // Hidden pages are resized as well. Those without a window get their size in ShowPage.
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd)
            page->MoveWindow(&area);
}

BOOL CPropertySheet::BuildSheet() {
    const RECT area = workArea();
    ::MoveWindow(m_hWnd, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 FALSE);
    if (!m_strCaption.IsEmpty())
        SetWindowText(m_strCaption);
    HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    if (IsWizard()) {
        static const struct {
            UINT id;
            LPCTSTR text;
        } buttons[] = {{ID_WIZBACK, L"< Back"},
                       {ID_WIZNEXT, L"Next >"},
                       {ID_WIZFINISH, L"Finish"},
                       {IDCANCEL, L"Cancel"}};
        // The buttons start at 0,0 and unplaced; LayoutSheet moves them below.
        for (int i = 0; i < 4; ++i) {
            m_wizardButtons[i] = ::CreateWindowEx(
                0, L"BUTTON", buttons[i].text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                kButtonWidth, kButtonHeight, m_hWnd,
                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttons[i].id)), nullptr, nullptr);
            if (m_wizardButtons[i] && font)
                ::SendMessage(m_wizardButtons[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        }
    } else {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // The tabs sit at the bottom and do not take the focus when tapped, so it stays with the
        // page.
        if (!m_tabs.Create(WS_CHILD | WS_VISIBLE | TCS_BOTTOM | TCS_FOCUSNEVER, client, this,
                           kTabControlId))
            return FALSE;
        if (font)
            m_tabs.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Inserted in list order, because OnNotify uses the selected tab's index as the page
        // index.
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            m_tabs.InsertItem(static_cast<int>(i), m_pages[i]->GetTitle());
        SHDoneButton(m_hWnd, SHDB_SHOW);
    }
    // Set only now, so that a WM_SIZE from the MoveWindow above did not lay out controls that were
    // not there, and before ShowPage, so that a page asking the sheet during PSN_SETACTIVE is
    // answered as by a running one.
    m_built = true;
    LayoutSheet();
    int start = static_cast<int>(m_psh.nStartPage);
    if (start < 0 || start >= GetPageCount())
        start = 0;
    // A start page that cannot be shown gives way to the others, in order.
    if (!ShowPage(start, IsWizard() ? 1 : 0, false)) {
        // Stops at the first page that accepts, since ShowPage then sets m_active.
        for (int i = 0; i < GetPageCount() && m_active < 0; ++i)
            if (i != start)
                ShowPage(i, 0, false);
    }
    // Applies flags given before the window existed, when SetWizardButtons could only store them.
    UpdateWizardButtons();
    // FALSE makes the WM_INITDIALOG handler end the sheet at once.
    return m_active >= 0;
}

int CPropertySheet::IndexOfTemplate(LRESULT id) const {
    // A page with id 0 is never matched, so it cannot be the target of a jump by template id.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->m_nIDTemplate && static_cast<LRESULT>(m_pages[i]->m_nIDTemplate) == id)
            return static_cast<int>(i);
    return -1;
}

// Moves to the page at `index`. With askCurrent the present page may refuse to be left. A
// direction of 1 or -1 passes over pages that cannot be created or answer -1, while 0 gives up at
// the first such page; any other non-zero answer names the template to try next. Until a page
// accepts, the old one stays visible and m_active unchanged.
BOOL CPropertySheet::ShowPage(int index, int direction, bool askCurrent) {
    if (index < 0 || index >= GetPageCount() || !m_hWnd)
        return FALSE;
    const int previous = m_active;
    if (askCurrent && previous >= 0 && previous != index &&
        NotifyPage(GetPage(previous), PSN_KILLACTIVE)) {
        // The tab control may already show the new tab as selected, so the selection is put back.
        if (m_tabs.m_hWnd)
            m_tabs.SetCurSel(previous);
        return FALSE;
    }
    int target = index;
    bool accepted = false;
    // The count of tries ends a circle of pages that send the user on to one another: 3 pages
    // allow 4 tries. Stepping off either end also stops the loop, with nothing accepted.
    for (int tries = 0; tries <= GetPageCount() && target >= 0 && target < GetPageCount();
         ++tries) {
        CPropertyPage* page = GetPage(target);
        // A page is created on its first visit; its window is then kept and only hidden when
        // another page takes over.
        if (!page->m_hWnd && !page->CreatePage(this)) {
            if (direction == 0)
                break;
            target += direction;
            continue;
        }
        const LRESULT answer = NotifyPage(page, PSN_SETACTIVE);
        if (answer == 0) {
            accepted = true;
            break;
        }
        if (answer == -1) {
            if (direction == 0)
                break;
            target += direction;
            continue;
        }
        // An id that belongs to no page gives -1 and ends the search as a refusal.
        target = IndexOfTemplate(answer);
        if (target < 0)
            break;
    }
    if (!accepted) {
        // The old page stays; it is told it is active again after its kill.
        if (previous >= 0 && previous != index && askCurrent)
            NotifyPage(GetPage(previous), PSN_SETACTIVE);
        if (m_tabs.m_hWnd && previous >= 0)
            m_tabs.SetCurSel(previous);
        return FALSE;
    }
    CPropertyPage* shown = GetPage(target);
    // A new page still has its template's size, so it is fitted before it is shown. The old page
    // is hidden after that, so the bare sheet does not show between them.
    const RECT area = PageArea();
    shown->MoveWindow(&area);
    shown->ShowWindow(SW_SHOW);
    if (previous >= 0 && previous != target)
        if (CPropertyPage* old = GetPage(previous); old && old->m_hWnd)
            old->ShowWindow(SW_HIDE);
    // Until this line m_active names the old page, which is what a page gets if it asks for the
    // active index while handling PSN_SETACTIVE.
    m_active = target;
    if (m_tabs.m_hWnd)
        m_tabs.SetCurSel(target);
    // A page without a tab stop takes the focus itself.
    if (HWND first = ::GetNextDlgTabItem(shown->m_hWnd, nullptr, FALSE))
        ::SetFocus(first);
    else
        ::SetFocus(shown->m_hWnd);
    return TRUE;
}

BOOL CPropertySheet::Apply(bool closing) {
    // Comes before the applying, so the active page's entries have reached its members when
    // PSN_APPLY asks for them to be saved.
    if (m_active >= 0 && NotifyPage(GetPage(m_active), PSN_KILLACTIVE))
        return FALSE;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = GetPage(i);
        // A page that was never opened has no window and no entries to apply.
        if (!page->m_hWnd)
            continue;
        // lParam tells OK (TRUE) from a plain apply. A refusal stops the round, but pages before
        // it have already applied.
        const LRESULT answer = NotifyPage(page, PSN_APPLY, closing ? TRUE : FALSE);
        // This answer brings the refusing page to the front; PSNRET_INVALID_NOCHANGEPAGE leaves
        // the present page showing.
        if (answer == PSNRET_INVALID) {
            ShowPage(i, 0, false);
            return FALSE;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE)
            return FALSE;
        // Cleared here too, for a page whose own OnApply does not call the base.
        page->m_bChanged = FALSE;
    }
    return TRUE;
}

void CPropertySheet::Cancel() {
    // Only the active page may refuse. Once it agrees, the pages with windows are told to reset
    // and have no say.
    if (m_active >= 0 && NotifyPage(GetPage(m_active), PSN_QUERYCANCEL))
        return;
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd)
            NotifyPage(page, PSN_RESET);
    Finish(IDCANCEL);
}

void CPropertySheet::WizardStep(int direction) {
    if (m_active < 0)
        return;
    // A disabled button's command (from a key or PressButton) does nothing.
    const DWORD needed = direction < 0 ? PSWIZB_BACK : PSWIZB_NEXT;
    // While an enabled Finish stands in Next's place, a step forward is refused even if the Next
    // flag is set.
    if (!(m_wizardFlags & needed) || (direction > 0 && (m_wizardFlags & PSWIZB_FINISH)))
        return;
    CPropertyPage* current = GetPage(m_active);
    const LRESULT answer = NotifyPage(current, direction < 0 ? PSN_WIZBACK : PSN_WIZNEXT);
    if (answer == -1)
        return;
    // Answer 0 from page 1 going forward gives page 2. Back from page 0 gives -1 and returns
    // before PSN_KILLACTIVE, so the page is left undisturbed.
    const int target = answer == 0 ? m_active + direction : IndexOfTemplate(answer);
    if (target < 0 || target >= GetPageCount())
        return;
    if (NotifyPage(current, PSN_KILLACTIVE))
        return;
    // The current page has just agreed to be left, so ShowPage need not ask again; the direction
    // lets it pass over pages that decline.
    ShowPage(target, direction, false);
}

void CPropertySheet::WizardFinish() {
    if (m_active < 0 || !(m_wizardFlags & PSWIZB_FINISH))
        return;
    CPropertyPage* current = GetPage(m_active);
    // The last page's entries are taken before the finish, so none are lost.
    if (NotifyPage(current, PSN_KILLACTIVE))
        return;
    if (NotifyPage(current, PSN_WIZFINISH))
        return;
    Finish(ID_WIZFINISH);
}

void CPropertySheet::Finish(int result) {
    // A modeless sheet has no loop to end, so its window is destroyed here. A modal one only ends
    // its loop, and DoModal destroys the window afterwards.
    if (m_modeless) {
        m_nModalResult = result;
        DestroyWindow();
        return;
    }
    EndModalLoop(result);
}

void CPropertySheet::EndDialog(int nEndID) {
    Finish(nEndID);
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
    // -1 for a sheet without pages or one that is already open.
    if (m_pages.empty() || m_hWnd)
        return -1;
    HWND parent = platform::ui::HwndOf(m_pParentWnd);
    if (!parent) {
        CWinThread* thread = AfxGetThread();
        CWnd* main = thread ? thread->GetMainWnd() : nullptr;
        parent = platform::ui::HwndOf(main);
    }
    parent = topLevelOf(parent);
    m_modeless = false;
    // Set before creation, because WM_INITDIALOG runs inside it and may already end the sheet; the
    // loop below is skipped if the flag has been cleared by then.
    m_modalRunning = true;
    m_nModalResult = -1;
    if (!platform::ui::detail::CreateDialogFor(this, &sheetTemplate, parent)) {
        m_modalRunning = false;
        m_built = false;
        return -1;
    }
    // Remembered so that a parent that was already disabled, as by another modal dialog, is not
    // enabled when this sheet closes.
    const bool parentWasEnabled = parent && ::IsWindowEnabled(parent);
    if (parentWasEnabled)
        ::EnableWindow(parent, FALSE);
    if (m_modalRunning) {
        platform::ui::detail::ActivateDialog(m_hWnd);
        if (m_active >= 0)
            if (HWND first = ::GetNextDlgTabItem(GetPage(m_active)->m_hWnd, nullptr, FALSE))
                ::SetFocus(first);
        RunModalLoop();
    }
    // Enabled before the sheet is hidden: Windows does not activate a disabled window and would
    // turn to some other one.
    if (parentWasEnabled)
        ::EnableWindow(parent, TRUE);
    if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        DestroyWindow();
    }
    if (parent && ::IsWindow(parent))
        ::SetForegroundWindow(parent);
    return m_nModalResult;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
    if (m_pages.empty() || m_hWnd)
        return FALSE;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    // A copy, since the shared template is constant and serves modal sheets too.
    platform::ui::DialogTemplate modeless = sheetTemplate;
    // -1 keeps the default style. WS_VISIBLE is removed so the sheet does not appear while it is
    // being built, and DS_SETFONT stays because the template names a font.
    if (dwStyle != static_cast<DWORD>(-1))
        modeless.style = (dwStyle & ~WS_VISIBLE) | DS_SETFONT;
    modeless.exStyle |= dwExStyle;
    m_modeless = true;
    if (!platform::ui::detail::CreateDialogFor(this, &modeless, platform::ui::HwndOf(m_pParentWnd)))
        return FALSE;
    platform::ui::detail::ActivateDialog(m_hWnd);
    return TRUE;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || !m_hWnd)
        return FALSE;
    // Only key messages go to IsDialogMessage, which handles Tab, Enter and the like for the sheet
    // and its pages.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST)
        return ::IsDialogMessage(m_hWnd, pMsg);
    return FALSE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Button taps, dialog keys and the commands posted by PressButton meet here, so they pass the
    // same checks.
    switch (LOWORD(wParam)) {
    case IDOK:
        if (Apply(true))
            Finish(IDOK);
        return TRUE;
    case IDCANCEL:
        Cancel();
        return TRUE;
    case ID_APPLY_NOW:
        Apply(false);
        return TRUE;
    case ID_WIZBACK:
        WizardStep(-1);
        return TRUE;
    case ID_WIZNEXT:
        WizardStep(1);
        return TRUE;
    case ID_WIZFINISH:
        WizardFinish();
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && m_tabs.m_hWnd && header->hwndFrom == m_tabs.m_hWnd) {
        if (header->code == TCN_SELCHANGING) {
            // The leaving page may keep the user (a bad entry).
            const LRESULT refuse =
                m_active >= 0 ? NotifyPage(GetPage(m_active), PSN_KILLACTIVE) : 0;
            // TRUE keeps the tab control on its present tab.
            if (pResult)
                *pResult = refuse ? TRUE : FALSE;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            // The leaving page agreed at TCN_SELCHANGING, so it is not asked a second time.
            ShowPage(m_tabs.GetCurSel(), 0, false);
            if (pResult)
                *pResult = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        if (!BuildSheet()) {
            // Nothing to show: the sheet ends at once.
            Finish(-1);
            return FALSE;
        }
        // The controls and the first page are already in place, so an override can reach them.
        OnInitDialog();
        return FALSE; // the focus is the active page's
    }
    case WM_SIZE: {
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        if (m_built)
            LayoutSheet();
        return result;
    }
    case WM_NCDESTROY:
        // The windows are going, so their handles and the active index are dropped. With m_built
        // false, GetActivePage falls back to the start page and the sheet can be opened again.
        m_built = false;
        m_active = -1;
        for (HWND& button : m_wizardButtons)
            button = nullptr;
        return CWnd::WindowProc(message, wParam, lParam);
    case PSM_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A page's window handle in lParam takes precedence over the index in wParam. A handle of
        // no listed page gives -1, which ShowPage refuses.
        if (lParam)
            index = GetPageIndex(reinterpret_cast<CPropertyPage*>(
                CWnd::FromHandlePermanent(reinterpret_cast<HWND>(lParam))));
        return ShowPage(index, 0, true);
    }
    case PSM_SETCURSELID:
        return ShowPage(IndexOfTemplate(lParam), 0, true);
    case PSM_CHANGED:
    case PSM_UNCHANGED:
        // Pages keep their own flag (SetModified); the sheet has no Apply button to enable.
        return 0;
    case PSM_CANCELTOCLOSE:
        m_cancelToClose = true;
        // Only the wizard has a Cancel button to rename; with tabs just the flag is set.
        if (m_wizardButtons[kCancel])
            ::SetWindowText(m_wizardButtons[kCancel], L"Close");
        return 0;
    case PSM_QUERYSIBLINGS:
        for (CPropertyPage* page : m_pages) {
            if (!page->m_hWnd)
                continue;
            // Asks the pages in list order, the sender included, and the first non-zero answer
            // ends the round.
            if (const LRESULT answer =
                    ::SendMessage(page->m_hWnd, PSM_QUERYSIBLINGS, wParam, lParam))
                return answer;
        }
        return 0;
    case PSM_APPLY:
        return Apply(false);
    case PSM_SETWIZBUTTONS:
        SetWizardButtons(static_cast<DWORD>(lParam));
        return 0;
    case PSM_PRESSBUTTON:
        PressButton(static_cast<int>(wParam));
        return 0;
    case PSM_GETTABCONTROL:
        return reinterpret_cast<LRESULT>(m_tabs.m_hWnd);
    case PSM_GETCURRENTPAGEHWND: {
        CPropertyPage* page = GetPage(m_active);
        return reinterpret_cast<LRESULT>(page ? page->m_hWnd : nullptr);
    }
    case PSM_SETTITLE:
        SetTitle(reinterpret_cast<LPCTSTR>(lParam), static_cast<UINT>(wParam));
        return 0;
    case PSM_SETFINISHTEXT:
        SetFinishText(reinterpret_cast<LPCTSTR>(lParam));
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
