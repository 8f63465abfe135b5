/*
 * Loads stream drivers listed in the registry and lets client connections call them through
 * numbered opens. Each connection runs a request loop that turns messages into calls of a driver's
 * exported functions. The opens live in a map under `lock`, shared by the connections, and each
 * has its own lock and closed mark. Driver code runs with neither lock held, so a blocked call
 * does not stop a close. Unloading refuses new opens, waits for those under way, closes what is
 * left, waits for the closes and then deinitialises the drivers.
 */
#include "platform/devmgr/DeviceManager.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/win/DeviceManagerProtocol.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <set>
#include <unistd.h>

namespace platform::devmgr {

namespace {

constexpr const wchar_t* kBuiltInKey = L"Drivers\\BuiltIn";
constexpr const wchar_t* kActiveKey = L"Drivers\\Active";
constexpr DWORD kMaxActiveEntries = 100;
// The value a driver's read or write returns on failure as well, and the answer to a seek on a
// driver without that export.
constexpr DWORD kSeekFailed = 0xFFFFFFFFu;

std::optional<std::wstring> ReadString(HKEY key, const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    // The size leaves out the end of the buffer, which stays zero, so the text has a terminator
    // even when the stored value has none.
    DWORD size = (MAX_PATH - 1) * 2;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::wstring(buffer);
}

std::optional<DWORD> ReadNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

void WriteString(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Builds the export name from the prefix: "TST" and "Init" look up "TST_Init". A missing export
// gives null, which the callers test.
template <typename Proc> Proc Export(HMODULE module, const std::wstring& prefix, const char* what) {
    const std::string name = ToUtf8(prefix) + "_" + what;
    return reinterpret_cast<Proc>(GetProcAddress(module, name.c_str()));
}

struct Candidate {
    std::wstring keyName;
    DWORD order = 0;
};

// Entries a device manager that died left behind, and the ones of this run, are found by key.
void RemoveActiveEntries(const std::set<std::wstring>& driverKeys) {
    HKEY active = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kActiveKey, 0, KEY_ALL_ACCESS, &active) != ERROR_SUCCESS)
        return;
    for (const auto& name : SubkeyNames(active)) {
        HKEY entry = nullptr;
        if (RegOpenKeyEx(active, name.c_str(), 0, KEY_READ, &entry) != ERROR_SUCCESS)
            continue;
        // An entry without a "Key" gives an empty string, which matches no driver key, so it is
        // left alone.
        const std::wstring key = Upper(ReadString(entry, L"Key").value_or(L""));
        RegCloseKey(entry);
        if (driverKeys.count(key))
            RegDeleteKey(active, name.c_str());
    }
    RegCloseKey(active);
}

// Creates "Drivers\Active\NN" for a driver; its path, or empty.
std::wstring PublishActive(const std::wstring& name, const std::wstring& driverKey) {
    HKEY active = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kActiveKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &active, nullptr) != ERROR_SUCCESS)
        return {};
    const auto used = SubkeyNames(active);
    std::wstring entryName;
    // Takes the lowest free number: with "00", "01" and "03" in use the entry is "02". When 00 to
    // 99 are all taken, no entry is made and the path stays empty.
    for (DWORD next = 0; next < kMaxActiveEntries; ++next) {
        std::wstring candidate = (next < 10 ? L"0" : L"") + std::to_wstring(next);
        if (std::find(used.begin(), used.end(), candidate) == used.end()) {
            entryName = candidate;
            break;
        }
    }
    std::wstring path;
    HKEY entry = nullptr;
    if (!entryName.empty() &&
        RegCreateKeyEx(active, entryName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry,
                       nullptr) == ERROR_SUCCESS) {
        WriteString(entry, L"Name", name);
        WriteString(entry, L"Key", driverKey);
        RegCloseKey(entry);
        path = std::wstring(kActiveKey) + L"\\" + entryName;
    }
    RegCloseKey(active);
    return path;
}

void DeleteActive(const std::wstring& path) {
    if (!path.empty())
        RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
}

// Turns a failed driver call into a non-zero code. Callers clear the last error beforehand, so a
// driver that fails without setting one gives ERROR_GEN_FAILURE and not a leftover from an earlier
// call.
DWORD FailureCode() {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

} // namespace

