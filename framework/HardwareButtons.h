#pragma once

// The service manager's table of hardware keys bound to a service's user action.

#include "platform/base/Array.h"

class CBaseService;

class CHardwareButtons {
public:
    CHardwareButtons() = default;
    CHardwareButtons(const CHardwareButtons&) = delete;
    CHardwareButtons& operator=(const CHardwareButtons&) = delete;

    // A key bound before keeps its first binding in force.
    void Bind(int key, CBaseService* service, int id);
    // Removes the first binding of the key.
    void Unbind(int key);
    // The first binding of the key; false when there is none.
    bool GetBinding(int key, CBaseService** service, int* id) const;
    // Calls the bound service's OnUserAction with the bound id.
    void Notify(int key);
    void Reset();
    int GetCount() const { return m_keys.GetSize(); }

    // Drops the bindings of a service that is about to be deleted.
    void RemoveService(CBaseService* service);

private:
    int FindKey(int key) const;

    CArray<int, int> m_actionIds;
    CArray<int, int> m_keys;
    CArray<CBaseService*, CBaseService*> m_services;
};
