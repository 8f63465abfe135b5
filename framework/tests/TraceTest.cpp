/*
 * Tests the path of a trace line from a CPartTrace, through its type mask, to the sink installed
 * in the trace manager. The mask comes from the registry when the first line is written with a
 * sink present, and an "All" value there wins over the part's own. The fixture points the global
 * manager at a test key and a recording sink, so masks must be written before a part's first
 * output. Later tests cover the registration of parts, the ownership of sinks and racing threads.
 */
#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trace_test {

namespace {

const wchar_t* const kTracePath = L"Software\\Quorvane\\TraceTest\\Trace";

struct Line {
    std::wstring part;
    std::wstring type;
    std::wstring message;
    // Tells which sink method delivered the line; critical lines arrive without a type text.
    bool critical;
};

class RecordingSink : public CTraceSink {
public:
    explicit RecordingSink(std::vector<Line>& lines) : lines(lines) {}
    void Write(CPartTrace* part, const CString& typeText, const CString& message) override {
        // The racing test shows that several threads may write to one sink at once. The mutex
        // belongs to the sink, so two sinks sharing a vector must not be written to at the same
        // time.
        std::scoped_lock guard(lock);
        lines.push_back({std::wstring(part->GetPartName().View()), std::wstring(typeText.View()),
                         std::wstring(message.View()), false});
    }
    void WriteCritical(CPartTrace* part, const CString& message) override {
        std::scoped_lock guard(lock);
        lines.push_back(
            {std::wstring(part->GetPartName().View()), L"", std::wstring(message.View()), true});
    }

private:
    std::mutex lock;
    std::vector<Line>& lines;
};

void SetMask(const wchar_t* name, DWORD mask) {
    HKEY key = nullptr;
    // Creates the key or opens an existing one, so repeated calls add values under the same path.
    // A failed ASSERT leaves this helper but not the test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTracePath, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof(mask)),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

// The global manager lives for the whole process; each test installs its own sink and path.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetTraceManager()->SetRegPath(HKEY_LOCAL_MACHINE, kTracePath);
        GetTraceManager()->SetSink(new RecordingSink(lines));
    }
    // Must run before the vector is destroyed. The manager keeps replaced sinks alive, so the old
    // one still holds its reference but receives no further lines.
    void TearDown() override { GetTraceManager()->SetSink(nullptr); }

    platform::testing::TempDeviceRoot root;
    std::vector<Line> lines;
};

