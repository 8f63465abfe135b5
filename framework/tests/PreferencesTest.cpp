/*
 * Checks the settings objects: ApplicationPreferences as an owning, ordered set of
 * ModulePreferences, and SimpleServicePreferences, which reads one on/off value from the registry.
 * The first tests use a recording class that logs its calls and counts its live objects, which
 * makes order, cloning and freeing visible. Others go through CServiceManager to show that a
 * settings event carries a copy from before the change and that Initialize loads registered
 * settings. Registry tests point the shared application manager at a test path and put it back
 * afterwards.
 */
#include "framework/Preferences.h"

#include "framework/AppManager.h"
#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/Registry.h"
#include "framework/ServiceManager.h"

#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> calls;
// Every TestPreferences constructor adds one and the destructor takes one away, so a leaked clone
// or a double delete shows as a wrong number. SetUp sets it back to 0.
int liveObjects = 0;

// A module's settings with one value; answers to its own name and, optionally, to a shared one.
class TestPreferences : public ModulePreferences {
public:
    explicit TestPreferences(std::wstring name, std::wstring alias = L"")
        : name(std::move(name)), alias(std::move(alias)) {
        ++liveObjects;
    }
    // Written out because an implicit copy constructor would not count the new object, and
    // destroying clones would then push liveObjects too low.
    TestPreferences(const TestPreferences& other)
        : ModulePreferences(other), name(other.name), alias(other.alias), value(other.value) {
        ++liveObjects;
    }
    ~TestPreferences() override { --liveObjects; }

    bool isnclass(const wchar_t* other) const override {
        // The null test comes first because comparing a std::wstring with a null pointer is
        // undefined. An empty alias is left out, so asking for an empty name doesn't match by
        // accident.
        return other != nullptr && (name == other || (!alias.empty() && alias == other));
    }
    bool load() override {
        calls.push_back(L"load " + name);
        return false; // the set ignores the results
    }
    bool save() override {
        calls.push_back(L"save " + name);
        return false;
    }
    bool reset() override {
        calls.push_back(L"reset " + name);
        value = 0;
        return false;
    }
    // The copy goes through the counting constructor, and the caller owns the result.
    ModulePreferences* clone() const override { return new TestPreferences(*this); }

    std::wstring name;
    std::wstring alias;
    int value = 0;
};

// Answers to its own name only, which lets a test show that isnclassderivedfrom still finds the
// bases without help from isnclass.
class PhoneServicePreferences : public SimpleServicePreferences {
public:
    PhoneServicePreferences() : SimpleServicePreferences(L"Phone", true) {}
    bool isnclass(const wchar_t* other) const override {
        return other != nullptr && std::wcscmp(other, L"PhoneServicePreferences") == 0;
    }
};

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        liveObjects = 0;
    }
};

TEST_F(PreferencesTest, LookupByClassNameTakesTheFirstThatAnswers) {
    ApplicationPreferences set;
    // The set takes ownership of what is added, so a and b are never deleted here. They share an
    // alias to show that the earlier one wins.
    auto* a = new TestPreferences(L"APrefs", L"Shared");
    auto* b = new TestPreferences(L"BPrefs", L"Shared");
    EXPECT_EQ(set.AddPreference(a), 0);
    EXPECT_EQ(set.AddPreference(b), 1);
    // AddPreference returns the index of the new entry, or -1 for null, which is not stored.
    EXPECT_EQ(set.AddPreference(nullptr), -1);
    EXPECT_EQ(set.GetPreference(L"BPrefs"), b);
    EXPECT_EQ(set.GetPreference(L"Shared"), a);
    EXPECT_EQ(set.GetPreference(L"Unknown"), nullptr);
    // The cast selects the lookup by class name, which must answer null for a null name.
    EXPECT_EQ(set.GetPreference(static_cast<const wchar_t*>(nullptr)), nullptr);
    EXPECT_EQ(set.GetPreference(1), b);
    EXPECT_EQ(set.GetPreference(2), nullptr);
    EXPECT_EQ(set.GetPreference(-1), nullptr);
}

