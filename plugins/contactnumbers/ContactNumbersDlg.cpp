/*
 * Shows a contact's numbers and passes the user's choice back to the service that fills the view.
 * The controls are created on the first initial update, and the filling methods leave the controls
 * alone until the list window exists. A fill runs Begin, then AddNumber for each row, then Finish,
 * after which ShowNoNumber or ShowChoice may adjust the prompt and buttons. The mode stored by
 * Begin decides where a choice goes: in call mode selecting a row is enough, in message mode
 * nothing leaves the view before OK.
 */
#include "plugins/contactnumbers/ContactNumbersDlg.h"

#include "plugins/contactnumbers/ContactNumbersService.h"

#include "platform/base/Module.h"
#include "platform/gdi/DC.h"

IMPLEMENT_DYNAMIC(CContactNumbersDlg, CFormView)

BEGIN_MESSAGE_MAP(CContactNumbersDlg, CFormView)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr int kWidth = 240;
constexpr RECT kNameRect{4, 2, 236, 20};
constexpr RECT kPromptRect{4, 22, 236, 38};
constexpr RECT kListRect{0, 40, 240, 164};
// Both buttons are 74 wide (158 - 84 and 236 - 162) with a gap of 4, in a row that starts 4 below
// the list.
constexpr RECT kOkRect{84, 168, 158, 190};
constexpr RECT kCancelRect{162, 168, 236, 190};
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

} // namespace

CContactNumbersDlg::CContactNumbersDlg(CContactNumbersService* service)
    : CFormView(IDD), m_pService(service) {}

CContactNumbersDlg::~CContactNumbersDlg() {
    // The service drops its pointer here when the window goes first. When the service is the one
    // destroying the view, it has already cleared that pointer and the call changes nothing.
    if (m_pService != nullptr)
        m_pService->ViewGone(this);
}

void CContactNumbersDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // A repeated initial update must not create the controls a second time.
    if (m_list.m_hWnd != nullptr)
        return;
    // Kept as a member because OnCtlColor hands out its handle for painting, so it has to outlive
    // each of those calls.
    m_windowBrush.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    m_name.Create(L"", WS_CHILD | WS_VISIBLE, kNameRect, this, kNameId);
    m_name.SetFontBold(true);
    m_prompt.Create(L"", WS_CHILD | WS_VISIBLE, kPromptRect, this, kPromptId);
    // Single selection lets SelectedRow stand for the whole choice, and the selection stays
    // visible when focus moves to a button.
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
                      LVS_SHOWSELALWAYS,
                  kListRect, this, kListId);
    // An address inside this code finds the module to load the icon from, which need not be the
    // executable.
    const HINSTANCE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&kListRect));
    m_largeImages.Create(kLargeIcon, kLargeIcon, ILC_COLOR | ILC_MASK, 1, 0);
    m_largeImages.Add(::LoadIcon(module, MAKEINTRESOURCE(kIconId)));
    m_smallImages.Create(kSmallIcon, kSmallIcon, ILC_COLOR | ILC_MASK, 1, 0);
    m_smallImages.Add(::LoadIcon(module, MAKEINTRESOURCE(kIconId)));
    m_list.SetImageList(&m_largeImages, LVSIL_NORMAL);
    m_list.SetImageList(&m_smallImages, LVSIL_SMALL);
    m_cancel.Create(ContactNumbersTranslator().Translate(L"Close"), WS_CHILD | WS_VISIBLE,
                    kCancelRect, this, kCancelId);
    // Created without WS_VISIBLE: OK appears only when ShowChoice runs in message mode.
    m_ok.Create(ContactNumbersTranslator().Translate(L"OK"), WS_CHILD, kOkRect, this, kOkId);
}

void CContactNumbersDlg::Begin(CContactNumbersService* service, int mode) {
    // Stored before the window check, so the mode and service are current even when there are no
    // controls to fill.
    m_pService = service;
    m_nMode = mode;
    if (m_list.m_hWnd == nullptr)
        return;
    m_ok.ShowWindow(SW_HIDE);
    m_list.DeleteAllItems();
    // Deleting column 0 moves the next one into its place, so the loop ends when no column is
    // left.
    while (m_list.DeleteColumn(0)) {
    }
    // The number column starts at 240 - 40 = 200 wide; Finish may resize it.
    m_list.InsertColumn(0, ContactNumbersTranslator().Translate(L"Number"), LVCFMT_LEFT,
                        kWidth - kTypeColumnWidth);
    m_list.InsertColumn(1, ContactNumbersTranslator().Translate(L"Type"), LVCFMT_LEFT,
                        kTypeColumnWidth);
    m_list.SetFocus();
}

void CContactNumbersDlg::AddNumber(const CString& number, const CString& type) {
    if (m_list.m_hWnd == nullptr)
        return;
    // Inserting at the current count keeps the rows in the order they were added. Image 0 is the
    // one icon in each image list.
    const int row = m_list.InsertItem(m_list.GetItemCount(), number, 0);
    m_list.SetItemText(row, 1, type);
}

