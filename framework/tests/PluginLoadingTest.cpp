// Loading real plug-in libraries built for the tests (framework/tests/plugins).

#include "framework/ServiceManager.h"

#include "framework/BaseService.h"
#include "framework/Trace.h"
#include "framework/tests/plugins/PluginRecorder.h"

#include "platform/base/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps trace output as "type|message" lines that tests can compare. The trace part is ignored,
// and critical messages, which come without a type text, get the prefix CRITICAL.
class RecordingSink : public CTraceSink {
public:
    void Write(CPartTrace*, const CString& typeText, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.push_back(std::wstring(typeText.View()) + L"|" + std::wstring(message.View()));
    }
    void WriteCritical(CPartTrace*, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.push_back(L"CRITICAL|" + std::wstring(message.View()));
    }
    // Hands over the collected lines and leaves the sink empty in one locked step, so each call
    // returns only what was traced since the previous one.
    std::vector<std::wstring> Take() {
        std::scoped_lock guard(lock);
        return std::exchange(lines, {});
    }

private:
    std::mutex lock; // guards lines
    std::vector<std::wstring> lines;
};

// Loads real libraries into a fresh CServiceManager for each test. The plug-ins report to
// recorder, and the manager's own trace lines go to the shared sink. Members are destroyed in
// reverse order, so recorder would be gone before manager; TearDown therefore ends the manager
// itself.
class PluginLoadingTest : public ::testing::Test {
protected:
    // Runs once for all tests of the suite. The program folder has to be set before the first
    // LoadLibrary, since the libraries are named without a path.
    static void SetUpTestSuite() {
        platform::SetProgramFolder(KV_TEST_PLUGIN_FOLDER);
        sink = new RecordingSink;
        GetTraceManager()->SetSink(sink);
    }

    void SetUp() override {
        // Let the service manager's errors and loading lines through.
        CTraceManager* traces = GetTraceManager();
        for (int i = 0; i < traces->GetPartCount(); ++i)
            if (traces->GetPart(i)->GetPartName() == L"Framework")
                traces->GetPart(i)->SetCurrentTypes(TRACE_INFO | TRACE_ERROR);
        // The sink outlives the single test, so lines from earlier tests are dropped here.
        sink->Take();
        // Each library gets the recorder separately, before the manager loads it, so that even the
        // creation of a service is recorded.
        for (const wchar_t* library : {L"KvTestAlpha.dll", L"KvTestBeta.dll", L"KvTestDisabled.dll",
                                       L"KvTestNullFactory.dll", L"KvTestNoFactory.dll"})
            HandRecorder(library);
    }

    void TearDown() override {
        // Must come before the libraries are freed: the services' code, including their
        // destructors, lives in those libraries.
        manager.Exit();
        for (HMODULE library : held)
            FreeLibrary(library);
    }

    // Keeps each library loaded for the test so that its recorder outlives the services.
    void HandRecorder(const wchar_t* library) {
        // This extra reference is given back in TearDown. A failed assertion leaves only this
        // function, and SetUp goes on with the next library.
        HMODULE module = LoadLibrary(library);
        ASSERT_NE(module, nullptr) << platform::LastModuleError();
        // Stored before the function is looked up, so TearDown frees the library even if the
        // lookup fails.
        held.push_back(module);
        auto setRecorder =
            reinterpret_cast<SETTESTRECORDER>(GetProcAddress(module, "SetTestRecorder"));
        ASSERT_NE(setRecorder, nullptr);
        setRecorder(&recorder);
    }

    // Searches traced, not the sink, so a test has to fill traced from Take() first. The whole
    // line must match, with its type prefix and line end.
    bool Traced(const std::wstring& line) {
        return std::find(traced.begin(), traced.end(), line) != traced.end();
    }

    static inline RecordingSink* sink = nullptr;
    CServiceManager manager;
    PluginRecorder recorder;
    std::vector<HMODULE> held;
    std::vector<std::wstring> traced;
};

TEST_F(PluginLoadingTest, LoadedServicesAreFoundAndReceiveEventsByPriority) {
    ASSERT_TRUE(manager.LoadServiceDll(L"KvTestAlpha.dll"));
    ASSERT_TRUE(manager.LoadServiceDll(L"KvTestBeta.dll"));
    ASSERT_EQ(manager.GetServiceCount(), 2);

    CBaseService* alpha = manager.GetService(L"CTestAlpha");
    ASSERT_NE(alpha, nullptr);
    // Positions in the table follow the order of loading, whatever the priorities are.
    EXPECT_EQ(manager.GetServiceAt(0), alpha);
    EXPECT_EQ(manager.GetService(CString(L"CTestBeta")), manager.GetServiceAt(1));
    EXPECT_TRUE(alpha->isnclassderivedfrom(L"CBaseService"));
    EXPECT_FALSE(alpha->isnclass(L"CBaseService"));
    // The handle kept is the library the service came from.
    EXPECT_EQ(manager.GetServiceInstance(0), GetModuleHandle(L"KvTestAlpha.dll"));

    ASSERT_TRUE(manager.Initialize());
    // TearDown calls Exit again, so a second call has to be harmless.
    ASSERT_TRUE(manager.Exit());
    // Alpha answers 3 and Beta 1: Beta hears first although Alpha was loaded first.
    const std::vector<std::wstring> expected = {L"CTestAlpha created",    L"CTestBeta created",
                                                L"CTestBeta framework 0", L"CTestAlpha framework 0",
                                                L"CTestBeta framework 1", L"CTestAlpha framework 1",
                                                L"CTestBeta deleted",     L"CTestAlpha deleted"};
    // Comparing the whole list catches a missing or repeated event as well as a wrong order.
    EXPECT_EQ(recorder.lines, expected);
    traced = sink->Take();
    EXPECT_TRUE(Traced(L"INFO|Loading service KvTestAlpha.dll\n"));
}

