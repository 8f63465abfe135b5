/*
 * Keeps key bindings in three parallel arrays, where one index gives the key, the service and the
 * action id of a binding. Lookups use a linear search for the first match, so an older binding
 * hides later ones of the same key until it is unbound.
 */
#include "framework/HardwareButtons.h"

#include "framework/BaseService.h"

int CHardwareButtons::FindKey(int key) const {
    for (int i = 0; i < m_keys.GetSize(); ++i)
        if (m_keys[i] == key)
            return i;
    return -1;
}

void CHardwareButtons::Bind(int key, CBaseService* service, int id) {
    m_actionIds.Add(id);
    m_keys.Add(key);
    m_services.Add(service);
}

void CHardwareButtons::Unbind(int key) {
    const int index = FindKey(key);
    if (index < 0)
        return;
    m_actionIds.RemoveAt(index);
    m_keys.RemoveAt(index);
    m_services.RemoveAt(index);
}

bool CHardwareButtons::GetBinding(int key, CBaseService** service, int* id) const {
    const int index = FindKey(key);
    if (index < 0)
        return false;
    if (service != nullptr)
        *service = m_services[index];
    if (id != nullptr)
        *id = m_actionIds[index];
    return true;
}

void CHardwareButtons::Notify(int key) {
    const int index = FindKey(key);
    if (index < 0)
        return;
    // A null service still counts as a binding for GetBinding, but there is nobody to notify.
    if (CBaseService* service = m_services[index])
        service->OnUserAction(m_actionIds[index]);
}

void CHardwareButtons::Reset() {
    m_actionIds.RemoveAll();
    m_keys.RemoveAll();
    m_services.RemoveAll();
}

void CHardwareButtons::RemoveService(CBaseService* service) {
    // Walks from the end because RemoveAt shifts the entries after i, and those have already been
    // checked. A service bound to several keys loses all of them.
    for (int i = m_services.GetSize() - 1; i >= 0; --i) {
        if (m_services[i] == service) {
            m_actionIds.RemoveAt(i);
            m_keys.RemoveAt(i);
            m_services.RemoveAt(i);
        }
    }
}
