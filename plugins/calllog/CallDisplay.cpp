/*
 * Shows and edits one call through a header panel, a note field, a toolbar and a contact chooser.
 * Create makes these child windows and must succeed before ShowCall, which fills them and
 * remembers the note and priority as first shown. StoreMessage compares the controls with those
 * remembered values and writes to the store if something differs. m_bHasCall says whether the copy
 * in m_call counts: Forget clears it, after which storing, deleting and folding the header do
 * nothing. The owner closes the view by calling OnOK, StoreMessage, Reset and Forget in that
 * order.
 */
#include "plugins/calllog/CallDisplay.h"

#include "plugins/calllog/CallFolders.h"
#include "plugins/calllog/CallMessageStore.h"
#include "plugins/calllog/VoiceBoxSupport.h"

#include "plugins/sms/widgets/FlatToolbar.h"
#include "plugins/sms/widgets/MessageInfo.h"

#include "framework/Events.h"
#include "outside/facadel/KVMessageHandler.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

IMPLEMENT_DYNAMIC(CCallDisplay, CDisplay)

BEGIN_MESSAGE_MAP(CNoteEdit, CEdit)
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCallDisplay, CDisplay)
ON_MESSAGE(CNoteEdit::kSelectionMoved, &CCallDisplay::OnSelectionMoved)
ON_EN_CHANGE(CCallDisplay::kNoteId, &CCallDisplay::OnNoteChange)
ON_EN_SETFOCUS(CCallDisplay::kNoteId, &CCallDisplay::OnNoteFocus)
END_MESSAGE_MAP()

namespace {

// ES_WANTRETURN lets Return start a new line in the note; PreTranslateMessage leaves the key alone
// there for the same reason.
constexpr DWORD kNoteStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr COLORREF kTransparent = RGB(255, 255, 255);
constexpr COLORREF kSelection = RGB(0, 0, 0);

} // namespace

void CNoteEdit::OnLButtonUp(UINT nFlags, CPoint point) {
    // The edit control handles the event first, so the selection is final when the parent reads
    // it. The message is posted, not sent, so the parent acts after this handler has returned.
    CEdit::OnLButtonUp(nFlags, point);
    if (CWnd* parent = GetParent())
        parent->PostMessage(kSelectionMoved, 0, 0);
}

// A double click selects a word without a drag, so the buttons have to be brought up to date here
// too.
void CNoteEdit::OnLButtonDblClk(UINT nFlags, CPoint point) {
    CEdit::OnLButtonDblClk(nFlags, point);
    if (CWnd* parent = GetParent())
        parent->PostMessage(kSelectionMoved, 0, 0);
}

CCallDisplay::CCallDisplay() {
    // Only the objects are made here; their windows come with Create. Other methods can therefore
    // use the pointers but must check m_hWnd.
    m_pMessageInfo = new CMessageInfo;
    m_pToolbar = new CFlatToolbar;
}

CCallDisplay::~CCallDisplay() {
    // The window goes first, taking its child windows along while the panel objects still exist.
    if (m_hWnd)
        DestroyWindow();
    delete m_pMessageInfo;
    // The pointers are members of the base class, whose destructor runs after this one, so they
    // must not be left pointing at freed objects.
    m_pMessageInfo = nullptr;
    delete m_pToolbar;
    m_pToolbar = nullptr;
}

