/*
 * Shows one SMS as a header, a rich text body and a toolbar, with an address chooser laid over
 * them on demand. SetMessage loads an item, OnCommand sends the user's taps to the action methods,
 * StoreMessage writes a changed priority, read state or name to the store, and Reset lets go of
 * the item at the end. The item and the store are borrowed, not owned. The item pointer is null
 * before the first SetMessage and after Reset, so the methods that use it test it first.
 */
#include "plugins/sms/SmsDisplay.h"

#include "plugins/sms/SmsCodec.h"
#include "plugins/sms/SmsItem.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/SmsModule.h"
#include "plugins/sms/SmsService.h"
#include "plugins/sms/SmsTrace.h"
#include "plugins/sms/widgets/AddressLookup.h"
#include "plugins/sms/widgets/FlatToolbar.h"
#include "plugins/sms/widgets/MessageInfo.h"

#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterService.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "gsm/EmsItem.h"
#include "gsm/Sms.h"
#include "outside/facadel/FlatButton.h"
#include "outside/facadel/UIManager.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"

#include <algorithm>
#include <memory>

IMPLEMENT_DYNAMIC(CSmsDisplay, CDisplay)

BEGIN_MESSAGE_MAP(CSmsDisplay, CDisplay)
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr DWORD kBodyStyle = 0x50A01844;

CString Tr(const wchar_t* text) {
    return SmsTranslate(text);
}

// The length a part contributes to the message text when its PDU is missing: its marker.
int MarkerLength(const CSmsItem& item, int number) {
    // The marker is built and measured, not assumed, because its length depends on the translation
    // and the digits: untranslated, a missing received part 2 takes 18 characters with its line
    // break, part 12 takes 19. An item with none of these flags has no marker and gives 0.
    CString marker;
    if (item.m_nFlags & kSmsReceived)
        marker.Format(Tr(L"\r\n[Missing Part %d]"), number);
    else if (item.m_nFlags & kSmsInOutbox)
        marker.Format(Tr(L"[Part %d sent]\r\n"), number);
    else if (item.m_nFlags & kSmsSent)
        marker.Format(Tr(L"\r\n[Part %d not sent]"), number);
    return marker.GetLength();
}

} // namespace

// The header and toolbar objects exist from here on, but their windows only from Create, which is
// why the button updates test for a window first.
CSmsDisplay::CSmsDisplay(CSmsMessageStore* store) : m_pStore(store) {
    m_pMessageInfo = new CMessageInfo;
    m_pToolbar = new CFlatToolbar;
}

CSmsDisplay::~CSmsDisplay() {
    delete m_pMessageInfo;
    delete m_pToolbar;
}

int CSmsDisplay::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, bool withPriority,
                        bool withDelete) {
    if (!CDisplay::Create(style, rect, parent, id, withPriority, withDelete))
        return FALSE;
    // Kept so that SetMessage enables the Delete button only where one was added.
    m_bWithDelete = withDelete;
    CRect area;
    GetClientRect(&area);
    m_area = area;
    m_pMessageInfo->Create(WS_CHILD | WS_VISIBLE,
                           CRect(area.left, area.top, area.right, area.top + kHeaderHeight), this,
                           kHeaderId, withPriority, true);
    m_pToolbar->Create(WS_CHILD | WS_VISIBLE,
                       CRect(area.left, area.bottom - kToolbarHeight, area.right, area.bottom),
                       this, kToolbarId);
    const COLORREF selection = GetSysColor(COLOR_HIGHLIGHT);
    // The toolbar's pictures are this library's, whatever module the host left current.
    textwell::ResourceScope resources;
    m_pToolbar->AddButton(18014, 18015, selection, kWhite, kCut, false);
    m_pToolbar->AddButton(18016, 18017, selection, kWhite, kCopy, false);
    m_pToolbar->AddButton(18018, 18019, selection, kWhite, kPaste, false);
    m_pToolbar->AddSeparator();
    m_pToolbar->AddButton(18020, 18022, selection, kWhite, kUndo, false);
    m_pToolbar->AddSeparator();
    m_pToolbar->AddButton(18026, 18026, selection, kWhite, kReply, true);
    m_pToolbar->AddButton(18063, 18063, selection, kWhite, kForward, true);
    if (withDelete) {
        m_pToolbar->AddSeparator();
        m_pToolbar->AddButton(18052, 18052, selection, kWhite, kDelete, true);
    }
    m_body.Create(this, CRect(-1, area.top + kHeaderHeight, 241, area.bottom - kToolbarHeight),
                  kBodyStyle, kBodyId);
    // Covers the whole view but lacks WS_VISIBLE, so it stays hidden until kRemoteLabelCommand
    // shows it.
    m_chooser.Create(WS_CHILD, area, this, kChooserId);
    return TRUE;
}

