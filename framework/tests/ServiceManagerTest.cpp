/*
 * These tests check how CServiceManager owns its services, passes events to them and deletes them.
 * Recording services write what happens to them into one shared journal, and a recording sink
 * collects the trace lines, so most tests run an action and then compare the whole sequence.
 * Events are delivered in passes by the priority each service answers. The journal and the sink
 * outlive the single test, so the fixture empties both before each one.
 */
#include "framework/ServiceManager.h"

#include "framework/AppManager.h"
#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/Registry.h"
#include "framework/Trace.h"

#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every test's journal of priority questions, deliveries and deletions, in the order they
// happened.
std::vector<std::wstring> journal;

// Gives its one fixed priority for all three kinds of event it handles. Only the signal quality
// question is journaled, so journals of framework and keyboard events show deliveries alone.
class RecordingService : public CBaseService {
public:
    RecordingService(std::wstring name, PRIO priority, bool enabled = true)
        : name(std::move(name)), priority(priority), enabled(enabled) {}
    // Asks the current manager for its count in the middle of the deletion. This shows whether the
    // manager took the service off its list before deleting it. Without a current manager the
    // count is written as -1.
    ~RecordingService() override {
        const int count = CServiceManager::GetServiceManager() != nullptr
                              ? CServiceManager::GetServiceManager()->GetServiceCount()
                              : -1;
        journal.push_back(L"delete " + name + L" count " + std::to_wstring(count));
    }

    const wchar_t* getnclassname() const override { return name.c_str(); }
    const wchar_t* getnclass() const override { return name.c_str(); }
    bool isnclass(const wchar_t* other) const override { return other != nullptr && name == other; }
    bool isnclassderivedfrom(const wchar_t* other) const override {
        return isnclass(other) || CBaseService::isnclassderivedfrom(other);
    }
    bool IsEnabled() override { return enabled; }
    CString GetTooltip() override { return CString(name.c_str()); }

    PRIO OnSignalQualityPrio(COnSignalQuality&) override {
        journal.push_back(L"ask " + name);
        return priority;
    }
    void OnSignalQuality(COnSignalQuality& event) override {
        journal.push_back(L"deliver " + name);
        // Consuming is set by the test after construction, so one service in a row can consume
        // while the others do not.
        if (consumes)
            event.Consume(true);
    }
    PRIO OnFrameworkPrio(COnFramework&) override { return priority; }
    void OnFramework(COnFramework& event) override {
        journal.push_back(L"framework " + std::to_wstring(event.GetAction()) + L" " + name);
    }
    PRIO OnKeyboardEventPrio(COnKeyboardEvent&) override { return priority; }
    void OnKeyboardEvent(COnKeyboardEvent& event) override {
        journal.push_back(L"key " + std::to_wstring(event.GetMessage()) + L" " +
                          std::to_wstring(event.GetCharcode()) + L" " +
                          std::to_wstring(event.GetKeydata()) + L" " + name);
    }

    // These setters fill members inherited from CBaseService, which DumpServiceInfo prints.
    void SetBuildInfo(const wchar_t* info) { m_strBuildInfo = info; }
    void SetFilename(const wchar_t* file) { m_strFilename = file; }

    std::wstring name;
    PRIO priority;
    bool enabled;
    bool consumes = false;
};

// Journals its loading, so a test can see where that falls relative to the services' start.
class LoadCountingPreferences : public ModulePreferences {
public:
    bool load() override {
        journal.push_back(L"load preferences");
        return true;
    }
    bool reset() override { return true; }
    ModulePreferences* clone() const override { return new LoadCountingPreferences; }
};

// The sink of this test program: the trace manager keeps a sink for the process's life.
class RecordingSink : public CTraceSink {
public:
    void Write(CPartTrace* part, const CString& typeText, const CString& message) override {
        // The lock keeps lines whole if several threads trace at once. Each entry is stored as
        // part, type and message, separated by bars.
        std::scoped_lock guard(lock);
        lines.push_back(std::wstring(part->GetPartName().View()) + L"|" +
                        std::wstring(typeText.View()) + L"|" + std::wstring(message.View()));
    }
    void WriteCritical(CPartTrace* part, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.push_back(std::wstring(part->GetPartName().View()) + L"|CRITICAL|" +
                        std::wstring(message.View()));
    }
    // Hands over the collected lines and leaves an empty list in one locked step, so each call
    // returns only what was traced since the one before.
    std::vector<std::wstring> Take() {
        std::scoped_lock guard(lock);
        return std::exchange(lines, {});
    }

private:
    std::mutex lock; // guards lines
    std::vector<std::wstring> lines;
};

