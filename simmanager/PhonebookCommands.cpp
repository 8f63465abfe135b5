// The editing commands of the phone-book view.

#include "simmanager/AddContactHostDlg.h"
#include "simmanager/ModifyContactDlg.h"
#include "simmanager/PhonebookView.h"
#include "simmanager/SelectContactsDlg.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"

#include "platform/store/ContactStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <algorithm>

using cardvale::Tr;
using platform::store::ContactProperty;

namespace {

// Returns No when there is no application manager, so a command that asks first then does nothing.
int Ask(const CString& text) {
    CAppManager* context = CAppManager::GetAppManager();
    return context ? context->MessageBoxW(text, MB_YESNO | MB_ICONQUESTION, context->m_strCaption)
                   : IDNO;
}

// The format is translated before the value goes in, so a translation has to keep its %s.
CString Formatted(const wchar_t* format, const CString& value) {
    CString text;
    text.Format(Tr(format), value.GetString());
    return text;
}

} // namespace

// Writes the checked numbers of the selected contact to the SIM or the phone, one entry per
// number. A number goes to the memory first and into m_entries once that worked, so the list does
// not show entries that were never stored.
void CPhonebookView::OnAddToPhonebook() {
    CString name;
    CMapStringToString numbers;
    m_contacts.GetSelected(name, numbers);
    if (numbers.GetCount() == 0)
        return;
    CSelectContactsDlg dialog(this);
    dialog.m_strName = name;
    // GetNextAssoc moves the position on as it reads and leaves it null after the last pair. A map
    // has no fixed order, so the dialog's rows may come in any order.
    for (POSITION at = numbers.GetStartPosition(); at != nullptr;) {
        CString type;
        CString number;
        numbers.GetNextAssoc(at, type, number);
        dialog.AddNumber(type, number);
    }
    dialog.m_pSettings = &m_settings;
    dialog.m_bSimAvailable = IsAvailable(MEMORYTYPE_SIM);
    dialog.m_bPhoneAvailable = IsAvailable(MEMORYTYPE_PHONE);
    if (dialog.DoModal() != IDOK)
        return;
    // Repaints what the dialog covered, since the writes below keep the message loop waiting.
    RedrawWindow();
    CWaitCursor wait;
    const MEMORYTYPE target = dialog.m_memory;
    CNumberExtractor* extractor = Extractor(target);
    for (const CSelectContactsDlg::Row& row : dialog.Rows()) {
        if (!row.checked)
            continue;
        // The slot is looked up again for each row, after the previous row's entry has been
        // recorded, so that two rows don't get the same slot.
        const int index = FindFreeIndex(target);
        CString rowName = row.label;
        CString rowNumber = row.number;
        // The slot and the extractor are tested before Add is called. A row that fails is reported
        // and the remaining rows are still tried.
        if (index == kNoFreeIndex || extractor == nullptr ||
            !extractor->Add(static_cast<unsigned>(index), rowName, rowNumber)) {
            Message(L"Error: SIM/Phone is out of memory", MB_ICONSTOP);
            continue;
        }
        m_entries.push_back(std::make_unique<CExtractorContact>(rowName, rowNumber, index, target));
    }
    // Sorting and refilling wait until all rows are written, so the list is rebuilt once.
    Sort(true, true);
    Refill();
    UpdateCounters();
    ShellNotify(true);
}