TEST_F(PreferencesTest, SetOperationsReachEveryObjectInOrder) {
    ApplicationPreferences set;
    set.AddPreference(new TestPreferences(L"A"));
    set.AddPreference(new TestPreferences(L"B"));
    // The objects return false from all three operations, yet the set returns true. Callers can't
    // learn from the result that a single module failed.
    EXPECT_TRUE(set.load());
    EXPECT_TRUE(set.save());
    EXPECT_TRUE(set.reset());
    const std::vector<std::wstring> expected = {L"load A", L"load B",  L"save A",
                                                L"save B", L"reset A", L"reset B"};
    EXPECT_EQ(calls, expected);
}

TEST_F(PreferencesTest, CopiesHoldClonesAndFreeOnlyThem) {
    ApplicationPreferences live;
    auto* a = new TestPreferences(L"A");
    a->value = 7;
    live.AddPreference(a);
    live.AddPreference(new TestPreferences(L"B"));
    {
        ApplicationPreferences copy(live);
        // Two originals and two clones.
        EXPECT_EQ(liveObjects, 4);
        auto* cloned = static_cast<TestPreferences*>(copy.GetPreference(L"A"));
        ASSERT_NE(cloned, nullptr);
        EXPECT_NE(cloned, a);
        EXPECT_EQ(cloned->value, 7);
        EXPECT_EQ(static_cast<TestPreferences*>(copy.GetPreference(1))->name, L"B");
    }
    EXPECT_EQ(liveObjects, 2);
    EXPECT_EQ(a->value, 7) << "the original survives the copy's destruction";

    // "Old" makes the count meaningful: two objects in live and two clones make 4, and an "Old"
    // that was not freed would make 5.
    ApplicationPreferences assigned;
    assigned.AddPreference(new TestPreferences(L"Old"));
    assigned = live;
    EXPECT_EQ(liveObjects, 4) << "the object held before the assignment is freed";
    EXPECT_EQ(assigned.GetPreference(L"Old"), nullptr);
    // Self-assignment must not free the objects before they are cloned. The count and the lookup
    // below show that they are still there.
    assigned = assigned;
    EXPECT_EQ(liveObjects, 4);
    EXPECT_NE(assigned.GetPreference(L"B"), nullptr);
}

TEST_F(PreferencesTest, SettingsChangeCarriesTheValuesBeforeTheChange) {
    CServiceManager manager;
    auto* live = new TestPreferences(L"PhonePreferences");
    live->value = 1;
    // The manager owns the object from here on; the test keeps the pointer only to change the
    // value.
    manager.RegisterPreference(live);

    // Reads the same setting twice while the event is delivered, once from the event's copy and
    // once from the live set, and keeps the pair for the test.
    class Comparer : public CBaseService {
    public:
        PRIO OnSettingsChangePrio(COnSettingsChange&) override { return 1; }
        void OnSettingsChange(COnSettingsChange& event) override {
            auto* before = static_cast<TestPreferences*>(
                event.m_prevSettings.GetPreference(L"PhonePreferences"));
            auto* now = static_cast<TestPreferences*>(
                GetServiceManager()->GetApplicationPreferences()->GetPreference(
                    L"PhonePreferences"));
            seen = {before->value, now->value};
        }
        // Starts at values no setting has here, so an event that was never delivered fails the
        // comparison.
        std::pair<int, int> seen{-1, -1};
    };
    auto* comparer = new Comparer;
    manager.AddService(comparer, nullptr);
    {
        COnSettingsChange change;
        // The copy has to be taken before the live value changes. It holds a clone with value 1,
        // while the live object goes on to 2, and that gives the expected pair (1, 2).
        change.m_prevSettings = *manager.GetApplicationPreferences();
        live->value = 2;
        live->save();
        change.Notify();
        // Read before Exit, since the manager owns the service.
        EXPECT_EQ(comparer->seen, std::make_pair(1, 2));
    }
    EXPECT_EQ(liveObjects, 1) << "the event's clones go with it";
    manager.Exit();
}

// The application manager is shared by the whole process, so its registry root and path are saved
// in SetUp and restored in TearDown; otherwise later tests would read from the test path.
struct PreferencesRegistryTest : public PreferencesTest {
    void SetUp() override {
        // This override hides the base version, so the call is needed to clear calls and
        // liveObjects.
        PreferencesTest::SetUp();
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
    }
    void TearDown() override {
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }
    // Creates the key if needed and writes the number under the path that the preferences read
    // from. A failed assertion leaves only this helper, not the calling test.
    void WriteEnabled(const wchar_t* value, unsigned long data) {
        CRegistry registry;
        ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, context->m_strRegPath, KEY_ALL_ACCESS), 0);
        ASSERT_EQ(registry.SetNumValue(value, data), 0);
    }

    platform::testing::TempDeviceRoot root;
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

