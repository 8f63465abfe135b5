// The SIM cache and its reader against the phone simulator: both phone books read in chunks of
// ten, the result sorted into the cache and the listeners told; a stopped read keeps the older
// cache and leaves no device reference behind.

#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/addressbook/SimData.h"

#include "plugins/addressbook/SimReaderThread.h"

#include "gsm/GSMOffSession.h"
#include "gsm/tests/SessionFixture.h"

#include "platform/base/Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace sim_reader_test {

using gsm::testing::PumpUntil;

namespace {

// Counts what the cache posts to its listeners.
class Listener : public CWnd {
public:
    // Counts the message and still passes it on, so the window's normal handling stays as it was.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CSimData::kCollecting)
            ++collecting;
        if (message == CSimData::kCollected)
            ++collected;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int collecting = 0;
    int collected = 0;
};

// The search resumes one character after the last hit, so overlapping matches would count as well.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

// Gives each test a session on the simulated phone, a parent window for the cache and a listener
// for its messages. A test first fills the phone books, then makes the cache and pumps messages
// until the listener has counted the end of the read.
class SimReaderTest : public gsm::testing::SessionFixture {
protected:
    // Runs once before the first test of the suite, so the variable is set before SetUp creates a
    // window.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    std::string Profile() const override { return KV_ADDRESSBOOK_TEST_DATA "/smallbooks.profile"; }

    // The on-line session by default; the off-line one opens the phone per operation.
    virtual CGSMSession* MakeSession() { return LoggedOn(); }

    void SetUp() override {
        SessionFixture::SetUp();
        // A fatal failure in the base SetUp ends only that function. Without this check the code
        // below would go on without a logged-on session.
        if (HasFatalFailure())
            return;
        // Called from SetUp and not from a constructor, so that a derived fixture's override is
        // reached.
        session = MakeSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(
            parent.CreateEx(0, nullptr, L"parent", WS_POPUP, 0, 0, 240, 200, nullptr, nullptr));
        ASSERT_TRUE(
            listener.CreateEx(0, nullptr, L"", WS_CHILD, 0, 0, 1, 1, parent.m_hWnd, nullptr));
    }

    // SetUp may have stopped early, hence the handle checks. The listener is a child of the parent
    // window and goes first, and the phone session is closed last.
    void TearDown() override {
        if (listener.m_hWnd)
            listener.DestroyWindow();
        if (parent.m_hWnd)
            parent.DestroyWindow();
        SessionFixture::TearDown();
    }

    // Writes `count` entries into a phone book through the phone itself.
    void Fill(MEMORYTYPE memory, int count, const wchar_t* prefix) {
        CSIMExtractor writer(memory);
        writer.DisableErrorMessages();
        writer.SetDevice(session->GetDevicePtr());
        ASSERT_TRUE(writer.Init());
        ASSERT_TRUE(writer.InitSize());
        for (int i = 0; i < count; ++i) {
            CString name;
            // The names count down while the index goes up: with 25 entries the first one stored
            // is "Sim25" and the last "Sim01". The books are thus in reverse order, and a sorted
            // cache proves that the reader sorted it.
            name.Format(L"%s%02d", prefix, count - i);
            CString number;
            number.Format(L"+4670%07d", i);
            // The book's own first index is the base, so the loop does not assume where its
            // numbering starts.
            ASSERT_TRUE(
                writer.Add(static_cast<unsigned>(writer.GetFirstIndex() + i), name, number));
        }
    }

    // The listener is registered before any read can start, so no message of a read is missed. A
    // file at `path` has been loaded by the time this returns. The checks are EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<CSimData> MakeCache(const CString& path) {
        auto cache = std::make_unique<CSimData>(path);
        EXPECT_TRUE(
            cache->Create(nullptr, L"SimData", WS_CHILD, CRect(0, 0, 0, 0), &parent, 12345));
        cache->RegisterForEvents(&listener);
        return cache;
    }

    CGSMSession* session = nullptr;
    CWnd parent;
    Listener listener;
};