// Copies an entry to the other memory before deleting the original, so a failure part way leaves a
// duplicate and not a loss. Moving SIM slot 5 to phone slot 12 means Add(12) on the phone,
// Delete(5) on the SIM, and then the entry is marked as phone, 12.
void CPhonebookView::OnMove(MEMORYTYPE from, MEMORYTYPE to) {
    CWaitCursor wait;
    CNumberExtractor* source = Extractor(from);
    CNumberExtractor* target = Extractor(to);
    if (source == nullptr || target == nullptr)
        return;
    // The entries are taken before any is moved: rows shift as entries change memory.
    for (CExtractorContact* entry : SelectedEntries()) {
        // A selection can mix both memories; entries that are not in the source memory are left
        // alone.
        if (entry->m_memoryType != from)
            continue;
        const int index = FindFreeIndex(to);
        if (index == kNoFreeIndex) {
            Message(L"Error: SIM/Phone is out of memory", MB_ICONSTOP);
            continue;
        }
        CString name = entry->m_strName;
        CString number = entry->m_strNumber;
        if (!target->Add(static_cast<unsigned>(index), name, number)) {
            Message(L"Failed to add contact");
            break;
        }
        if (!source->Delete(static_cast<unsigned>(entry->m_nIndex))) {
            // The copy is on the phone now: record it, so no later add writes over its slot.
            m_entries.push_back(std::make_unique<CExtractorContact>(name, number, index, to));
            Message(L"Could not delete contact");
            break;
        }
        // The existing object is changed in place, so the pointers gathered for the loop stay
        // valid. It must still hold the old slot until the delete above has used it.
        entry->m_memoryType = to;
        entry->m_nIndex = index;
        entry->m_strNumber = number;
    }
    // With one memory hidden, a moved entry can drop out of the list. Selection belongs to rows,
    // so it is cleared before the refill could leave it on other entries.
    if (!(m_settings.ShowSim && m_settings.ShowPhone))
        for (int row : SelectedRows())
            m_list.SetItemState(row, 0, LVIS_SELECTED);
    Refill();
    UpdateCounters();
}

void CPhonebookView::OnDelete() {
    // The focus decides what Delete means: the entry list with at least one memory ready deletes
    // entries, and anything else goes to the contact list.
    if (ListHasFocus() && (IsReady(MEMORYTYPE_SIM) || IsReady(MEMORYTYPE_PHONE)))
        DeleteEntries();
    else
        DeleteContact();
}

void CPhonebookView::DeleteEntries() {
    const std::vector<CExtractorContact*> selected = SelectedEntries();
    if (selected.empty())
        return;
    // Redrawing must be turned on again below, which is why failures and refusals leave the loop
    // with break and not the method with return.
    m_list.SetRedraw(FALSE);
    std::vector<CExtractorContact*> removed;
    for (CExtractorContact* entry : selected) {
        // A single entry is confirmed by its name. With several, the question comes on the first
        // turn and covers the rest: three selected entries mean one question.
        if (selected.size() == 1) {
            if (Ask(Formatted(L"Are you sure you want to delete %s", entry->m_strName)) != IDYES)
                break;
        } else if (entry == selected.front() &&
                   Ask(Tr(L"Are you sure you want to delete all selected items")) != IDYES) {
            break;
        }
        CWaitCursor wait;
        CNumberExtractor* extractor = Extractor(entry->m_memoryType);
        if (extractor == nullptr || !extractor->Delete(static_cast<unsigned>(entry->m_nIndex))) {
            Message(L"Failed to delete!");
            break;
        }
        // Noted after the memory has confirmed the deletion. If a later entry fails, the ones
        // already deleted still leave the list.
        removed.push_back(entry);
    }
    // The objects are freed after the loop because the selection holds plain pointers to them.
    std::erase_if(m_entries, [&](const auto& entry) {
        return std::find(removed.begin(), removed.end(), entry.get()) != removed.end();
    });
    for (int row : SelectedRows())
        m_list.SetItemState(row, 0, LVIS_SELECTED);
    Refill();
    m_list.SetRedraw(TRUE);
    UpdateCounters();
    m_list.Invalidate();
}