// Returns FALSE as soon as one child window cannot be made. Whatever was created by then stays
// until the destructor removes it.
int CCallDisplay::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                         bool withPriority, bool withDelete) {
    m_bDelete = withDelete;
    if (!CDisplay::Create(dwStyle, rect, pParentWnd, nID, withPriority, withDelete))
        return FALSE;
    CRect client;
    GetClientRect(&client);
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    // The toolbar's bitmaps are the plug-in's own.
    voxwell::ResourceScope resources(voxwell::ResourceModule());
    // In a client area of 240 x 194 the header takes 0 to 40, the note 40 to 169 and the toolbar
    // 169 to 194. The note runs from -1 to 241, which puts its side borders just outside the view.
    if (!m_pMessageInfo->Create(WS_CHILD | WS_VISIBLE, CRect(L, T, R, T + kHeaderHeight), this,
                                kHeaderId, withPriority, true) ||
        !m_note.Create(kNoteStyle, CRect(-1, T + kHeaderHeight, 241, B - kToolbarHeight), this,
                       kNoteId) ||
        !m_pToolbar->Create(WS_CHILD | WS_VISIBLE, CRect(L, B - kToolbarHeight, R, B), this,
                            kToolbarId))
        return FALSE;
    m_note.SetFont(GetLargeFont());
    m_pToolbar->AddButton(18014, 18015, kSelection, kTransparent, kCutCommand, false);
    m_pToolbar->AddButton(18016, 18017, kSelection, kTransparent, kCopyCommand, false);
    m_pToolbar->AddButton(18018, 18019, kSelection, kTransparent, kPasteCommand, false);
    m_pToolbar->AddSeparator();
    m_pToolbar->AddButton(18020, 18022, kSelection, kTransparent, kUndoCommand, false);
    m_pToolbar->AddSeparator();
    m_pToolbar->AddButton(18026, 18026, kSelection, kTransparent, kSendSmsCommand, true);
    // The button exists only in this case; m_bDelete remembers it so that ShowCall does not try to
    // enable a missing one.
    if (withDelete) {
        m_pToolbar->AddSeparator();
        m_pToolbar->AddButton(18052, 18052, kSelection, kTransparent, kDeleteCommand, true);
    }
    // Created without WS_VISIBLE and over the whole client area: it stays hidden until
    // ChooseContact shows it on top of the rest.
    if (!m_chooser.Create(WS_CHILD, client, this, kChooserId))
        return FALSE;
    return TRUE;
}

void CCallDisplay::ShowCall(const CCallItem& call) {
    m_call = call;
    m_bHasCall = true;
    // Gets the address of the member and not of the argument, because the caller's call may be
    // freed while the view is open.
    CDisplay::SetMessage(&m_call);
    m_bChanged = false;
    m_bPriority = (call.m_wFlags & kCallPriority) != 0;
    // This and m_bPriority are the values StoreMessage compares with to find out what the user
    // changed.
    m_strNote = call.m_strNote;

    CMessageInfo* header = m_pMessageInfo;
    // Outgoing is tested first, so it wins if both flags are set; with neither, the label is
    // empty.
    if (call.m_wFlags & kCallOutgoing)
        header->SetRemoteLabel(voxwell::Tr(L"With:"));
    else if (call.m_wFlags & kCallIncoming)
        header->SetRemoteLabel(voxwell::Tr(L"From:"));
    else
        header->SetRemoteLabel(CString());
    header->SetDate(CCallFolderBase::DateAndTime(call.m_time));
    header->SetSizeLabel(voxwell::Tr(L"Duration:"));
    // The duration is in seconds: 3725 is 3600 + 120 + 5 and shows as 01:02:05.
    header->SetSize(CTimeSpan(static_cast<std::int64_t>(call.m_dwDuration)).Format(L"%H:%M:%S"));
    header->SetRemoteName(call.m_strName);
    header->SetRemoteNumber(call.m_strNumber);
    // A caller without a name is shown by number, with the link switched on; a named one has it
    // switched off.
    if (!call.m_strName.IsEmpty()) {
        header->ShowName();
        header->ShowLink(false, call.m_strNumber);
    } else {
        header->ShowNumber();
        header->ShowLink(true, call.m_strNumber);
    }
    header->SetPriority(m_bPriority);

    m_note.SetWindowText(call.m_strNote);
    if (!call.m_strNote.IsEmpty()) {
        // Freshly set text has no selection and nothing to undo, so these three start disabled.
        m_pToolbar->EnableButton(kCutCommand, false);
        m_pToolbar->EnableButton(kCopyCommand, false);
        m_pToolbar->EnableButton(kUndoCommand, false);
        m_pToolbar->EnableButton(kPasteCommand, true);
        m_pToolbar->EnableButton(kSendSmsCommand, true);
        if (m_bDelete)
            m_pToolbar->EnableButton(kDeleteCommand, true);
    }
    // The call log hides its missed-call notice.
    COnUiIconClick seen(kMissedCallIcon, false);
    seen.Notify();
}

// The fields of m_call keep their values, but ShownKey and GetCall report nothing from here on and
// StoreMessage returns at once.
void CCallDisplay::Forget() {
    m_bHasCall = false;
    m_pItem = nullptr;
    m_bChanged = false;
}

