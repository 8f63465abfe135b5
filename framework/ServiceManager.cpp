/*
 * Owns the loaded services and delivers events to them. Services arrive through LoadServiceDll or
 * AddService, Initialize loads the preferences and announces the start, Notify carries each event
 * to the services in three passes, and Exit announces the end and deletes them. Services and their
 * library handles sit in two arrays under the same index, bounded by m_nCount. The manager
 * constructed last is the one that GetServiceManager returns.
 */
#include "framework/ServiceManager.h"

#include "framework/AppManager.h"
#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/Registry.h"
#include "framework/Timer.h"
#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"

namespace {

// Built on first use, so tracing works no matter how early the first caller runs.
CPartTrace& FrameworkTrace() {
    static CPartTrace part(L"Framework");
    return part;
}

// The priority answers that place a service in a pass.
constexpr PRIO kFirstPass = 1;
constexpr PRIO kMiddlePass = 2;
constexpr PRIO kLastPass = 3;

} // namespace

IMPLEMENT_DYNCREATE(CServiceManager, CObject)

CServiceManager* CServiceManager::m_pServiceManager = nullptr;

// The newest manager takes over the shared pointer, which is why the destructor clears it only if
// it still points to this object.
CServiceManager::CServiceManager() {
    m_pServiceManager = this;
    FrameworkTrace().Output(TRACE_CTORDTOR, L"CServiceManager::CServiceManager() (ctor)\n");
}

CServiceManager::~CServiceManager() {
    FrameworkTrace().Output(TRACE_CTORDTOR, L"CServiceManager::~CServiceManager() (dtor)\n");
    // A manager dropped without Exit would otherwise leak what it still holds.
    for (int index = m_nCount - 1; index >= 0; --index) {
        // The count drops and the slot is cleared before the delete, so a lookup made while the
        // service is being destroyed cannot return it. Going from the end keeps the earlier
        // services available to the later ones.
        m_nCount = index;
        CBaseService* service = m_services[index];
        m_services[index] = nullptr;
        if (service != nullptr)
            DeleteService(service);
    }
    // Done after the services are gone, so that their destructors can still reach the manager.
    if (m_pServiceManager == this)
        m_pServiceManager = nullptr;
}

CServiceManager* CServiceManager::GetServiceManager() {
    return m_pServiceManager;
}

bool CServiceManager::ServiceManagerExists() {
    return m_pServiceManager != nullptr;
}

// True means that the library loaded and its factory made a service. AddService then decides
// whether that service is kept, so true does not promise that it can be found afterwards.
bool CServiceManager::LoadServiceDll(const CString& path) {
    FrameworkTrace().Output(TRACE_INFO, L"Loading service %s\n", path);
    HMODULE library = LoadLibrary(path);
    if (library == nullptr) {
        // Read at once, before another platform call can replace the error code.
        const DWORD error = GetLastError();
        FrameworkTrace().Output(TRACE_ERROR, L"Failed to load dll: GetLastError(%d)\n",
                                static_cast<int>(error));
        return false;
    }
    auto factory = reinterpret_cast<CREATESERVICE>(GetProcAddress(library, "CreateService"));
    if (factory == nullptr) {
        FreeLibrary(library);
        FrameworkTrace().Output(TRACE_ERROR, L"Failed to find CreateService in %s\n", path);
        return false;
    }
    CBaseService* service = factory();
    if (service == nullptr) {
        // Nothing of the library is alive, so it can go again; a load that made no service is
        // a failed load.
        FreeLibrary(library);
        FrameworkTrace().Output(TRACE_ERROR, L"CreateService in %s made no service\n", path);
        return false;
    }
    AddService(service, library);
    return true;
}

// Takes ownership in every case: the service is either stored or deleted here, so the caller must
// not use its pointer afterwards without looking it up. A disabled service or one beyond
// kMaxServices is deleted.
void CServiceManager::AddService(CBaseService* service, HINSTANCE instance) {
    if (service == nullptr)
        return;
    if (!service->IsEnabled()) {
        DeleteService(service);
        return;
    }
    if (m_nCount >= kMaxServices) {
        FrameworkTrace().Output(TRACE_ERROR, L"Too many services: %s not added\n",
                                service->getnclassname());
        DeleteService(service);
        return;
    }
    // Both arrays are filled at the same index before the count grows, which keeps GetServiceAt
    // and GetServiceInstance in step.
    m_services[m_nCount] = service;
    m_instances[m_nCount] = instance;
    ++m_nCount;
}

// The tables drop their entries for the service first, while the pointer is still valid; deleting
// first would leave them referring to freed memory. The caller must already have taken the service
// out of m_services.
void CServiceManager::DeleteService(CBaseService* service) {
    m_wmBindings.RemoveService(service);
    m_userActions.RemoveService(service);
    m_hardwareButtons.RemoveService(service);
    delete service;
}

bool CServiceManager::Initialize() {
    if (m_nCount == 0) {
        FrameworkTrace().Output(TRACE_CRITICAL, L"No services loaded.");
        return false;
    }
    // Loaded before STARTED goes out, so services handling that event run after the preferences
    // have been read.
    m_preferences.load();
    COnFramework started(COnFramework::STARTED);
    Notify(started);
    return true;
}

bool CServiceManager::Exit() {
    // EXITING is delivered while all services are still alive, so that they can use each other one
    // last time. Deletion then runs in reverse order of loading and leaves the count at 0, so the
    // destructor finds nothing more to delete.
    COnFramework exiting(COnFramework::EXITING);
    Notify(exiting);
    for (int index = m_nCount - 1; index >= 0; --index) {
        m_nCount = index;
        CBaseService* service = m_services[index];
        m_services[index] = nullptr;
        if (service != nullptr)
            DeleteService(service);
    }
    return true;
}

