// The sort orders of open handles follow every change, of this program and of others, one
// record at a time; and a program killed in the middle of a batch leaves the batch wholly there
// or wholly absent, with every order agreeing with the records.

#include "platform/store/ObjectStore.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/store/tests/PropValues.h"
#include "platform/testing/StartSelf.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sort_index_test {

namespace {

using platform::testing::Number;
using platform::testing::Removed;
using platform::testing::StartSelf;
using platform::testing::TempDeviceRoot;
using platform::testing::Text;

// MAKELONG puts the value's type in the low word and the property's own number in the high word,
// so the same number with another type would be another property.
constexpr CEPROPID kName = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kNumber = MAKELONG(CEVT_I4, 102);
constexpr CEPROPID kBatchTag = MAKELONG(CEVT_I4, 103);
constexpr const wchar_t* kDatabase = L"Index Database";

// The orders under test: text ignoring case, numbers descending with records lacking the
// number first, and creation order.
const SORTORDERSPEC kSorts[] = {{kName, CEDB_SORT_CASEINSENSITIVE},
                                {kNumber, CEDB_SORT_DESCENDING | CEDB_SORT_UNKNOWNFIRST}};

// The zero id makes the call look the database up by name, and a sort of 0 gives creation order.
// The flags are 0, without auto-increment, so reads do not move the position and the callers step
// with seeks. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE Open(CEPROPID sort) {
    CEOID oid = 0;
    return CeOpenDatabase(&oid, kDatabase, sort, 0, nullptr);
}

// The ids in the handle's order, walked with SEEK_CURRENT, each index checked on the way.
std::vector<CEOID> Walk(HANDLE db) {
    std::vector<CEOID> order;
    DWORD index = 0;
    // An empty database gives 0 here, so the loop is skipped and the result is an empty order.
    CEOID oid = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, &index);
    while (oid) {
        // The index the store reports must equal the number of ids gathered so far: 0 for the
        // first, 1 for the next. On a mismatch the whole walk comes back empty, which fails the
        // comparison with any order that has records.
        if (index != order.size())
            return {};
        order.push_back(oid);
        oid = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, &index);
    }
    return order;
}

// What the test believes a record holds.
struct Model {
    // An empty optional stands for a property the record lacks, which sorts by the unknown-first
    // or unknown-last rule and not as an empty text or a zero.
    std::optional<std::wstring> name;
    std::optional<LONG> number;
};