// The body must already hold the item's text. Format positions count from the start of their own
// part, so offset keeps where that part begins in the whole text. If part 1 has 150 characters, an
// element at position 10 with length 5 in part 2 formats characters 160 up to, but not including,
// 165. The result is true when at least one element covered some text.
bool CSmsDisplay::ApplyEmsFormatting(CSmsItem& item, CPPRichInk& body) {
    const int length = body.GetTextLength();
    bool applied = false;
    int offset = 0;
    textwell::PduKind kind;
    if (!textwell::KindForFlags(item.m_nFlags, kind))
        return false;
    for (size_t slot = 0; slot < item.m_parts.size(); ++slot) {
        const SmsPartRecord& part = item.m_parts[slot];
        // A missing part still takes up room in the text through its marker; without counting it,
        // the formats of later parts would land too early.
        if (part.pdu.IsEmpty()) {
            offset += MarkerLength(item, static_cast<int>(slot) + 1);
            continue;
        }
        std::unique_ptr<CSms> message = textwell::Decode(part.pdu, kind);
        if (!message)
            continue;
        // A status report has no format elements to apply, so the walk ends here.
        if (dynamic_cast<CSmsStatusReport*>(message.get()) != nullptr)
            break;
        const CEmsItemArray* items = nullptr;
        if (auto* in = dynamic_cast<CSmsIn*>(message.get()))
            items = &in->m_items;
        else if (auto* out = dynamic_cast<CSmsOut*>(message.get()))
            items = &out->m_items;
        for (int i = 0; items != nullptr && i < items->GetSize(); ++i) {
            auto* format = dynamic_cast<CEmsFormatText*>((*items)[i]);
            if (format == nullptr)
                continue;
            // Positions from the network: an element past the text is ignored, one that runs
            // past it is cut at its end.
            const int start = offset + format->m_pos;
            if (start >= length)
                continue;
            // With 160 characters of text, an element of length 10 at 155 ends at 160. A negative
            // length counts as 0 and leaves an empty range, which the next test skips.
            const int end = std::min(length, start + std::max<int>(format->m_length, 0));
            if (end <= start)
                continue;
            // ALIGN_LANGUAGE asks for no particular side, so the body's own alignment stays.
            if (format->m_alignment != CEmsFormatText::ALIGN_LANGUAGE)
                body.SetAlignment(start, end, format->m_alignment);
            if (format->m_fontSize == CEmsFormatText::SIZE_LARGE)
                body.SetSize(start, end, CPPRichInk::kLarge, false);
            else if (format->m_fontSize == CEmsFormatText::SIZE_SMALL)
                body.SetSize(start, end, CPPRichInk::kSmall, false);
            // The effects are gathered into one mask so that bold italic text, say, is set in a
            // single call.
            int effects = 0;
            effects |= format->m_bold ? CPPRichInk::kBold : 0;
            effects |= format->m_italic ? CPPRichInk::kItalic : 0;
            effects |= format->m_underlined ? CPPRichInk::kUnderline : 0;
            effects |= format->m_struckThrough ? CPPRichInk::kStrike : 0;
            if (effects != 0)
                body.SetFont(start, end, effects, false);
            applied = true;
        }
        offset += message->m_text.GetLength();
    }
    return applied;
}

