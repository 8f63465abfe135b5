#pragma once

// The named actions that services offer, so that a hardware button can be bound to one.

#include "platform/base/Array.h"
#include "platform/base/String.h"

class CBaseService;

class CUserActions {
public:
    CUserActions() = default;
    CUserActions(const CUserActions&) = delete;
    CUserActions& operator=(const CUserActions&) = delete;

    void SetAction(const CString& description, int actionId, CBaseService* service);
    void Reset();
    int Count() const { return m_services.GetSize(); }

    // Empty, 0 or null outside the list.
    CString GetDescription(int index) const;
    int GetActionId(int index) const;
    CBaseService* GetService(int index) const;
    // The index of the first entry with both that id and that service, or -1.
    int FindActionService(int actionId, CBaseService* service) const;

    // Drops the actions of a service that is about to be deleted.
    void RemoveService(CBaseService* service);

private:
    CArray<CBaseService*, CBaseService*> m_services;
    CArray<int, int> m_actionIds;
    CStringArray m_descriptions;
};
