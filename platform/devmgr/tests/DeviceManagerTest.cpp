// The device manager unloads its drivers only once no driver open or close is under way: a
// program's close still inside the driver when the manager stopped had its open freed by the
// driver's deinitialisation as well, and the manager died on its way out.

#include "platform/devmgr/DeviceManager.h"
#include "platform/devmgr/tests/helpers/StandInDriver.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/testing/ThreadState.h"
#include "platform/win/DeviceManagerProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::devmgr;

constexpr auto kGuard = std::chrono::seconds(60);

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * 2));
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

bool WriteStandInRecord() {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Drivers\\BuiltIn\\StandIn", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    SetString(key, L"Dll", L"StandInStream.dll");
    SetString(key, L"Prefix", L"TST");
    SetNumber(key, L"Index", 1);
    RegCloseKey(key);
    return true;
}

// A program's connection to the manager, served on a thread of the manager's.
struct Connection {
    int program = -1;
    std::thread served;

    explicit Connection(DeviceManager& manager) {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        program = ends[0];
        served = std::thread([&manager, end = ends[1]] { manager.Serve(end); });
    }
    ~Connection() {
        Leave();
        if (served.joinable())
            served.join();
    }
    // The device's handle id, or 0.
    std::uint32_t Open(const std::string& device) {
        RequestHeader request{kOpen, 0, GENERIC_READ, 0, static_cast<std::uint32_t>(device.size())};
        ReplyHeader reply{};
        if (!WriteMessage(program, &request, sizeof request, device.data(), device.size()) ||
            !ReadExactly(program, &reply, sizeof reply))
            return 0;
        return reply.error == ERROR_SUCCESS ? reply.value : 0;
    }
    // As a program that ends without closing its handle.
    void Leave() {
        if (program >= 0)
            close(program);
        program = -1;
    }
};

} // namespace

TEST(DeviceManagerTest, AProgramsCloseUnderWayEndsBeforeTheDriverIsUnloaded) {
    platform::testing::TempDeviceRoot root;
    ASSERT_TRUE(WriteStandInRecord());
    DeviceManager manager;
    manager.LoadDrivers();
    ASSERT_EQ(manager.LoadedCount(), 1);
    HMODULE module = GetModuleHandle(L"StandInStream.dll");
    ASSERT_NE(module, nullptr);
    auto stateOf = reinterpret_cast<StandInStateProc>(GetProcAddress(module, "TST_State"));
    ASSERT_NE(stateOf, nullptr);
    StandInDriverState& driver = *stateOf();
    {
        std::scoped_lock guard(driver.lock);
        driver.closeHeld = true;
    }

    Connection leaving(manager);
    Connection staying(manager);
    ASSERT_NE(leaving.Open("TST1:"), 0u);
    ASSERT_NE(staying.Open("TST1:"), 0u);
    // The first program goes: its open is closed on its connection's thread and waits there.
    leaving.Leave();
    {
        std::unique_lock guard(driver.lock);
        ASSERT_TRUE(driver.changed.wait_for(guard, kGuard, [&] { return driver.closing > 0; }));
    }

    std::promise<pid_t> unloader;
    std::thread unloading([&] {
        unloader.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        manager.UnloadDrivers();
    });
    const pid_t thread = unloader.get_future().get();
    // Let go once the unload waits, or once it went on to the driver without waiting.
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        int closes = 0, deinits = 0;
        {
            std::scoped_lock guard(driver.lock);
            closes = driver.closes;
            deinits = driver.deinits;
        }
        // The staying program's open closed, and the unload asleep (not on the driver's lock:
        // this thread does not hold it while it looks).
        if (deinits > 0 || (closes == 1 && platform::testing::WaitsOnLock(thread)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::scoped_lock guard(driver.lock);
        driver.closeLetGo = true;
    }
    driver.changed.notify_all();
    unloading.join();

    std::scoped_lock guard(driver.lock);
    EXPECT_FALSE(driver.deinitWhileClosing) << "the driver was unloaded under a close";
    EXPECT_EQ(driver.deinits, 1);
    EXPECT_EQ(driver.closes, 2); // each open once: the one left behind, and the staying one's
    // A program that comes now finds no device.
    Connection late(manager);
    EXPECT_EQ(late.Open("TST1:"), 0u);
}