// Returns whether anything had changed, not whether writing worked; without a store the answer is
// the same and nothing is written.
bool CCallDisplay::StoreMessage() {
    if (!m_bHasCall)
        return false;
    CCallItem& call = m_call;
    const bool priority = m_pMessageInfo->GetPriority();
    // A header without a priority box cannot have changed the flag, so the call keeps the one it
    // has.
    if (m_pMessageInfo->GetPriorityBox() && priority != m_bPriority) {
        if (priority)
            call.m_wFlags |= kCallPriority;
        else
            call.m_wFlags &= static_cast<WORD>(~kCallPriority);
        m_bChanged = true;
    }
    CString note;
    m_note.GetWindowText(note);
    // Taken before the note is compared, so that the test further down can see whether the note
    // flag flipped.
    const WORD flagsBefore = call.m_wFlags;
    if (note != m_strNote) {
        call.m_strNote = note;
        // The flag changes only when the note becomes empty or stops being empty. Editing "call
        // back" to "call later" leaves it as it is.
        if (note.IsEmpty())
            call.m_wFlags &= static_cast<WORD>(~kCallWithNote);
        else if (m_strNote.IsEmpty())
            call.m_wFlags |= kCallWithNote;
        m_bChanged = true;
    }
    // Closing the view marks the call as seen, so a call opened for the first time is written even
    // if the user touched nothing.
    if (call.m_wFlags & kCallUnseen) {
        call.m_wFlags &= static_cast<WORD>(~kCallUnseen);
        m_bChanged = true;
    }
    // The exclusive or leaves only the bits that differ. Adding a first note flips kCallWithNote,
    // which sends the call through UpdateCallFlags below instead of UpdateCall.
    const bool moves = ((flagsBefore ^ call.m_wFlags) & kCallWithNote) != 0;
    const bool changed = m_bChanged;
    if (m_pStore) {
        // Once written the view holds nothing more to store.
        CCallItem written = call;
        // Writing makes the store notify the folders. With the flag off, ShownKey is empty
        // meanwhile, so a folder that loses this call does not take the view for its own and drop
        // it.
        m_bHasCall = false;
        if (moves)
            m_pStore->UpdateCallFlags(&written);
        else if (changed)
            m_pStore->UpdateCall(&written);
        // The store was given a pointer it can write through, so its version is taken back. The
        // two lines after the flag make it the new basis, and a second StoreMessage finds nothing
        // to write.
        m_call = written;
        m_bHasCall = true;
        m_strNote = written.m_strNote;
        m_bPriority = (written.m_wFlags & kCallPriority) != 0;
    }
    m_bChanged = false;
    return changed;
}

// Has to run before Forget: ToggleHeader does nothing without a call, and the header would stay
// unfolded for the next one.
void CCallDisplay::Reset() {
    if (!m_bCollapsed)
        ToggleHeader();
    SHSipPreference(m_hWnd, SIP_DOWN);
}

// True means the open chooser used up the OK and the view stays; false tells the folder to go on
// and close the view.
bool CCallDisplay::OnOK() {
    if (!m_chooser.m_hWnd || !m_chooser.IsWindowVisible())
        return false;
    m_chooser.ShowWindow(SW_HIDE);
    CString name;
    // Closing the chooser with nothing selected leaves the call as it was, but still counts as
    // handled.
    if (m_chooser.GetSelectedName(name) && m_bHasCall) {
        m_call.m_strName = name;
        // The new name is only in the copy so far; this makes StoreMessage write it when the view
        // closes.
        m_bChanged = true;
        if (!m_bCollapsed)
            ToggleHeader();
        m_pMessageInfo->SetRemoteName(name);
        m_pMessageInfo->ShowName();
        m_pMessageInfo->ShowLink(false, m_call.m_strNumber);
    }
    return true;
}

void CCallDisplay::OnShow() {
    SHSipPreference(m_hWnd, SIP_UP);
    m_note.SetFocus();
}

void CCallDisplay::UpdateEditButtons() {
    // The note is created before the toolbar, so a message from it can arrive while the toolbar
    // has no window yet.
    if (!m_note.m_hWnd || !m_pToolbar->m_hWnd)
        return;
    int start = 0, end = 0;
    m_note.GetSel(start, end);
    // Equal ends are just a caret: 3 to 3 selects nothing, 3 to 7 selects four characters.
    const bool selection = end > start;
    const bool editable = (m_note.GetStyle() & ES_READONLY) == 0;
    const bool focused = CWnd::GetFocus() == &m_note;
    m_pToolbar->EnableButton(kCutCommand, selection && editable);
    // Copy does not need an editable note as Cut does, but it needs the focus to be in the note.
    m_pToolbar->EnableButton(kCopyCommand, selection && focused);
    m_pToolbar->EnableButton(kUndoCommand, editable && m_note.CanUndo());
}