TEST_F(TraceTest, AllOverridesThePartsOwnValue) {
    SetMask(L"All", TRACE_INFO | TRACE_ERROR);
    SetMask(L"Modem", TRACE_WARNING);
    CPartTrace part(L"Modem");
    part.Output(TRACE_INFO, L"info %d\n", 1);
    // Dropped although the part's own value allows warnings: the mask in force is 1 | 4 from
    // "All", which replaces the own value and is not combined with it.
    part.Output(TRACE_WARNING, L"warning\n");
    part.Output(TRACE_ERROR, L"error %s\n", CString(L"x"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, L"INFO");
    EXPECT_EQ(lines[0].message, L"info 1\n");
    EXPECT_EQ(lines[0].part, L"Modem");
    EXPECT_EQ(lines[1].type, L"ERROR");
    EXPECT_EQ(lines[1].message, L"error x\n");
    EXPECT_EQ(part.GetCurrentTypes(), TRACE_INFO | TRACE_ERROR);
}

TEST_F(TraceTest, PartsOwnValueWithoutAll) {
    SetMask(L"Modem", TRACE_WARNING);
    SetMask(L"Other", TRACE_INFO);
    CPartTrace part(L"Modem");
    part.Output(TRACE_INFO, L"info\n");
    part.Output(TRACE_WARNING, L"warning\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, L"WARNING");
}

TEST_F(TraceTest, WithNoValueOnlyCriticalLinesPass) {
    CPartTrace part(L"Quiet");
    for (TRACETYPE type :
         {TRACE_INFO, TRACE_WARNING, TRACE_ERROR, TRACE_TIME, TRACE_CTORDTOR, TRACE_MEMORY})
        part.Output(type, L"dropped\n");
    // In a wide format string %S takes a narrow string, hence the plain literal.
    part.Output(TRACE_CRITICAL, L"critical %S\n", "line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].critical);
    EXPECT_EQ(lines[0].message, L"critical line\n");
}

TEST_F(TraceTest, MaskIsReadAtTheFirstLineAfterASinkExists) {
    // The fixture has already installed a sink, so it is removed to reach the state without one.
    GetTraceManager()->SetSink(nullptr);
    SetMask(L"Late", TRACE_INFO);
    CPartTrace part(L"Late");
    part.Output(TRACE_INFO, L"before\n");
    EXPECT_EQ(part.GetCurrentTypes(), 0) << "no sink: the mask must not be loaded yet";

    SetMask(L"Late", TRACE_INFO | TRACE_TIME);
    GetTraceManager()->SetSink(new RecordingSink(lines));
    // TRACE_TIME is present just in the second mask, so this line gets through only if the
    // registry was read after the sink was installed.
    part.Output(TRACE_TIME, L"after\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, L"after\n");

    // Read once only: later registry changes wait for the next process.
    SetMask(L"Late", 0);
    part.Output(TRACE_INFO, L"still\n");
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(TraceTest, WrongSizedMaskCountsAsAbsent) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTracePath, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"12";
    // Stores six bytes of text where a four-byte DWORD is expected. Were it accepted, "All" would
    // override the part's own value set below.
    RegSetValueExW(key, L"All", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3 * 2);
    RegCloseKey(key);
    SetMask(L"Typed", TRACE_WARNING);
    CPartTrace part(L"Typed");
    // This line is dropped by the mask, but writing it is what triggers the loading that the next
    // check looks at.
    part.Output(TRACE_INFO, L"x\n");
    EXPECT_EQ(part.GetCurrentTypes(), TRACE_WARNING);
}

TEST_F(TraceTest, EnableDisableAndSetCurrentTypes) {
    CPartTrace part(L"Bits");
    part.SetCurrentTypes(7);
    part.Disable(TRACE_INFO);
    // 7 is 1 | 2 | 4, so taking out TRACE_INFO leaves 6; adding TRACE_MEMORY then gives 38.
    EXPECT_EQ(part.GetCurrentTypes(), 6);
    part.Enable(TRACE_MEMORY);
    EXPECT_EQ(part.GetCurrentTypes(), 6 | 32);
}

TEST(TraceTypeText, TableOfTypes) {
    struct Case {
        int type;
        const wchar_t* text;
    } cases[] = {{1, L"INFO"},    {2, L"WARNING"}, {4, L"ERROR"}, {8, L"TIME"}, {16, L"CTOR/DTOR"},
                 {32, L"MEMORY"}, {128, L""},      {64, L""},     {3, L""}};
    // Text exists for single known types; a combination such as 3 gives an empty string, as do 64
    // and 128.
    for (const Case& c : cases)
        EXPECT_EQ(CPartTrace::FormatType(static_cast<TRACETYPE>(c.type)), c.text) << c.type;
}

TEST_F(TraceTest, NoSinkMeansNothingIsFormattedOrLoaded) {
    GetTraceManager()->SetSink(nullptr);
    SetMask(L"All", 0xFF);
    CPartTrace part(L"Silent");
    // Without a sink even a critical line is lost, and the mask stays unloaded although "All" is
    // set.
    part.Output(TRACE_CRITICAL, L"x\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(part.GetCurrentTypes(), 0);
}

TEST(TraceManagerTest, PartsAreListedInOrderAndLeaveWhenDestroyed) {
    CTraceManager* manager = GetTraceManager();
    // Other parts may already be registered in the process, so counts and indexes are taken
    // relative to this value.
    const int before = manager->GetPartCount();
    {
        CPartTrace first(L"First");
        CPartTrace second(L"Second");
        ASSERT_EQ(manager->GetPartCount(), before + 2);
        EXPECT_EQ(manager->GetPart(before), &first);
        EXPECT_EQ(manager->GetPart(before + 1), &second);
        EXPECT_EQ(manager->GetPart(before + 2), nullptr);
        EXPECT_EQ(manager->GetPart(-1), nullptr);

        // The copy is destroyed with the originals at the end of the block, and the count must
        // then be back at its start, so an unregistered copy must not upset the list.
        CPartTrace copy(first);
        EXPECT_EQ(manager->GetPartCount(), before + 2) << "copies are not registered";
        EXPECT_EQ(copy.GetPartName(), L"First");
    }
    // A destroyed part must not stay reachable (a freed plug-in's parts would dangle).
    EXPECT_EQ(manager->GetPartCount(), before);
    for (int i = 0; i < manager->GetPartCount(); ++i)
        EXPECT_NE(manager->GetPart(i)->GetPartName(), L"First");
}

TEST(TraceManagerTest, CopyAndAssignmentCarryMaskAndLoadedState) {
    CPartTrace part(L"Copied");
    part.SetCurrentTypes(5);
    CPartTrace copy(part);
    EXPECT_EQ(copy.GetCurrentTypes(), 5);
    CPartTrace other(L"Other");
    // Assignment replaces the name as well as the mask.
    other = part;
    EXPECT_EQ(other.GetPartName(), L"Copied");
    EXPECT_EQ(other.GetCurrentTypes(), 5);
}

class CountingSink : public CTraceSink {
public:
    CountingSink(std::atomic<int>& deleted) : deleted(deleted) {}
    ~CountingSink() override { ++deleted; }
    void Write(CPartTrace*, const CString&, const CString&) override {}
    void WriteCritical(CPartTrace*, const CString&) override {}

private:
    // The counter lives in the test, outside the manager's block, because the destructors write to
    // it when the manager goes.
    std::atomic<int>& deleted;
};

TEST(TraceManagerTest, OwnsItsSinksIncludingReplacedOnes) {
    std::atomic<int> deleted{0};
    {
        // A local manager is used because its destruction is what should delete both sinks; the
        // global one lasts as long as the process.
        CTraceManager manager;
        manager.SetSink(new CountingSink(deleted));
        manager.SetSink(new CountingSink(deleted));
        EXPECT_EQ(deleted.load(), 0) << "a replaced sink may still be in use by another thread";
    }
    EXPECT_EQ(deleted.load(), 2);
}

// A sink that opens its file on the first line, as the host's does.
class OpeningSink : public CTraceSink {
public:
    std::atomic<int> opens{0};
    std::atomic<int> linesAfterOpen{0};
    void Write(CPartTrace*, const CString&, const CString&) override {
        // The first caller runs the callback, and other threads must wait until it has finished. A
        // thread let through early would find the flag still false, and its line would be missing
        // from linesAfterOpen.
        OnFirstUse([this] {
            ++opens;
            // Widen the window in which a second thread could slip in.
            std::this_thread::yield();
            opened = true;
        });
        if (opened)
            ++linesAfterOpen;
    }
    void WriteCritical(CPartTrace*, const CString&) override {}

private:
    std::atomic<bool> opened{false};
};

TEST_F(TraceTest, FirstOpenOfASinkRunsOnceWhenThreadsRace) {
    SetMask(L"All", TRACE_INFO);
    auto* sink = new OpeningSink;
    // The manager owns the sink from here on. The raw pointer stays usable for the checks below
    // because sinks live until their manager is destroyed.
    GetTraceManager()->SetSink(sink);
    CPartTrace part(L"Racing");
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 50;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Holds the threads back until all have been created, so that their first lines really
            // compete for the opening.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kLinesEach; ++i)
                part.Output(TRACE_INFO, L"line %d\n", i);
        });
    go = true;
    // The threads use the local part and flag by reference, so they must end before those go out
    // of scope and before the counters are read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sink->opens.load(), 1);
    // Every line, the first ones included, sees the file open.
    EXPECT_EQ(sink->linesAfterOpen.load(), kThreads * kLinesEach);
}

} // namespace

} // namespace trace_test