DeviceManager::~DeviceManager() {
    UnloadDrivers();
}

// Fills `driver` from its registry key, loads the library and starts the driver. On false the
// library has been freed again if it was loaded, and the caller drops the half-filled `driver`.
bool DeviceManager::LoadDriver(const std::wstring& keyName, Driver& driver) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kBuiltInKey) + L"\\" + keyName;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const auto dll = ReadString(key, L"Dll");
    const std::wstring prefix = Upper(ReadString(key, L"Prefix").value_or(L""));
    const auto index = ReadNumber(key, L"Index");
    RegCloseKey(key);
    if (!dll || prefix.empty() || prefix == L"COM" || !index)
        return false;
    // Prefix "tst" with index 1 gives "TST1:", the name that Open compares with exactly.
    driver.name = prefix + std::to_wstring(*index) + L":";
    driver.key = path;
    driver.module = LoadLibrary(dll->c_str());
    if (driver.module == nullptr)
        return false;
    driver.init = Export<StreamInitProc>(driver.module, prefix, "Init");
    driver.deinit = Export<StreamDeinitProc>(driver.module, prefix, "Deinit");
    driver.open = Export<StreamOpenProc>(driver.module, prefix, "Open");
    driver.close = Export<StreamCloseProc>(driver.module, prefix, "Close");
    driver.read = Export<StreamReadProc>(driver.module, prefix, "Read");
    driver.write = Export<StreamWriteProc>(driver.module, prefix, "Write");
    driver.seek = Export<StreamSeekProc>(driver.module, prefix, "Seek");
    driver.ioControl = Export<StreamIoControlProc>(driver.module, prefix, "IOControl");
    // These four are required; read, write, seek and ioControl may be null, and Serve tests them
    // before a call.
    if (!driver.init || !driver.deinit || !driver.open || !driver.close) {
        FreeLibrary(driver.module);
        driver.module = nullptr;
        return false;
    }
    // Published before init, because init is handed the path of the active entry and may look
    // there.
    driver.activeKey = PublishActive(driver.name, driver.key);
    driver.context = driver.init(driver.activeKey.c_str());
    if (driver.context == 0) {
        DeleteActive(driver.activeKey);
        FreeLibrary(driver.module);
        driver.module = nullptr;
        return false;
    }
    return true;
}

void DeviceManager::LoadDrivers() {
    std::vector<Candidate> candidates;
    std::set<std::wstring> keys;
    HKEY builtIn = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kBuiltInKey, 0, KEY_READ, &builtIn) != ERROR_SUCCESS)
        return;
    for (const auto& name : SubkeyNames(builtIn)) {
        HKEY driver = nullptr;
        if (RegOpenKeyEx(builtIn, name.c_str(), 0, KEY_READ, &driver) != ERROR_SUCCESS)
            continue;
        const bool isStream = ReadString(driver, L"Dll").has_value() &&
                              Upper(ReadString(driver, L"Prefix").value_or(L"COM")) != L"COM";
        const DWORD order = ReadNumber(driver, L"Order").value_or(0);
        RegCloseKey(driver);
        if (isStream) {
            candidates.push_back({name, order});
            keys.insert(Upper(std::wstring(kBuiltInKey) + L"\\" + name));
        }
    }
    RegCloseKey(builtIn);
    // Stale entries go before the first PublishActive; later, this would also delete the entries
    // of the drivers just loaded, as their keys match too.
    RemoveActiveEntries(keys);
    // Lower orders load first, and a missing "Order" counts as 0. The sort is stable, so equal
    // orders keep the registry's order: A=2, B=1, C=1 load as B, C, A.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
    for (const auto& candidate : candidates) {
        auto driver = std::make_unique<Driver>();
        if (LoadDriver(candidate.keyName, *driver))
            drivers.push_back(std::move(driver));
    }
}

