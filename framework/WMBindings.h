#pragma once

// Window messages of the main frame routed to the services that asked for them.

#include "platform/base/Array.h"
#include "platform/base/Types.h"

class CBaseService;

class CWMBindings {
public:
    CWMBindings() = default;
    CWMBindings(const CWMBindings&) = delete;
    CWMBindings& operator=(const CWMBindings&) = delete;

    // The same message may go to several services, and the same pair may be bound twice.
    void Bind(int message, CBaseService* service);
    // Calls OnMessage of every service bound to `message`, in binding order.
    void Notify(int message, UINT wParam, LPARAM lParam);

    // Drops every binding of a service that is about to be deleted, so no later message
    // reaches a freed object.
    void RemoveService(CBaseService* service);
    int GetCount() const { return m_messages.GetSize(); }

private:
    CDWordArray m_messages;
    CArray<CBaseService*, CBaseService*> m_services;
};
