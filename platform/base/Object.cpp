/*
 * Keeps class records findable by name and answers questions of kind and schema from them. Static
 * registration objects add their record to one locked, process-wide list when constructed and take
 * it out when destroyed; FromName searches that list. IsKindOf and AfxDynamicDownCast do not use
 * the list but follow the base-class pointers from record to record.
 */
#include "platform/base/Object.h"

#include "platform/base/Exception.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct ClassRegistry {
    std::mutex lock; // guards classes
    std::vector<CRuntimeClass*> classes;
};

ClassRegistry& registry() {
    // Never destroyed: plug-ins may unregister their classes while the process exits.
    static auto* classes = new ClassRegistry;
    return *classes;
}

// Only the record's address is stored, so it does not matter that the record is defined further
// down.
const platform::detail::RuntimeClassRegistration registerCObject(RUNTIME_CLASS(CObject));

} // namespace

// The null base pointer ends the walk in IsDerivedFrom.
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), KV_NO_SCHEMA,
                                       nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const {
    return GetRuntimeClass()->m_wSchema != KV_NO_SCHEMA;
}

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() {
    if (m_pfnCreateObject == nullptr)
        return nullptr;
    try {
        return m_pfnCreateObject();
    } catch (CException* e) {
        // Framework exceptions are caught by pointer and must be released by the catcher.
        // Exceptions of other types, apart from bad_alloc, pass on to the caller.
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    if (pBaseClass == nullptr)
        return FALSE;
    // The walk starts at the class itself, so a class counts as derived from itself. Records are
    // compared by address, not by name.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == pBaseClass)
            return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
    if (lpszClassName == nullptr || *lpszClassName == '\0')
        return nullptr;
    auto& classes = registry();
    std::scoped_lock guard(classes.lock);
    for (CRuntimeClass* c : classes.classes) {
        // If two records share a name, the one registered first is found.
        if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0)
            return c;
    }
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(LPCWSTR lpszClassName) {
    if (lpszClassName == nullptr)
        return nullptr;
    const std::string name = platform::ToAnsi(lpszClassName);
    return FromName(name.c_str());
}

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
    if (pObject != nullptr && pObject->IsKindOf(pClass))
        return pObject;
    return nullptr;
}

namespace platform::detail {

RuntimeClassRegistration::RuntimeClassRegistration(CRuntimeClass* runtimeClass)
    : registered(runtimeClass) {
    auto& classes = registry();
    std::scoped_lock guard(classes.lock);
    classes.classes.push_back(runtimeClass);
}

RuntimeClassRegistration::~RuntimeClassRegistration() {
    auto& classes = registry();
    std::scoped_lock guard(classes.lock);
    // Takes out one entry only, so a record registered twice stays findable until both
    // registrations are gone.
    auto found = std::find(classes.classes.begin(), classes.classes.end(), registered);
    if (found != classes.classes.end())
        classes.classes.erase(found);
}

} // namespace platform::detail
