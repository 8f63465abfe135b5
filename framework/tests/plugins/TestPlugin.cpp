// One plug-in source built into several test libraries; the build chooses its class name, its
// priority for COnFramework, whether it is enabled and what its factory does.

#include "framework/tests/plugins/PluginRecorder.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"

#include <cwchar>
#include <string>

namespace {

// Belongs to the test. It is null until SetTestRecorder is called, and nothing is recorded until
// then.
PluginRecorder* recorder = nullptr;

void Record(const std::wstring& line) {
    if (recorder != nullptr)
        recorder->lines.push_back(line);
}

// Starts each recorded line, so several plug-ins can share one recorder and still be told apart.
const std::wstring kName = KV_TEST_CLASS;

class CTestPluginService : public CBaseService {
public:
    // The recorder must be set before the service is created, or the "created" line is lost.
    // Without a service manager nothing is bound.
    CTestPluginService() {
        Record(kName + L" created");
        // Bind the way plug-ins do, from the constructor.
        if (CServiceManager* manager = GetServiceManager()) {
            manager->GetWMBindings()->Bind(kTestPluginMessage, this);
            manager->GetUserActions()->SetAction(L"Test action", kTestPluginAction, this);
            // The key is tied to the same action number that was registered just above.
            manager->GetHardwareButtons()->Bind(kTestPluginKey, this, kTestPluginAction);
        }
    }
    ~CTestPluginService() override { Record(kName + L" deleted"); }

    const wchar_t* getnclassname() const override { return KV_TEST_CLASS; }
    const wchar_t* getnclass() const override { return KV_TEST_CLASS; }
    // Compares the characters, not the pointers, so an equal name held in another library matches
    // too. Null matches nothing.
    bool isnclass(const wchar_t* name) const override {
        return name != nullptr && std::wcscmp(name, KV_TEST_CLASS) == 0;
    }
    bool isnclassderivedfrom(const wchar_t* name) const override {
        return isnclass(name) || CBaseService::isnclassderivedfrom(name);
    }

    bool IsEnabled() override { return KV_TEST_ENABLED; }

    PRIO OnFrameworkPrio(COnFramework&) override { return KV_TEST_PRIORITY; }
    void OnFramework(COnFramework& event) override {
        Record(kName + L" framework " + std::to_wstring(event.GetAction()));
    }
    void OnMessage(int message, UINT, LPARAM) override {
        Record(kName + L" message " + std::to_wstring(message));
    }
    void OnUserAction(int actionId) override {
        Record(kName + L" action " + std::to_wstring(actionId));
    }
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up as "SetTestRecorder". The
// recorder must outlive the services, whose destructors still write to it.
extern "C" void SetTestRecorder(PluginRecorder* testRecorder) {
    recorder = testRecorder;
}

#ifndef KV_TEST_NO_FACTORY
extern "C" CBaseService* CreateService() {
#ifdef KV_TEST_NULL_FACTORY
    // This build has a factory that yields no service, for testing how a loader copes with that.
    return nullptr;
#else
    return new CTestPluginService;
#endif
}
#endif
