#include "framework/WMBindings.h"

#include "framework/BaseService.h"

void CWMBindings::Bind(int message, CBaseService* service) {
    if (service == nullptr)
        return;
    m_messages.Add(static_cast<DWORD>(message));
    m_services.Add(service);
}

void CWMBindings::Notify(int message, UINT wParam, LPARAM lParam) {
    // The size is read on every step: a handler may bind or drop services while we walk.
    for (int i = 0; i < m_messages.GetSize(); ++i) {
        if (m_messages[i] != static_cast<DWORD>(message))
            continue;
        if (CBaseService* service = m_services[i])
            service->OnMessage(message, wParam, lParam);
    }
}

void CWMBindings::RemoveService(CBaseService* service) {
    for (int i = m_services.GetSize() - 1; i >= 0; --i) {
        if (m_services[i] == service) {
            m_services.RemoveAt(i);
            m_messages.RemoveAt(i);
        }
    }
}