TEST_F(PreferencesRegistryTest, SimpleServicePreferencesLoadTheServiceValue) {
    struct Case {
        bool defaultEnabled;
        bool writeValue;
        unsigned long value;
        bool expected;
    };
    // The value wins over the default when it exists, and any non-zero number counts as on: 5
    // gives true. Without a value the default stays.
    const Case cases[] = {
        {true, true, 0, false}, {true, false, 0, true}, {false, false, 0, false},
        {false, true, 1, true}, {false, true, 5, true},
    };
    for (const Case& c : cases) {
        // Removes what the previous case wrote, so a case without a value really finds none.
        CRegistry().DeleteKey(HKEY_LOCAL_MACHINE, context->m_strRegPath);
        // The value's name is the service name followed by "Service": Phone is read from
        // PhoneService.
        if (c.writeValue)
            WriteEnabled(L"PhoneService", c.value);
        SimpleServicePreferences preferences(L"Phone", c.defaultEnabled);
        EXPECT_EQ(preferences.m_bEnabled, c.defaultEnabled) << "reset by the constructor";
        // A missing value is not an error: load still returns true.
        EXPECT_TRUE(preferences.load());
        EXPECT_EQ(preferences.m_bEnabled, c.expected)
            << c.defaultEnabled << " " << c.writeValue << " " << c.value;
        EXPECT_TRUE(preferences.save());
        EXPECT_TRUE(preferences.reset());
        // reset goes back to the constructor's default and not to the registry value, which still
        // exists in the cases that wrote one.
        EXPECT_EQ(preferences.m_bEnabled, c.defaultEnabled);
    }
}

TEST_F(PreferencesRegistryTest, SimpleServicePreferencesCloneAndNames) {
    // Off in the registry but on by default: the clone's false can then only come from copying the
    // loaded state, not from a fresh construction.
    WriteEnabled(L"PhoneService", 0);
    SimpleServicePreferences preferences(L"Phone", true);
    preferences.load();
    std::unique_ptr<ModulePreferences> clone(preferences.clone());
    auto* copy = static_cast<SimpleServicePreferences*>(clone.get());
    EXPECT_FALSE(copy->m_bEnabled);
    EXPECT_EQ(copy->m_strName, L"Phone");
    EXPECT_TRUE(copy->m_bDefault);
    EXPECT_TRUE(copy->isnclass(L"SimpleServicePreferences"));
    // isnclass accepts only the object's own class name; bases are found through
    // isnclassderivedfrom.
    EXPECT_FALSE(copy->isnclass(L"ModulePreferences"));
    EXPECT_TRUE(copy->isnclassderivedfrom(L"ModulePreferences"));
    EXPECT_STREQ(copy->getnclassname(), L"SimpleServicePreferences");

    // A subclass names only itself in isnclass, yet still derives from both bases.
    PhoneServicePreferences derived;
    EXPECT_TRUE(derived.isnclassderivedfrom(L"SimpleServicePreferences"));
    EXPECT_TRUE(derived.isnclassderivedfrom(L"ModulePreferences"));
    EXPECT_FALSE(derived.isnclassderivedfrom(L"PhonePreferences"));
}

TEST_F(PreferencesRegistryTest, InitializeLoadsRegisteredPreferencesFromTheRegistry) {
    // Written before Initialize, which is the call that loads the registered preferences. The
    // default is true, so a false afterwards proves the load.
    WriteEnabled(L"AddressService", 0);
    CServiceManager manager;
    auto* address = new SimpleServicePreferences(L"Address", true);
    manager.RegisterPreference(address);
    // A plain service is enough; it is here because Initialize fails for a manager without
    // services.
    manager.AddService(new CBaseService, nullptr);
    ASSERT_TRUE(manager.Initialize());
    // Checked before Exit, while the manager that owns the object is still running.
    EXPECT_FALSE(address->m_bEnabled);
    manager.Exit();
}

} // namespace