// The positions come from the item, so rtf must hold the same text as the item; Compose sees to
// that by giving the composer the item's text first. rtf is replaced only when some formatting was
// applied, and is otherwise left as it came.
bool CSmsDisplay::ApplyEmsFormatting(CSmsItem& item, CString& rtf) {
    if (rtf.Find(L" \\fs") < 0)
        return false;
    // A hidden body of our own does the formatting; the caller's rich text comes back.
    CWnd* owner = AfxGetMainWnd();
    // The hidden body needs a parent window, so without a main window nothing is formatted.
    if (owner == nullptr)
        return false;
    CPPRichInk scratch;
    if (!scratch.Create(owner, CRect(0, 0, 10, 10), WS_CHILD, 0))
        return false;
    scratch.StreamIn(SF_RTF, rtf);
    const bool applied = ApplyEmsFormatting(item, scratch);
    if (applied)
        rtf = scratch.StreamOut(SF_RTF);
    scratch.DestroyWindow();
    return applied;
}

// The item must be a CSmsItem or null, as the cast is not checked. Null leaves the controls as
// they are and only clears the pointer and the changed mark.
void CSmsDisplay::SetMessage(CBaseItem* item) {
    CDisplay::SetMessage(item);
    m_pSmsItem = static_cast<CSmsItem*>(item);
    m_bChanged = false;
    if (m_pSmsItem == nullptr)
        return;
    CSmsItem& sms = *m_pSmsItem;
    // StoreMessage compares the header's priority with this to learn whether the user changed it.
    m_bPriorityAtOpen = (sms.m_nFlags & kSmsHighPriority) != 0;
    const CString text = sms.GetText();
    m_pMessageInfo->SetRemoteLabel(Tr((sms.m_nFlags & kSmsReceived) ? L"From:" : L"To:"));
    m_pMessageInfo->SetDate(SmsDateAndTime(sms.m_time));
    m_pMessageInfo->SetSizeLabel(Tr(L"Length:"));
    CString size;
    size.Format(Tr(L"%d chars"), text.GetLength());
    m_pMessageInfo->SetSize(size);
    m_pMessageInfo->SetRemoteName(sms.m_strName);
    m_pMessageInfo->SetRemoteNumber(sms.m_strNumber);
    // A known sender is shown by name; otherwise the number stands in the name's place.
    if (!sms.m_strName.IsEmpty()) {
        m_pMessageInfo->ShowName();
        m_pMessageInfo->ShowLink(false, sms.m_strNumber);
    } else {
        m_pMessageInfo->ShowNumber();
        m_pMessageInfo->ShowLink(true, sms.m_strNumber);
    }
    m_pMessageInfo->SetPriority(m_bPriorityAtOpen);
    // The text goes in before the formatting, which reads the body's length and marks ranges of
    // characters in it.
    m_body.SetText(text);
    if (!sms.m_bWideText)
        ApplyEmsFormatting(sms, m_body);
    if (!sms.m_strName.IsEmpty()) {
        for (UINT command : {kCut, kCopy, kPaste, kUndo})
            m_pToolbar->EnableButton(command, false);
        for (UINT command : {kReply, kForward})
            m_pToolbar->EnableButton(command, true);
        if (m_bWithDelete)
            m_pToolbar->EnableButton(kDelete, true);
    }
    // Opening a message sends out the same event as a tap on the new-SMS icon, so services that
    // listen for that icon hear of it.
    if (CServiceManager::ServiceManagerExists()) {
        COnUiIconClick click(CSmsService::kNewSmsIcon, false);
        CServiceManager::GetServiceManager()->Notify(click);
    }
}