// Delivers synchronously in three passes. Services answering 1 are notified during the scan, those
// answering 2 and 3 are set aside for later, and other answers mean no delivery. If A, B, C and D
// answer 2, 1, 3 and 1, the order is B, D, A, C.
void CServiceManager::Notify(CBaseEvent& event) {
    ++m_nDelivering;
    // Lowers the depth on every way out, including an exception from a service. A service may
    // raise another event from its handler, so this is a count and not a flag.
    struct Unwind {
        int& depth;
        ~Unwind() { --depth; }
    } unwind{m_nDelivering};
    Timer stopwatch;
    // Without a sink no line is written, so the clock need not be read for each delivery.
    const bool tracing = GetTraceManager()->GetSink() != nullptr;
    if (tracing)
        stopwatch.reset();
    // A narrow string, which is why the wide trace formats below print it with %S.
    const char* eventName = event.GetRuntimeClass()->m_lpszClassName;

    // Local to the call, so an event raised from within a handler builds its own lists and does
    // not disturb these.
    CBaseService* middle[kMaxServices];
    CBaseService* last[kMaxServices];
    int middleCount = 0;
    int lastCount = 0;

    for (int index = 0; index < m_nCount; ++index) {
        CBaseService* service = m_services[index];
        if (service == nullptr)
            continue;
        // Each service is asked once, in loading order, between the first-pass deliveries; its
        // answer can therefore depend on what earlier services have just done.
        switch (event.Priority(service)) {
        case kFirstPass:
            event.NotifyService(service);
            if (tracing)
                FrameworkTrace().Output(TRACE_TIME, L"Before: %S %d (%s) \n", eventName,
                                        static_cast<int>(stopwatch.gettime()),
                                        service->getnclassname());
            break;
        case kMiddlePass:
            if (middleCount < kMaxServices)
                middle[middleCount++] = service;
            break;
        case kLastPass:
            if (lastCount < kMaxServices)
                last[lastCount++] = service;
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < middleCount; ++i) {
        event.NotifyService(middle[i]);
        if (tracing)
            FrameworkTrace().Output(TRACE_TIME, L"Middle: %S %d (%s) \n", eventName,
                                    static_cast<int>(stopwatch.gettime()),
                                    middle[i]->getnclassname());
    }
    for (int i = 0; i < lastCount; ++i) {
        event.NotifyService(last[i]);
        if (tracing)
            FrameworkTrace().Output(TRACE_TIME, L"After: %S %d (%s) \n", eventName,
                                    static_cast<int>(stopwatch.gettime()),
                                    last[i]->getnclassname());
    }
    if (tracing)
        FrameworkTrace().Output(TRACE_TIME, L"Time to notify: %d \n",
                                static_cast<int>(stopwatch.gettime()));
}

// Returns the first loaded match, or null for a null name or no match. The manager keeps
// ownership. Here the service's isnclass decides; the CString overload compares with getnclassname
// instead.
CBaseService* CServiceManager::GetService(const wchar_t* className) const {
    if (className == nullptr)
        return nullptr;
    for (int index = 0; index < m_nCount; ++index)
        if (m_services[index] != nullptr && m_services[index]->isnclass(className))
            return m_services[index];
    return nullptr;
}

CBaseService* CServiceManager::GetService(const CString& className) const {
    for (int index = 0; index < m_nCount; ++index)
        if (m_services[index] != nullptr && className == m_services[index]->getnclassname())
            return m_services[index];
    return nullptr;
}

CBaseService* CServiceManager::GetServiceAt(int index) const {
    if (index < 0 || index >= m_nCount)
        return nullptr;
    return m_services[index];
}

// Valid for the same indexes as GetServiceAt; outside them the answer is null.
HINSTANCE CServiceManager::GetServiceInstance(int index) const {
    if (index < 0 || index >= m_nCount)
        return nullptr;
    return m_instances[index];
}

int CServiceManager::RegisterPreference(ModulePreferences* preference) {
    return m_preferences.AddPreference(preference);
}

void CServiceManager::SignalKeyboardEvent(UINT message, int charcode, int keydata) {
    // The event lives on the stack and is gone once Notify returns, so handlers must finish with
    // it during delivery.
    COnKeyboardEvent event(message, charcode, keydata);
    Notify(event);
}

CString CServiceManager::DumpServiceInfo() const {
    CString dump;
    for (int index = 0; index < m_nCount; ++index) {
        CBaseService* service = m_services[index];
        if (service == nullptr)
            continue;
        CString entry;
        entry.Format(L"%s: %s\n%s", service->GetTooltip(), service->GetBuildInfo(),
                     service->GetFilename());
        // The line break goes in front of each entry but the first, so the text neither starts nor
        // ends with an empty line.
        if (!dump.IsEmpty())
            dump += L"\n";
        dump += entry;
    }
    return dump;
}

// Gives the folder part of the registered "AppName", or an empty string when the key, the value or
// a backslash is missing. The CAppManager must exist before this is called, as it supplies the
// root and path.
CString CServiceManager::GetAppPath() const {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry registry;
    if (registry.OpenKey(context->GetRegRoot(), context->GetRegPath(), KEY_READ) != 0)
        return CString();
    CString appName;
    if (registry.GetStrValue(L"AppName", appName) != 0)
        return CString();
    const int lastBackslash = appName.ReverseFind(L'\\');
    if (lastBackslash < 0)
        return CString();
    // The backslash itself is cut off: "\Apps\Main\app.exe" gives "\Apps\Main". A file directly
    // under the root, such as "\app.exe", has its backslash at 0 and gives an empty string.
    return appName.Left(lastBackslash);
}