TEST_F(SimReaderTest, ReadsBothBooksInChunksAndSortsTheResult) {
    Fill(MEMORYTYPE_SIM, 25, L"Sim");
    Fill(MEMORYTYPE_PHONE, 12, L"Phone");
    const CString path = L"\\sim.dat";
    auto cache = MakeCache(path);
    ASSERT_TRUE(cache->StartCollecting());
    EXPECT_FALSE(cache->StartCollecting()) << "one reader at a time";
    // The end of the read arrives as a window message, so the test has to pump messages and cannot
    // simply sleep.
    ASSERT_TRUE(PumpUntil([&] { return listener.collected > 0; }, 60000));
    EXPECT_FALSE(cache->IsCollecting());
    EXPECT_GT(listener.collecting, 0) << "collecting is posted every second while reading";

    const std::string log = Sim().Log();
    // 25 entries give the ranges 1-10, 11-20 and 21-25, and 12 entries give 1-10 and 11-12: the
    // last range is cut to the size of the book.
    for (const char* chunk :
         {"AT+CPBR=1,10", "AT+CPBR=11,20", "AT+CPBR=21,25", "AT+CPBR=1,10", "AT+CPBR=11,12"})
        EXPECT_NE(log.find(chunk), std::string::npos) << chunk;
    // Only the SIM book reaches entry 21, so exactly one such request may appear in the log.
    EXPECT_EQ(Count(log, "AT+CPBR=21,"), 1u);
    EXPECT_EQ(Count(log, "AT+CPBR=13,"), 0u) << "no empty chunk after the last";

    ASSERT_EQ(cache->GetSize(), 37);
    // Comparing each neighbouring pair is enough to prove the whole order. Equal names are
    // allowed.
    for (long i = 1; i < cache->GetSize(); ++i)
        EXPECT_LE(
            cache->GetContact(i - 1)->m_strName.CompareNoCase(cache->GetContact(i)->m_strName), 0);
    // With 37 entries in all, 25 from the SIM leave 12 for the phone, so each entry kept the
    // memory it was read from.
    int sim = 0;
    for (long i = 0; i < cache->GetSize(); ++i)
        sim += cache->GetContact(i)->m_memoryType == MEMORYTYPE_SIM ? 1 : 0;
    EXPECT_EQ(sim, 25);

    // Exit writes the entries back in their order.
    cache.reset();
    // Loaded into a separate array once the cache is gone, so the count can only come from the
    // file.
    CExtractorContactArray saved;
    ASSERT_TRUE(namestow::LoadSimCacheFile(path, saved));
    EXPECT_EQ(saved.GetSize(), 37);
    namestow::DeleteSimEntries(saved);
}

TEST_F(SimReaderTest, AStoppedReadKeepsTheOlderCacheAndItsLateResultIsIgnored) {
    Fill(MEMORYTYPE_SIM, 25, L"Sim");
    const CString path = L"\\sim.dat";
    {
        CExtractorContactArray older;
        older.Add(new CExtractorContact(L"Older", L"0701", 1, MEMORYTYPE_SIM));
        // The file must be in place before MakeCache, which loads it. The one older entry is how
        // the test later tells the old content from a new read.
        ASSERT_TRUE(namestow::SaveSimCacheFile(path, older));
        namestow::DeleteSimEntries(older);
    }
    auto cache = MakeCache(path);
    ASSERT_EQ(cache->GetSize(), 1);
    ASSERT_TRUE(cache->StartCollecting());
    // Waiting for the first request in the log makes sure that the stop interrupts a read that has
    // begun, not one still starting.
    ASSERT_TRUE(Sim().WaitForLog("AT+CPBR=1,10"));
    cache->StopCollecting();
    EXPECT_FALSE(cache->IsCollecting());
    // Whatever the stopped reader had posted is stale now.
    gsm::testing::PumpUntil([] { return false; }, 300);
    ASSERT_EQ(cache->GetSize(), 1);
    EXPECT_EQ(cache->GetContact(0)->m_strName, L"Older");
    // A stopped read must not report an end either: the listener has been pumped for 300 ms and
    // has still counted nothing.
    EXPECT_EQ(listener.collected, 0);
}

TEST_F(SimReaderTest, StartAndStopAtOnceLeavesNoDeviceReference) {
    Ptr<CGSMDevice> device = session->GetDevicePtr();
    ASSERT_FALSE(device.isnull());
    // Taken while the test's own pointer already holds the device, so that reference is part of
    // the number compared below.
    const int before = device->refcount();
    auto cache = MakeCache(CString());
    // Three rounds let a reference lost in each round add up, which sets it apart from a short
    // hold by another thread.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(cache->StartCollecting());
        cache->StopCollecting();
    }
    // The session's own threads hold the device for a moment now and then (a poll): what
    // counts is that the count comes back, not its value at one instant.
    PumpUntil([&] { return device->refcount() <= before; });
    EXPECT_LE(device->refcount(), before);
}

TEST_F(SimReaderTest, ADamagedCacheFileStartsEmptyAndIsWrittenSoundAtExit) {
    Fill(MEMORYTYPE_SIM, 3, L"Sim");
    const CString path = L"\\sim.dat";
    {
        // The block closes the stream, and so writes the bytes out, before the cache opens the
        // same file.
        std::ofstream out(platform::HandheldToLinuxPath(path.GetString()), std::ios::binary);
        // The count says five entries, the first string announces 100 characters, and a single
        // byte follows. The cache must drop the whole file and start with no entries.
        const char damaged[] = {5, 0, 0, 0, '\xFF', '\xFE', '\xFF', 100, 'x'};
        out.write(damaged, sizeof damaged);
    }
    auto cache = MakeCache(path);
    EXPECT_EQ(cache->GetSize(), 0);
    ASSERT_TRUE(cache->StartCollecting());
    ASSERT_TRUE(PumpUntil([&] { return listener.collected > 0; }, 60000));
    EXPECT_EQ(cache->GetSize(), 3);
    // Destroying the cache replaces the damaged file: it loads again and holds the three entries
    // just read.
    cache.reset();
    CExtractorContactArray saved;
    ASSERT_TRUE(namestow::LoadSimCacheFile(path, saved));
    EXPECT_EQ(saved.GetSize(), 3);
    namestow::DeleteSimEntries(saved);
}