void DeviceManager::UnloadDrivers() {
    {
        std::unique_lock guard(lock);
        if (unloading)
            return;
        unloading = true; // no open starts from now on
        // An open under way is in `opens` once it returns, and is closed below with the rest.
        handlesSettled.wait(guard, [this] { return opensUnderWay == 0; });
    }
    // The ids are copied because CloseOpen takes `lock` itself and erases from `opens`, so it
    // cannot be called from inside a locked loop over the map.
    std::vector<std::uint32_t> ids;
    {
        std::scoped_lock guard(lock);
        for (const auto& [id, entry] : opens)
            ids.push_back(id);
    }
    for (auto id : ids)
        CloseOpen(id);
    {
        // A connection may be closing an open that has already left the map; deinit must wait
        // until the driver's close has returned.
        std::unique_lock guard(lock);
        handlesSettled.wait(guard, [this] { return closesUnderWay == 0; });
    }
    for (auto& driver : drivers) {
        driver->deinit(driver->context);
        DeleteActive(driver->activeKey);
        // The library stays loaded: threads of callers may still be returning through it.
    }
}

// Hands out a shared pointer, so the entry outlives its removal from `opens` while a call still
// uses it.
std::shared_ptr<DeviceManager::OpenEntry> DeviceManager::Find(std::uint32_t id) {
    std::scoped_lock guard(lock);
    const auto found = opens.find(id);
    return found == opens.end() ? nullptr : found->second;
}

// Returns the new id, or 0 with `*error` set; on success `*error` is left alone. The count is
// raised in the same locked step that tests `unloading`, so UnloadDrivers either turns the open
// away or waits for it.
std::uint32_t DeviceManager::Open(const std::wstring& name, DWORD access, DWORD shareMode,
                                  DWORD* error) {
    {
        std::scoped_lock guard(lock);
        if (unloading) {
            *error = ERROR_DEV_NOT_EXIST;
            return 0;
        }
        ++opensUnderWay;
    }
    Driver* driver = nullptr;
    for (auto& candidate : drivers)
        if (candidate->name == name)
            driver = candidate.get();
    DWORD_PTR context = 0;
    if (driver == nullptr) {
        *error = ERROR_FILE_NOT_FOUND;
    } else {
        SetLastError(ERROR_SUCCESS);
        context = driver->open(driver->context, access, shareMode);
        if (context == 0)
            *error = FailureCode();
    }
    std::uint32_t id = 0;
    {
        // The entry is stored before the count drops, under one lock, so an unload that was
        // waiting finds it in `opens` and closes it.
        std::scoped_lock guard(lock);
        if (context != 0) {
            auto entry = std::make_shared<OpenEntry>();
            entry->driver = driver;
            entry->context = context;
            id = nextId++;
            opens[id] = entry;
        }
        --opensUnderWay;
    }
    handlesSettled.notify_all();
    return id;
}

// Closes an open once, whoever asks: the thread that erases the id from the map does the work and
// others return. The count goes up in that same step, so UnloadDrivers cannot overlook a close
// whose id is already gone.
void DeviceManager::CloseOpen(std::uint32_t id) {
    std::shared_ptr<OpenEntry> entry;
    {
        std::scoped_lock guard(lock);
        const auto found = opens.find(id);
        if (found == opens.end())
            return;
        entry = found->second;
        opens.erase(found);
        ++closesUnderWay;
    }
    bool close = false;
    {
        // Marked before the driver's close, so a request that has found the entry but not yet
        // tested the mark is turned away.
        std::scoped_lock guard(entry->lock);
        close = !entry->closed;
        entry->closed = true;
    }
    // Calls still in flight are woken by the driver's close and leave on their own.
    if (close)
        entry->driver->close(entry->context);
    {
        std::scoped_lock guard(lock);
        --closesUnderWay;
    }
    handlesSettled.notify_all();
}

