#pragma once

// One logged call as the call log's folders and display hold it: a copy of its store record.
// Each folder and the display keep copies of their own, so no holder frees what another uses.

#include "plugins/boxes/BaseItem.h"

#include "platform/base/Time.h"

// Call record flags.
inline constexpr WORD kCallUnseen = 0x01;   // set on every incoming call when it is logged
inline constexpr WORD kCallInCalls = 0x02;  // belongs to "Calls"
inline constexpr WORD kCallMissed = 0x04;   // belongs to "Missed Calls"
inline constexpr WORD kCallWithNote = 0x08; // belongs to "Calls w. note"
inline constexpr WORD kCallPriority = 0x10; // "High prio"
inline constexpr WORD kCallOutgoing = 0x40;
inline constexpr WORD kCallIncoming = 0x80;
inline constexpr WORD kCallIncomingFlags = kCallIncoming | kCallInCalls | kCallUnseen; // 0x83
inline constexpr WORD kCallOutgoingFlags = kCallOutgoing | kCallInCalls;               // 0x42
inline constexpr WORD kCallMissedFlags = kCallIncoming | kCallMissed | kCallUnseen;    // 0x85

class CCallItem : public CBaseItem {
    DECLARE_DYNCREATE(CCallItem)
public:
    CCallItem();
    CCallItem(const CCallItem& other);
    CCallItem& operator=(const CCallItem& other);
    ~CCallItem() override;

    // Store property 102: 2 when the record was added, 1 when it was rewritten.
    WORD m_wState = 0;
    WORD m_wFlags = 0;
    CString m_strNote;
    DWORD m_dwDuration = 0; // seconds
    CString m_strName;
    CString m_strNumber;
    CTime m_time;
    CTime m_writtenTime;
};