TEST_F(SimReaderTest, ThePhoneVanishingMidReadFailsTheReadAndKeepsTheOlderCache) {
    Fill(MEMORYTYPE_SIM, 25, L"Sim");
    const CString path = L"\\sim.dat";
    {
        CExtractorContactArray older;
        older.Add(new CExtractorContact(L"Older", L"0701", 1, MEMORYTYPE_SIM));
        ASSERT_TRUE(namestow::SaveSimCacheFile(path, older));
        namestow::DeleteSimEntries(older);
    }
    auto cache = MakeCache(path);
    ASSERT_TRUE(cache->StartCollecting());
    ASSERT_TRUE(Sim().WaitForLog("AT+CPBR=1,10"));
    // The phone goes away after the first range was requested, so the read can fail with part of
    // the SIM book already fetched.
    Sim().Kill();
    // The end message comes for a failed read too, so a listener is not left waiting. The limit is
    // twice that of the other tests because the reader first has to notice that the phone is gone.
    ASSERT_TRUE(PumpUntil([&] { return listener.collected > 0; }, 120000));
    EXPECT_FALSE(cache->IsCollecting());
    // Nothing of the partial read may reach the cache: it still holds the one entry from the file.
    ASSERT_EQ(cache->GetSize(), 1);
    EXPECT_EQ(cache->GetContact(0)->m_strName, L"Older");
}

TEST_F(SimReaderTest, APhoneOfDeviceType15IsGivenTimeBeforeItsBooksAreRead) {
    Fill(MEMORYTYPE_SIM, 3, L"Sim");
    // Set after Fill, so the entries are written first and the type is in place when the reader
    // starts.
    preferences->m_dwDeviceType = 15;
    auto cache = MakeCache(CString());

    // The full wait: nothing is read while it lasts, and a stop ends it at once.
    ASSERT_TRUE(cache->StartCollecting());
    // The condition never holds, so this simply pumps messages for the whole 500 ms.
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(Sim().Log().find("AT+CPBR=1,"), std::string::npos);
    const auto stopping = std::chrono::steady_clock::now();
    cache->StopCollecting();
    // The bound is wide on purpose: it tells a stop that breaks the wait from one that sits it
    // out, and leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20))
        << "the stop does not sit out the phone's wait";
    EXPECT_EQ(Sim().Log().find("AT+CPBR=1,"), std::string::npos);

    // A shortened wait: the read follows it.
    CSimReaderThread::SetDeviceTypeWait(300);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(cache->StartCollecting());
    ASSERT_TRUE(PumpUntil([&] { return listener.collected > 0; }, 60000));
    // The wait is static and would outlast this test, so the normal value is put back for the
    // tests after it.
    CSimReaderThread::SetDeviceTypeWait(CSimReaderThread::kDeviceType15WaitMs);
    // The clock started before StartCollecting, so a read that skipped the shortened wait could
    // come out below 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(cache->GetSize(), 3);
}

// The off-line session opens the phone for the read: both books come in one range each.
class SimReaderOffLineTest : public SimReaderTest {
protected:
    // The new session is handed over to `sessions`, and this fixture does not delete it itself.
    // AddSession answers 0 when it accepted the session.
    CGSMSession* MakeSession() override {
        auto* offline = new CGSMOffSession(false);
        EXPECT_EQ(sessions->AddSession(offline), 0);
        return offline;
    }
};

TEST_F(SimReaderOffLineTest, ReadsEachBookInOneRange) {
    Fill(MEMORYTYPE_SIM, 25, L"Sim");
    Fill(MEMORYTYPE_PHONE, 12, L"Phone");
    auto cache = MakeCache(CString());
    ASSERT_TRUE(cache->StartCollecting());
    ASSERT_TRUE(PumpUntil([&] { return listener.collected > 0; }, 60000));
    EXPECT_EQ(cache->GetSize(), 37);
    const std::string log = Sim().Log();
    // The range spans the whole book, 1 to 25 for the SIM and 1 to 12 for the phone, and each is
    // requested once only.
    EXPECT_EQ(Count(log, "AT+CPBR=1,25"), 1u);
    EXPECT_EQ(Count(log, "AT+CPBR=1,12"), 1u);
    EXPECT_EQ(Count(log, "AT+CPBR=1,10"), 0u) << "no chunks off line";
}

} // namespace sim_reader_test
