// libFuzzer target: hostile channel blocks and requests at the port switch program, which runs
// in this process on a pseudo-terminal as its phone line. The input is a list of steps, each
// eight bytes: what to do, the channel, a header offset and a word. A step either writes the word
// into the channel's block (any header word, sizes and lengths included) or raises one of the
// channel's request events and waits for the answer; after every answer the areas' ends and the
// answer's counts must be within the layout. Run by `make fuzz`.

#include "common/ChannelBlock.h"
#include "common/MuxControl.h"
#include "mux/switch/PortSwitch.h"

#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Comm.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Sync.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace mux;

constexpr std::uint32_t kGuardBytes = 4096;
constexpr std::uint8_t kGuard = 0xC5;
constexpr DWORD kAnswerMs = 2000;

struct Line {
    platform::testing::TempDeviceRoot root;
    int phone = -1; // the phone's side of the pseudo-terminal
    std::array<HANDLE, 4> mappings{};
    std::array<ChannelHeader*, 4> blocks{}; // indexed by ChannelId
    PortSwitch* portSwitch = nullptr;

    Line() {
        phone = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (phone < 0 || grantpt(phone) != 0 || unlockpt(phone) != 0)
            std::abort();
        platform::SetSerialPortDevice(L"COM1:", ptsname(phone));
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const std::wstring port = L"COM1:";
        RegSetValueEx(key, L"Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                      static_cast<DWORD>((port.size() + 1) * 2));
        RegCloseKey(key);
        // The blocks are made here first, each with a guard behind its areas, and taken over by
        // the switch as the driver's would be.
        for (const auto& layout : kChannelLayouts) {
            const DWORD size = kHeaderSize + layout.receiveSize + layout.transmitSize;
            HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               size + kGuardBytes, layout.blockName);
            auto* bytes = static_cast<std::uint8_t*>(
                MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size + kGuardBytes));
            if (bytes == nullptr)
                std::abort();
            auto* header = reinterpret_cast<ChannelHeader*>(bytes);
            header->receiveSize = layout.receiveSize;
            header->transmitSize = layout.transmitSize;
            std::memset(bytes + size, kGuard, kGuardBytes);
            StoreWord(header->headerSize, kHeaderSize);
            mappings[layout.channelId] = mapping;
            blocks[layout.channelId] = header;
        }
        portSwitch = new PortSwitch;
        if (!portSwitch->Start())
            std::abort();
    }

    // Whatever the phone was sent goes; what it sends is `bytes`.
    void Phone(const std::uint8_t* bytes, std::size_t size) {
        char drain[4096];
        while (read(phone, drain, sizeof drain) > 0) {
        }
        if (size > 0 && write(phone, bytes, size) < 0) {
        }
    }

    void CheckGuards() const {
        for (const auto& layout : kChannelLayouts) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(blocks[layout.channelId]) +
                                kHeaderSize + layout.receiveSize + layout.transmitSize;
            for (std::uint32_t i = 0; i < kGuardBytes; ++i)
                if (bytes[i] != kGuard)
                    std::abort(); // written past the areas
        }
    }
};

Line& TheLine() {
    static Line line;
    return line;
}

HANDLE Event(const ChannelLayout& layout, const wchar_t* suffix) {
    return CreateEvent(nullptr, FALSE, FALSE, ChannelEventName(layout.blockName, suffix).c_str());
}

// Raises one request of `channel` and waits for its answer; checks what the answer says.
void Request(Line& line, ChannelId id, std::uint32_t which) {
    const ChannelLayout& layout = *LayoutOfChannel(id);
    ChannelHeader& block = *line.blocks[id];
    struct Pair {
        const wchar_t* request;
        const wchar_t* ready;
    };
    static constexpr Pair kPairs[] = {{kRxEvent, kRxReadyEvent},
                                      {kTxEvent, kTxReadyEvent},
                                      {kIoEvent, kIoReadyEvent},
                                      {kIoEvent2, kIoReadyEvent2}};
    const Pair& pair = kPairs[which % std::size(kPairs)];
    if (!layout.hasDataPairs && (pair.request == kRxEvent || pair.request == kTxEvent))
        return;
    const HandleKind kind = pair.request == kIoEvent2 ? kMonitor : kFullAccess;
    if (id == kChannelData)
        // A data channel's open and close ask the phone and hang up, each a second of silence.
        block.handles[kind].open.command = kOpenNone;
    // The answer words are the switch's to write: what a step wrote there is not its answer.
    ControlRequest& control = block.handles[kind].control;
    block.readSuccess = block.readDelivered = 0;
    block.writeSuccess = block.writeWritten = 0;
    control.success = control.bytesReturned = 0;
    HANDLE request = Event(layout, pair.request);
    HANDLE ready = Event(layout, pair.ready);
    ResetEvent(ready);
    SetEvent(request);
    const bool answered = WaitForSingleObject(ready, kAnswerMs) == WAIT_OBJECT_0;
    CloseHandle(request);
    CloseHandle(ready);
    if (!answered)
        return; // a served request may wait for the line; a later step sees its answer
    if (pair.request == kRxEvent && block.readSuccess && block.readDelivered > layout.receiveSize)
        std::abort();
    if (pair.request == kTxEvent && block.writeSuccess && block.writeWritten > layout.transmitSize)
        std::abort();
    if (control.success && control.bytesReturned > kRequestDataSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Line& line = TheLine();
    constexpr std::size_t kStep = 8;
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
        const std::uint8_t* step = data + at;
        const auto id = static_cast<ChannelId>(step[1] % 4);
        std::uint16_t offset = 0;
        std::uint32_t word = 0;
        std::memcpy(&offset, step + 2, sizeof offset);
        std::memcpy(&word, step + 4, sizeof word);
        switch (step[0] % 3) {
        case 0: {
            // Any header word but the validity mark, which only the block's creator writes.
            const std::uint32_t place = 4 + (offset % ((kHeaderSize - 4) / 4)) * 4;
            std::memcpy(reinterpret_cast<std::uint8_t*>(line.blocks[id]) + place, &word,
                        sizeof word);
            break;
        }
        case 1:
            Request(line, id, word);
            break;
        default:
            line.Phone(step + 2, step[1] % 7);
            break;
        }
        line.CheckGuards();
    }
    return 0;
}