// Runs one connection until it ends, then closes `fd`. Requests are handled one at a time, so a
// blocked read holds up its own connection; the owner's close can still reach the driver if the
// read came over another connection attached to the open. That is why making an open and carrying
// its calls are tracked apart.
void DeviceManager::Serve(int fd) {
    std::uint32_t owned = 0;    // the open this connection made (its owner connection)
    std::uint32_t attached = 0; // the open whose calls this connection carries
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> out;
    while (true) {
        RequestHeader request{};
        if (!ReadExactly(fd, &request, sizeof request) || request.length > kMaxTransfer)
            break;
        data.resize(request.length);
        if (request.length > 0 && !ReadExactly(fd, data.data(), request.length))
            break;
        ReplyHeader reply{ERROR_SUCCESS, 0, 0};
        out.clear();
        switch (request.operation) {
        case kOpen: {
            // A connection holds one open at a time; after a close it may make another.
            if (owned != 0) {
                reply.error = ERROR_INVALID_FUNCTION;
                break;
            }
            const std::wstring name =
                FromUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            owned = Open(name, request.a, request.b, &reply.error);
            reply.value = owned;
            break;
        }
        case kAttach:
            if (Find(request.handle) == nullptr)
                reply.error = ERROR_INVALID_HANDLE;
            else
                attached = request.handle;
            break;
        case kClose:
            // The connection that made the open is the one that may close it; being attached is
            // not enough.
            if (owned == 0 || request.handle != owned) {
                reply.error = ERROR_INVALID_HANDLE;
                break;
            }
            CloseOpen(owned);
            owned = 0;
            reply.value = TRUE;
            break;
        case kRead:
        case kWrite:
        case kIoControl:
        case kSeek: {
            // The open must be attached on this connection, even when this connection made it.
            auto entry = attached == request.handle ? Find(attached) : nullptr;
            if (entry == nullptr) {
                reply.error = ERROR_INVALID_HANDLE;
                break;
            }
            {
                // The close may come between the lookup and the call: it marks the entry.
                std::scoped_lock guard(entry->lock);
                if (entry->closed) {
                    reply.error = ERROR_INVALID_HANDLE;
                    break;
                }
            }
            Driver& driver = *entry->driver;
            SetLastError(ERROR_SUCCESS);
            if (request.operation == kRead) {
                if (!driver.read) {
                    reply.error = ERROR_INVALID_FUNCTION;
                    break;
                }
                out.resize(std::min(request.a, kMaxTransfer));
                const DWORD got =
                    driver.read(entry->context, out.data(), static_cast<DWORD>(out.size()));
                if (got == kSeekFailed) {
                    reply.error = FailureCode();
                    out.clear();
                } else {
                    // Clipped to the buffer, so a driver that claims more than it was offered
                    // cannot stretch the reply: 100 asked and 120 claimed sends 100.
                    out.resize(std::min<std::size_t>(got, out.size()));
                    reply.value = static_cast<std::uint32_t>(out.size());
                }
            } else if (request.operation == kWrite) {
                if (!driver.write) {
                    reply.error = ERROR_INVALID_FUNCTION;
                    break;
                }
                const DWORD wrote =
                    driver.write(entry->context, data.data(), static_cast<DWORD>(data.size()));
                if (wrote == kSeekFailed)
                    reply.error = FailureCode();
                else
                    reply.value = wrote;
            } else if (request.operation == kSeek) {
                reply.value = driver.seek ? driver.seek(entry->context,
                                                        static_cast<LONG>(request.a), request.b)
                                          : kSeekFailed;
            } else {
                if (!driver.ioControl) {
                    reply.error = ERROR_INVALID_FUNCTION;
                    break;
                }
                out.assign(std::min(request.b, kMaxTransfer), 0);
                DWORD returned = 0;
                const BOOL ok = driver.ioControl(
                    entry->context, request.a, data.empty() ? nullptr : data.data(),
                    static_cast<DWORD>(data.size()), out.empty() ? nullptr : out.data(),
                    static_cast<DWORD>(out.size()), &returned);
                if (!ok) {
                    reply.error = FailureCode();
                    out.clear();
                } else {
                    // The value keeps the driver's own count while the data is clipped: 300
                    // returned for a 256-byte buffer gives value 300 and length 256.
                    reply.value = returned;
                    out.resize(std::min<std::size_t>(returned, out.size()));
                }
            }
            break;
        }
        default:
            reply.error = ERROR_INVALID_FUNCTION;
            break;
        }
        // A `break` inside the cases lands here, so refused requests get a reply too, with the
        // length taken from what is left in `out`.
        reply.length = static_cast<std::uint32_t>(out.size());
        if (!WriteMessage(fd, &reply, sizeof reply, out.data(), out.size()))
            break;
    }
    // The program closed its handle without a close, or ended: its open goes with it.
    if (owned != 0)
        CloseOpen(owned);
    close(fd);
}

} // namespace platform::devmgr
