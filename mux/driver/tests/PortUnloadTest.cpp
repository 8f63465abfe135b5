// Unloading a port while calls wait in it: the calls fail and leave, and nothing of the port is
// freed while one of them is still inside.

#include "mux/driver/Muxholt.h"

#include "common/ChannelBlock.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/testing/ThreadState.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace mux {
namespace {

constexpr DWORD kCallFailed = 0xFFFFFFFFu;
constexpr DWORD kEventTimeoutMs = 30000;
constexpr const wchar_t* kActiveKey = L"Drivers\\Active\\40";
constexpr const wchar_t* kDeviceKey = L"Drivers\\BuiltIn\\ZQCommand";
constexpr const wchar_t* kBlock = L"ComCommand";

// The registry counts a string's size in UTF-16 bytes, as on the handheld.
constexpr DWORD kBytesPerStoredChar = 2;

void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * kBytesPerStoredChar));
}

// The command port's driver record and the device manager's active record pointing at it.
void WritePortRecords() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, L"Event", kBlock);
    const DWORD index = kPortCommand;
    RegSetValueEx(key, L"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), sizeof index);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kActiveKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, L"Key", kDeviceKey);
    RegCloseKey(key);
}

// The port switch program's side of the command channel, as far as opening and closing go: it
// holds the serving mutex and grants every open and close of the full-access handle. Reads
// and writes are never answered, so they wait until their handle closes.
class SwitchSide {
public:
    SwitchSide() {
        rx = CreateEvent(nullptr, FALSE, FALSE, ChannelEventName(kBlock, kRxEvent).c_str());
        tx = CreateEvent(nullptr, FALSE, FALSE, ChannelEventName(kBlock, kTxEvent).c_str());
        stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::promise<void> serving;
        auto started = serving.get_future();
        server = std::thread([this, &serving] { Serve(serving); });
        started.wait();
    }
    ~SwitchSide() {
        SetEvent(stop);
        server.join();
        CloseHandle(stop);
        CloseHandle(tx);
        CloseHandle(rx);
        if (view != nullptr)
            UnmapViewOfFile(view);
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
    SwitchSide(const SwitchSide&) = delete;
    SwitchSide& operator=(const SwitchSide&) = delete;

    // The block the driver made when the port was loaded, marked active.
    bool Activate() {
        mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, kBlock);
        if (mapping != nullptr)
            view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (view == nullptr)
            return false;
        StoreWord(Block()->portActive, 1);
        return true;
    }
    // Set when a read (a write) reached the channel and waits for its answer.
    HANDLE ReadRequested() const { return rx; }
    HANDLE WriteRequested() const { return tx; }

private:
    ChannelHeader* Block() const { return static_cast<ChannelHeader*>(view); }

    void Serve(std::promise<void>& serving) {
        HANDLE alive = CreateMutex(nullptr, TRUE, kSwitchAliveMutex);
        HANDLE io = CreateEvent(nullptr, FALSE, FALSE, ChannelEventName(kBlock, kIoEvent).c_str());
        HANDLE ioReady =
            CreateEvent(nullptr, FALSE, FALSE, ChannelEventName(kBlock, kIoReadyEvent).c_str());
        serving.set_value();
        const HANDLE handles[2] = {stop, io};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            OpenRequest& request = Block()->handles[kFullAccess].open;
            request.success = 1;
            request.error = 0;
            StoreSerial(request.answerSerial, LoadSerial(request.requestSerial));
            SetEvent(ioReady);
        }
        ReleaseMutex(alive);
        CloseHandle(ioReady);
        CloseHandle(io);
        CloseHandle(alive);
    }

    HANDLE rx = nullptr;
    HANDLE tx = nullptr;
    HANDLE stop = nullptr;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::thread server;
};

bool UntilWaitsOnLock(pid_t thread) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventTimeoutMs);
    while (!platform::testing::WaitsOnLock(thread)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct CallResult {
    DWORD count = 0;
    DWORD error = 0;
};

// A read or a write of the full-access handle, and the switch side's event it sets on arrival.
struct Transfer {
    const char* name;
    DWORD (*call)(DWORD_PTR open);
    HANDLE (SwitchSide::*requested)() const;
};

const Transfer kTransfers[] = {
    {"read",
     [](DWORD_PTR open) {
         char buffer[64];
         return MUX_Read(open, buffer, sizeof buffer);
     },
     &SwitchSide::ReadRequested},
    {"write",
     [](DWORD_PTR open) {
         const char command[] = "AT\r";
         return MUX_Write(open, command, sizeof command - 1);
     },
     &SwitchSide::WriteRequested},
};

// One port per case: a port is loaded once and unloaded once.
class PortUnloadTest : public ::testing::TestWithParam<Transfer> {
protected:
    void SetUp() override {
        WritePortRecords();
        port = MUX_Init(kActiveKey);
        ASSERT_NE(port, 0u);
        ASSERT_TRUE(switchSide.Activate());
        open = MUX_Open(port, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_NE(open, 0u) << GetLastError();
    }

    // `transfer` on its own thread; `started` gets the thread's id once it runs.
    std::future<CallResult> Start(const Transfer& transfer, std::promise<pid_t>& started) {
        return std::async(std::launch::async, [this, &transfer, &started] {
            started.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
            CallResult result;
            result.count = transfer.call(open);
            result.error = GetLastError();
            return result;
        });
    }

    platform::testing::TempDeviceRoot root;
    SwitchSide switchSide;
    DWORD_PTR port = 0;
    DWORD_PTR open = 0;
};

// The first call waits for the channel's answer; the second waits for the first to leave. The
// unload wakes the first, and the second then still goes on into the port: it must find it.
TEST_P(PortUnloadTest, CallsWaitingWhenThePortIsUnloadedFailAndTouchNothingFreed) {
    const Transfer& transfer = GetParam();
    std::promise<pid_t> firstStarted;
    auto first = Start(transfer, firstStarted);
    ASSERT_EQ(WaitForSingleObject((switchSide.*transfer.requested)(), kEventTimeoutMs),
              WAIT_OBJECT_0);

    std::promise<pid_t> secondStarted;
    auto second = Start(transfer, secondStarted);
    ASSERT_TRUE(UntilWaitsOnLock(secondStarted.get_future().get()));

    EXPECT_TRUE(MUX_Deinit(port));

    for (auto* call : {&first, &second}) {
        const CallResult result = call->get();
        EXPECT_EQ(result.count, kCallFailed);
        EXPECT_NE(result.error, static_cast<DWORD>(ERROR_SUCCESS));
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, PortUnloadTest, ::testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mux