TEST_F(PluginLoadingTest, DisabledServiceIsDeletedAndItsBindingsGo) {
    // The result is true although no service remains: being disabled is not a loading error.
    // Callers need GetServiceCount to see whether a service was kept.
    EXPECT_TRUE(manager.LoadServiceDll(L"KvTestDisabled.dll"));
    EXPECT_EQ(manager.GetServiceCount(), 0);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::wstring>{L"CTestDisabled created", L"CTestDisabled deleted"}));
    // Its constructor bound a message, an action and a key; none may reach the freed service.
    EXPECT_EQ(manager.GetWMBindings()->GetCount(), 0);
    EXPECT_EQ(manager.GetUserActions()->Count(), 0);
    EXPECT_EQ(manager.GetHardwareButtons()->GetCount(), 0);
    // If a binding had survived, these calls would reach the deleted service. The line count must
    // stay at the two lines for creation and deletion.
    manager.GetWMBindings()->Notify(kTestPluginMessage, 1, 2);
    manager.GetHardwareButtons()->Notify(kTestPluginKey);
    EXPECT_EQ(recorder.lines.size(), 2u);
}

TEST_F(PluginLoadingTest, FifteenServicesAtMostAndTheSixteenthIsDeleted) {
    // Loading the same library again makes a new service each time. Sixteen creations and one
    // deletion give the 17 lines checked below, and the call reports success for the sixteenth as
    // well.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(manager.LoadServiceDll(L"KvTestBeta.dll")) << i;
    EXPECT_EQ(manager.GetServiceCount(), 15);
    ASSERT_EQ(recorder.lines.size(), 17u);
    EXPECT_EQ(recorder.lines.back(), L"CTestBeta deleted");
    // The fifteen kept services still have their bindings; the sixteenth's are gone.
    EXPECT_EQ(manager.GetWMBindings()->GetCount(), 15);
    recorder.lines.clear();
    manager.GetWMBindings()->Notify(kTestPluginMessage, 0, 0);
    EXPECT_EQ(recorder.lines.size(), 15u);
}

TEST_F(PluginLoadingTest, BindingsReachLoadedServices) {
    ASSERT_TRUE(manager.LoadServiceDll(L"KvTestAlpha.dll"));
    ASSERT_TRUE(manager.LoadServiceDll(L"KvTestBeta.dll"));
    // Drops the creation lines so that only notifications are compared.
    recorder.lines.clear();
    manager.GetWMBindings()->Notify(kTestPluginMessage, 0, 0);
    manager.GetHardwareButtons()->Notify(kTestPluginKey); // the first binding of the key wins
    const std::wstring message = std::to_wstring(kTestPluginMessage);
    const std::wstring action = std::to_wstring(kTestPluginAction);
    // A message reaches both services in loading order, while the key stops at Alpha, whose
    // binding turns it into an action.
    EXPECT_EQ(recorder.lines, (std::vector<std::wstring>{L"CTestAlpha message " + message,
                                                         L"CTestBeta message " + message,
                                                         L"CTestAlpha action " + action}));
    EXPECT_EQ(manager.GetUserActions()->FindActionService(kTestPluginAction,
                                                          manager.GetService(L"CTestBeta")),
              1);
}

TEST_F(PluginLoadingTest, BadLibrariesFailCleanlyAndLeaveTheTableAlone) {
    struct Case {
        const wchar_t* library;
        std::wstring traceLine;
    };
    // The three ways to fail each have their own trace line: no exported factory, a factory that
    // returns null, and a library that can't be found, for which Windows reports error 126.
    const Case cases[] = {
        {L"KvTestNoFactory.dll", L"ERROR|Failed to find CreateService in KvTestNoFactory.dll\n"},
        {L"KvTestNullFactory.dll",
         L"ERROR|CreateService in KvTestNullFactory.dll made no service\n"},
        {L"KvNoSuchPlugin.dll", L"ERROR|Failed to load dll: GetLastError(126)\n"},
    };
    for (const Case& c : cases) {
        // Empties the sink so that the line found below comes from this case.
        sink->Take();
        EXPECT_FALSE(manager.LoadServiceDll(c.library)) << c.library;
        EXPECT_EQ(manager.GetServiceCount(), 0);
        traced = sink->Take();
        EXPECT_TRUE(Traced(c.traceLine)) << c.library;
    }
    EXPECT_TRUE(recorder.lines.empty());
    // With no service in the table, Initialize reports failure.
    EXPECT_FALSE(manager.Initialize());
}

} // namespace
