/*
 * Keeps everything the helper shows in one display entry, whose id is m_nOwnId, with 0 standing
 * for no entry yet. Most setters go through ShowOwn, so a new text takes the place of the helper's
 * previous one instead of piling up on it. The address is separate state and is stored even when
 * no display is set. To offer a call again through setaddressfromlast, updatelastaddress has to
 * run while the address is still there, before resetaddress clears it.
 */
#include "plugins/phone/DisplayHelper.h"

#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneTrace.h"

#include "framework/Owner.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"

namespace {
// The owner's name is the first of the platform's owner texts.
constexpr int kOwnerNameField = 0;
} // namespace

CString CDisplayHelper::TranslatedNumber(const CString& number) {
    CSessionManager* manager = CSessionManager::GetManager();
    CSessionBase* session = manager != nullptr ? manager->GetSession(0) : nullptr;
    return session != nullptr ? session->TranslateNumber(number) : number;
}

void CDisplayHelper::ShowOwn(const CString& l1, const CString& l2, int ms) {
    if (m_pDisplay == nullptr)
        return;
    // The entry may have expired or been removed by others since; UpdateMessage then returns false
    // and a new entry is added under a new id.
    if (m_nOwnId != 0 && m_pDisplay->UpdateMessage(m_nOwnId, l1, l2, ms, true))
        return;
    m_nOwnId = m_pDisplay->AddMessage(l1, l2, ms);
}

void CDisplayHelper::welcomemsg() {
    COwner owner;
    owner.FetchInformation();
    if (m_pDisplay == nullptr)
        return;
    m_pDisplay->RemoveAllMessages();
    m_nOwnId = 0;
    ShowOwn(dialmere::Tr(L"Welcome"), owner.text[kOwnerNameField], kWelcomeMs);
}

void CDisplayHelper::resetdisplay() {
    resetaddress();
    if (m_pDisplay != nullptr)
        m_pDisplay->RemoveAllMessages();
    m_nOwnId = 0;
}

void CDisplayHelper::settempandreset(int ms, const CString& text) {
    resetaddress();
    ShowOwn(text, CString(), ms);
}

void CDisplayHelper::setfulltempandreset(int ms, const CString& l1, const CString& l2) {
    resetaddress();
    ShowOwn(l1, l2, ms);
}

void CDisplayHelper::seterror(CString text) {
    ShowOwn(text, CString(), 0);
}

void CDisplayHelper::seterror(int code) {
    CString text;
    text.Format(dialmere::Tr(L"Error %d"), code);
    seterror(text);
}

void CDisplayHelper::setaddress(const CString& name, const CString& number) {
    m_strName = name;
    m_strNumber = number;
    ShowOwn(name, TranslatedNumber(number), 0);
}

void CDisplayHelper::resetaddress() {
    m_strName.Empty();
    m_strNumber.Empty();
}

bool CDisplayHelper::setaddressfromlast() {
    // The number alone decides; a last call with a number but no name still counts and shows the
    // translated number.
    if (m_strLastNumber.IsEmpty())
        return false;
    m_strName = m_strLastName;
    m_strNumber = m_strLastNumber;
    ShowOwn(m_strName.IsEmpty() ? TranslatedNumber(m_strNumber) : m_strName,
            dialmere::Tr(L"Last call"), 0);
    return true;
}

void CDisplayHelper::updatelastaddress() {
    m_strLastName = m_strName;
    m_strLastNumber = m_strNumber;
}

void CDisplayHelper::setcalladdress(const CString& name, const CString& number, int ms) {
    m_strName = name;
    m_strNumber = number;
    CString first = name;
    if (first.IsEmpty())
        first = number.IsEmpty() ? number : TranslatedNumber(number);
    if (m_pDisplay == nullptr)
        return;
    // Removing and adding, rather than updating, gives the call a new id and makes AddMessage
    // repaint the lines at once.
    if (m_nOwnId != 0)
        m_pDisplay->RemoveMessage(m_nOwnId);
    m_nOwnId = m_pDisplay->AddMessage(first, dialmere::Tr(L"Calling..."), ms);
}

void CDisplayHelper::setmessage(const CString& l1, const CString& l2) {
    ShowOwn(l1, l2, 0);
}

void CDisplayHelper::clearmessage() {
    // The id is left as it is: the next ShowOwn fails to update it and adds a fresh entry. The
    // address stays too.
    if (m_pDisplay != nullptr && m_nOwnId != 0)
        m_pDisplay->RemoveMessage(m_nOwnId);
}