// True means that the store was updated. False covers both a message with nothing to save and one
// the store no longer has.
bool CSmsDisplay::StoreMessage() {
    if (m_pSmsItem == nullptr || m_pStore == nullptr)
        return false;
    CSmsItem& sms = *m_pSmsItem;
    const bool priority = m_pMessageInfo->GetPriority();
    if (priority != m_bPriorityAtOpen) {
        m_bChanged = true;
        if (priority)
            sms.m_nFlags |= kSmsHighPriority;
        else
            sms.m_nFlags &= static_cast<WORD>(~kSmsHighPriority);
    }
    // Having been shown, the message counts as read. That is a change in itself, so an unread
    // message is saved even if the user touched nothing.
    if (sms.m_nFlags & kSmsUnread) {
        m_bChanged = true;
        sms.m_nFlags &= static_cast<WORD>(~kSmsUnread);
    }
    if (!m_bChanged)
        return false;
    // The part records carry their own copies of the flags and the name, which are brought into
    // step with the item.
    for (SmsPartRecord& part : sms.m_parts) {
        part.flags = sms.m_nFlags;
        part.name = sms.m_strName;
    }
    // The changes go onto the message as the store holds it now: one deleted meanwhile (from
    // this view, by a synchronisation) stays deleted, and one moved stays where it went.
    std::unique_ptr<CSmsItem> stored(m_pStore->GetItem(sms.m_strKey));
    // A received message deleted by DeleteShown is marked by m_nOnPhone 0, so finding an item is
    // not enough: one with that mark is gone too.
    if (!stored || stored->m_nOnPhone == 0 || stored->m_parts.empty())
        return false;
    // Just these two fields are carried over; the rest keeps the values the store has now.
    stored->m_nFlags = sms.m_nFlags;
    stored->m_strName = sms.m_strName;
    // The store's report replaces the folder's item this view points at.
    m_pStore->UpdateItem(*stored);
    return true;
}

void CSmsDisplay::Reset() {
    // Must come before the pointers are cleared: ToggleHeader does nothing without an item, and
    // the header would stay expanded for the next message.
    if (!m_bCollapsed)
        ToggleHeader();
    SHSipPreference(m_hWnd, SIP_FORCEDOWN);
    // The folder may drop the item once the view is closed.
    m_pSmsItem = nullptr;
    // The base class was given the same item in SetMessage, so its pointer has to go as well.
    m_pItem = nullptr;
}

BOOL CSmsDisplay::PreTranslateMessage(MSG* pMsg) {
    // Enter closes the view as Done does: the box takes IDOK on the key's release.
    if (pMsg->wParam == VK_RETURN) {
        if (pMsg->message == WM_KEYUP) {
            // Posted, not sent, so that this key message is finished before the parent acts on the
            // command.
            if (CWnd* parent = GetParent())
                parent->PostMessage(WM_COMMAND, IDOK, 0);
            return TRUE;
        }
        // The press is swallowed too, so that Enter reaches neither the body nor a button before
        // the release closes the view.
        if (pMsg->message == WM_KEYDOWN)
            return TRUE;
    }
    return CDisplay::PreTranslateMessage(pMsg);
}

// While the chooser is open, OK belongs to it: the chooser closes and the result is true, even
// when no name was selected. False says that no chooser was open and the OK was not used here.
bool CSmsDisplay::OnOK() {
    if (!m_chooser.m_hWnd || !m_chooser.IsWindowVisible())
        return false;
    m_chooser.ShowWindow(SW_HIDE);
    CString name;
    if (m_chooser.GetSelectedName(name) && m_pSmsItem != nullptr) {
        m_pSmsItem->m_strName = name;
        // Makes StoreMessage save the new name, even if priority and read state are unchanged.
        m_bChanged = true;
        if (!m_bCollapsed)
            ToggleHeader();
        m_pMessageInfo->SetRemoteName(name);
        m_pMessageInfo->ShowName();
        m_pMessageInfo->ShowLink(false, m_pSmsItem->m_strNumber);
    }
    return true;
}

void CSmsDisplay::OnShow() {
    SHSipPreference(m_hWnd, SIP_UP);
}