std::wstring Folded(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The map yields ids in ascending order and the sorts are stable, so records with equal keys are
// expected by ascending id. With numbers 1:5, 2:none, 3:9 and 4:5, the number order is 2, 3, 1, 4.
// A sort of 0 leaves the ids ascending, as creation order.
std::vector<CEOID> ExpectedOrder(const std::map<CEOID, Model>& records, CEPROPID sort) {
    std::vector<CEOID> order;
    for (const auto& [oid, model] : records)
        order.push_back(oid);
    if (sort == kName) {
        std::stable_sort(order.begin(), order.end(), [&](CEOID a, CEOID b) {
            const Model& x = records.at(a);
            const Model& y = records.at(b);
            // Records that differ in having a name are settled here. Two records without one fall
            // through to the next return, where the test of x.name gives false both ways, so they
            // count as equal and no empty optional is read.
            if (x.name.has_value() != y.name.has_value())
                return x.name.has_value(); // unknown last
            return x.name && Folded(*x.name) < Folded(*y.name);
        });
    } else if (sort == kNumber) {
        std::stable_sort(order.begin(), order.end(), [&](CEOID a, CEOID b) {
            const Model& x = records.at(a);
            const Model& y = records.at(b);
            if (x.number.has_value() != y.number.has_value())
                return !x.number.has_value(); // unknown first
            return x.number && *x.number > *y.number;
        });
    }
    return order;
}

std::string Describe(const std::vector<CEOID>& order) {
    std::string text;
    for (CEOID oid : order)
        text += std::to_string(oid) + " ";
    return text;
}

// ---- Worker processes --------------------------------------------------------------------------

// Writes `count` random changes to the database (inserts, updates of either key, removed keys
// and deleted records), as another program would.
int RunScrambler(unsigned seed, int count) {
    // Each failing step has its own exit code, from 2 to 6, so the parent's failed assertion shows
    // which call went wrong.
    HANDLE db = Open(kName);
    if (db == INVALID_HANDLE_VALUE)
        return 2;
    std::mt19937 random(seed);
    // Starts from the records already there, so a later scrambler also changes and deletes what an
    // earlier one left.
    std::vector<CEOID> records = Walk(db);
    for (int i = 0; i < count; ++i) {
        // Out of ten values, 0 to 3 insert, 4 and 5 rename, 6 sets the number, 7 removes it, and 8
        // and 9 delete. Inserts outnumber deletes about two to one, so the database tends to grow.
        // An empty database turns any draw into an insert, which also keeps the modulo below from
        // dividing by zero.
        const int what = static_cast<int>(random() % 10);
        const std::wstring name = L"n" + std::to_wstring(random() % 50);
        if (what < 4 || records.empty()) {
            const CEPROPVAL values[] = {Text(kName, name.c_str()),
                                        Number(kNumber, static_cast<LONG>(random() % 40))};
            const CEOID oid = CeWriteRecordProps(db, 0, 2, values);
            if (!oid)
                return 3;
            records.push_back(oid);
            continue;
        }
        const std::size_t at = random() % records.size();
        if (what < 6) {
            const CEPROPVAL value = Text(kName, name.c_str());
            if (!CeWriteRecordProps(db, records[at], 1, &value))
                return 4;
        } else if (what < 8) {
            const CEPROPVAL value =
                what == 6 ? Number(kNumber, static_cast<LONG>(random() % 40)) : Removed(kNumber);
            if (!CeWriteRecordProps(db, records[at], 1, &value))
                return 5;
        } else {
            if (!CeDeleteRecord(db, records[at]))
                return 6;
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    CloseHandle(db);
    return 0;
}

// Writes every order as a fresh program reads it, one line of ids per order.
int RunReporter(const char* file) {
    std::ofstream out(file);
    // The parent reads these lines by position, so the sorts must come in the same order as
    // kSorts_ in the fixture.
    for (CEPROPID sort : {kName, kNumber, CEPROPID{0}}) {
        HANDLE db = Open(sort);
        if (db == INVALID_HANDLE_VALUE)
            return 2;
        out << Describe(Walk(db)) << "\n";
        CloseHandle(db);
    }
    return out ? 0 : 3;
}

// Writes batches of kBatchSize records, tagged with the batch's number, until killed.
constexpr int kBatchSize = 200;

int RunBatchWriter(LONG firstBatch) {
    HANDLE db = Open(kName);
    if (db == INVALID_HANDLE_VALUE)
        return 2;
    // The loop has no normal end: the process leaves it by being killed or by returning an error
    // code.
    for (LONG batchNumber = firstBatch;; ++batchNumber) {
        platform::store::ObjectStoreBatch batch;
        if (batch.Begun() != ERROR_SUCCESS)
            return 3;
        for (int i = 0; i < kBatchSize; ++i) {
            // Names count down while numbers count up: batch 3 begins with "b3-200" and 0, then
            // "b3-199" and 1. The two sort orders thus take the new records in at different
            // places.
            const std::wstring name =
                L"b" + std::to_wstring(batchNumber) + L"-" + std::to_wstring(kBatchSize - i);
            const CEPROPVAL values[] = {Text(kName, name.c_str()), Number(kNumber, i),
                                        Number(kBatchTag, batchNumber)};
            if (!CeWriteRecordProps(db, 0, 3, values))
                return 4;
        }
        if (batch.Commit() != ERROR_SUCCESS)
            return 5;
    }
}

// Initialised before main runs, so a process started with one of these variables does its work and
// exits without running any test. In the ordinary test run none is set and this is just 0.
// KV_INDEX_CHANGES must come with KV_INDEX_SCRAMBLER, since its value goes to atoi unchecked.
const int workerExit = [] {
    if (const char* seed = std::getenv("KV_INDEX_SCRAMBLER"))
        std::exit(RunScrambler(static_cast<unsigned>(std::atoi(seed)),
                               std::atoi(std::getenv("KV_INDEX_CHANGES"))));
    if (const char* file = std::getenv("KV_INDEX_REPORT"))
        std::exit(RunReporter(file));
    if (const char* first = std::getenv("KV_INDEX_BATCHES"))
        std::exit(RunBatchWriter(std::atol(first)));
    return 0;
}();

// A normal exit gives the worker's own code and a signal gives 100 plus its number, so SIGKILL (9)
// is 109 and cannot be mistaken for the small codes the workers return. Waiting here also means
// the worker is gone before the caller looks at the store.
int Finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class SortIndex : public ::testing::Test {
protected:
    void SetUp() override {
        // The 2 is the number of entries in kSorts. Creation order, the third one under test, is
        // opened with sort 0 and needs no entry there.
        ASSERT_NE(CeCreateDatabase(kDatabase, 7, 2, kSorts), 0u);
        for (CEPROPID sort : kSorts_)
            handles.push_back(Open(sort));
        for (HANDLE h : handles)
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the handles are closed while the temporary
        // root still exists.
        for (HANDLE h : handles)
            CloseHandle(h);
    }

    // The orders of this program's handles, against those of a program that reads the store
    // afresh.
    void ExpectOrdersAgreeWithAFreshProgram() {
        const std::filesystem::path report = root.path() / "orders.txt";
        // The reporter is a new process with no handles of its own from before the changes, so its
        // orders come from the stored data and not from anything this process has kept up to date.
        const pid_t reporter = StartSelf({"KV_INDEX_REPORT=" + report.string()});
        ASSERT_GT(reporter, 0);
        ASSERT_EQ(Finish(reporter), 0);
        std::ifstream in(report);
        for (std::size_t i = 0; i < handles.size(); ++i) {
            std::string fresh;
            std::getline(in, fresh);
            // Both sides go through Describe, so its trailing space is in each text and the lines
            // compare exactly.
            EXPECT_EQ(Describe(Walk(handles[i])), fresh) << "order " << i;
        }
    }

    // Position ties three things together: handles[i], the sort used for the expected order, and
    // line i of the report. A new order has to be added here and in RunReporter at the same place.
    static constexpr CEPROPID kSorts_[] = {kName, kNumber, 0};
    TempDeviceRoot root;
    std::vector<HANDLE> handles; // one per order, walked before the changes
};

TEST_F(SortIndex, FollowsEveryKindOfChangeOfThisProgram) {
    std::map<CEOID, Model> records;
    // A fixed seed repeats the same steps in every run, so a failure at a given step can be
    // reproduced.
    std::mt19937 random(17);
    // All changes go through the name-ordered handle, so the other two have to follow changes they
    // did not make themselves.
    HANDLE writer = handles[0];
    for (int step = 0; step < 600; ++step) {
        const int what = static_cast<int>(random() % 10);
        // "N7" and "n7" are equal in the order that ignores case, so such pairs also test that
        // ties fall by id.
        const std::wstring name =
            (random() % 2 ? L"N" : L"n") + std::to_wstring(random() % 30); // case varies
        if (what < 4 || records.empty()) {
            const CEPROPVAL values[] = {Text(kName, name.c_str()),
                                        Number(kNumber, static_cast<LONG>(random() % 20))};
            const CEOID oid = CeWriteRecordProps(writer, 0, 2, values);
            ASSERT_NE(oid, 0u);
            records[oid] = Model{name, values[1].val.lVal};
        } else {
            auto it = records.begin();
            std::advance(it, static_cast<long>(random() % records.size()));
            const CEOID oid = it->first;
            if (what == 4) {
                const CEPROPVAL value = Text(kName, name.c_str());
                ASSERT_TRUE(CeWriteRecordProps(writer, oid, 1, &value));
                it->second.name = name;
            } else if (what == 5) {
                const CEPROPVAL value = Removed(kName);
                ASSERT_TRUE(CeWriteRecordProps(writer, oid, 1, &value));
                it->second.name.reset();
            } else if (what == 6) {
                const LONG number = static_cast<LONG>(random() % 20);
                const CEPROPVAL value = Number(kNumber, number);
                ASSERT_TRUE(CeWriteRecordProps(writer, oid, 1, &value));
                it->second.number = number;
            } else if (what == 7) {
                const CEPROPVAL value = Removed(kNumber);
                ASSERT_TRUE(CeWriteRecordProps(writer, oid, 1, &value));
                it->second.number.reset();
            } else {
                ASSERT_TRUE(CeDeleteRecord(writer, oid));
                records.erase(it);
            }
        }
        // Every few steps, so that several changes are followed at once too.
        if (step % 7 == 0 || step > 590) {
            // Checks at steps 0, 7, 14 and on to 588, then after each step from 591 to 599. The
            // early checks follow seven changes at once, the last ones a single change.
            for (std::size_t h = 0; h < handles.size(); ++h) {
                ASSERT_EQ(Describe(Walk(handles[h])), Describe(ExpectedOrder(records, kSorts_[h])))
                    << "order " << h << " after step " << step;
            }
        }
    }
    // Value seeks answer from the followed order as well.
    for (const auto& [oid, model] : records) {
        if (!model.number)
            continue;
        CEPROPVAL probe = Number(kNumber, *model.number);
        // A value seek searches the property its handle is sorted by, so it needs the
        // number-ordered handle. The probe is passed as a pointer in the integer argument.
        const CEOID found = CeSeekDatabase(handles[1], CEDB_SEEK_VALUEFIRSTEQUAL,
                                           reinterpret_cast<DWORD_PTR>(&probe), nullptr);
        ASSERT_NE(found, 0u);
        const auto expected = ExpectedOrder(records, kNumber);
        const auto first = std::find_if(expected.begin(), expected.end(), [&](CEOID o) {
            return records.at(o).number == model.number;
        });
        // Several records may share a number; the seek must land on the first of them in the
        // order, which is the one with the lowest id.
        EXPECT_EQ(found, *first);
    }
}

TEST_F(SortIndex, FollowsOtherProgramsFewOrManyChanges) {
    struct Case {
        unsigned seed;
        int changes; // more than the store's change log keeps forces a full read
    };
    for (const Case& c : {Case{1, 40}, Case{2, 300}, Case{3, 5000}}) {
        // Walking first means the handles have already read their orders when the other process
        // makes its changes, so they must catch up rather than read for the first time.
        for (HANDLE h : handles)
            Walk(h);
        const pid_t scrambler = StartSelf({"KV_INDEX_SCRAMBLER=" + std::to_string(c.seed),
                                           "KV_INDEX_CHANGES=" + std::to_string(c.changes)});
        ASSERT_GT(scrambler, 0);
        // The scrambler must have ended well before the comparison, or the two walks could see
        // different states of the store.
        ASSERT_EQ(Finish(scrambler), 0) << "seed " << c.seed;
        ExpectOrdersAgreeWithAFreshProgram();
    }
}

TEST_F(SortIndex, ProgramKilledInTheMiddleOfABatchLeavesItWhollyThereOrAbsent) {
    std::mt19937 random(5);
    for (int kill = 0; kill < 6; ++kill) {
        for (HANDLE h : handles)
            Walk(h);
        // Each writer numbers its batches from its own start: 0, 100000, 200000 and so on. If two
        // writers shared a tag, two whole batches would add up to 400 records under one number and
        // fail the count below.
        const pid_t writer = StartSelf({"KV_INDEX_BATCHES=" + std::to_string(kill * 100000)});
        ASSERT_GT(writer, 0);
        // Killed at a random moment once it has begun to write, often inside a batch.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        ::kill(writer, SIGKILL);
        // 109 shows the writer was still at work when the signal came; had it stopped on an error,
        // its own code of 2 to 5 would appear here.
        EXPECT_EQ(Finish(writer), 100 + SIGKILL);

        std::map<LONG, int> perBatch;
        HANDLE all = Open(0);
        CeSeekDatabase(all, CEDB_SEEK_BEGINNING, 0, nullptr);
        for (;;) {
            LPBYTE buffer = nullptr;
            DWORD size = 0;
            WORD count = 1;
            const CEPROPID wanted[] = {kBatchTag};
            // With a null buffer and CEDB_ALLOWREALLOC the call allocates the memory, so it is
            // freed after every read. The read also fails when there is no record to read, which
            // ends the loop for a store where no batch was committed.
            if (!CeReadRecordProps(all, CEDB_ALLOWREALLOC, &count, wanted, &buffer, &size)) {
                LocalFree(buffer);
                break;
            }
            ++perBatch[reinterpret_cast<CEPROPVAL*>(buffer)->val.lVal];
            LocalFree(buffer);
            if (!CeSeekDatabase(all, CEDB_SEEK_CURRENT, 1, nullptr))
                break;
        }
        CloseHandle(all);
        // A batch that is wholly absent has no entry in the map and so passes; one left with, say,
        // 137 records fails.
        for (const auto& [batchNumber, records] : perBatch)
            EXPECT_EQ(records, kBatchSize) << "batch " << batchNumber << " after kill " << kill;
        ExpectOrdersAgreeWithAFreshProgram();
    }
}

} // namespace

} // namespace sort_index_test
