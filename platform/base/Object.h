#pragma once

// The framework's root class and its run-time class records: class names as 8-bit text,
// creation by record, schema numbers for archived classes, and safe down-casts.

#include "platform/base/Types.h"

class CArchive;
class CObject;

// Marks a schema number whose older versions a class still reads; the class then sees the
// number found in the archive in CArchive::GetObjectSchema.
#define VERSIONABLE_SCHEMA (0x80000000u)
// Schema of a class that is not archived.
#define KV_NO_SCHEMA (0xFFFFu)

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    // A new object of the class, or null when the class is not dynamically creatable or its
    // construction failed.
    CObject* CreateObject();
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // The registered class of that exact (case-sensitive) name, or null.
    static CRuntimeClass* FromName(LPCSTR lpszClassName);
    static CRuntimeClass* FromName(LPCWSTR lpszClassName);
};

class CObject {
public:
    static CRuntimeClass classCObject;

    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    BOOL IsSerializable() const;

    virtual void Serialize(CArchive& ar);

protected:
    CObject() = default;

public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

namespace platform::detail {

// Keeps a class record findable by name while the module that defines it is loaded.
class RuntimeClassRegistration {
public:
    explicit RuntimeClassRegistration(CRuntimeClass* runtimeClass);
    ~RuntimeClassRegistration();
    RuntimeClassRegistration(const RuntimeClassRegistration&) = delete;
    RuntimeClassRegistration& operator=(const RuntimeClassRegistration&) = delete;

private:
    CRuntimeClass* registered;
};

// Defined with CArchive; lets IMPLEMENT_SERIAL work where only this header is included.
CObject* ReadArchivedObject(CArchive& ar, const CRuntimeClass* requested);

} // namespace platform::detail

// The object when it is of the class (or derived from it), else null.
CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Unlike the framework's release build, a static down-cast to the wrong class gives null
// instead of a pointer of the wrong type.
#define DYNAMIC_DOWNCAST(class_name, object)                                                       \
    (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))
#define STATIC_DOWNCAST(class_name, object) DYNAMIC_DOWNCAST(class_name, object)

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static CRuntimeClass class##class_name;                                                        \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                                 \
    DECLARE_DYNCREATE(class_name)                                                                  \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define KV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                    \
    CRuntimeClass class_name::class##class_name = {                                                \
        #class_name, static_cast<int>(sizeof(class_name)), (wSchema), (pfnNew),                    \
        RUNTIME_CLASS(base_class_name)};                                                           \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                          \
    }                                                                                              \
    static const platform::detail::RuntimeClassRegistration kvRegistration##class_name(            \
        RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    KV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, KV_NO_SCHEMA, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    KV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, KV_NO_SCHEMA, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                     \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    KV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, (wSchema), class_name::CreateObject)    \
    CArchive& operator>>(CArchive& ar, class_name*& pOb) {                                         \
        pOb = static_cast<class_name*>(                                                            \
            platform::detail::ReadArchivedObject(ar, RUNTIME_CLASS(class_name)));                  \
        return ar;                                                                                 \
    }