// Expands or collapses the header. Its bottom edge and the body's top edge move by the same
// distance, so the body gives up or regains exactly the room the header takes, while the toolbar
// stays where it is.
void CSmsDisplay::ToggleHeader() {
    if (m_pSmsItem == nullptr)
        return;
    // With both a name and a number there is more to show, so the expanded header has its own
    // height for that case.
    const bool both = !m_pSmsItem->m_strName.IsEmpty() && !m_pSmsItem->m_strNumber.IsEmpty();
    const int growth = both ? kHeaderGrowthWithNumber : kHeaderGrowth;
    const int dy = m_bCollapsed ? growth : -growth;
    m_bCollapsed = !m_bCollapsed;
    CRect header;
    m_pMessageInfo->GetWindowRect(&header);
    // GetWindowRect gives screen coordinates, while MoveWindow places a child in its parent's;
    // without the conversion the header would jump by the view's position on the screen.
    ScreenToClient(&header);
    header.bottom += dy;
    m_pMessageInfo->MoveWindow(&header);
    CRect body;
    m_body.GetWindowRect(&body);
    ScreenToClient(&body);
    body.top += dy;
    m_body.MoveWindow(&body);
    m_pMessageInfo->Switch(m_bCollapsed, both);
}

// Starts a reply or a forward in the message writer. The checks run before anything is changed:
// the writer must be ready, and a draft in it is cleared only after the user agrees. The view
// switches to the writer once the new message is in place.
void CSmsDisplay::Compose(bool forward) {
    if (m_pSmsItem == nullptr || !CServiceManager::ServiceManagerExists())
        return;
    CBaseService* service =
        CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService");
    // The class name is checked before the cast below, as the lookup returns just the base type.
    if (service == nullptr || !service->isnclass(L"CMessageWriterService"))
        return;
    CMessageWriterDlg* composer = static_cast<CMessageWriterService*>(service)->GetDialogue();
    CAppManager* context = CAppManager::GetAppManager();
    auto box = [&](const CString& text, UINT type, const CString& caption) {
        // With no application manager to ask through, the answer is no, so a draft is kept.
        return context ? context->MessageBoxW(text, type, caption) : IDNO;
    };
    if (composer == nullptr || !composer->IsReady()) {
        box(Tr(L"Sending message."), MB_ICONSTOP, Tr(L"Error"));
        return;
    }
    if (!composer->IsEmpty() && box(Tr(L"Composing message. Discard changes?"),
                                    MB_YESNO | MB_ICONEXCLAMATION, Tr(L"Confirm")) != IDYES) {
        // The user keeps the draft, so the writer is shown with it and the reply or forward is
        // dropped.
        if (CUIManager::m_uimanager)
            CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
        return;
    }
    CString error;
    if (!composer->Clear(error)) {
        box(error, MB_ICONSTOP, Tr(L"Error"));
        return;
    }
    bool set = false;
    if (forward) {
        // A forward takes over the text and leaves the recipient empty; the reply below does the
        // reverse.
        set = composer->SetMessage(CString(), CString(), m_pSmsItem->GetText(), false, false);
        if (set) {
            // Read back after SetMessage, so that the rich text contains the item's text, which
            // the format positions refer to.
            CString rtf = composer->GetBodyRtfText();
            if (ApplyEmsFormatting(*m_pSmsItem, rtf))
                composer->SetBodyRtfText(rtf);
        }
    } else {
        set = composer->SetMessage(m_pSmsItem->m_strNumber, CString(), CString(), false, false);
    }
    if (!set) {
        box(Tr(L"Unexpected error"), MB_ICONSTOP, Tr(L"Error"));
        return;
    }
    if (CUIManager::m_uimanager)
        CUIManager::m_uimanager->SwitchView(L"CMessageWriterService");
}

void CSmsDisplay::DeleteShown() {
    if (m_pSmsItem == nullptr || m_pStore == nullptr)
        return;
    CAppManager* context = CAppManager::GetAppManager();
    if (context == nullptr || context->MessageBoxW(Tr(L"This will delete the item. Continue?"),
                                                   MB_YESNO, L"    ") != IDYES)
        return;
    // Works on a copy, because the item shown belongs to the folder and may be replaced while the
    // store handles the change.
    CSmsItem copy = *m_pSmsItem;
    // A received message is not removed but updated, with the item and its parts marked as no
    // longer on the phone; StoreMessage recognises it by that mark. Other messages are deleted
    // from the store outright.
    if (copy.m_nFlags & kSmsReceived) {
        copy.m_nOnPhone = 0;
        for (SmsPartRecord& part : copy.m_parts)
            part.onPhone = 0;
        m_pStore->UpdateItem(copy);
    } else {
        m_pStore->DeleteItem(copy);
    }
}

