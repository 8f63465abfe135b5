#include "platform/win/SharedObjects.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Bump the version whenever the layout below changes: a table of another layout is rebuilt.
constexpr std::uint32_t tableMagic = 0x424F564B; // "KVOB"
constexpr std::uint32_t tableVersion = 1;
constexpr int maxProcesses = 128;
constexpr int maxWaiters = 512;
constexpr int maxObjects = 256;
constexpr int maxReferences = 2048;
constexpr int waiterWords = maxWaiters / 64;
constexpr DWORD ownerRecheckMs = 200;

struct ProcessEntry {
    std::int32_t pid; // 0: free
    std::uint32_t reserved;
    std::uint64_t startTime; // tells a reused pid from the program that had it
};

struct WaiterEntry {
    std::atomic<std::uint32_t> word;
    std::uint32_t process; // index + 1 of the owning program, 0: free
};

struct ObjectEntry {
    NamedKind kind;
    std::uint32_t generation;
    std::uint32_t references; // over all programs
    std::uint32_t manual;     // events
    std::uint32_t state;
    std::uint32_t ownerThread; // mutexes
    std::uint32_t ownerProcess;
    std::uint32_t recursion;
    std::uint32_t abandoned;
    std::int32_t count; // semaphores
    std::int32_t maximum;
    std::uint32_t reserved;
    std::uint64_t size; // memory blocks
    std::uint64_t waiters[waiterWords];
    std::uint64_t pulsed[waiterWords];
    wchar_t name[MAX_PATH + 1];
};

struct ReferenceEntry {
    std::uint32_t object;  // index + 1, 0: free
    std::uint32_t process; // index + 1
    std::uint32_t count;
};

struct TableLayout {
    std::uint32_t magic;
    std::uint32_t version;
    pthread_mutex_t lock; // robust and process-shared: guards everything below
    std::uint32_t nextGeneration;
    ProcessEntry processes[maxProcesses];
    WaiterEntry waiters[maxWaiters];
    ObjectEntry objects[maxObjects];
    ReferenceEntry references[maxReferences];
};

// pid start time (clock ticks since boot) and whether the process still runs; a zombie has
// ended even though its pid is still taken.
bool ReadProcess(std::int32_t pid, std::uint64_t* startTime) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field && values.size() < 20)
        values.push_back(field);
    if (values.size() < 20 || values[0] == "Z" || values[0] == "X")
        return false;
    *startTime = std::strtoull(values[19].c_str(), nullptr, 10); // field 22 of the line
    return true;
}

void SetBit(std::uint64_t* bits, int slot) {
    bits[slot / 64] |= 1ull << (slot % 64);
}
void ClearBit(std::uint64_t* bits, int slot) {
    bits[slot / 64] &= ~(1ull << (slot % 64));
}
bool TestBit(const std::uint64_t* bits, int slot) {
    return bits[slot / 64] & (1ull << (slot % 64));
}

// Mutexes the calling thread owns, abandoned when the thread ends without releasing them.
class HeldByThread {
public:
    ~HeldByThread() {
        const DWORD me = CurrentThreadId();
        auto held = std::move(hooks);
        for (auto& hook : held)
            hook->Abandon(me);
    }
    std::vector<std::shared_ptr<AbandonHook>> hooks;
};

HeldByThread& ThreadHeld() {
    thread_local HeldByThread held;
    return held;
}

} // namespace

void HoldUntilThreadEnds(std::shared_ptr<AbandonHook> hook) {
    ThreadHeld().hooks.push_back(std::move(hook));
}

void ForgetHeld(const AbandonHook* hook) {
    auto& hooks = ThreadHeld().hooks;
    auto found = std::find_if(hooks.begin(), hooks.end(),
                              [&](const auto& held) { return held.get() == hook; });
    if (found != hooks.end())
        hooks.erase(found);
}

class SharedTable final : public WaitDomain, public std::enable_shared_from_this<SharedTable> {
public:
    static std::shared_ptr<SharedTable> ForCurrentRoot();

