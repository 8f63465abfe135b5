#pragma once

// The meeting point of the multiplexer driver and the port switch program: one named memory
// block per channel and a set of named events per channel. Both sides are built against this
// layout and either may start first, so every offset below is part of the format.

#include "platform/base/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mux {

constexpr std::uint32_t kHeaderSize = 720;
constexpr std::uint32_t kRequestDataSize = 64;

// The named mutex the serving port switch program holds: the driver's waits end when it dies,
// and a request finds it free when no port switch program serves.
inline constexpr const wchar_t* kSwitchAliveMutex = L"LanebraidServing";
// A request other than a read, a write or a comm-event wait that gets no answer in this time
// fails with ERROR_SEM_TIMEOUT.
constexpr DWORD kRequestTimeoutMs = 5000;

constexpr DWORD kAccessReadBit = 0x80000000u;
constexpr DWORD kAccessWriteBit = 0x40000000u;

// `ControlRequest`; `WaitRequest` has the same fields and size.
struct ControlRequest {
    std::uint32_t code;
    std::uint8_t input[kRequestDataSize];
    std::uint32_t inputLength;
    std::uint8_t output[kRequestDataSize];
    std::uint32_t outputCapacity;
    std::uint32_t bytesReturned;
    std::uint32_t success;
    std::uint32_t error;
};
using WaitRequest = ControlRequest;

enum OpenCommand : std::uint16_t { kOpenNone = 0, kOpenOpen = 1, kOpenClose = 2 };

struct OpenRequest {
    std::uint16_t command;
    // The two spare words tie an answer of the Io pair (open, close, control) to its request:
    // the driver numbers each request, the switch writes back the number it answered, so an
    // answer that comes after its request timed out is not taken for the next one's.
    std::uint16_t requestSerial;
    std::uint32_t access;
    std::uint32_t shareMode;
    std::uint32_t success;
    std::uint32_t error;
    std::uint16_t openCount;
    std::uint16_t answerSerial;
};

// The requests of one handle kind: the full-access handle's at 44, the monitor handle's at 372.
struct HandleRequests {
    ControlRequest control;
    WaitRequest wait;
    OpenRequest open;
};

enum HandleKind { kFullAccess = 0, kMonitor = 1 };

enum ChannelState : std::uint32_t {
    kStateDisconnected = 0,
    kStateConnected = 1,
    kStateSuspended = 2,
    kStateConnectedTemp = 3,
};

enum ChannelId : std::uint32_t {
    kChannelCommand = 0,
    kChannelData = 1,
    kChannelExtra = 2,
    kChannelStatistics = 3,
};

// The "Index" of a port's driver record.
enum PortIndex : std::uint32_t {
    kPortData = 1,
    kPortCommand = 2,
    kPortStatistics = 3,
    kPortExtra = 4,
};

struct ChannelHeader {
    std::uint32_t headerSize;
    std::uint32_t receiveSize;
    std::uint32_t readRequested;
    std::uint32_t readDelivered;
    std::uint32_t readSuccess;
    std::uint32_t readError;
    std::uint32_t transmitSize;
    std::uint32_t writeRequested;
    std::uint32_t writeWritten;
    std::uint32_t writeSuccess;
    std::uint32_t writeError;
    HandleRequests handles[2]; // indexed by HandleKind
    std::uint32_t portActive;
    std::uint32_t channelState;
    std::uint32_t channelId;
    std::uint32_t portIndex;
    std::uint32_t dataMode;
};

static_assert(sizeof(ControlRequest) == 152);
static_assert(offsetof(ControlRequest, inputLength) == 68);
static_assert(offsetof(ControlRequest, output) == 72);
static_assert(offsetof(ControlRequest, outputCapacity) == 136);
static_assert(offsetof(ControlRequest, bytesReturned) == 140);
static_assert(offsetof(ControlRequest, success) == 144);
static_assert(offsetof(ControlRequest, error) == 148);
static_assert(sizeof(OpenRequest) == 24);
static_assert(offsetof(OpenRequest, access) == 4);
static_assert(offsetof(OpenRequest, success) == 12);
static_assert(offsetof(OpenRequest, openCount) == 20);
static_assert(offsetof(OpenRequest, requestSerial) == 2);
static_assert(offsetof(OpenRequest, answerSerial) == 22);
static_assert(sizeof(HandleRequests) == 328);
static_assert(sizeof(ChannelHeader) == kHeaderSize);
static_assert(offsetof(ChannelHeader, transmitSize) == 24);
static_assert(offsetof(ChannelHeader, writeError) == 40);
static_assert(offsetof(ChannelHeader, handles) == 44);
static_assert(offsetof(ChannelHeader, handles) + offsetof(HandleRequests, wait) == 196);
static_assert(offsetof(ChannelHeader, handles) + offsetof(HandleRequests, open) == 348);
static_assert(offsetof(ChannelHeader, handles) + sizeof(HandleRequests) == 372);
static_assert(offsetof(ChannelHeader, portActive) == 700);
static_assert(offsetof(ChannelHeader, channelState) == 704);
static_assert(offsetof(ChannelHeader, channelId) == 708);
static_assert(offsetof(ChannelHeader, portIndex) == 712);
static_assert(offsetof(ChannelHeader, dataMode) == 716);

