// What a process that maps a channel block cannot do to the multiplexer: size words written into
// the block move no area, overrun nothing and make no transfer loop; and an answer that comes
// after its request timed out is not taken for the next request's.

#include "mux/switch/tests/MuxFixture.h"

#include "platform/win/FileMapping.h"
#include "platform/win/Sync.h"

#include <cstring>
#include <future>
#include <utility>

namespace mux::testing {
namespace {

// A channel block as any process of the device can map it.
class BlockView {
public:
    explicit BlockView(const wchar_t* name) {
        mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (mapping != nullptr)
            view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    }
    ~BlockView() {
        if (view != nullptr)
            UnmapViewOfFile(view);
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;

    ChannelHeader* operator->() const { return static_cast<ChannelHeader*>(view); }
    explicit operator bool() const { return view != nullptr; }
    std::uint8_t* At(std::size_t offset) const { return static_cast<std::uint8_t*>(view) + offset; }

private:
    HANDLE mapping = nullptr;
    void* view = nullptr;
};

class BlockWordsTest : public MuxFixture {};

TEST_F(BlockWordsTest, AReceiveSizeWordWrittenIntoTheBlockOverrunsNothing) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    BlockView block(L"ComCommand");
    ASSERT_TRUE(block);
    // What lies behind the 1,024-byte receive area: the transmit area.
    std::uint8_t* behind = block.At(kHeaderSize + 1024);
    std::memset(behind, 0xA5, 1024);
    auto intact = [&] {
        for (int i = 0; i < 1024; ++i)
            if (behind[i] != 0xA5)
                return false;
        return true;
    };
    block->receiveSize = 1u << 20;
    ASSERT_EQ(Sim().Ctl("urc " + std::string(3000, 'x')), "");