void CSmsDisplay::UpdateSelectionButtons() {
    if (!m_body.m_hWnd || !m_pToolbar->m_hWnd)
        return;
    int start = -1, end = -1;
    m_body.GetSelText(start, end);
    // A bare caret has equal ends, say 3 and 3, and counts as no selection; 3 to 7 is one.
    const bool selection = start >= 0 && end > start;
    m_pToolbar->EnableButton(kCopy, selection);
    // Cut changes the text, so unlike Copy it also needs a body that has the focus and can be
    // edited.
    m_pToolbar->EnableButton(kCut, selection && m_body.IsFocused() && !m_body.IsReadOnly());
}

// Run when the body gains the focus and after Cut and Copy, since those can put text on the
// clipboard and so make Paste possible.
void CSmsDisplay::UpdateFocusButtons() {
    if (!m_body.m_hWnd || !m_pToolbar->m_hWnd)
        return;
    const bool editable = !m_body.IsReadOnly();
    m_pToolbar->EnableButton(kUndo, m_body.IsWindowVisible() && m_body.IsFocused() && editable);
    m_pToolbar->EnableButton(kPaste, editable && ClipboardHasText());
}

bool CSmsDisplay::IsButtonActive(UINT command) const {
    const CFlatButton* button = m_pToolbar->GetButton(command);
    // GetButton may find nothing, as for Delete in a view created without it; that counts as
    // inactive.
    return button != nullptr && button->IsActive();
}

void CSmsDisplay::OnLButtonUp(UINT, CPoint) {
    UpdateSelectionButtons();
}

void CSmsDisplay::OnLButtonDblClk(UINT, CPoint) {
    UpdateSelectionButtons();
}

BOOL CSmsDisplay::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The body's notifications are dealt with first and still passed on to the base class.
    if (LOWORD(wParam) == kBodyId) {
        if (HIWORD(wParam) == EN_SETFOCUS)
            UpdateFocusButtons();
        return CDisplay::OnCommand(wParam, lParam);
    }
    switch (LOWORD(wParam)) {
    case kCut:
        // A command whose button is inactive is swallowed without effect; Paste and Undo follow
        // the same rule.
        if (IsButtonActive(kCut)) {
            m_body.Cut();
            // The cut text was the selection, so Cut and Copy are set anew, and Paste may have
            // become possible.
            UpdateSelectionButtons();
            UpdateFocusButtons();
        }
        return TRUE;
    case kPaste:
        if (IsButtonActive(kPaste)) {
            m_body.Paste();
            UpdateSelectionButtons();
        }
        return TRUE;
    case kUndo:
        if (IsButtonActive(kUndo)) {
            m_body.Undo();
            UpdateSelectionButtons();
        }
        return TRUE;
    case kReply:
        Compose(false);
        return TRUE;
    case kForward:
        Compose(true);
        return TRUE;
    case kDelete:
        DeleteShown();
        return TRUE;
    case kCopy:
        // The body takes no clipboard messages: it copies when asked.
        m_body.Copy();
        // The clipboard may hold text now, so Paste is set anew.
        UpdateFocusButtons();
        return TRUE;
    case kHeaderId:
        ToggleHeader();
        return TRUE;
    case kRemoteLabelCommand:
        if (m_pSmsItem != nullptr) {
            // The chooser gets the number before it appears, and is then raised because it shares
            // its area with the header, body and toolbar. OnOK hides it again and takes the name.
            m_chooser.SetNumber(m_pSmsItem->m_strNumber);
            m_chooser.ShowWindow(SW_SHOW);
            m_chooser.BringWindowToTop();
        }
        return TRUE;
    default:
        return CDisplay::OnCommand(wParam, lParam);
    }
}
