/*
 * Keeps the list of actions in three parallel arrays, where one index stands for one action's
 * service, id and description. Every add or removal must therefore touch all three, and an index
 * is good only until the next removal.
 */
#include "framework/UserActions.h"

void CUserActions::SetAction(const CString& description, int actionId, CBaseService* service) {
    m_services.Add(service);
    m_actionIds.Add(actionId);
    m_descriptions.Add(description);
}

void CUserActions::Reset() {
    m_services.RemoveAll();
    m_actionIds.RemoveAll();
    m_descriptions.RemoveAll();
}

CString CUserActions::GetDescription(int index) const {
    if (index < 0 || index >= Count())
        return CString();
    return m_descriptions[index];
}

int CUserActions::GetActionId(int index) const {
    if (index < 0 || index >= Count())
        return 0;
    return m_actionIds[index];
}

CBaseService* CUserActions::GetService(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_services[index];
}

int CUserActions::FindActionService(int actionId, CBaseService* service) const {
    for (int i = 0; i < Count(); ++i)
        if (m_actionIds[i] == actionId && m_services[i] == service)
            return i;
    return -1;
}

void CUserActions::RemoveService(CBaseService* service) {
    // Runs backwards because RemoveAt moves later entries down. With matches at 1 and 2, a forward
    // walk would remove 1 and step over the other.
    for (int i = Count() - 1; i >= 0; --i) {
        if (m_services[i] == service) {
            m_services.RemoveAt(i);
            m_actionIds.RemoveAt(i);
            m_descriptions.RemoveAt(i);
        }
    }
}
