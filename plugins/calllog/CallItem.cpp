/*
 * Copies a call record member by member; the copy constructor runs through the assignment, so a
 * new member left out of that one list is lost in both kinds of copy.
 */
#include "plugins/calllog/CallItem.h"

IMPLEMENT_DYNCREATE(CCallItem, CBaseItem)

CCallItem::CCallItem() = default;

CCallItem::CCallItem(const CCallItem& other) : CBaseItem() {
    *this = other;
}

CCallItem& CCallItem::operator=(const CCallItem& other) {
    if (this == &other)
        return *this;
    m_strKey = other.m_strKey;
    m_wState = other.m_wState;
    m_wFlags = other.m_wFlags;
    m_strNote = other.m_strNote;
    m_dwDuration = other.m_dwDuration;
    m_strName = other.m_strName;
    m_strNumber = other.m_strNumber;
    m_time = other.m_time;
    m_writtenTime = other.m_writtenTime;
    return *this;
}

CCallItem::~CCallItem() = default;