void CPhonebookView::DeleteContact() {
    CString name;
    CString number;
    m_contacts.GetSelected(name, number);
    if (Ask(Formatted(L"Are you sure you want to delete %s", name)) != IDYES)
        return;
    CWaitCursor wait;
    const unsigned long oid = m_contacts.GetSelectedOID();
    // An id of 0 stands for no contact, and the method ends before the store is opened.
    if (oid == 0)
        return;
    auto store = platform::store::ContactStore::Create();
    if (!store) {
        Message(L"Couldnt instanciate app object");
        return;
    }
    if (store->Logon() != 0) {
        Message(L"Could not log on to poom");
        return;
    }
    platform::store::Contact contact;
    // The steps form one if chain, so that each outcome after a successful logon reaches Logoff.
    // The flag carries the result past it.
    bool deleted = false;
    if (store->GetItemFromOid(static_cast<CEOID>(oid), contact) != 0)
        Message(L"Failed to find contact");
    else if (contact.Delete() != 0)
        Message(L"Failed to delete contact");
    else
        deleted = true;
    store->Logoff();
    // The list is read again only when a contact was really removed.
    if (deleted)
        m_contacts.RefreshList(true);
}

void CPhonebookView::OnModify() {
    // Taken first: a changed name moves its entry when the list is sorted again.
    const std::vector<CExtractorContact*> selected = SelectedEntries();
    bool changed = false;
    // Opens one dialog per selected entry. Cancel, or a failed write, skips that entry and goes on
    // to the next.
    for (CExtractorContact* entry : selected) {
        CModifyContactDlg dialog(this);
        dialog.m_bModify = true;
        dialog.m_strName = entry->m_strName;
        dialog.m_strNumber = entry->m_strNumber;
        // The entry's own memory, so its own limits apply.
        dialog.m_memory = entry->m_memoryType;
        dialog.m_bSimAvailable = IsAvailable(MEMORYTYPE_SIM);
        dialog.m_bPhoneAvailable = IsAvailable(MEMORYTYPE_PHONE);
        dialog.m_pSettings = &m_settings;
        if (dialog.DoModal() != IDOK)
            continue;
        CWaitCursor wait;
        CNumberExtractor* extractor = Extractor(entry->m_memoryType);
        CString name = dialog.m_strName;
        CString number = dialog.m_strNumber;
        if (extractor == nullptr ||
            !extractor->Modify(static_cast<unsigned>(entry->m_nIndex), name, number)) {
            Message(L"Failed to change the contact", MB_ICONSTOP);
            continue;
        }
        // The list's copy changes after the memory has taken the new values, so a failed write
        // leaves the old text on show.
        entry->m_strName = name;
        entry->m_strNumber = number;
        changed = true;
        UpdateCounters();
    }
    // Sorting waits until the last dialog is done, and is skipped when nothing was changed.
    if (changed) {
        Sort(true, true);
        Refill();
    }
    ShellNotify(true);
}

void CPhonebookView::OnNew() {
    CModifyContactDlg dialog(this);
    dialog.m_bModify = false;
    // The SIM is preferred when it is available; the user can still choose the other memory in the
    // dialog.
    dialog.m_memory = IsAvailable(MEMORYTYPE_SIM) ? MEMORYTYPE_SIM : MEMORYTYPE_PHONE;
    dialog.m_bSimAvailable = IsAvailable(MEMORYTYPE_SIM);
    dialog.m_bPhoneAvailable = IsAvailable(MEMORYTYPE_PHONE);
    dialog.m_pSettings = &m_settings;
    // OK with an empty name or an empty number adds nothing and shows no message.
    if (dialog.DoModal() == IDOK && !dialog.m_strName.IsEmpty() && !dialog.m_strNumber.IsEmpty()) {
        CWaitCursor wait;
        const MEMORYTYPE memory = dialog.m_memory;
        // The slot is looked up after the dialog, because the memory is chosen there.
        const int index = FindFreeIndex(memory);
        CNumberExtractor* extractor = Extractor(memory);
        CString name = dialog.m_strName;
        CString number = dialog.m_strNumber;
        // Tested ahead of the write so that a full memory gets its own message, naming the SIM or
        // the phone.
        if (index == kNoFreeIndex) {
            Message(memory == MEMORYTYPE_SIM ? L"Error: SIM is out of memory"
                                             : L"Error: Phone is out of memory",
                    MB_ICONSTOP);
        } else if (extractor == nullptr ||
                   !extractor->Add(static_cast<unsigned>(index), name, number)) {
            Message(L"Failed to add the contact", MB_ICONSTOP);
        } else {
            m_entries.push_back(std::make_unique<CExtractorContact>(name, number, index, memory));
            UpdateCounters();
            Sort(true, true);
            Refill();
        }
    }
    m_list.FitColumns();
    m_list.Invalidate();
    ShellNotify(true);
}