void CContactNumbersDlg::Finish(const CString& name) {
    if (m_list.m_hWnd == nullptr)
        return;
    // Sized to the numbers; an empty list keeps its heading readable.
    if (m_list.GetItemCount() > 0)
        m_list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
    // The name has to be set before a row is selected below, because ShowOnStrip reads it back
    // from this label.
    m_name.SetText(name);
    m_prompt.SetWindowText(ContactNumbersTranslator().Translate(
        m_nMode == MODE_CALL ? L"Select a number to call." : L"Select a number to sms."));
    // Selecting the row raises LVN_ITEMCHANGED, so in call mode the first number reaches the strip
    // without a click.
    if (m_list.GetItemCount() > 0)
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CContactNumbersDlg::ShowNoNumber() {
    if (m_list.m_hWnd == nullptr)
        return;
    // Replaces the prompt that Finish has just set, so this has to run after it.
    m_prompt.SetWindowText(ContactNumbersTranslator().Translate(L"There is no number."));
    m_cancel.SetWindowText(ContactNumbersTranslator().Translate(L"Close"));
}

void CContactNumbersDlg::ShowChoice() {
    if (m_list.m_hWnd == nullptr)
        return;
    // The call branch need not hide OK, since Begin already did.
    if (m_nMode == MODE_MESSAGE) {
        m_ok.ShowWindow(SW_SHOW);
        m_cancel.SetWindowText(ContactNumbersTranslator().Translate(L"Cancel"));
    } else {
        m_cancel.SetWindowText(ContactNumbersTranslator().Translate(L"Close"));
    }
}

CString CContactNumbersDlg::GetPrompt() const {
    CString text;
    if (m_prompt.m_hWnd != nullptr)
        m_prompt.GetWindowText(text);
    return text;
}

CString CContactNumbersDlg::GetCancelText() const {
    CString text;
    if (m_cancel.m_hWnd != nullptr)
        m_cancel.GetWindowText(text);
    return text;
}

bool CContactNumbersDlg::IsOkShown() const {
    // Tests the button's own style bit, so the answer holds even while the view itself is not on
    // screen.
    return m_ok.m_hWnd != nullptr && (m_ok.GetStyle() & WS_VISIBLE) != 0;
}

int CContactNumbersDlg::SelectedRow() const {
    // Gives -1 both without a list window and without a selection; callers treat any negative row
    // as no choice.
    return m_list.m_hWnd != nullptr ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void CContactNumbersDlg::ShowOnStrip(int row) {
    if (row < 0 || m_nMode != MODE_CALL || m_pService == nullptr)
        return;
    m_pService->PutOnStrip(m_name.GetText(), m_list.GetItemText(row, 0));
}

void CContactNumbersDlg::OnOk() {
    const int row = SelectedRow();
    if (row < 0) {
        ContactNumbersTrace().Output(TRACE_INFO, L"No items were selected!\n");
        return;
    }
    if (m_nMode == MODE_CALL)
        ShowOnStrip(row);
    else if (m_pService != nullptr)
        m_pService->HandToComposer(m_list.GetItemText(row, 0));
}

void CContactNumbersDlg::OnCancel() {
    if (m_pService != nullptr)
        m_pService->ReturnFromView();
}

BOOL CContactNumbersDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kOkId:
        OnOk();
        return TRUE;
    case kCancelId:
        OnCancel();
        return TRUE;
    default:
        return CFormView::OnCommand(wParam, lParam);
    }
}

BOOL CContactNumbersDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == kListId) {
        // A click on the row already selected changes no state, so it is handled here as well. A
        // click that leaves nothing selected gives -1, which ShowOnStrip ignores.
        if (header->code == NM_CLICK) {
            ShowOnStrip(SelectedRow());
        } else if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Lets through only a row that becomes selected. Moving from row 0 to row 2 reports
            // both rows: row 0 lacks LVIS_SELECTED in its new state and is skipped, row 2 goes to
            // the strip.
            if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
                (change->uOldState & LVIS_SELECTED) == 0)
                ShowOnStrip(change->iItem);
        }
    }
    return CFormView::OnNotify(wParam, lParam, pResult);
}

BOOL CContactNumbersDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    return TRUE;
}

HBRUSH CContactNumbersDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor != CTLCOLOR_STATIC)
        return CFormView::OnCtlColor(pDC, pWnd, nCtlColor);
    // The text background and the returned brush use the same system colour, so the labels blend
    // into the erased view.
    pDC->SetBkColor(GetSysColor(COLOR_WINDOW));
    pDC->SetTextColor(GetSysColor(COLOR_BTNTEXT));
    return static_cast<HBRUSH>(m_windowBrush.GetSafeHandle());
}