    void Lock() override {
        const int result = pthread_mutex_lock(&data->lock);
        if (result == EOWNERDEAD) // a program died inside the table; its entries are swept
            pthread_mutex_consistent(&data->lock);
    }
    void Unlock() override;
    std::atomic<std::uint32_t>* ThreadWord(int* slot) override;

    // All below with the table locked.
    std::uint32_t Me();
    void Sweep();
    bool Alive(std::uint32_t process);
    void ReleaseProcess(std::uint32_t process);
    bool AddReference(std::uint32_t object);
    void DropReference(std::uint32_t object);
    void Wake(ObjectEntry& entry);
    ObjectEntry& Object(std::uint32_t index) { return data->objects[index]; }
    // The table's file number is in the name: a table whose root was removed and made again
    // under the same path, still mapped by a program of the old root, never names a block of
    // the new one.
    std::string MemoryName(std::uint32_t index, std::uint32_t generation) const {
        return runFolder + "/memory-" + std::to_string(tableFile) + "-" + std::to_string(index) +
               "-" + std::to_string(generation);
    }
    bool Detached() const { return detached; }
    std::string TablePath() const { return runFolder + "/objects"; }
    // Has this program's end watcher release what `process` (which runs) owns the moment it
    // ends, which wakes whoever waits for it; false when its end cannot be watched, and a
    // waiter has to look again on a timer.
    bool WatchEnd(std::uint32_t process);
    void FreeSlot(int slot);
    std::uint32_t& Generation() { return data->nextGeneration; }

    // Process-local: the hooks of mutexes that threads of this program own, by object.
    std::unordered_map<std::uint64_t, std::shared_ptr<AbandonHook>> heldHooks;

private:
    static void DetachAll();
    void Detach();
    void FreeObject(std::uint32_t index);

    // What this program knows of another program of the table, so that telling whether it still
    // runs costs one poll and no read of /proc: a descriptor of the process itself, opened once
    // its start time proved it the program of the entry. Guarded by the table lock.
    struct ProcessWatch {
        std::int32_t pid = 0;
        std::uint64_t startTime = 0;
        int descriptor = -1;     // -1: none could be opened, /proc is read instead
        bool endWatched = false; // a copy of the descriptor is with the end watcher
    };
    bool Runs(const ProcessEntry& entry, ProcessWatch& watch);

    TableLayout* data = nullptr;
    ProcessWatch watches[maxProcesses];
    std::string runFolder; // the root's ".run": the table's file and the memory blocks' files
    std::string lockPath;  // serialises creating, attaching and removing the table
    dev_t tableDevice = 0; // which file the table is, to tell it from a later one of that name
    ino_t tableFile = 0;
    std::uint32_t myProcess = 0;
    std::int32_t myPid = 0;
    bool detached = false;
};

namespace {

std::mutex tablesLock; // guards sharedTables
std::map<std::string, std::shared_ptr<SharedTable>>* sharedTables = nullptr;

class FileLock {
public:
    explicit FileLock(const std::string& path)
        : descriptor(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (descriptor >= 0)
            flock(descriptor, LOCK_EX);
    }
    ~FileLock() {
        if (descriptor >= 0)
            close(descriptor); // also releases the lock
    }
    bool Held() const { return descriptor >= 0; }

private:
    int descriptor;
};

} // namespace