void CPhonebookView::OnAddToContacts() {
    for (CExtractorContact* entry : SelectedEntries()) {
        CAddContactHostDlg dialog(this);
        dialog.Prepare(entry->m_strName, entry->m_strNumber);
        // The contact list is read again after each confirmed dialog, so it is up to date before
        // the next entry's dialog opens.
        if (dialog.DoModal() == IDOK)
            m_contacts.RefreshList(true);
    }
    ShellNotify(true);
}

void CPhonebookView::OnTransferAll() {
    if (Ask(Tr(L"Are you sure you want to copy all contacts?")) != IDYES)
        return;
    CWaitCursor wait;
    auto store = platform::store::ContactStore::Create();
    if (!store) {
        Message(L"Could not instanciate app object");
        return;
    }
    if (store->Logon() != 0) {
        Message(L"Could not log on to POOM");
        return;
    }
    // Walks m_entries and not the selected rows, so the selection has no influence on what is
    // copied.
    for (const auto& entry : m_entries) {
        CString first = entry->m_strName;
        CString last;
        // The name is split at its first blank: "Anna Maria Berg" becomes first name "Anna" and
        // last name "Maria Berg". A name without a blank is stored as the first name.
        const int blank = first.Find(L' ');
        if (blank >= 0) {
            last = first.Mid(blank + 1);
            // Removes further blanks after the split, so "Anna  Berg" with two blanks still gives
            // "Berg".
            last.TrimLeft();
            first = first.Left(blank);
            first.TrimRight();
        }
        platform::store::Contact contact;
        // A contact that can't be created is skipped, and one that can't be saved is logged;
        // neither stops the transfer.
        if (store->CreateItem(platform::store::kItemContact, contact) != 0)
            continue;
        // A name that starts with a blank leaves this part empty, and the property is then not
        // set.
        if (!first.IsEmpty())
            contact.Set(ContactProperty::FirstName, first.GetString());
        if (!last.IsEmpty())
            contact.Set(ContactProperty::LastName, last.GetString());
        contact.Set(ContactProperty::BusinessTelephoneNumber, entry->m_strNumber.GetString());
        if (contact.Save() != 0)
            SimTrace().Output(TRACE_ERROR, L"Failed to save contact %s\n", entry->m_strName);
    }
    store->Logoff();
    m_contacts.RefreshList(true);
}

// The dialog is a member and keeps its values between calls, so they are all filled in again here.
// The extractors are lent as plain pointers and still belong to the view.
void CPhonebookView::OnOptions() {
    m_sizesDlg.m_pSettings = &m_settings;
    for (int i = 0; i < 4; ++i)
        m_sizesDlg.m_reported[i] = m_reported[i];
    m_sizesDlg.m_pSimExtractor = m_pSimExtractor.get();
    m_sizesDlg.m_pPhoneExtractor = m_pPhoneExtractor.get();
    // The free slots are found anew each time because entries may have come or gone since.
    // Autodetect writes its test entries there.
    m_sizesDlg.m_nSimFreeIndex = FindFreeIndex(MEMORYTYPE_SIM);
    m_sizesDlg.m_nPhoneFreeIndex = FindFreeIndex(MEMORYTYPE_PHONE);
    // The result can be ignored, as the dialog's own OK changes and saves the settings it was
    // given.
    m_sizesDlg.DoModal();
}
