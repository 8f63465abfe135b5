#pragma once

// The model behind the phone display: a base message, a queue of temporary two-line messages
// that may expire, driven by one window timer, and the icon row's icons with their owners.
// Used on the user-interface thread only; worker threads hand their texts to the phone window.

#include "platform/base/String.h"
#include "platform/base/Types.h"
#include "platform/gdi/Gdi.h"

#include <map>
#include <vector>

class CBaseService;
class CSkinStatic;
class CWnd;

class PhoneDisplay {
public:
    // The section of the phone's own icons.
    static constexpr const wchar_t* kPhoneSection = L"Phone";

    // Any of the windows may be null (the model then only keeps its state).
    PhoneDisplay(CWnd* owner, CSkinStatic* line1, CSkinStatic* line2, UINT timerId);
    virtual ~PhoneDisplay();
    PhoneDisplay(const PhoneDisplay&) = delete;
    PhoneDisplay& operator=(const PhoneDisplay&) = delete;

    // Shown at once when no message is queued.
    void SetBaseMessage(const CString& l1, const CString& l2);
    void UpdateBaseMessage();
    void GetBaseMessage(CString& l1, CString& l2) const;

    // Queues and shows a message; ms > 0 removes it after that many milliseconds, 0 keeps it
    // until it is removed. Ids count up from 1 and are never reused.
    int AddMessage(const CString& l1, const CString& l2, int ms);
    // Replaces the lines; toFront shows them and makes the message the newest. ms > 0 re-arms
    // its expiry, else it no longer expires. False for an id not queued.
    bool UpdateMessage(int id, const CString& l1, const CString& l2, int ms, bool toFront);
    // Shows the newest remaining message, or the base message when none remains.
    bool RemoveMessage(int id);
    void RemoveAllMessages();
    bool RemoveCurrentMessage();
    void GetCurrentMessage(CString& l1, CString& l2) const;
    bool MessageExists(int id) const;
    int GetCurrentMessageId() const { return m_nCurrentId; }
    int GetMessageCount() const { return static_cast<int>(m_messages.size()); }

    // The owner window's timer tick.
    void OnTimer();

    // Icons of the icon row. position -1 (or outside the row) appends.
    void AddIcon(CBaseService* owner, UINT id, CString section, int position, bool flashing);
    void RemoveIcon(CBaseService* owner, UINT id);
    void FlashingIcon(CBaseService* owner, UINT id, bool flashing);
    // The blink step of the icon row: flips the phase of every flashing icon.
    void UpdateIconRow();
    int GetIconCount() const { return static_cast<int>(m_icons.size()); }
    UINT GetID(int index) const;
    CString GetSectionName(int index) const;
    CBaseService* GetOwner(int index) const;
    HBITMAP GetHBitmap(int index) const;
    void SetHBitmap(HBITMAP bitmap, int index);
    bool IsVisible(int index) const;
    bool IsFlashing(int index) const;
    bool HasIcon(CBaseService* owner, UINT id) const;
    // A tap on the icon row (slot index) or the display: tells the icon's owner.
    void NotifyService(int index);
    void ReloadSkin();

    // Where the shown lines go; the phone window sets them once its statics exist.
    void SetStatics(CSkinStatic* line1, CSkinStatic* line2);

protected:
    // A millisecond clock; tests put their own in its place.
    virtual DWORD Now() const;
    // Tells the phone service to repaint the icon row.
    virtual void UpdateDisplay();

private:
    struct Message {
        int id = 0;
        CString line1;
        CString line2;
    };
    struct Icon {
        CBaseService* owner = nullptr;
        UINT id = 0;
        CString section;
        HBITMAP bitmap = nullptr; // the skin repository's
        bool flashing = false;
        bool visible = false;
    };

    void Show(const CString& l1, const CString& l2, bool repaint);
    void Arm(int id, int ms);
    void RemoveExpiry(int id);
    void StartTimer(int ms);
    int StopTimer();
    int CountdownTimers();
    static HBITMAP SkinIconBitmap(const CString& section, UINT id);

    CWnd* m_pOwner = nullptr;
    CSkinStatic* m_pLine1 = nullptr;
    CSkinStatic* m_pLine2 = nullptr;
    UINT m_nTimerId = 0;
    std::vector<Message> m_messages; // display order, oldest first
    std::vector<Icon> m_icons;       // row order
    CString m_strBase1, m_strBase2;
    CString m_strShown1, m_strShown2;
    int m_nNextId = 1;
    int m_nCurrentId = 0;
    // Remaining milliseconds (unique keys) to message id.
    std::map<int, int> m_expiries;
    DWORD m_dwLastStart = 0;
    bool m_bTimerRunning = false;
};