LRESULT CCallDisplay::OnSelectionMoved(WPARAM, LPARAM) {
    UpdateEditButtons();
    return 0;
}

void CCallDisplay::OnNoteChange() {
    UpdateEditButtons();
}

void CCallDisplay::OnNoteFocus() {
    const bool editable = (m_note.GetStyle() & ES_READONLY) == 0;
    m_pToolbar->EnableButton(kUndoCommand, m_note.IsWindowVisible() && editable);
    // Asked each time the note gets the focus, because the clipboard may have been filled
    // elsewhere in the meantime.
    m_pToolbar->EnableButton(kPasteCommand, ClipboardHasText());
}

// Moves the header's lower edge and the note's upper edge by the same amount, so they stay joined
// and the note's bottom stays put. Unfolding a call with both name and number adds 62: the header
// goes from 0-40 to 0-102, and the note starts at 102 instead of 40.
void CCallDisplay::ToggleHeader() {
    if (!m_bHasCall)
        return;
    const bool both = !m_call.m_strName.IsEmpty() && !m_call.m_strNumber.IsEmpty();
    const int step = both ? kExpandStepWithNumber : kExpandStep;
    const int dy = m_bCollapsed ? step : -step;
    CRect header;
    m_pMessageInfo->GetWindowRect(&header);
    ScreenToClient(&header);
    header.bottom += dy;
    m_pMessageInfo->MoveWindow(&header, TRUE);
    CRect note;
    m_note.GetWindowRect(&note);
    ScreenToClient(&note);
    note.top += dy;
    m_note.MoveWindow(&note, TRUE);
    m_bCollapsed = !m_bCollapsed;
    m_pMessageInfo->Switch(m_bCollapsed, both);
}

void CCallDisplay::ChooseContact() {
    // The chooser stays hidden when it does not accept the number.
    if (!m_bHasCall || !m_chooser.SetNumber(m_call.m_strNumber))
        return;
    m_chooser.ShowWindow(SW_SHOW);
    m_chooser.BringWindowToTop();
}

void CCallDisplay::DeleteCall() {
    if (!m_bHasCall || !m_pStore)
        return;
    if (NMessageBox(voxwell::Tr(L"This will delete the item. Continue?"), MB_YESNO,
                    voxwell::kBoxCaption) != IDYES)
        return;
    // The folders close the view as the call leaves them, storing nothing of it.
    m_pStore->DeleteCall(m_call.m_strKey);
    // A folder that held the call has already done this through DropDetailView; repeating it
    // covers a call that no folder held.
    Forget();
}

// The edit commands are sent to the note as messages and have finished when SendMessage returns,
// so the buttons are then set from the new state.
BOOL CCallDisplay::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kCutCommand:
        m_note.SendMessage(WM_CUT, 0, 0);
        // Cut and Copy put text on the clipboard, so Paste is enabled without asking.
        m_pToolbar->EnableButton(kPasteCommand, true);
        UpdateEditButtons();
        return TRUE;
    case kCopyCommand:
        m_note.SendMessage(WM_COPY, 0, 0);
        m_pToolbar->EnableButton(kPasteCommand, true);
        return TRUE;
    case kPasteCommand:
        m_note.SendMessage(WM_PASTE, 0, 0);
        UpdateEditButtons();
        return TRUE;
    case kUndoCommand:
        m_note.SendMessage(EM_UNDO, 0, 0);
        UpdateEditButtons();
        return TRUE;
    case kSendSmsCommand:
        if (m_bHasCall)
            voxwell::SendSmsTo(m_call.m_strNumber);
        return TRUE;
    case kDeleteCommand:
        DeleteCall();
        return TRUE;
    case kHeaderId:
        ToggleHeader();
        return TRUE;
    case CMessageInfo::kRemoteLabelId:
        ChooseContact();
        return TRUE;
    default:
        return CDisplay::OnCommand(wParam, lParam);
    }
}

// Outside the note, Return acts as OK. The parent gets IDOK when the key is released, posted so
// that the view is not closed in the middle of handling this message.
BOOL CCallDisplay::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->wParam == VK_RETURN && CWnd::GetFocus() != &m_note) {
        if (pMsg->message == WM_KEYUP) {
            if (CWnd* parent = GetParent())
                parent->PostMessage(WM_COMMAND, IDOK, 0);
            return TRUE;
        }
        // The press is swallowed as well, so the focused control does not act on it before the
        // release closes the view.
        if (pMsg->message == WM_KEYDOWN)
            return TRUE;
    }
    return CDisplay::PreTranslateMessage(pMsg);
}