// Words the other process changes between requests (state, port-active, data mode, open
// counts) are read and written whole, never cached.
inline std::uint32_t LoadWord(const std::uint32_t& word) {
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}
inline void StoreWord(std::uint32_t& word, std::uint32_t value) {
    __atomic_store_n(&word, value, __ATOMIC_SEQ_CST);
}
inline std::uint16_t LoadSerial(const std::uint16_t& word) {
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}
inline void StoreSerial(std::uint16_t& word, std::uint16_t value) {
    __atomic_store_n(&word, value, __ATOMIC_SEQ_CST);
}

// One channel of the installation: its block (also the prefix of its event names), its port
// index and channel id, and its area sizes.
struct ChannelLayout {
    const wchar_t* blockName;
    PortIndex portIndex;
    ChannelId channelId;
    std::uint32_t receiveSize;
    std::uint32_t transmitSize;
    bool hasDataPairs; // read, write, wait and state change; the statistics channel has none
};

// Each file its own copy: an inline table is a unique symbol, and a plug-in that is the first to
// define one can never be unloaded again (the control panel applet, when its objects bring the
// table along).
constexpr ChannelLayout kChannelLayouts[] = {
    {L"ComData", kPortData, kChannelData, 2048, 2048, true},
    {L"ComCommand", kPortCommand, kChannelCommand, 1024, 1024, true},
    {L"ComStatistics", kPortStatistics, kChannelStatistics, 0, 0, false},
    {L"ComExtra", kPortExtra, kChannelExtra, 2048, 2048, true},
};

// The layout of a block name (exact spelling), or null.
const ChannelLayout* FindChannelLayout(const std::wstring& blockName);
const ChannelLayout* LayoutOfChannel(ChannelId id);

// Event name suffixes.
inline constexpr const wchar_t* kRxEvent = L"RxEvent";
inline constexpr const wchar_t* kRxReadyEvent = L"RxReadyEvent";
inline constexpr const wchar_t* kTxEvent = L"TxEvent";
inline constexpr const wchar_t* kTxReadyEvent = L"TxReadyEvent";
inline constexpr const wchar_t* kIoEvent = L"IoEvent";
inline constexpr const wchar_t* kIoReadyEvent = L"IoReadyEvent";
inline constexpr const wchar_t* kWaitEvent = L"WaitEvent";
inline constexpr const wchar_t* kWaitReadyEvent = L"WaitReadyEvent";
inline constexpr const wchar_t* kIoEvent2 = L"IoEvent_2";
inline constexpr const wchar_t* kIoReadyEvent2 = L"IoReadyEvent_2";
inline constexpr const wchar_t* kWaitEvent2 = L"WaitEvent_2";
inline constexpr const wchar_t* kWaitReadyEvent2 = L"WaitReadyEvent_2";
inline constexpr const wchar_t* kStateChangeEvent = L"StateChangeEvent";

// "%s%s": block name followed by the suffix, e.g. "ComCommandRxReadyEvent".
std::wstring ChannelEventName(const wchar_t* blockName, const wchar_t* suffix);

// The mappings one process made, kept to be released again (unmap the view, then close the
// mapping handle). Ten places, as both sides keep.
class ChannelBlockTable {
public:
    static constexpr int kPlaces = 10;

    ChannelBlockTable() = default;
    ~ChannelBlockTable() { ReleaseAll(); }
    ChannelBlockTable(const ChannelBlockTable&) = delete;
    ChannelBlockTable& operator=(const ChannelBlockTable&) = delete;

    // Creates the named block with the full size, or accepts an existing one whose word 0 is
    // 720 and whose two size words are the given ones. A new block gets a zeroed header with the
    // sizes. Null on any failure (the last error tells: ERROR_INVALID_DATA for a block of another
    // layout).
    ChannelHeader* Map(const wchar_t* blockName, std::uint32_t receiveSize,
                       std::uint32_t transmitSize);
    void Release(ChannelHeader* header);
    void ReleaseAll();

private:
    struct Entry {
        HANDLE mapping = nullptr;
        void* view = nullptr;
    };
    Entry entries[kPlaces];
};

// The areas are placed by the layout, never by the size words of the block: any process that
// maps a block can write those.
inline std::uint8_t* ReceiveArea(ChannelHeader* header, const ChannelLayout& layout) {
    return layout.receiveSize == 0 ? nullptr
                                   : reinterpret_cast<std::uint8_t*>(header) + kHeaderSize;
}
inline std::uint8_t* TransmitArea(ChannelHeader* header, const ChannelLayout& layout) {
    return layout.transmitSize == 0
               ? nullptr
               : reinterpret_cast<std::uint8_t*>(header) + kHeaderSize + layout.receiveSize;
}
// Whether the block's size words are still the layout's.
inline bool SizesAgree(const ChannelHeader& header, const ChannelLayout& layout) {
    return LoadWord(header.headerSize) == kHeaderSize &&
           LoadWord(header.receiveSize) == layout.receiveSize &&
           LoadWord(header.transmitSize) == layout.transmitSize;
}

} // namespace mux
