/*
 * Holds a list of messages above a base message, and a list of icons owned by services. The last
 * message in the list is the current one and its text is on the two lines; when the list is empty
 * the base message shows. A single timer of the owner window serves all timed messages: m_expiries
 * maps the milliseconds left, counted from m_dwLastStart, to message ids, and the timer is set for
 * the smallest key. The owner window must pass its timer message to OnTimer for messages to
 * expire. Icon changes are reported to the phone service through UpdateDisplay.
 */
#include "plugins/phone/PhoneDisplay.h"

#include "plugins/phone/PhoneService.h"
#include "plugins/phone/PhoneTrace.h"

#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "outside/wkf/SkinRepository.h"
#include "outside/wkf/SkinStatic.h"

#include "platform/base/Time.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <cwchar>

namespace {

bool IsPhoneSection(const CString& section) {
    return section.CompareNoCase(PhoneDisplay::kPhoneSection) == 0;
}

} // namespace

PhoneDisplay::PhoneDisplay(CWnd* owner, CSkinStatic* line1, CSkinStatic* line2, UINT timerId)
    : m_pOwner(owner), m_pLine1(line1), m_pLine2(line2), m_nTimerId(timerId) {}

PhoneDisplay::~PhoneDisplay() {
    // The timer belongs to the owner's window and would go on firing there after the display is
    // gone.
    if (m_bTimerRunning && m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr)
        m_pOwner->KillTimer(m_nTimerId);
}

DWORD PhoneDisplay::Now() const {
    return GetTickCount();
}

void PhoneDisplay::SetStatics(CSkinStatic* line1, CSkinStatic* line2) {
    m_pLine1 = line1;
    m_pLine2 = line2;
    // The new controls take over the text that is showing now, which Show remembers even while
    // there are no controls.
    Show(m_strShown1, m_strShown2, false);
}

void PhoneDisplay::Show(const CString& l1, const CString& l2, bool repaint) {
    m_strShown1 = l1;
    m_strShown2 = l2;
    for (auto [line, text] : {std::pair{m_pLine1, &l1}, std::pair{m_pLine2, &l2}}) {
        if (line == nullptr || line->m_hWnd == nullptr)
            continue;
        line->SetText(*text);
        // Paints at once instead of waiting for the message loop, so the text appears even if the
        // caller goes on working.
        if (repaint)
            line->UpdateWindow();
    }
}

void PhoneDisplay::SetBaseMessage(const CString& l1, const CString& l2) {
    m_strBase1 = l1;
    m_strBase2 = l2;
    UpdateBaseMessage();
}

void PhoneDisplay::UpdateBaseMessage() {
    if (m_messages.empty())
        Show(m_strBase1, m_strBase2, false);
}

void PhoneDisplay::GetBaseMessage(CString& l1, CString& l2) const {
    l1 = m_strBase1;
    l2 = m_strBase2;
}

int PhoneDisplay::AddMessage(const CString& l1, const CString& l2, int ms) {
    const int id = m_nNextId++;
    // Appended before Arm, which may remove other messages that have just run out; RemoveMessage
    // then shows the last entry again, and that must already be this one.
    m_messages.push_back({id, l1, l2});
    Show(l1, l2, true);
    if (ms > 0)
        Arm(id, ms);
    m_nCurrentId = id;
    return id;
}

void PhoneDisplay::Arm(int id, int ms) {
    // Stopping first brings the existing keys up to the present, so that they and the new ms count
    // from the same moment.
    const int remaining = StopTimer();
    int key = ms;
    // Keys must be unique, so a clash moves the new expiry back by a millisecond: with 2000 taken,
    // another 2000 becomes 2001, while the timer is still set for 2000.
    while (m_expiries.count(key) != 0)
        ++key;
    m_expiries[key] = id;
    StartTimer(remaining != -1 && key >= remaining ? remaining : key);
}

void PhoneDisplay::RemoveExpiry(int id) {
    for (auto it = m_expiries.begin(); it != m_expiries.end(); ++it) {
        if (it->second == id) {
            // The running timer is left alone. If it was set for this entry it fires early, and
            // OnTimer merely sets it again for what remains.
            m_expiries.erase(it);
            return;
        }
    }
}

bool PhoneDisplay::UpdateMessage(int id, const CString& l1, const CString& l2, int ms,
                                 bool toFront) {
    auto it = std::find_if(m_messages.begin(), m_messages.end(),
                           [id](const Message& m) { return m.id == id; });
    if (it == m_messages.end())
        return false;
    it->line1 = l1;
    it->line2 = l2;
    if (toFront) {
        // Copied first, because erasing invalidates the iterator.
        Message moved = *it;
        m_messages.erase(it);
        m_messages.push_back(moved);
        Show(l1, l2, false);
        m_nCurrentId = id;
    } else if (id == m_nCurrentId) {
        Show(l1, l2, false);
    }
    // The old expiry has to go before Arm, whose countdown could otherwise find it run out and
    // remove the very message being updated. With ms of 0 or less the message then stays until it
    // is removed.
    RemoveExpiry(id);
    if (ms > 0)
        Arm(id, ms);
    return true;
}

