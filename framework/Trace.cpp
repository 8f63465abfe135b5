/*
 * Filters trace lines by a mask for each named part and hands those that pass to the process's
 * sink. A line goes through Passes, which loads the part's mask from the registry on first need,
 * then is formatted and sent on by Emit. The manager holds the sink, the registry location and the
 * list of parts. SetRegPath has to run before a part's first line with a sink in place, because
 * the mask is loaded once and a failed load is not repeated.
 */
#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <algorithm>

namespace {

constexpr int kCriticalType = TRACE_CRITICAL;
constexpr DWORD kMaskValueSize = sizeof(DWORD);

// A mask is a 4-byte value; anything else counts as absent.
bool ReadMask(HKEY key, LPCWSTR name, int& mask) {
    // The layer returns text values as wchar_t, twice the bytes asked for: leave room for that.
    union {
        DWORD number;
        wchar_t text[2];
    } value{};
    DWORD size = kMaskValueSize;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        size != kMaskValueSize)
        return false;
    // Written only on success, so LoadMask can try a second name with the same variable.
    mask = static_cast<int>(value.number);
    return true;
}

} // namespace

CPartTrace::CPartTrace(const CString& name) : partName(name) {
    GetTraceManager()->AddPart(this);
}

// Atomics cannot be copied, so their values are loaded one by one. A copy is not added to the
// manager's list; RemovePart simply finds nothing when it is destroyed.
CPartTrace::CPartTrace(const CPartTrace& other)
    : partName(other.partName), currentTypes(other.currentTypes.load()),
      loaded(other.loaded.load()) {}

CPartTrace& CPartTrace::operator=(const CPartTrace& other) {
    if (this != &other) {
        partName = other.partName;
        currentTypes.store(other.currentTypes.load());
        loaded.store(other.loaded.load());
    }
    return *this;
}

CPartTrace::~CPartTrace() {
    GetTraceManager()->RemovePart(this);
}

void CPartTrace::Enable(TRACETYPE type) {
    currentTypes.fetch_or(static_cast<int>(type));
}

void CPartTrace::Disable(TRACETYPE type) {
    currentTypes.fetch_and(~static_cast<int>(type));
}

void CPartTrace::SetCurrentTypes(int types) {
    currentTypes.store(types);
}

// Expects a single type: a combination such as 3 gives an empty text, and so does TRACE_CRITICAL,
// which Emit sends without a type text.
CString CPartTrace::FormatType(TRACETYPE type) {
    switch (type) {
    case TRACE_INFO:
        return L"INFO";
    case TRACE_WARNING:
        return L"WARNING";
    case TRACE_ERROR:
        return L"ERROR";
    case TRACE_TIME:
        return L"TIME";
    case TRACE_CTORDTOR:
        return L"CTOR/DTOR";
    case TRACE_MEMORY:
        return L"MEMORY";
    default:
        return CString();
    }
}

bool CPartTrace::Passes(TRACETYPE type) {
    // Leaving before the load keeps the mask unread until a sink exists; without one, even
    // critical lines are dropped.
    if (GetTraceManager()->GetSink() == nullptr)
        return false;
    if (!loaded.load(std::memory_order_acquire)) {
        // Threads writing their first lines together all wait for the one load, so none of
        // them judges a line by the not-yet-loaded mask.
        static std::mutex loadLock;
        std::scoped_lock guard(loadLock);
        if (!loaded.load(std::memory_order_relaxed)) {
            // The lock is shared by all parts and not recursive, so nothing in LoadMask may write
            // a line through a part that is not loaded yet.
            LoadMask();
            // Pairs with the acquire load above: a thread that sees the flag set also sees the
            // mask, which is why the mask itself can be read relaxed.
            loaded.store(true, std::memory_order_release);
        }
    }
    // With a mask of 5, TRACE_ERROR (4) passes and TRACE_WARNING (2) does not.
    return type == kCriticalType ||
           (static_cast<int>(type) & currentTypes.load(std::memory_order_relaxed)) != 0;
}

void CPartTrace::LoadMask() {
    CTraceManager* manager = GetTraceManager();
    HKEY root = manager->GetRegRoot();
    if (root == nullptr)
        return;
    CString path = manager->GetRegPath();
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    int mask = 0;
    // "All" overrides the part's own value. A value found replaces whatever Enable or
    // SetCurrentTypes set earlier; if neither exists, the current mask stays.
    if (ReadMask(key, L"All", mask) || ReadMask(key, partName, mask))
        currentTypes.store(mask);
    RegCloseKey(key);
}

void CPartTrace::OutputV(TRACETYPE type, const wchar_t* format, va_list args) {
    if (!Passes(type))
        return;
    Emit(type, platform::FormatV(format != nullptr ? format : L"", args));
}

void CPartTrace::Emit(TRACETYPE type, const std::wstring& message) {
    // Read again because the sink may have been set to null since Passes looked.
    CTraceSink* sink = GetTraceManager()->GetSink();
    if (sink == nullptr)
        return;
    if (type == kCriticalType)
        sink->WriteCritical(this, CString(message));
    else
        sink->Write(this, FormatType(type), CString(message));
}

CTraceManager::~CTraceManager() {
    delete sink.load();
    for (CTraceSink* retired : retiredSinks)
        delete retired;
}

void CTraceManager::AddPart(CPartTrace* part) {
    if (part == nullptr)
        return;
    std::scoped_lock guard(lock);
    parts.push_back(part);
}

void CTraceManager::RemovePart(CPartTrace* part) {
    std::scoped_lock guard(lock);
    parts.erase(std::remove(parts.begin(), parts.end(), part), parts.end());
}

int CTraceManager::GetPartCount() const {
    std::scoped_lock guard(lock);
    return static_cast<int>(parts.size());
}

// Count and item are locked separately, so a loop over the parts must expect null when a part
// leaves between the two calls.
CPartTrace* CTraceManager::GetPart(int index) const {
    std::scoped_lock guard(lock);
    if (index < 0 || index >= static_cast<int>(parts.size()))
        return nullptr;
    return parts[static_cast<std::size_t>(index)];
}

// Passing null stops the output, as Passes then turns lines away. The lock covers the retired
// list; readers take the sink pointer without it.
void CTraceManager::SetSink(CTraceSink* newSink) {
    std::scoped_lock guard(lock);
    CTraceSink* previous = sink.exchange(newSink, std::memory_order_acq_rel);
    if (previous != nullptr && previous != newSink)
        retiredSinks.push_back(previous);
}

void CTraceManager::SetRegPath(HKEY root, const CString& path) {
    std::scoped_lock guard(lock);
    regRoot = root;
    regPath = path;
}

HKEY CTraceManager::GetRegRoot() const {
    std::scoped_lock guard(lock);
    return regRoot;
}

// Returns a copy made under the lock, so the caller can use it while SetRegPath changes the
// original.
CString CTraceManager::GetRegPath() const {
    std::scoped_lock guard(lock);
    return regPath;
}

CTraceManager* GetTraceManager() {
    static CTraceManager* const manager = new CTraceManager;
    return manager;
}

// Built on first use, which also registers it with the manager.
CPartTrace& GetCommonTrace() {
    static CPartTrace part(L"Common");
    return part;
}

CPartTrace& GetBaseTrace() {
    static CPartTrace part(L"Base");
    return part;
}