    // Straight to the port switch program: a read of 4,096 bytes is refused.
    HANDLE rx = CreateEvent(nullptr, FALSE, FALSE, L"ComCommandRxEvent");
    HANDLE rxReady = CreateEvent(nullptr, FALSE, FALSE, L"ComCommandRxReadyEvent");
    block->readRequested = 4096;
    SetEvent(rx);
    ASSERT_EQ(WaitForSingleObject(rxReady, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(block->readSuccess, 0u);
    EXPECT_EQ(block->readError, static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(intact());
    CloseHandle(rx);
    CloseHandle(rxReady);

    // Through the driver: no read hands out more than the area.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(command, &timeouts);
    std::vector<char> buffer(4096);
    DWORD got = 0;
    const BOOL read = ReadFile(command, buffer.data(), 4096, &got, nullptr);
    EXPECT_FALSE(read && got > 1024) << got;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(intact());

    // With the word put back the line works again.
    block->receiveSize = 1024;
    std::string line;
    WaitFor([&] {
        if (!ReadFile(command, buffer.data(), 4096, &got, nullptr))
            return true;
        EXPECT_LE(got, 1024u);
        line.append(buffer.data(), got);
        return line.find(std::string(3000, 'x')) != std::string::npos;
    });
    EXPECT_NE(line.find(std::string(3000, 'x')), std::string::npos);
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
}

TEST_F(BlockWordsTest, ATransmitSizeOfZeroEndsTheWriteWithAnError) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    BlockView block(L"ComCommand");
    ASSERT_TRUE(block);
    block->transmitSize = 0;
    auto write = std::async(std::launch::async, [command] {
        DWORD written = 0;
        const BOOL ok = WriteFile(command, "AT\r", 3, &written, nullptr);
        return std::make_pair(ok, GetLastError());
    });
    const bool ended =
        write.wait_for(std::chrono::milliseconds(kGuardMs)) == std::future_status::ready;
    block->transmitSize = 1024; // ends a write that loops, so that the test ends
    const auto [ok, error] = write.get();
    EXPECT_TRUE(ended) << "the write looped for as long as the size word was 0";
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
}

// This process serves the statistics channel in place of the port switch program, so that it
// can answer late.
class LateAnswerTest : public MuxFixture {
protected:
    bool StartOnSetUp() const override { return false; }

    void SetUp() override {
        MuxFixture::SetUp();
        if (HasFatalFailure())
            return;
        alive = CreateMutex(nullptr, TRUE, kSwitchAliveMutex);
        block = blocks.Map(L"ComStatistics", 0, 0);
        ASSERT_NE(block, nullptr);
        io = CreateEvent(nullptr, FALSE, FALSE, L"ComStatisticsIoEvent");
        ready = CreateEvent(nullptr, FALSE, FALSE, L"ComStatisticsIoReadyEvent");
        ASSERT_TRUE(deviceManager.Start());
    }
    void TearDown() override {
        CloseHandle(io);
        CloseHandle(ready);
        ReleaseMutex(alive);
        CloseHandle(alive);
        MuxFixture::TearDown();
    }

    HandleRequests& Requests() { return block->handles[kFullAccess]; }

    // The number of the request that came in; 0 when none came.
    std::uint16_t Take() {
        if (WaitForSingleObject(io, kGuardMs) != WAIT_OBJECT_0)
            return 0;
        return LoadSerial(Requests().open.requestSerial);
    }
    void AnswerOpenOrClose(std::uint16_t serial) {
        Requests().open.success = 1;
        Requests().open.error = 0;
        Requests().open.command = kOpenNone;
        StoreSerial(Requests().open.answerSerial, serial);
        SetEvent(ready);
    }
    void AnswerState(std::uint16_t serial, DWORD state) {
        ControlRequest& request = Requests().control;
        std::memcpy(request.output, &state, sizeof state);
        request.bytesReturned = sizeof state;
        request.success = 1;
        request.error = 0;
        StoreSerial(Requests().open.answerSerial, serial);
        SetEvent(ready);
    }
    static std::pair<BOOL, DWORD> AskState(HANDLE port) {
        DWORD index = kPortCommand, state = 0, returned = 0;
        const BOOL ok = DeviceIoControl(port, GET_PORTSTATE, &index, sizeof index, &state,
                                        sizeof state, &returned, nullptr);
        return {ok, ok ? state : GetLastError()};
    }

    HANDLE alive = nullptr;
    ChannelBlockTable blocks;
    ChannelHeader* block = nullptr;
    HANDLE io = nullptr;
    HANDLE ready = nullptr;
};

TEST_F(LateAnswerTest, AnAnswerAfterItsRequestTimedOutIsNotTakenForTheNext) {
    auto opened = std::async(std::launch::async, [] { return Open(L"MUX3:"); });
    const std::uint16_t openSerial = Take();
    ASSERT_EQ(Requests().open.command, kOpenOpen);
    AnswerOpenOrClose(openSerial);
    HANDLE port = opened.get();
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();

    // The first request is taken and not answered in the driver's time.
    auto first = std::async(std::launch::async, [port] { return AskState(port); });
    const std::uint16_t firstSerial = Take();
    const auto [firstOk, firstError] = first.get();
    EXPECT_FALSE(firstOk);
    EXPECT_EQ(firstError, static_cast<DWORD>(ERROR_SEM_TIMEOUT));

    auto second = std::async(std::launch::async, [port] { return AskState(port); });
    const std::uint16_t secondSerial = Take();
    EXPECT_NE(secondSerial, firstSerial);
    AnswerState(firstSerial, 7); // the late answer
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the late answer was taken";
    AnswerState(secondSerial, kStateConnected);
    const auto [secondOk, state] = second.get();
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(state, static_cast<DWORD>(kStateConnected));

    auto closed = std::async(std::launch::async, [port] { return CloseHandle(port); });
    AnswerOpenOrClose(Take());
    EXPECT_TRUE(closed.get());
}

} // namespace
} // namespace mux::testing