std::shared_ptr<SharedTable> SharedTable::ForCurrentRoot() {
    std::error_code ignored;
    auto root = std::filesystem::weakly_canonical(DeviceRoot(), ignored);
    if (root.empty())
        root = DeviceRoot();
    const std::string key = root.string();

    std::scoped_lock guard(tablesLock);
    if (!sharedTables) {
        sharedTables = new std::map<std::string, std::shared_ptr<SharedTable>>; // lives to the end
        std::atexit(&SharedTable::DetachAll);
    }
    if (auto found = sharedTables->find(key); found != sharedTables->end())
        return found->second;

    auto table = std::make_shared<SharedTable>();
    // In the root's own folder, so that removing the root frees the table and the blocks, even
    // of a program that was killed and never let go of them.
    table->runFolder = (root / ".run").string();
    std::filesystem::create_directories(table->runFolder, ignored);
    table->lockPath = table->runFolder + "/objects.lock";

    FileLock fileLock(table->lockPath);
    if (!fileLock.Held()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const int descriptor = open(table->TablePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    table->tableDevice = status.st_dev;
    table->tableFile = status.st_ino;
    // A file made just now is all zeros once it has its size; writing them again would only
    // cost a page fault per page.
    const bool madeNow = status.st_size == 0;
    if (static_cast<std::size_t>(status.st_size) != sizeof(TableLayout) &&
        ftruncate(descriptor, sizeof(TableLayout)) != 0) {
        close(descriptor);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* memory =
        mmap(nullptr, sizeof(TableLayout), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (memory == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    table->data = static_cast<TableLayout*>(memory);
    if (table->data->magic != tableMagic || table->data->version != tableVersion) {
        // Another layout, or a table whose maker died before it was complete.
        if (!madeNow)
            std::memset(memory, 0, sizeof(TableLayout));
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&table->data->lock, &attributes);
        pthread_mutexattr_destroy(&attributes);
        table->data->version = tableVersion;
        table->data->magic = tableMagic;
    }
    table->Lock();
    table->Sweep();
    const bool registered = table->Me() != 0;
    table->Unlock();
    if (!registered) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    sharedTables->emplace(key, table);
    return table;
}

std::uint32_t SharedTable::Me() {
    if (detached)
        return 0;
    const auto pid = static_cast<std::int32_t>(getpid());
    if (myProcess && myPid == pid)
        return myProcess;
    std::uint64_t startTime = 0;
    if (!ReadProcess(pid, &startTime))
        return 0;
    for (int i = 0; i < maxProcesses; ++i) {
        auto& entry = data->processes[i];
        if (entry.pid == 0) {
            entry.pid = pid;
            entry.startTime = startTime;
            myProcess = static_cast<std::uint32_t>(i + 1);
            myPid = pid;
            return myProcess;
        }
    }
    return 0;
}

bool SharedTable::Alive(std::uint32_t process) {
    if (process == 0 || process > maxProcesses)
        return false;
    if (process == myProcess && myPid == getpid())
        return true;
    const auto& entry = data->processes[process - 1];
    return entry.pid != 0 && Runs(entry, watches[process - 1]);
}

bool SharedTable::Runs(const ProcessEntry& entry, ProcessWatch& watch) {
    if (watch.pid != entry.pid || watch.startTime != entry.startTime) {
        if (watch.descriptor >= 0)
            close(watch.descriptor);
        watch = ProcessWatch{entry.pid, entry.startTime, -1};
        // Opened before the start time is read: if that time is the entry's, the descriptor
        // holds the entry's program and not a later one that got its pid.
        const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, entry.pid, 0));
        std::uint64_t startTime = 0;
        const bool same = ReadProcess(entry.pid, &startTime) && startTime == entry.startTime;
        if (descriptor >= 0 && !same) {
            close(descriptor);
            return false;
        }
        watch.descriptor = descriptor;
        if (descriptor < 0)
            return same;
    }
    if (watch.descriptor >= 0) {
        // The descriptor turns readable once the program has ended, zombie or reaped.
        pollfd ended{watch.descriptor, POLLIN, 0};
        int ready = 0;
        do
            ready = poll(&ended, 1, 0);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return true;
    }
    // An end is rare and costly to get wrong: /proc has the last word.
    std::uint64_t startTime = 0;
    const bool runs = ReadProcess(entry.pid, &startTime) && startTime == entry.startTime;
    if (runs && watch.descriptor >= 0) {
        // The descriptor is not ours any more (closed by someone else, its number reused):
        // it is left to its new owner, and the next look opens a new one.
        watch = ProcessWatch{};
    }
    return runs;
}

void SharedTable::Sweep() {
    for (int i = 0; i < maxProcesses; ++i) {
        const auto process = static_cast<std::uint32_t>(i + 1);
        if (data->processes[i].pid != 0 && !Alive(process))
            ReleaseProcess(process);
    }
}

void SharedTable::ReleaseProcess(std::uint32_t process) {
    for (auto& reference : data->references) {
        if (reference.object && reference.process == process) {
            const auto index = reference.object - 1;
            auto& object = data->objects[index];
            object.references -= std::min(object.references, reference.count);
            reference = ReferenceEntry{};
            if (object.references == 0)
                FreeObject(index);
        }
    }
    for (int i = 0; i < maxObjects; ++i) {
        auto& object = data->objects[i];
        if (object.kind == NamedKind::Mutex && object.ownerProcess == process) {
            object.ownerProcess = 0;
            object.ownerThread = 0;
            object.recursion = 0;
            object.abandoned = 1;
            Wake(object);
        }
    }
    for (int slot = 0; slot < maxWaiters; ++slot) {
        if (data->waiters[slot].process == process) {
            data->waiters[slot].process = 0;
            for (auto& object : data->objects) {
                ClearBit(object.waiters, slot);
                ClearBit(object.pulsed, slot);
            }
        }
    }
    data->processes[process - 1] = ProcessEntry{};
}

void SharedTable::FreeObject(std::uint32_t index) {
    auto& object = data->objects[index];
    if (object.kind == NamedKind::Memory)
        unlink(MemoryName(index, object.generation).c_str());
    std::memset(static_cast<void*>(&object), 0, sizeof object);
}

bool SharedTable::AddReference(std::uint32_t object) {
    const std::uint32_t me = Me();
    if (!me)
        return false;
    ReferenceEntry* unused = nullptr;
    for (auto& reference : data->references) {
        if (reference.object == object + 1 && reference.process == me) {
            ++reference.count;
            ++data->objects[object].references;
            return true;
        }
        if (!unused && reference.object == 0)
            unused = &reference;
    }
    if (!unused)
        return false;
    *unused = ReferenceEntry{object + 1, me, 1};
    ++data->objects[object].references;
    return true;
}

void SharedTable::DropReference(std::uint32_t object) {
    const std::uint32_t me = Me();
    for (auto& reference : data->references) {
        if (reference.object == object + 1 && reference.process == me) {
            if (--reference.count == 0)
                reference = ReferenceEntry{};
            auto& entry = data->objects[object];
            if (entry.references > 0 && --entry.references == 0)
                FreeObject(object);
            return;
        }
    }
}

namespace {

// What the shared tables owe; apart from the process domain's list, whose lock may still be
// held when a table's is let go.
thread_local OwedWakes tableWakes;

} // namespace

void SharedTable::Unlock() {
    pthread_mutex_unlock(&data->lock);
    tableWakes.Pay();
}

void SharedTable::Wake(ObjectEntry& entry) {
    for (int word = 0; word < waiterWords; ++word) {
        for (std::uint64_t bits = entry.waiters[word]; bits; bits &= bits - 1)
            tableWakes.Bump(&data->waiters[word * 64 + __builtin_ctzll(bits)].word);
    }
}

namespace {

// One thread per program that sleeps until a program owning a mutex some thread here waits for
// ends, and releases what it owned: the waiters wake at once, instead of looking on a timer.
class EndWatcher {
public:
    static EndWatcher& Get() {
        static auto* watcher = new EndWatcher; // never destroyed: its thread runs to the exit
        return *watcher;
    }

    // Takes the descriptor (a pidfd of the program) when it returns true.
    bool Add(std::weak_ptr<SharedTable> table, std::uint32_t process, int descriptor) {
        std::scoped_lock guard(lock);
        if (wake < 0)
            return false;
        if (!started) {
            started = true;
            std::thread([this] { Run(); }).detach();
        }
        added.push_back({std::move(table), process, descriptor});
        const std::uint64_t one = 1;
        return write(wake, &one, sizeof one) == sizeof one || errno == EAGAIN;
    }

private:
    struct Watched {
        std::weak_ptr<SharedTable> table;
        std::uint32_t process;
        int descriptor;
    };

    EndWatcher() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Run() {
        std::vector<Watched> watched;
        for (;;) {
            std::vector<pollfd> waits{{wake, POLLIN, 0}};
            for (const auto& entry : watched)
                waits.push_back({entry.descriptor, POLLIN, 0});
            while (poll(waits.data(), waits.size(), -1) < 0 && errno == EINTR) {
            }
            std::vector<Watched> ended;
            for (std::size_t i = watched.size(); i-- > 0;)
                if (waits[i + 1].revents) {
                    ended.push_back(std::move(watched[i]));
                    watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                }
            if (waits[0].revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = read(wake, &count, sizeof count);
                std::scoped_lock guard(lock);
                std::move(added.begin(), added.end(), std::back_inserter(watched));
                added.clear();
            }
            for (auto& entry : ended) {
                close(entry.descriptor);
                auto table = entry.table.lock();
                if (!table)
                    continue;
                table->Lock();
                // The table has the last word: the entry may be another program's by now.
                if (!table->Detached() && !table->Alive(entry.process))
                    table->ReleaseProcess(entry.process);
                table->Unlock();
            }
        }
    }

    std::mutex lock; // guards added and started
    std::vector<Watched> added;
    bool started = false;
    const int wake; // an eventfd: written when a program is added
};

} // namespace

bool SharedTable::WatchEnd(std::uint32_t process) {
    if (process == 0 || process > maxProcesses)
        return false;
    auto& watch = watches[process - 1];
    if (watch.descriptor < 0)
        return false;
    if (watch.endWatched)
        return true;
    const int copy = fcntl(watch.descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    if (!EndWatcher::Get().Add(weak_from_this(), process, copy)) {
        close(copy);
        return false;
    }
    watch.endWatched = true;
    return true;
}

namespace {

// A thread's waiter slots, one per table it waited on; freed when the thread ends.
class ThreadSlots {
public:
    ~ThreadSlots() {
        for (auto& [table, slot] : slots) {
            if (auto owner = table.lock())
                owner->FreeSlot(slot);
        }
    }
    std::vector<std::pair<std::weak_ptr<SharedTable>, int>> slots;
};

} // namespace
std::atomic<std::uint32_t>* SharedTable::ThreadWord(int* slot) {
    thread_local ThreadSlots mine;
    const auto pid = static_cast<std::int32_t>(getpid());
    for (auto& [table, held] : mine.slots) {
        if (table.lock().get() == this && myPid == pid) {
            *slot = held;
            return &data->waiters[held].word;
        }
    }
    Lock();
    const std::uint32_t me = Me();
    int found = -1;
    for (int i = 0; me && i < maxWaiters && found < 0; ++i) {
        if (data->waiters[i].process == 0) {
            data->waiters[i].process = me;
            found = i;
        }
    }
    Unlock();
    *slot = found;
    if (found < 0)
        return nullptr;
    mine.slots.emplace_back(weak_from_this(), found);
    return &data->waiters[found].word;
}

void SharedTable::FreeSlot(int slot) {
    Lock();
    if (!detached && data->waiters[slot].process == Me()) {
        data->waiters[slot].process = 0;
        for (auto& object : data->objects) {
            ClearBit(object.waiters, slot);
            ClearBit(object.pulsed, slot);
        }
    }
    Unlock();
}

void SharedTable::Detach() {
    FileLock fileLock(lockPath);
    Lock();
    if (!detached && myProcess && myPid == getpid()) {
        ReleaseProcess(myProcess);
        Sweep();
        const bool nobodyLeft = std::none_of(std::begin(data->processes), std::end(data->processes),
                                             [](const ProcessEntry& entry) { return entry.pid; });
        if (nobodyLeft) {
            for (std::uint32_t i = 0; i < maxObjects; ++i)
                if (data->objects[i].kind != NamedKind::Free)
                    FreeObject(i);
            // Only if the name is still this table's: a root made again under the same path
            // has a table of its own there.
            struct stat status {};
            if (stat(TablePath().c_str(), &status) == 0 && status.st_dev == tableDevice &&
                status.st_ino == tableFile)
                unlink(TablePath().c_str());
        }
    }
    detached = true;
    Unlock();
}

void SharedTable::DetachAll() {
    std::scoped_lock guard(tablesLock);
    if (sharedTables)
        for (auto& [root, table] : *sharedTables)
            table->Detach();
}

// Objects.

SharedObject::SharedObject(std::shared_ptr<SharedTable> owner, std::uint32_t objectIndex,
                           std::uint32_t objectGeneration)
    : table(std::move(owner)), index(objectIndex), generation(objectGeneration) {}

SharedObject::~SharedObject() {
    table->Lock();
    if (!table->Detached() && table->Object(index).generation == generation)
        table->DropReference(index);
    table->Unlock();
}

WaitDomain& SharedObject::Domain() const {
    return *table;
}

void SharedObject::AddWaiter(const Waiter& waiter) {
    if (waiter.sharedSlot >= 0)
        SetBit(table->Object(index).waiters, waiter.sharedSlot);
}

void SharedObject::RemoveWaiter(const Waiter& waiter) {
    if (waiter.sharedSlot >= 0) {
        ClearBit(table->Object(index).waiters, waiter.sharedSlot);
        ClearBit(table->Object(index).pulsed, waiter.sharedSlot);
    }
}

bool SharedEvent::IsSignaled(const Waiter& waiter) const {
    const auto& entry = table->Object(index);
    return entry.state || (waiter.sharedSlot >= 0 && TestBit(entry.pulsed, waiter.sharedSlot));
}

bool SharedEvent::Acquire(const Waiter& waiter) {
    auto& entry = table->Object(index);
    if (waiter.sharedSlot >= 0 && TestBit(entry.pulsed, waiter.sharedSlot))
        ClearBit(entry.pulsed, waiter.sharedSlot);
    else if (!entry.manual)
        entry.state = 0;
    return false;
}

bool SharedEvent::Set() {
    table->Lock();
    auto& entry = table->Object(index);
    entry.state = 1;
    table->Wake(entry);
    table->Unlock();
    return true;
}

bool SharedEvent::Reset() {
    table->Lock();
    table->Object(index).state = 0;
    table->Unlock();
    return true;
}

bool SharedEvent::Pulse() {
    table->Lock();
    auto& entry = table->Object(index);
    for (int word = 0; word < waiterWords; ++word) {
        if (entry.manual) {
            entry.pulsed[word] |= entry.waiters[word];
        } else if (entry.waiters[word]) {
            entry.pulsed[word] |= entry.waiters[word] & (~entry.waiters[word] + 1); // lowest
            break;
        }
    }
    entry.state = 0;
    table->Wake(entry);
    table->Unlock();
    return true;
}

namespace {

std::uint64_t HookKey(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(generation) << 32) | index;
}

class SharedMutexHook final : public AbandonHook {
public:
    SharedMutexHook(std::weak_ptr<SharedTable> owner, std::uint32_t objectIndex,
                    std::uint32_t objectGeneration)
        : table(std::move(owner)), index(objectIndex), generation(objectGeneration) {}

    void Abandon(DWORD threadId) override {
        auto owner = table.lock();
        if (!owner)
            return;
        owner->Lock();
        auto& entry = owner->Object(index);
        if (!owner->Detached() && entry.generation == generation &&
            entry.kind == NamedKind::Mutex && entry.ownerThread == threadId &&
            entry.ownerProcess == owner->Me()) {
            entry.ownerThread = 0;
            entry.ownerProcess = 0;
            entry.recursion = 0;
            entry.abandoned = 1;
            owner->Wake(entry);
        }
        owner->heldHooks.erase(HookKey(index, generation));
        owner->Unlock();
    }

private:
    std::weak_ptr<SharedTable> table;
    const std::uint32_t index;
    const std::uint32_t generation;
};

} // namespace

bool SharedMutex::IsSignaled(const Waiter& waiter) const {
    auto& entry = table->Object(index);
    if (entry.ownerProcess == 0)
        return true;
    const std::uint32_t me = table->Me();
    if (entry.ownerProcess == me) {
        // A thread here that ends holding it abandons it and wakes the waiters.
        endWatched = true;
        return entry.ownerThread == waiter.threadId;
    }
    if (table->Alive(entry.ownerProcess)) {
        endWatched = table->WatchEnd(entry.ownerProcess);
        return false;
    }
    // The owner died: nobody woke us, but the mutex is free now, and abandoned.
    table->ReleaseProcess(entry.ownerProcess);
    return table->Object(index).generation == generation && entry.ownerProcess == 0;
}

bool SharedMutex::Acquire(const Waiter& waiter) {
    auto& entry = table->Object(index);
    const std::uint32_t me = table->Me();
    if (entry.ownerProcess == me && entry.ownerThread == waiter.threadId) {
        ++entry.recursion;
        return false;
    }
    entry.ownerProcess = me;
    entry.ownerThread = waiter.threadId;
    entry.recursion = 1;
    auto hook = std::make_shared<SharedMutexHook>(table, index, generation);
    table->heldHooks[HookKey(index, generation)] = hook;
    HoldUntilThreadEnds(hook);
    const bool wasAbandoned = entry.abandoned != 0;
    entry.abandoned = 0;
    return wasAbandoned;
}

DWORD SharedMutex::RecheckInterval() const {
    return endWatched ? 0 : ownerRecheckMs;
}

bool SharedMutex::Release() {
    table->Lock();
    auto& entry = table->Object(index);
    if (entry.ownerProcess != table->Me() || entry.ownerThread != CurrentThreadId()) {
        table->Unlock();
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--entry.recursion == 0) {
        entry.ownerProcess = 0;
        entry.ownerThread = 0;
        auto found = table->heldHooks.find(HookKey(index, generation));
        if (found != table->heldHooks.end()) {
            ForgetHeld(found->second.get());
            table->heldHooks.erase(found);
        }
        table->Wake(entry);
    }
    table->Unlock();
    return true;
}

bool SharedSemaphore::IsSignaled(const Waiter&) const {
    return table->Object(index).count > 0;
}

bool SharedSemaphore::Acquire(const Waiter&) {
    --table->Object(index).count;
    return false;
}

bool SharedSemaphore::Release(LONG releaseCount, LPLONG previousCount) {
    table->Lock();
    auto& entry = table->Object(index);
    if (releaseCount <= 0 || releaseCount > entry.maximum - entry.count) {
        table->Unlock();
        SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previousCount)
        *previousCount = entry.count;
    entry.count += releaseCount;
    table->Wake(entry);
    table->Unlock();
    return true;
}

SharedMemory::SharedMemory(std::shared_ptr<SharedTable> owner, std::uint32_t objectIndex,
                           std::uint32_t objectGeneration, int memoryDescriptor,
                           std::uint64_t memorySize)
    : SharedObject(std::move(owner), objectIndex, objectGeneration), descriptor(memoryDescriptor),
      size(memorySize) {}

SharedMemory::~SharedMemory() {
    if (descriptor >= 0)
        close(descriptor);
}

namespace {

HANDLE FailWith(DWORD error) {
    SetLastError(error);
    return nullptr;
}

bool ValidName(LPCTSTR name, DWORD* error) {
    if (!name || !*name) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (std::wcslen(name) > MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

int FindByName(SharedTable& table, LPCTSTR name) {
    for (int i = 0; i < maxObjects; ++i) {
        const auto& entry = table.Object(static_cast<std::uint32_t>(i));
        if (entry.kind != NamedKind::Free && std::wcscmp(entry.name, name) == 0)
            return i;
    }
    return -1;
}

// Builds this program's object for a table entry whose reference it already holds.
std::shared_ptr<SharedObject> MakeObject(const std::shared_ptr<SharedTable>& table, NamedKind kind,
                                         std::uint32_t index, std::uint32_t generation,
                                         int descriptor, std::uint64_t size) {
    switch (kind) {
    case NamedKind::Event:
        return std::make_shared<SharedEvent>(table, index, generation);
    case NamedKind::Mutex:
        return std::make_shared<SharedMutex>(table, index, generation);
    case NamedKind::Semaphore:
        return std::make_shared<SharedSemaphore>(table, index, generation);
    case NamedKind::Memory:
        return std::make_shared<SharedMemory>(table, index, generation, descriptor, size);
    case NamedKind::Free:
        break;
    }
    return nullptr;
}

HANDLE OpenOrCreate(NamedKind kind, LPCTSTR name, bool create, bool flag, std::int64_t count,
                    std::int64_t maximum) {
    DWORD error = ERROR_SUCCESS;
    if (!ValidName(name, &error))
        return FailWith(error);
    auto table = SharedTable::ForCurrentRoot();
    if (!table)
        return nullptr;

    table->Lock();
    table->Sweep();
    int index = FindByName(*table, name);
    bool existed = index >= 0;
    DWORD failure = ERROR_SUCCESS;
    int descriptor = -1;
    if (existed) {
        const auto& entry = table->Object(static_cast<std::uint32_t>(index));
        if (entry.kind != kind)
            failure = ERROR_INVALID_HANDLE;
        else if (kind == NamedKind::Memory) {
            descriptor =
                open(table->MemoryName(index, entry.generation).c_str(), O_RDWR | O_CLOEXEC, 0600);
            if (descriptor < 0)
                failure = ERROR_FILE_NOT_FOUND;
        }
    } else if (!create) {
        failure = ERROR_FILE_NOT_FOUND;
    } else {
        for (int i = 0; i < maxObjects && index < 0; ++i)
            if (table->Object(static_cast<std::uint32_t>(i)).kind == NamedKind::Free)
                index = i;
        if (index < 0) {
            failure = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            auto& entry = table->Object(static_cast<std::uint32_t>(index));
            std::memset(static_cast<void*>(&entry), 0, sizeof entry);
            std::wcscpy(entry.name, name);
            entry.generation = 0; // set below, once the entry is complete
            entry.manual = flag ? 1 : 0;
            entry.state = count ? 1 : 0;
            entry.count = static_cast<std::int32_t>(count);
            entry.maximum = static_cast<std::int32_t>(maximum);
            entry.size = static_cast<std::uint64_t>(count);
            // Generations are global to the table so that a memory block's file name is
            // never that of an older block still mapped somewhere.
            entry.generation = ++table->Generation();
            if (kind == NamedKind::Memory) {
                const auto memoryName = table->MemoryName(index, entry.generation);
                unlink(memoryName.c_str()); // a leftover of a crash would be stale
                descriptor = open(memoryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(entry.size)) != 0) {
                    failure = ERROR_NOT_ENOUGH_MEMORY;
                    if (descriptor >= 0) {
                        close(descriptor);
                        descriptor = -1;
                    }
                    unlink(memoryName.c_str());
                }
            }
            if (failure == ERROR_SUCCESS)
                entry.kind = kind;
            else
                std::memset(static_cast<void*>(&entry), 0, sizeof entry);
        }
    }
    std::uint32_t generation = 0;
    std::uint64_t size = 0;
    if (failure == ERROR_SUCCESS) {
        auto& entry = table->Object(static_cast<std::uint32_t>(index));
        generation = entry.generation;
        size = entry.size;
        if (!table->AddReference(static_cast<std::uint32_t>(index))) {
            failure = ERROR_NOT_ENOUGH_MEMORY;
            if (entry.references == 0) {
                if (kind == NamedKind::Memory)
                    unlink(table->MemoryName(index, generation).c_str());
                std::memset(static_cast<void*>(&entry), 0, sizeof entry);
            }
        }
    }
    table->Unlock();

    if (failure != ERROR_SUCCESS) {
        if (descriptor >= 0)
            close(descriptor);
        return FailWith(failure);
    }
    auto object =
        MakeObject(table, kind, static_cast<std::uint32_t>(index), generation, descriptor, size);
    HANDLE handle = RegisterHandle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateNamedObject(NamedKind kind, LPCTSTR name, bool flag, std::int64_t count,
                         std::int64_t maximum) {
    return OpenOrCreate(kind, name, true, flag, count, maximum);
}

HANDLE OpenNamedObject(NamedKind kind, LPCTSTR name) {
    return OpenOrCreate(kind, name, false, false, 0, 0);
}

} // namespace platform