bool PhoneDisplay::RemoveMessage(int id) {
    RemoveExpiry(id);
    auto it = std::find_if(m_messages.begin(), m_messages.end(),
                           [id](const Message& m) { return m.id == id; });
    if (it == m_messages.end())
        return false;
    m_messages.erase(it);
    if (m_messages.empty()) {
        Show(m_strBase1, m_strBase2, false);
        m_nCurrentId = 0;
    } else {
        // The most recent of the remaining messages comes back, and the base message only once
        // none is left.
        Show(m_messages.back().line1, m_messages.back().line2, false);
        m_nCurrentId = m_messages.back().id;
    }
    return true;
}

void PhoneDisplay::RemoveAllMessages() {
    // A timer still running does no harm: at its next tick OnTimer finds no expiries and does not
    // restart it.
    m_expiries.clear();
    m_messages.clear();
    Show(m_strBase1, m_strBase2, false);
    m_nCurrentId = 0;
}

bool PhoneDisplay::RemoveCurrentMessage() {
    return m_nCurrentId != 0 && RemoveMessage(m_nCurrentId);
}

void PhoneDisplay::GetCurrentMessage(CString& l1, CString& l2) const {
    // This is the text on the lines, so it is the base message when no message is up.
    l1 = m_strShown1;
    l2 = m_strShown2;
}

bool PhoneDisplay::MessageExists(int id) const {
    return std::any_of(m_messages.begin(), m_messages.end(),
                       [id](const Message& m) { return m.id == id; });
}

void PhoneDisplay::StartTimer(int ms) {
    dialmere::PhoneTrace().Output(TRACE_INFO, L"PhoneDisplay::StartTimer(%d) timer count: %d\n", ms,
                                  static_cast<int>(m_expiries.size()));
    if (m_expiries.empty())
        return;
    if (m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr)
        m_pOwner->SetTimer(m_nTimerId, static_cast<UINT>(ms <= 0 ? 1 : ms), nullptr);
    m_bTimerRunning = true;
    m_dwLastStart = Now();
}

int PhoneDisplay::StopTimer() {
    if (m_bTimerRunning && m_pOwner != nullptr && m_pOwner->m_hWnd != nullptr)
        m_pOwner->KillTimer(m_nTimerId);
    m_bTimerRunning = false;
    // Stopping also settles the time that has passed, so messages that are due are removed here.
    // The result is the shortest time left, or -1 when nothing is timed.
    return CountdownTimers();
}

// Counted in milliseconds with the clock re-read at every call: counting whole seconds and
// dropping the rest at each re-arm kept a message re-armed more often than once a second from
// ever expiring.
int PhoneDisplay::CountdownTimers() {
    if (m_expiries.empty())
        return -1;
    const DWORD now = Now();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    const int elapsed = static_cast<int>(now - m_dwLastStart);
    m_dwLastStart = now;
    std::map<int, int> remaining;
    std::vector<int> expired;
    for (const auto& [key, id] : m_expiries) {
        // With keys 500 and 3000 and 1200 ms elapsed, the first message is expired and the second
        // is kept under 1800.
        int left = key - elapsed;
        if (left <= 0) {
            expired.push_back(id);
            continue;
        }
        while (remaining.count(left) != 0)
            ++left;
        remaining[left] = id;
    }
    m_expiries = std::move(remaining);
    // Removed after the walk: RemoveMessage changes the expiries being walked.
    for (int id : expired)
        RemoveMessage(id);
    // The map is sorted by key, so its first entry is the next to expire.
    return m_expiries.empty() ? -1 : m_expiries.begin()->first;
}

void PhoneDisplay::OnTimer() {
    dialmere::PhoneTrace().Output(TRACE_INFO, L"PhoneDisplay::OnTimer()\n");
    const int remaining = StopTimer();
    if (remaining > 0)
        StartTimer(remaining);
}

HBITMAP PhoneDisplay::SkinIconBitmap(const CString& section, UINT id) {
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    CString file;
    if (repository == nullptr || !repository->GetPropertyText(section, id, L"Filename", file) ||
        file.IsEmpty())
        return nullptr;
    return repository->GetBitmap(section, file, TRUE);
}