// The sink is created and installed on the first call, and later calls return the same one. It is
// deliberately not deleted, since the trace manager goes on using it.
RecordingSink& Sink() {
    static RecordingSink* sink = [] {
        auto* created = new RecordingSink;
        GetTraceManager()->SetSink(created);
        return created;
    }();
    return sink[0];
}

// Returns null if no part of that name has been registered, so callers must check before using it.
CPartTrace* FindPart(const wchar_t* name) {
    CTraceManager* manager = GetTraceManager();
    for (int i = 0; i < manager->GetPartCount(); ++i)
        if (manager->GetPart(i)->GetPartName() == name)
            return manager->GetPart(i);
    return nullptr;
}

class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing in TearDown is not enough: the manager member is destroyed after TearDown, and
        // the services it still holds then journal their deletion.
        journal.clear();
        Sink().Take();
    }
    void TearDown() override { journal.clear(); }

    // The manager owns the service from here on. The returned pointer is good only until the
    // service is deleted, so this helper suits services that will be accepted.
    RecordingService* Add(const wchar_t* name, PRIO priority) {
        auto* service = new RecordingService(name, priority);
        manager.AddService(service, nullptr);
        return service;
    }

    CServiceManager manager;
};

// Priority 1 is delivered while the services are still being asked, 2 and 3 follow in later
// passes, and 0 means no delivery. With {2, 2, 1, 3, 1}, S2 and S4 get the event during the
// asking, then S0 and S1, and last S3. Services of equal priority keep the order in which they
// were added.
TEST_F(ServiceManagerTest, PassesFollowPriorityThenIndexOrder) {
    struct Case {
        std::vector<PRIO> priorities; // of services S0, S1, ...
        std::vector<std::wstring> deliveredTo;
    };
    const Case cases[] = {
        {{3, 1, 2}, {L"S1", L"S2", L"S0"}},
        {{0, 0, 0}, {}},
        {{2, 2, 1, 3, 1}, {L"S2", L"S4", L"S0", L"S1", L"S3"}},
        {{3, 3, 3}, {L"S0", L"S1", L"S2"}},
        {{4, -1, 1}, {L"S2"}}, // answers outside 0 to 3 are not delivered
        {{1}, {L"S0"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own manager, so the indexes start at S0 again.
        CServiceManager local;
        for (size_t i = 0; i < c.priorities.size(); ++i)
            local.AddService(new RecordingService(L"S" + std::to_wstring(i), c.priorities[i]),
                             nullptr);
        journal.clear();
        COnSignalQuality event(17);
        local.Notify(event);

        std::vector<std::wstring> asked;
        std::vector<std::wstring> delivered;
        bool deliveredBeforeAllAsked = false;
        for (const std::wstring& line : journal) {
            if (line.starts_with(L"ask "))
                asked.push_back(line.substr(4));
            if (line.starts_with(L"deliver ")) {
                delivered.push_back(line.substr(8));
                // Only first-pass services may be delivered while others are still asked.
                const auto index = std::stoul(line.substr(9));
                // asked holds the questions journaled before this delivery. In the five-service
                // case, S0 with priority 2 may therefore be delivered only once asked has five
                // entries.
                if (c.priorities[index] != 1 && asked.size() < c.priorities.size())
                    deliveredBeforeAllAsked = true;
            }
        }
        EXPECT_EQ(delivered, c.deliveredTo);
        EXPECT_EQ(asked.size(), c.priorities.size()) << "each service is asked exactly once";
        EXPECT_FALSE(deliveredBeforeAllAsked);
        // Deletes this case's services. Their journal lines are cleared before the next event is
        // sent.
        local.Exit();
    }
}

TEST_F(ServiceManagerTest, FirstPassDeliversAtOnceBeforeAskingTheNext) {
    Add(L"A", 1);
    Add(L"B", 3);
    Add(L"C", 1);
    COnSignalQuality event(5);
    manager.Notify(event);
    // B answers 3 and is put off, while C, which is asked later, gets the event first. The
    // question to B must stand between the deliveries to A and C, which proves that the manager
    // does not collect all answers before the first pass.
    const std::vector<std::wstring> expected = {L"ask A", L"deliver A", L"ask B",
                                                L"ask C", L"deliver C", L"deliver B"};
    EXPECT_EQ(journal, expected);
}

TEST_F(ServiceManagerTest, ConsumingDoesNotStopDelivery) {
    Add(L"A", 1)->consumes = true;
    Add(L"B", 1);
    Add(L"C", 2);
    COnSignalQuality event(5);
    // The event is sent through its own Notify, which has to find the current manager by itself.
    event.Notify();
    EXPECT_TRUE(event.IsConsumed());
    const std::vector<std::wstring> expected = {L"ask A",     L"deliver A", L"ask B",
                                                L"deliver B", L"ask C",     L"deliver C"};
    EXPECT_EQ(journal, expected);
}

TEST_F(ServiceManagerTest, InitializeLoadsPreferencesThenStartsAndExitDeletesInReverse) {
    Add(L"A", 1);
    Add(L"B", 3);
    Add(L"C", 2);
    manager.RegisterPreference(new LoadCountingPreferences);
    ASSERT_TRUE(manager.Initialize());
    ASSERT_TRUE(manager.Exit());
    // Preferences come first, so they are loaded by the time a service handles its start. Action 0
    // is sent by Initialize and action 1 by Exit, both in priority order A, C, B. Deletion ignores
    // priority and runs backwards through the order of adding: C, B, A.
    const std::vector<std::wstring> expected = {
        L"load preferences", L"framework 0 A", L"framework 0 C", L"framework 0 B", L"framework 1 A",
        L"framework 1 C", L"framework 1 B",
        // While a service is deleted the count already leaves it out.
        L"delete C count 2", L"delete B count 1", L"delete A count 0"};
    EXPECT_EQ(journal, expected);
    // After Exit the manager object still answers, as an empty one.
    EXPECT_EQ(manager.GetServiceCount(), 0);
    EXPECT_EQ(manager.GetService(L"A"), nullptr);
}

// With no services, Initialize returns false before it does any work. The only trace of the
// attempt is a critical message, which is looked for among all lines because others may be
// present.
TEST_F(ServiceManagerTest, InitializeWithoutServicesRefusesAndSaysSo) {
    manager.RegisterPreference(new LoadCountingPreferences);
    EXPECT_FALSE(manager.Initialize());
    EXPECT_TRUE(journal.empty()) << "neither preferences loaded nor COnFramework sent";
    const std::vector<std::wstring> lines = Sink().Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Framework|CRITICAL|No services loaded."),
              lines.end());
}

TEST_F(ServiceManagerTest, LookupsByNameAndIndex) {
    RecordingService* a = Add(L"CPhoneService", 0);
    RecordingService* b = Add(L"CBoxService", 0);
    // A second service with the same name is accepted. Lookup by name finds only the earlier one,
    // so the twin is reached by its index.
    RecordingService* twin = Add(L"CBoxService", 0);
    EXPECT_EQ(manager.GetService(L"CBoxService"), b) << "the first in index order";
    EXPECT_EQ(manager.GetService(CString(L"CPhoneService")), a);
    EXPECT_EQ(manager.GetService(L"cphoneservice"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(manager.GetService(CString(L"CSmsService")), nullptr);
    // The cast selects the overload for plain text, as there is also one taking a CString.
    EXPECT_EQ(manager.GetService(static_cast<const wchar_t*>(nullptr)), nullptr);

    EXPECT_EQ(manager.GetServiceCount(), 3);
    EXPECT_EQ(manager.GetServiceAt(2), twin);
    EXPECT_EQ(manager.GetServiceAt(-1), nullptr);
    EXPECT_EQ(manager.GetServiceAt(3), nullptr);
    EXPECT_EQ(manager.GetServiceInstance(3), nullptr);
    EXPECT_EQ(CServiceManager::GetServiceManager(), &manager);
    EXPECT_EQ(CBaseService::GetServiceManager(), &manager);
    EXPECT_TRUE(CServiceManager::ServiceManagerExists());
}

// The newest manager becomes the current one, even though the fixture's manager already exists.
// Deleting it leaves no current manager: the role does not fall back to the fixture's object,
// which is still alive at the end of the test.
TEST_F(ServiceManagerTest, SingletonLivesWithTheManager) {
    {
        CServiceManager* created =
            static_cast<CServiceManager*>(RUNTIME_CLASS(CServiceManager)->CreateObject());
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(CServiceManager::GetServiceManager(), created);
        delete created;
    }
    EXPECT_FALSE(CServiceManager::ServiceManagerExists());
}

TEST_F(ServiceManagerTest, DisabledServiceIsDeletedAtOnceWithItsBindings) {
    auto* disabled = new RecordingService(L"Off", 1, false);
    // The bindings are made before AddService, while the service is not yet in the list. The
    // manager must remove them from all three tables when it deletes the service, since the tables
    // refer to it by pointer.
    manager.GetWMBindings()->Bind(3025, disabled);
    manager.GetUserActions()->SetAction(L"Off action", 4, disabled);
    manager.GetHardwareButtons()->Bind(0xC1, disabled, 4);
    manager.AddService(disabled, nullptr);

    EXPECT_EQ(manager.GetServiceCount(), 0);
    // The count of 0 shows that the disabled service was not counted, even for a moment, while it
    // was being deleted.
    EXPECT_EQ(journal, std::vector<std::wstring>{L"delete Off count 0"});
    // Before the mend these still named the freed service and the calls below reached it.
    EXPECT_EQ(manager.GetWMBindings()->GetCount(), 0);
    EXPECT_EQ(manager.GetUserActions()->Count(), 0);
    EXPECT_FALSE(manager.GetHardwareButtons()->GetBinding(0xC1, nullptr, nullptr));
    // These calls must find nothing to reach. A leftover entry would lead to the deleted service.
    manager.GetWMBindings()->Notify(3025, 0, 0);
    manager.GetHardwareButtons()->Notify(0xC1);
}

TEST_F(ServiceManagerTest, SixteenthServiceIsDeletedNotLeaked) {
    // Fills the 15 places with S0 to S14. The temporary text lives until the end of the call, and
    // the service keeps its own copy.
    for (int i = 0; i < CServiceManager::kMaxServices; ++i)
        Add((L"S" + std::to_wstring(i)).c_str(), 1);
    auto* extra = new RecordingService(L"Extra", 1);
    manager.GetWMBindings()->Bind(3024, extra);
    // Ownership passes to the manager even when it has no room, so extra is already deleted when
    // this returns and must not be used or deleted again.
    manager.AddService(extra, nullptr);
    EXPECT_EQ(manager.GetServiceCount(), 15);
    EXPECT_EQ(manager.GetService(L"Extra"), nullptr);
    EXPECT_EQ(journal, std::vector<std::wstring>{L"delete Extra count 15"});
    EXPECT_EQ(manager.GetWMBindings()->GetCount(), 0);
}

TEST_F(ServiceManagerTest, ExitDropsBindingsOfDeletedServices) {
    RecordingService* a = Add(L"A", 0);
    Add(L"B", 0);
    manager.GetWMBindings()->Bind(3026, a);
    manager.GetUserActions()->SetAction(L"A action", 1, a);
    manager.GetHardwareButtons()->Bind(0xC2, a, 1);
    // Exit empties the lookup tables along with the services. The tables themselves belong to the
    // manager and can still be called afterwards.
    manager.Exit();
    EXPECT_EQ(manager.GetWMBindings()->GetCount(), 0);
    EXPECT_EQ(manager.GetUserActions()->Count(), 0);
    EXPECT_EQ(manager.GetHardwareButtons()->GetCount(), 0);
    manager.GetWMBindings()->Notify(3026, 0, 0);
    manager.GetHardwareButtons()->Notify(0xC2);
}

TEST_F(ServiceManagerTest, DestroyingWithoutExitDeletesWhatIsHeld) {
    {
        CServiceManager local;
        local.AddService(new RecordingService(L"A", 1), nullptr);
        local.AddService(new RecordingService(L"B", 1), nullptr);
    }
    // The order is the same as with Exit. The counts 1 and 0 also show that the manager is still
    // the current one while its destructor deletes the services, as otherwise they would read -1.
    const std::vector<std::wstring> expected = {L"delete B count 1", L"delete A count 0"};
    EXPECT_EQ(journal, expected);
}

TEST_F(ServiceManagerTest, KeyboardSignalBecomesAnEvent) {
    Add(L"A", 2);
    manager.SignalKeyboardEvent(0x100, 0x41, 99);
    // The arguments arrive as message, character code and key data, in that order: 0x100 is
    // journaled as 256 and 0x41 as 65.
    EXPECT_EQ(journal, std::vector<std::wstring>{L"key 256 65 99 A"});
}

TEST_F(ServiceManagerTest, DumpServiceInfoJoinsEveryService) {
    RecordingService* a = Add(L"Phone", 0);
    a->SetBuildInfo(L"1.0");
    a->SetFilename(L"\\Windows\\Dialmere.dll");
    Add(L"Box", 0);
    // Each service gives a line with its name and build info, followed by a line with its file
    // name if it has one. Box has neither, so its line ends after the colon and space, and no
    // blank line follows.
    EXPECT_EQ(std::wstring(manager.DumpServiceInfo().View()),
              L"Phone: 1.0\n\\Windows\\Dialmere.dll\nBox: \n");
}

TEST_F(ServiceManagerTest, DeliveryIsTracedWithEventAndServiceNames) {
    Add(L"A", 1);
    Add(L"B", 2);
    Add(L"C", 3);
    CPartTrace* part = FindPart(L"Framework");
    ASSERT_NE(part, nullptr);
    // The part belongs to the trace manager and outlives this test, so its types are put back
    // right after the delivery, before any check can end the test early.
    const int before = part->GetCurrentTypes();
    part->SetCurrentTypes(TRACE_TIME);
    COnSignalQuality event(3);
    manager.Notify(event);
    part->SetCurrentTypes(before);

    std::vector<std::wstring> lines = Sink().Take();
    ASSERT_EQ(lines.size(), 4u);
    // The milliseconds vary; everything around them is fixed.
    auto withoutNumber = [](std::wstring line) {
        // Cuts out the first run of digits, so "COnSignalQuality 12 (A)" keeps two spaces in a
        // row, as in the expected texts. The line must contain a digit, otherwise erase throws.
        const size_t digits = line.find_first_of(L"0123456789");
        const size_t end = line.find_first_not_of(L"0123456789", digits);
        return line.erase(digits, end - digits);
    };
    // The first word names the pass: "Before" for priority 1, "Middle" for 2 and "After" for 3.
    // The fourth line gives the total for the whole call.
    EXPECT_EQ(withoutNumber(lines[0]), L"Framework|TIME|Before: COnSignalQuality  (A) \n");
    EXPECT_EQ(withoutNumber(lines[1]), L"Framework|TIME|Middle: COnSignalQuality  (B) \n");
    EXPECT_EQ(withoutNumber(lines[2]), L"Framework|TIME|After: COnSignalQuality  (C) \n");
    EXPECT_EQ(withoutNumber(lines[3]), L"Framework|TIME|Time to notify:  \n");
    // The stopwatch starts with the delivery: the total is this call's time, not the time since
    // the machine started (a minute is far beyond any delivery here).
    const std::wstring& total = lines[3];
    EXPECT_LT(std::stol(total.substr(total.find_first_of(L"0123456789"))), 60000);
}

TEST_F(ServiceManagerTest, AppPathIsTheFolderOfAppName) {
    platform::testing::TempDeviceRoot root;
    CAppManager* context = CAppManager::GetAppManager();
    // The application manager is shared by the whole program, so its registry root and path are
    // saved here and restored at the end.
    const HKEY savedRoot = context->m_hRegRoot;
    const CString savedPath = context->m_strRegPath;
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";

    EXPECT_EQ(std::wstring(manager.GetAppPath().View()), L"") << "no key yet";
    CRegistry registry;
    ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, context->m_strRegPath, KEY_ALL_ACCESS), 0);
    EXPECT_EQ(std::wstring(manager.GetAppPath().View()), L"") << "no AppName value";
    ASSERT_EQ(registry.SetStrValue(L"AppName", L"\\Program Files\\Kestrune GSM\\kvgsm.exe"), 0);
    // The same manager gave an empty path twice before this, so the value is read anew and an
    // empty answer is not remembered. The last backslash goes together with the file name.
    EXPECT_EQ(std::wstring(manager.GetAppPath().View()), L"\\Program Files\\Kestrune GSM");
    // Closed here so that no handle is left open when the temporary root is removed.
    registry.CloseKey();

    context->m_hRegRoot = savedRoot;
    context->m_strRegPath = savedPath;
}

} // namespace