void PhoneDisplay::AddIcon(CBaseService* owner, UINT id, CString section, int position,
                           bool flashing) {
    // Owner and id together identify an icon; adding it again changes nothing, not even its
    // position or flashing state.
    if (HasIcon(owner, id))
        return;
    Icon icon{owner, id, section, SkinIconBitmap(section, id), flashing, flashing};
    // A position outside the list, such as -1, appends the icon.
    if (position >= 0 && position < static_cast<int>(m_icons.size()))
        m_icons.insert(m_icons.begin() + position, icon);
    else
        m_icons.push_back(icon);
    UpdateDisplay();
}

void PhoneDisplay::RemoveIcon(CBaseService* owner, UINT id) {
    auto it = std::find_if(m_icons.begin(), m_icons.end(),
                           [&](const Icon& i) { return i.owner == owner && i.id == id; });
    if (it == m_icons.end())
        return;
    m_icons.erase(it);
    UpdateDisplay();
}

void PhoneDisplay::FlashingIcon(CBaseService* owner, UINT id, bool flashing) {
    auto it = std::find_if(m_icons.begin(), m_icons.end(),
                           [&](const Icon& i) { return i.owner == owner && i.id == id; });
    if (it == m_icons.end())
        return;
    it->flashing = flashing;
    if (!flashing) {
        // The row draws steady icons whatever this flag says; clearing it makes the first tick of
        // a later flashing turn the icon on.
        it->visible = false;
        UpdateDisplay();
    }
}

bool PhoneDisplay::HasIcon(CBaseService* owner, UINT id) const {
    return std::any_of(m_icons.begin(), m_icons.end(),
                       [&](const Icon& i) { return i.owner == owner && i.id == id; });
}

void PhoneDisplay::UpdateIconRow() {
    bool anyFlashing = false;
    for (Icon& icon : m_icons) {
        if (icon.flashing) {
            icon.visible = !icon.visible;
            anyFlashing = true;
        }
    }
    // Ticks without a flashing icon cause no update.
    if (anyFlashing)
        UpdateDisplay();
}

UINT PhoneDisplay::GetID(int index) const {
    return index >= 0 && index < GetIconCount() ? m_icons[index].id : 0;
}

CString PhoneDisplay::GetSectionName(int index) const {
    return index >= 0 && index < GetIconCount() ? m_icons[index].section : CString();
}

CBaseService* PhoneDisplay::GetOwner(int index) const {
    return index >= 0 && index < GetIconCount() ? m_icons[index].owner : nullptr;
}

HBITMAP PhoneDisplay::GetHBitmap(int index) const {
    return index >= 0 && index < GetIconCount() ? m_icons[index].bitmap : nullptr;
}

void PhoneDisplay::SetHBitmap(HBITMAP bitmap, int index) {
    if (index >= 0 && index < GetIconCount())
        m_icons[index].bitmap = bitmap;
}

bool PhoneDisplay::IsVisible(int index) const {
    return index >= 0 && index < GetIconCount() && m_icons[index].visible;
}

bool PhoneDisplay::IsFlashing(int index) const {
    return index >= 0 && index < GetIconCount() && m_icons[index].flashing;
}

void PhoneDisplay::NotifyService(int index) {
    // A negative index stands for slot 1, which is also the fallback when the slot lies past the
    // end.
    int slot = index < 0 ? 1 : index;
    const auto isPhoneIcon = [this](int at, std::initializer_list<UINT> ids) {
        if (at < 0 || at >= GetIconCount() || !IsPhoneSection(m_icons[at].section))
            return false;
        return std::find(ids.begin(), ids.end(), m_icons[at].id) != ids.end();
    };
    // The device and GPRS icons say nothing to tap on; the tap goes to the icon after them.
    if (isPhoneIcon(slot, {158u, 159u, 164u}))
        ++slot;
    // Checked after the first skip, so both can apply: with phone icons 158 and 160 in slots 0 and
    // 1, a tap on slot 0 goes to slot 2.
    if (isPhoneIcon(slot, {160u}))
        ++slot;
    if (slot >= GetIconCount())
        slot = 1;
    if (slot >= GetIconCount())
        return;
    // A copy, because the service may add or remove icons while it handles the click.
    const Icon icon = m_icons[slot];
    if (icon.owner == nullptr)
        return;
    COnUiIconClick click(icon.id, true);
    icon.owner->OnUiIconClick(click);
}

void PhoneDisplay::ReloadSkin() {
    // Bitmaps are fetched again from the stored section and id, so one set through SetHBitmap is
    // replaced.
    for (Icon& icon : m_icons)
        icon.bitmap = SkinIconBitmap(icon.section, icon.id);
    UpdateDisplay();
    UpdateBaseMessage();
}

void PhoneDisplay::UpdateDisplay() {
    if (!CServiceManager::ServiceManagerExists())
        return;
    CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
    // The class is checked first because the static_cast itself verifies nothing.
    if (service != nullptr && service->isnclass(L"CPhoneService"))
        static_cast<CPhoneService*>(service)->UpdateDisplay();
}
