/*
 * Serves requests that client drivers leave in named shared-memory blocks, one per channel, and
 * carries them out on the serial ports in m_port or on values kept in the channel. Start takes the
 * alive mutex, maps the blocks, creates the events and only then the threads, so a thread finds
 * what it touches in place. A thread waits for a request event, serves that channel and signals
 * the matching ready event. Control answers also carry a serial number, so an answer nobody wants
 * any more can be dropped. Shutdown joins the threads before it closes what they use.
 */
#include "mux/switch/PortSwitch.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace mux {

namespace {

constexpr const wchar_t* kCommandKey = L"Software\\Quorvane\\Lanebraid\\Command";
constexpr const wchar_t* kDataKey = L"Software\\Quorvane\\Lanebraid\\Data";
constexpr DWORD kDeviceNotFunctioning = ERROR_GEN_FAILURE; // 31
constexpr DWORD kUnpluggedPauseMs = 2000;
constexpr DWORD kAliveTakeMs = 5000;

// The channels each service thread waits for, in index order.
constexpr ChannelId kDataChannels[] = {kChannelCommand, kChannelData, kChannelExtra};
// Only the control threads serve the statistics channel; the read, write and wait threads use the
// shorter list above.
constexpr ChannelId kControlChannels[] = {kChannelCommand, kChannelData, kChannelStatistics,
                                          kChannelExtra};

// The text is handed to the trace as its format string, so it must not contain a percent sign.
struct StandardName {
    DWORD code;
    const wchar_t* text;
};
// TraceCode looks here after its own switch, which takes the codes that are traced with a value. A
// code missing from both is traced as unknown but is still served.
constexpr StandardName kPlainNames[] = {
    {IOCTL_SERIAL_SET_BREAK_ON, L"SET_BREAK_ON \n"},
    {IOCTL_SERIAL_SET_BREAK_OFF, L"SET_BREAK_OFF \n"},
    {IOCTL_SERIAL_SET_DTR, L"SET_DTR \n"},
    {IOCTL_SERIAL_CLR_DTR, L"CLR_DTR \n"},
    {IOCTL_SERIAL_SET_RTS, L"SET_RTS \n"},
    {IOCTL_SERIAL_CLR_RTS, L"CLR_RTS \n"},
    {IOCTL_SERIAL_SET_XOFF, L"SET_XOFF \n"},
    {IOCTL_SERIAL_SET_XON, L"SET_XON \n"},
    {IOCTL_SERIAL_WAIT_ON_MASK, L"WAIT_ON_MASK \n"},
    {IOCTL_SERIAL_GET_COMMSTATUS, L"GET_COMMSTATUS \n"},
    {IOCTL_SERIAL_GET_MODEMSTATUS, L"GET_MODEMSTATUS \n"},
    {IOCTL_SERIAL_GET_PROPERTIES, L"GET_PROPERTIES \n"},
    {IOCTL_SERIAL_SET_QUEUE_SIZE, L"SET_QUEUE_SIZE \n"},
    {IOCTL_SERIAL_IMMEDIATE_CHAR, L"IMMEDIATE_CHAR \n"},
    {IOCTL_SERIAL_GET_DCB, L"GET_DCB \n"},
    {IOCTL_SERIAL_SET_DCB, L"SET_DCB \n"},
    {IOCTL_SERIAL_ENABLE_IR, L"ENABLE_IR \n"},
    {IOCTL_SERIAL_DISABLE_IR, L"DISABLE_IR \n"},
    {GET_STATISTIC, L"GET_STATISTIC \n"},
    {RESET_STATISTICS, L"RESET_STATISTICS \n"},
    {GET_PORTSTATE, L"GET_PORTSTATE \n"},
    {IOCTL_SERIAL_REG_STATE_CHANGE, L"IOCTL_SERIAL_REG_STATE_CHANGE \n"},
    {IOCTL_SERIAL_UNREG_STATE_CHANGE, L"IOCTL_SERIAL_UNREG_STATE_CHANGE \n"},
    {SERIAL_VERSION, L"SERIAL_VERSION \n"},
    {IOCTL_SERIAL_NAME, L"IOCTL_SERIAL_NAME \n"},
    {IOCTL_SERIAL_PORT_LOCK, L"IOCTL_SERIAL_PORT_LOCK \n"},
};

// Copies the first four input bytes without looking at inputLength. A caller that acts on the
// value has to check the length first; with a shorter input the rest is whatever the request
// buffer held.
DWORD InputWord(const ControlRequest& request) {
    DWORD value = 0;
    std::memcpy(&value, request.input, sizeof value);
    return value;
}

// The error code is dropped on success, so a caller may pass a computed flag together with the
// code for the other case. Output bytes are not touched here.
void Answer(ControlRequest& request, bool success, DWORD error, DWORD returned = 0) {
    request.success = success ? 1 : 0;
    request.error = success ? 0 : error;
    request.bytesReturned = returned;
}

// The size check happens at build time: a type too large for the output buffer does not compile.
template <typename T> void AnswerWith(ControlRequest& request, const T& value) {
    static_assert(sizeof(T) <= kRequestDataSize);
    std::memcpy(request.output, &value, sizeof value);
    Answer(request, true, 0, sizeof value);
}

// A service thread's loop: it waits for the event `eventOf` names on each of `channels`, or for
// `stop`, and serves the channel whose event came.
template <std::size_t N, typename EventOf, typename Serve>
DWORD ServeUntilStopped(CPartTrace& trace, HANDLE stop, const wchar_t* name,
                        const ChannelId (&channels)[N], EventOf eventOf, Serve serve) {
    trace.Output(TRACE_INFO, L"%s thread id: %X\n", name, GetCurrentThreadId());
    HANDLE events[N + 1];
    for (std::size_t i = 0; i < N; ++i)
        events[i] = eventOf(channels[i]);
    // The stop event goes last so that a wait result i matches channels[i]; with three channels,
    // stop is index 3. The wait reports the lowest signalled index, so requests already signalled
    // are served before the stop is noticed, and earlier channels come before later ones.
    events[N] = stop;
    while (true) {
        const DWORD index = WaitForMultipleObjects(N + 1, events, FALSE, INFINITE) - WAIT_OBJECT_0;
        if (index == N)
            return 0;
        // A result past the stop index names no channel, and using it would read beyond the array.
        if (index > N) {
            trace.Output(TRACE_ERROR, L"Unknown event (%d) in %sThread \n", index, name);
            continue;
        }
        serve(channels[index]);
    }
}

// One direction of a data channel in its block, and what the trace says of it.
struct TransferFields {
    // Member pointers let ServeTransfer handle both directions with one body: the same expression
    // reads readRequested for a receive and writeRequested for a transmit.
    std::uint32_t ChannelLayout::*areaSize;
    std::uint32_t ChannelHeader::*requested;
    std::uint32_t ChannelHeader::*moved;
    std::uint32_t ChannelHeader::*success;
    std::uint32_t ChannelHeader::*error;
    const wchar_t* inactiveTrace; // none for a read
    const wchar_t* amountsTrace;
    const wchar_t* failedTrace;
};
constexpr TransferFields kReceiveFields{&ChannelLayout::receiveSize,
                                        &ChannelHeader::readRequested,
                                        &ChannelHeader::readDelivered,
                                        &ChannelHeader::readSuccess,
                                        &ChannelHeader::readError,
                                        nullptr,
                                        L"BytesToReceive %d, ByteReceived %d\n",
                                        L"Receive failed error: %d \n"};
constexpr TransferFields kTransmitFields{&ChannelLayout::transmitSize,
                                         &ChannelHeader::writeRequested,
                                         &ChannelHeader::writeWritten,
                                         &ChannelHeader::writeSuccess,
                                         &ChannelHeader::writeError,
                                         L"Transmit not active, tick(%d)\n",
                                         L"BytesToTransmit %d, ByteTransmitted %d\n",
                                         L"Transmit failed error: %d \n"};

// Answers the transfer a client asked for in `block`: `move` moves the requested bytes over
// `port`. The bytes moved; none while the channel is not active, and none for a request whose
// words disagree with the layout (a block any process may have written): the area is the
// layout's, whatever the block says.
template <typename Move>
std::optional<DWORD> ServeTransfer(ChannelHeader& block, const ChannelLayout& layout,
                                   const TransferFields& fields, HANDLE port, CPartTrace& trace,
                                   Move move) {
    // An empty result means the port was never touched, so the callers leave their counts and
    // ticks alone. That differs from a transfer that ran and moved 0 bytes, which returns 0.
    auto refuse = [&](DWORD error) -> std::optional<DWORD> {
        block.*fields.moved = 0;
        block.*fields.success = 0;
        block.*fields.error = error;
        return std::nullopt;
    };
    // Read once into a local: another process can change the block at any moment, and the number
    // checked must be the number moved. For an area of 1024 bytes, 1024 would pass and 1025 would
    // be refused.
    const std::uint32_t requested = LoadWord(block.*fields.requested);
    if (!SizesAgree(block, layout) || requested > layout.*fields.areaSize) {
        trace.Output(TRACE_ERROR, L"Refused request of %d bytes: block sizes %d/%d \n", requested,
                     LoadWord(block.receiveSize), LoadWord(block.transmitSize));
        return refuse(ERROR_INVALID_DATA);
    }
    // Any value other than 1 counts as inactive, including the 0 that Start writes.
    if (LoadWord(block.portActive) != 1 || port == nullptr) {
        if (fields.inactiveTrace != nullptr)
            trace.Output(TRACE_INFO, fields.inactiveTrace, GetTickCount());
        return refuse(ERROR_NOT_READY);
    }
    const DWORD wanted = requested;
    DWORD moved = 0;
    const BOOL ok = move(port, wanted, &moved);
    // Taken before the trace calls, which could overwrite the thread's last error.
    const DWORD error = ok ? 0 : GetLastError();
    trace.Output(TRACE_INFO, fields.amountsTrace, wanted, moved);
    if (!ok)
        trace.Output(TRACE_ERROR, fields.failedTrace, error);
    // A failed transfer still reports the bytes that moved before the failure, and returns them so
    // that the caller counts them.
    block.*fields.moved = moved;
    block.*fields.error = error;
    block.*fields.success = ok ? 1 : 0;
    return moved;
}

} // namespace

// The position in m_channels doubles as the channel id. The layout set here is what MapBlocks,
// CreateEvents and Start work from.
PortSwitch::PortSwitch() {
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        m_channels[i].id = static_cast<ChannelId>(i);
        m_channels[i].layout = LayoutOfChannel(static_cast<ChannelId>(i));
    }
    // Manual reset, so a single SetEvent releases all service threads as well as the pause in
    // ServeWait; an automatic one would wake just one waiter. It stays set once Shutdown has set
    // it.
    m_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// The stop event is closed last because the service threads wait on it until Shutdown has joined
// them.
PortSwitch::~PortSwitch() {
    Shutdown();
    if (m_stop != nullptr)
        CloseHandle(m_stop);
}

// Stops at the first block that cannot be mapped and leaves the earlier ones mapped; Shutdown
// releases them. The area pointers lead into the mapping and are valid only as long as it exists.
bool PortSwitch::MapBlocks() {
    for (auto& channel : m_channels) {
        channel.block = m_blocks.Map(channel.layout->blockName, channel.layout->receiveSize,
                                     channel.layout->transmitSize);
        if (channel.block == nullptr)
            return false;
        channel.receiveArea = ReceiveArea(channel.block, *channel.layout);
        channel.transmitArea = TransmitArea(channel.block, *channel.layout);
    }
    return true;
}

// Carries on after a failure and reports it at the end; Shutdown closes the handles that were
// made.
bool PortSwitch::CreateEvents() {
    // If an event of that name already exists, CreateEvent opens it and ignores the reset mode and
    // initial state given here, so every program that creates these events must agree on both.
    auto make = [](const Channel& channel, const wchar_t* suffix, bool manual, bool set) {
        return CreateEvent(nullptr, manual, set,
                           ChannelEventName(channel.layout->blockName, suffix).c_str());
    };
    bool ok = true;
    for (auto& channel : m_channels) {
        // Request and ready events reset themselves, so one signal releases one wait. Each handle
        // kind has its own pair, which keeps the two control threads from taking each other's
        // requests.
        channel.ioEvent[kFullAccess] = make(channel, kIoEvent, false, false);
        channel.ioReady[kFullAccess] = make(channel, kIoReadyEvent, false, false);
        channel.ioEvent[kMonitor] = make(channel, kIoEvent2, false, false);
        channel.ioReady[kMonitor] = make(channel, kIoReadyEvent2, false, false);
        ok = ok && channel.ioEvent[0] && channel.ioReady[0] && channel.ioEvent[1] &&
             channel.ioReady[1];
        // The remaining handles stay null for such a channel. Channels listed in kDataChannels
        // therefore need hasDataPairs, since a null handle makes the whole wait of a service
        // thread fail.
        if (!channel.layout->hasDataPairs)
            continue;
        // On the command channel a wait-ready signal is used up by the first waiter. On the others
        // it stays set until it is explicitly reset, which is not done here.
        const bool manualWaitReady = channel.id != kChannelCommand;
        channel.rxEvent = make(channel, kRxEvent, false, false);
        channel.rxReady = make(channel, kRxReadyEvent, false, false);
        channel.txEvent = make(channel, kTxEvent, false, false);
        channel.txReady = make(channel, kTxReadyEvent, false, false);
        channel.waitEvent[kFullAccess] = make(channel, kWaitEvent, false, false);
        channel.waitReady[kFullAccess] = make(channel, kWaitReadyEvent, manualWaitReady, false);
        channel.waitEvent[kMonitor] = make(channel, kWaitEvent2, false, false);
        channel.waitReady[kMonitor] = make(channel, kWaitReadyEvent2, manualWaitReady, false);
        // Manual reset and initially signalled, so a first wait on a newly created event returns
        // at once.
        channel.stateChange = make(channel, kStateChangeEvent, true, true);
        ok = ok && channel.rxEvent && channel.rxReady && channel.txEvent && channel.txReady &&
             channel.waitEvent[0] && channel.waitReady[0] && channel.waitEvent[1] &&
             channel.waitReady[1] && channel.stateChange;
    }
    return ok;
}

// The mutex comes first, so a second program leaves before it touches any shared block. Failing
// blocks, events or required threads end the start, while a registry key that does not open is
// only traced. After a false return, Shutdown, which the destructor also calls, cleans up what was
// already made.
bool PortSwitch::Start() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    m_trace.Output(TRACE_INFO, L"Initialize Time: %.2d-%.2d-%.2d %.2d:%.2d \r\n", now.wYear,
                   now.wMonth, now.wDay, now.wHour, now.wMinute);

    // One port switch program serves a device root; a second one leaves at once.
    m_alive = CreateMutex(nullptr, TRUE, kSwitchAliveMutex);
    if (m_alive == nullptr)
        return false;
    // CreateMutex also succeeds when the name exists, and then ignores the request for initial
    // ownership. Only the last error tells the two cases apart, so it has to be read before
    // another call can change it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Drivers hold the mutex only for a moment when they find it free.
        const DWORD taken = WaitForSingleObject(m_alive, kAliveTakeMs);
        // An abandoned mutex also passes to this thread: its former owner ended without releasing
        // it.
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
            CloseHandle(m_alive);
            // Cleared so that Shutdown does not release a mutex this program never owned.
            m_alive = nullptr;
            m_trace.Output(TRACE_ERROR, L"Another port switch program is running.\n");
            return false;
        }
    }
    // Gives up ownership but keeps the handle, which Shutdown closes later.
    auto refuse = [this](const wchar_t* text) {
        m_trace.Output(TRACE_ERROR, text);
        // Not serving: the drivers must not wait for an answer that never comes.
        ReleaseMutex(m_alive);
        return false;
    };

    if (!MapBlocks())
        return refuse(L"Failed to create memory mapped objects.");
    for (auto& channel : m_channels) {
        StoreWord(channel.block->channelId, channel.id);
        if (channel.layout->hasDataPairs) {
            // The block may already exist with words from an earlier run if another process kept
            // it open. Resetting them before the threads start makes ServeTransfer refuse
            // transfers with ERROR_NOT_READY until portActive becomes 1.
            StoreWord(channel.block->channelState, kStateDisconnected);
            StoreWord(channel.block->portActive, 0);
        }
    }
    // Pairs each path with the address of the member that receives its key, so both are opened by
    // the same call.
    for (auto [path, key] : {std::pair{kCommandKey, &m_commandKey}, {kDataKey, &m_dataKey}}) {
        const LONG result = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, key, nullptr);
        if (result != ERROR_SUCCESS)
            m_trace.Output(TRACE_ERROR, L"Failed to open %s, Error 0x%X\n", path, result);
    }
    // Runs before the threads exist, so none of them can be counting bytes at the same time.
    LoadStatistics();
    if (!CreateEvents())
        return refuse(L"Failed to create named events.");
    if (!StartThreads())
        return refuse(L"Failed to create worker threads.");
    // Set last: it tells Shutdown that there are running threads to stop and join.
    m_serving = true;
    return true;
}

// Creates all threads first, checks them, sets priorities and only then resumes them. No thread
// serves a request before it has its priority, and a missing required thread is noticed before any
// of them is resumed.
bool PortSwitch::StartThreads() {
    struct Plan {
        std::function<DWORD()> body;
        int priority;
    };
    // The order matters: a plan's index is also its index in m_threads, and the check below
    // requires the first four.
    Plan plans[kServiceThreads] = {
        {[this] { return ReceiverThread(); }, THREAD_PRIORITY_TIME_CRITICAL},
        {[this] { return TransmitterThread(); }, THREAD_PRIORITY_ABOVE_NORMAL},
        {[this] { return ControlThread(kFullAccess); }, THREAD_PRIORITY_ABOVE_NORMAL},
        {[this] { return WaitThread(kFullAccess); }, THREAD_PRIORITY_TIME_CRITICAL},
        {[this] { return ControlThread(kMonitor); }, THREAD_PRIORITY_ABOVE_NORMAL},
        {[this] { return WaitThread(kMonitor); }, THREAD_PRIORITY_TIME_CRITICAL},
    };
    for (int i = 0; i < kServiceThreads; ++i)
        m_threads[i] = platform::StartThread(plans[i].body, true).handle;
    // Receiver, transmitter and the two full-access threads must exist. The last two serve
    // kMonitor and may be missing: if only m_threads[5] is null, the start succeeds without a wait
    // thread for that kind.
    for (int i = 0; i < 4; ++i)
        if (m_threads[i] == nullptr)
            return false;
    for (int i = 0; i < kServiceThreads; ++i)
        if (m_threads[i] != nullptr)
            SetThreadPriority(m_threads[i], plans[i].priority);
    for (HANDLE thread : m_threads)
        if (thread != nullptr)
            ResumeThread(thread);
    return true;
}

// Works from the users down to the resources: threads, ports, events, blocks, registry keys and
// finally the mutex. Handles are cleared as they are closed, so a second call, such as the
// destructor's after an explicit one, finds nothing left to close.
void PortSwitch::Shutdown() {
    if (m_serving) {
        // Wakes threads waiting between requests. A thread blocked inside a port call does not see
        // this event, which is why the ports are disturbed next.
        SetEvent(m_stop);
        {
            // The lock is dropped at the end of this scope, before the joins; a thread that needed
            // it to finish could otherwise never be joined.
            std::scoped_lock guard(m_portLock);
            // Pending comm-event waits and reads return.
            for (HANDLE port : m_port)
                if (port != nullptr) {
                    // Setting a mask makes a pending WaitCommEvent return with an empty event
                    // mask, and the purge flags end outstanding writes and reads. Without them the
                    // endless waits below could hang on a quiet port.
                    SetCommMask(port, 0);
                    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT);
                }
        }
        for (HANDLE& thread : m_threads) {
            if (thread == nullptr)
                continue;
            // Waits without limit because the ports, events and blocks closed below are still in
            // use until the thread has ended.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
        m_serving = false;
    }
    // From here on the steps also run after a Start that failed, so each resource is checked for
    // being there.
    ClosePhysicalPorts();
    for (auto& channel : m_channels) {
        for (HANDLE* h : {&channel.rxEvent, &channel.rxReady, &channel.txEvent, &channel.txReady,
                          &channel.ioEvent[0], &channel.ioReady[0], &channel.ioEvent[1],
                          &channel.ioReady[1], &channel.waitEvent[0], &channel.waitReady[0],
                          &channel.waitEvent[1], &channel.waitReady[1], &channel.stateChange})
            if (*h != nullptr) {
                CloseHandle(*h);
                *h = nullptr;
            }
        // The pointer is dropped before the mapping it leads into goes away.
        channel.block = nullptr;
    }
    m_blocks.ReleaseAll();
    if (m_commandKey != nullptr) {
        const LONG result = RegCloseKey(m_commandKey);
        if (result != ERROR_SUCCESS)
            m_trace.Output(TRACE_ERROR, L"Failed to close the hKeyCommand: Error 0x%X\n", result);
        m_commandKey = nullptr;
    }
    if (m_dataKey != nullptr) {
        const LONG result = RegCloseKey(m_dataKey);
        if (result != ERROR_SUCCESS)
            m_trace.Output(TRACE_ERROR, L"Failed to close the hKeyData: Error 0x%X\n", result);
        m_dataKey = nullptr;
    }
    // Released last, so that another switch program can take over only once the ports, events and
    // blocks are let go. A mutex belongs to a thread: the release works only on the thread that
    // took it in Start.
    if (m_alive != nullptr) {
        ReleaseMutex(m_alive);
        CloseHandle(m_alive);
        m_alive = nullptr;
    }
}

// ---- service threads --------------------------------------------------------------------------

DWORD PortSwitch::ReceiverThread() {
    // The event handles are collected once, when the loop begins, so they must exist by then and
    // stay unchanged until the thread is joined.
    return ServeUntilStopped(
        m_trace, m_stop, L"Receiver", kDataChannels,
        [this](ChannelId id) { return ChannelById(id)->rxEvent; },
        [this](ChannelId id) { ServeRead(*ChannelById(id)); });
}

// One thread serves the writes of all data channels in turn, so a slow write delays the next
// channel's write but not the receiver thread.
DWORD PortSwitch::TransmitterThread() {
    return ServeUntilStopped(
        m_trace, m_stop, L"Transmitter", kDataChannels,
        [this](ChannelId id) { return ChannelById(id)->txEvent; },
        [this](ChannelId id) { ServeWrite(*ChannelById(id)); });
}

// One thread runs this for each handle kind. It notes the request's serial, hands the request to
// the open, close or control code, and publishes the answer only if the block still shows that
// serial.
DWORD PortSwitch::ControlThread(HandleKind kind) {
    return ServeUntilStopped(
        m_trace, m_stop, kind == kFullAccess ? L"IoControl" : L"IoControl_2", kControlChannels,
        [this, kind](ChannelId id) { return ChannelById(id)->ioEvent[kind]; },
        [this, kind](ChannelId id) {
            Channel& channel = *ChannelById(id);
            OpenRequest& open = channel.block->handles[kind].open;
            // Noted before serving, for comparison afterwards. If it is 7 here and the block shows
            // 8 when the work is done, the result belongs to a request nobody waits for.
            const std::uint16_t serial = LoadSerial(open.requestSerial);
            bool answered = true;
            if (open.command == kOpenOpen)
                ServeOpen(channel, kind);
            else if (open.command == kOpenClose)
                ServeClose(channel, kind);
            else
                answered = ServeControl(channel, kind, serial);
            // ServeControl has compared the serial before copying its answer; this second look
            // also covers opens and closes. On a drop the ready event stays unset, so it cannot
            // wake a driver that waits for its next answer.
            if (!answered || LoadSerial(open.requestSerial) != serial) {
                // The driver gave up on this request and may already wait for the next one.
                m_trace.Output(TRACE_ERROR, L"Late answer dropped, port %X \n", channel.Index());
                return;
            }
            // The serial must be stored before the event is set, so that the woken driver finds it
            // already matching its request.
            StoreSerial(open.answerSerial, serial);
            SetEvent(channel.ioReady[kind]);
        });
}

// Waits carry no serial number: the ready event is set after every served request, whether it
// succeeded or failed, and the outcome is in the block.
DWORD PortSwitch::WaitThread(HandleKind kind) {
    return ServeUntilStopped(
        m_trace, m_stop, kind == kFullAccess ? L"WaitCommEvent" : L"WaitCommEvent_2", kDataChannels,
        [this, kind](ChannelId id) { return ChannelById(id)->waitEvent[kind]; },
        [this, kind](ChannelId id) {
            Channel& channel = *ChannelById(id);
            ServeWait(channel, kind);
            m_trace.Output(TRACE_INFO, L"WaitCommEvent ready SetEvent(), tick(%d)\n",
                           GetTickCount());
            SetEvent(channel.waitReady[kind]);
        });
}

// Reads straight into the shared receive area, which ServeTransfer has already checked to be large
// enough. The ready event is set even for a refused request, because the client learns of the
// refusal only after it wakes.
void PortSwitch::ServeRead(Channel& channel) {
    const std::optional<DWORD> got =
        ServeTransfer(*channel.block, *channel.layout, kReceiveFields, m_port[kFullAccess], m_trace,
                      [&](HANDLE port, DWORD wanted, DWORD* moved) {
                          return ReadFile(port, channel.receiveArea, wanted, moved, nullptr);
                      });
    if (got)
        CountReceived(channel, *got);
    // Only a data-channel read that delivered something while dataMode is 0 moves this tick; an
    // empty read, as after a timeout, leaves it as it was.
    if (got && *got > 0 && channel.id == kChannelData && LoadWord(channel.block->dataMode) == 0)
        m_lastCommandReadTick = GetTickCount();
    m_trace.Output(TRACE_INFO, L"Receive ready SetEvent(), tick(%d)\n", GetTickCount());
    SetEvent(channel.rxReady);
}

void PortSwitch::ServeWrite(Channel& channel) {
    const std::optional<DWORD> wrote =
        ServeTransfer(*channel.block, *channel.layout, kTransmitFields, m_port[kFullAccess],
                      m_trace, [&](HANDLE port, DWORD wanted, DWORD* moved) {
                          const BOOL ok =
                              WriteFile(port, channel.transmitArea, wanted, moved, nullptr);
                          // Taken inside the callback, so a failed write counts too, while a
                          // refused one, which never gets here, does not.
                          m_lastWriteTick = GetTickCount();
                          return ok;
                      });
    if (wrote)
        CountSent(channel, *wrote);
    m_trace.Output(TRACE_INFO, L"Transmit ready SetEvent(), tick(%d)\n", GetTickCount());
    SetEvent(channel.txReady);
}

// Only writes to the trace; it neither changes the request nor decides whether it is served.
void PortSwitch::TraceCode(DWORD code, const ControlRequest& request) {
    DWORD word = InputWord(request);
    switch (code) {
    case IOCTL_SERIAL_GET_WAIT_MASK:
        m_trace.Output(TRACE_INFO, L"GET_WAIT_MASK 0x%X\n", word);
        return;
    case IOCTL_SERIAL_SET_WAIT_MASK:
        m_trace.Output(TRACE_INFO, L"SET_WAIT_MASK 0x%X\n", word);
        return;
    case IOCTL_SERIAL_PURGE:
        m_trace.Output(TRACE_INFO, L"PURGE 0x%X\n", word);
        return;
    case IOCTL_SERIAL_SET_TIMEOUTS:
    case IOCTL_SERIAL_GET_TIMEOUTS: {
        COMMTIMEOUTS t{};
        // Copied into a proper structure because the request buffers are plain bytes. Its five
        // DWORD fields are the five numbers printed.
        std::memcpy(&t, code == IOCTL_SERIAL_SET_TIMEOUTS ? request.input : request.output,
                    sizeof t);
        m_trace.Output(TRACE_INFO,
                       code == IOCTL_SERIAL_SET_TIMEOUTS ? L"SET_TIMEOUTS (%d,%d,%d,%d,%d) \n"
                                                         : L"GET_TIMEOUTS (%d,%d,%d,%d,%d) \n",
                       t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                       t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                       t.WriteTotalTimeoutConstant);
        return;
    }
    default:
        break;
    }
    for (const auto& entry : kPlainNames)
        if (entry.code == code) {
            m_trace.Output(TRACE_INFO, entry.text);
            return;
        }
    m_trace.Output(TRACE_INFO, L"Unknown IO code 0x%X \n", code);
}

// Returns false when the serial changed during the work; the block then stays as the driver left
// it. Only the answer is withheld: whatever the request did to the port or the channel remains
// done.
bool PortSwitch::ServeControl(Channel& channel, HandleKind kind, std::uint16_t serial) {
    // Served from a copy: the driver may write its next request into the block while this one
    // is still served, and only the answer fields go back, and only while still wanted.
    ControlRequest& shared = channel.block->handles[kind].control;
    ControlRequest request;
    // The copy also fixes the lengths: those checked in ServeControlCopy cannot change before they
    // are used.
    std::memcpy(&request, &shared, sizeof request);
    ServeControlCopy(channel, kind, request);
    if (LoadSerial(channel.block->handles[kind].open.requestSerial) != serial)
        return false;
    std::memcpy(shared.output, request.output, sizeof request.output);
    shared.bytesReturned = request.bytesReturned;
    shared.success = request.success;
    shared.error = request.error;
    return true;
}

// Works in stages: check the lengths, answer the multiplexer's own codes, filter a wait mask, then
// pass the request to the physical port or, without one, to AnswerStoredIo.
void PortSwitch::ServeControlCopy(Channel& channel, HandleKind kind, ControlRequest& request) {
    const DWORD code = request.code;
    m_trace.Output(TRACE_INFO, L"IoControlFunction, port %X, tick(%d) \n", channel.Index(),
                   GetTickCount());
    request.bytesReturned = 0;
    // Both lengths later become buffer sizes for DeviceIoControl, so they are bounded before
    // anything else. A length equal to kRequestDataSize is still accepted.
    if (request.inputLength > kRequestDataSize || request.outputCapacity > kRequestDataSize) {
        m_trace.Output(TRACE_ERROR, L"Refused request: lengths %d/%d \n", request.inputLength,
                       request.outputCapacity);
        return Answer(request, false, ERROR_INVALID_PARAMETER);
    }
    // The own codes are recognised by range, ends included, so a new one must lie between these
    // two. An unknown code inside the range is refused by AnswerOwnCode and never reaches the
    // port.
    if (code >= GET_STATISTIC && code <= IOCTL_SERIAL_PORT_LOCK) {
        TraceCode(code, request);
        AnswerOwnCode(channel, kind, request);
        return;
    }
    if (code == IOCTL_SERIAL_SET_WAIT_MASK && request.inputLength >= 4) {
        // Bit 0x10000 stays with the channel and never reaches the physical port.
        DWORD mask = InputWord(request);
        // Remembers the mask as asked, since below an empty mask can mean either that the client
        // cleared it or that only the kept bit was in it.
        const DWORD requested = mask;
        if (mask & EV_PORT_SUSPENDED)
            channel.keptBits |= EV_PORT_SUSPENDED;
        else
            channel.keptBits &= ~EV_PORT_SUSPENDED;
        // For example, a request for 0x10001 sets the kept bit and leaves 0x1; on the data channel
        // EV_RING (0x100) is then added and the port gets 0x101. A request for 0x10000 leaves 0
        // and is answered here.
        mask &= ~EV_PORT_SUSPENDED;
        // ServeWait posts ring messages to registered windows, so the data channel watches for
        // rings even if this client did not ask. An empty mask stays empty, because it is meant to
        // end a wait.
        if (mask != 0 && channel.id == kChannelData)
            mask |= EV_RING;
        // Written back into the request so that the trace, the port and AnswerStoredIo all see the
        // filtered mask.
        std::memcpy(request.input, &mask, sizeof mask);
        // Only the kept bit asked for: nothing for the physical port, in any state; a channel
        // that gets the port back then has no mask for it. A client that clears its whole mask
        // is passed on, since that is how it releases its own pending wait.
        if (mask == 0 && requested != 0) {
            TraceCode(code, request);
            if (channel.State() != kStateConnected)
                channel.keptMask = 0;
            Answer(request, true, 0);
            return;
        }
    }
    TraceCode(code, request);
    HANDLE port = m_port[kind];
    // Only a connected channel may use the port. The others are answered from kept values, so
    // their settings do not disturb the channel that has it.
    if (channel.State() == kStateConnected && port != nullptr) {
        DWORD returned = 0;
        const BOOL ok =
            DeviceIoControl(port, code, request.inputLength ? request.input : nullptr,
                            request.inputLength, request.outputCapacity ? request.output : nullptr,
                            request.outputCapacity, &returned, nullptr);
        if (!ok)
            m_trace.Output(TRACE_ERROR, L"DeviceIoControl failed error: %d \n", GetLastError());
        Answer(request, ok != FALSE, ok ? 0 : GetLastError(), returned);
        // The port was never told of the kept bit, so it is put back here: 0x101 from the port
        // becomes 0x10101 for a client that asked for it.
        if (ok && code == IOCTL_SERIAL_GET_WAIT_MASK && returned >= 4) {
            DWORD mask = 0;
            std::memcpy(&mask, request.output, sizeof mask);
            mask |= channel.keptBits & EV_PORT_SUSPENDED;
            std::memcpy(request.output, &mask, sizeof mask);
        }
        return;
    }
    AnswerStoredIo(channel, request);
}

// Stores what a set request brings and fills a get request from the kept values, yet every request
// is finally marked as failed. For set requests bytesReturned stays at the 0 written by
// ServeControlCopy.
void PortSwitch::AnswerStoredIo(Channel& channel, ControlRequest& request) {
    m_trace.Output(TRACE_INFO, L"StoredIo \n");
    switch (request.code) {
    case IOCTL_SERIAL_GET_WAIT_MASK: {
        // The two parts are kept apart because only keptMask is meant for the physical port; a
        // client sees them joined.
        const DWORD mask = channel.keptMask | (channel.keptBits & EV_PORT_SUSPENDED);
        std::memcpy(request.output, &mask, sizeof mask);
        request.bytesReturned = sizeof mask;
        break;
    }
    case IOCTL_SERIAL_SET_WAIT_MASK:
        channel.keptMask = InputWord(request);
        break;
    case IOCTL_SERIAL_SET_TIMEOUTS:
        // A shorter input is ignored rather than copied in part, so the kept timeouts remain
        // whole.
        if (request.inputLength >= sizeof(COMMTIMEOUTS))
            std::memcpy(&channel.keptTimeouts, request.input, sizeof(COMMTIMEOUTS));
        break;
    case IOCTL_SERIAL_GET_TIMEOUTS:
        std::memcpy(request.output, &channel.keptTimeouts, sizeof(COMMTIMEOUTS));
        request.bytesReturned = sizeof(COMMTIMEOUTS);
        break;
    case IOCTL_SERIAL_GET_DCB:
        std::memcpy(request.output, &channel.keptDcb, sizeof(DCB));
        request.bytesReturned = sizeof(DCB);
        break;
    case IOCTL_SERIAL_SET_DCB:
        if (request.inputLength >= sizeof(DCB))
            std::memcpy(&channel.keptDcb, request.input, sizeof(DCB));
        break;
    default:
        m_trace.Output(TRACE_INFO, L"Unknown IO code 0x%X \n", request.code);
        break;
    }
    // The driver fails the call: the channel does not hold the port. What was kept applies
    // when it gets the port again.
    request.success = 0;
    request.error = ERROR_NOT_READY;
}

// Accepts exactly four input bytes and returns null for any other length or an unknown index, so
// callers must check the result. The statistics channel cannot be named this way.
Channel* PortSwitch::ChannelByPortIndex(const ControlRequest& request) {
    if (request.inputLength != 4)
        return nullptr;
    switch (InputWord(request)) {
    case kPortCommand:
        return ChannelById(kChannelCommand);
    case kPortData:
        return ChannelById(kChannelData);
    case kPortExtra:
        return ChannelById(kChannelExtra);
    default:
        return nullptr;
    }
}

// The lock is held for the whole answer because both control threads can arrive here at once. It
// covers the window lists as well as the statistics, and PostToWindows takes it too.
void PortSwitch::AnswerOwnCode(Channel& channel, HandleKind, ControlRequest& request) {
    std::scoped_lock guard(m_statisticsLock);
    switch (request.code) {
    case GET_STATISTIC: {
        Channel* target = ChannelByPortIndex(request);
        if (target == nullptr)
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        m_trace.Output(TRACE_INFO, L"GetStatistics \n");
        // Starts zeroed, so a field that FillStatistics does not set goes out as 0.
        PortStatistics record{};
        FillStatistics(*target, record);
        return AnswerWith(request, record);
    }
    case RESET_STATISTICS: {
        Channel* target = ChannelByPortIndex(request);
        // The extra channel's figures can be read but not reset through this code.
        if (target == nullptr || target->id == kChannelExtra)
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        ResetStatistics(*target);
        return Answer(request, true, 0);
    }
    case GET_PORTSTATE: {
        Channel* target = ChannelByPortIndex(request);
        if (target == nullptr)
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        return AnswerWith(request, static_cast<DWORD>(target->State()));
    }
    case IOCTL_SERIAL_REG_STATE_CHANGE:
    case IOCTL_SERIAL_UNREG_STATE_CHANGE: {
        // Fewer than 12 bytes would make a window of stale bytes.
        if (request.inputLength < sizeof(WindowRegistration))
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        WindowRegistration registration{};
        std::memcpy(&registration, request.input, sizeof registration);
        // ChannelByPortIndex insists on four input bytes, so the index is wrapped in a small
        // request of its own; the full registration would be turned away for its length.
        ControlRequest lookup{};
        lookup.inputLength = 4;
        std::memcpy(lookup.input, &registration.portIndex, 4);
        Channel* target = ChannelByPortIndex(lookup);
        if (target == nullptr)
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registration.window));
        if (request.code == IOCTL_SERIAL_UNREG_STATE_CHANGE) {
            // Clears every entry of this window, and the request fails if there was none. Answer
            // ignores the error code when the flag is true.
            bool cleared = false;
            for (auto& entry : target->windows)
                if (entry.window == window) {
                    entry = WindowEntry{};
                    cleared = true;
                }
            return Answer(request, cleared, ERROR_INVALID_PARAMETER, 4);
        }
        // The window's own entry is preferred, so registering again replaces the mask instead of
        // adding a second entry that would get each message twice. In the two later passes the
        // null check keeps the first match.
        WindowEntry* place = nullptr;
        for (auto& entry : target->windows)
            if (entry.window == window)
                place = &entry;
        // A free entry, else one whose window is gone (a client that never unregistered).
        for (auto& entry : target->windows)
            if (place == nullptr && entry.window == nullptr)
                place = &entry;
        for (auto& entry : target->windows)
            if (place == nullptr && !IsWindow(entry.window))
                place = &entry;
        if (place == nullptr)
            return Answer(request, false, ERROR_NOT_ENOUGH_MEMORY);
        place->window = window;
        place->mask = registration.mask;
        // This is the channel the request came through, which can differ from the target channel
        // whose events the window receives.
        place->requestPort = channel.Index();
        return Answer(request, true, 0, 4);
    }
    case SERIAL_VERSION: {
        if (request.outputCapacity < sizeof(VersionRecord))
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        auto* record = reinterpret_cast<VersionRecord*>(request.output);
        // strncpy adds no terminator when the text fills its limit. Copying one byte less into a
        // zeroed field leaves the last byte 0, so a long text is cut but still ends.
        std::memset(record->switchVersion, 0, sizeof record->switchVersion);
        std::memset(record->switchBuild, 0, sizeof record->switchBuild);
        std::strncpy(record->switchVersion, kSwitchVersion, sizeof record->switchVersion - 1);
        std::strncpy(record->switchBuild, kSwitchBuild, sizeof record->switchBuild - 1);
        return Answer(request, true, 0, sizeof(VersionRecord));
    }
    // The input length selects the action: a full name sets this channel's owner, four bytes ask
    // for the owner of the port they name, and no input asks for this channel's own.
    case IOCTL_SERIAL_NAME: {
        if (request.inputLength == kOwnerNameBytes) {
            // A name without its NUL ends at 14 characters.
            std::memset(channel.ownerName, 0, sizeof channel.ownerName);
            // With 15 characters and no NUL the count stops at 14, and the last byte keeps the
            // zero written above.
            std::size_t length = 0;
            while (length < kOwnerNameBytes - 1 && request.input[length] != 0)
                ++length;
            std::memcpy(channel.ownerName, request.input, length);
            return Answer(request, true, 0);
        }
        if (request.outputCapacity != kOwnerNameBytes ||
            (request.inputLength != 4 && request.inputLength != 0))
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        // An unknown port index is not an error here: the answer succeeds with an all-zero name.
        const Channel* target = request.inputLength == 4 ? ChannelByPortIndex(request) : &channel;
        std::memset(request.output, 0, kOwnerNameBytes);
        if (target != nullptr)
            std::memcpy(request.output, target->ownerName, kOwnerNameBytes);
        return Answer(request, true, 0, kOwnerNameBytes);
    }
    case IOCTL_SERIAL_PORT_LOCK:
        if (request.inputLength != 4)
            return Answer(request, false, ERROR_INVALID_PARAMETER);
        // Kept for the channel the request came through; the four bytes are the value itself, not
        // a port index.
        channel.lockWord = InputWord(request);
        return Answer(request, true, 0);
    default:
        return Answer(request, false, ERROR_INVALID_PARAMETER);
    }
}

// PostMessage queues the message and returns without waiting for the window to handle it, so a
// busy client does not keep the lock held. A window gets the message only if its mask shares a bit
// with the given one.
void PortSwitch::PostToWindows(Channel& channel, UINT message, DWORD mask, LPARAM lParam) {
    std::scoped_lock guard(m_statisticsLock);
    for (const auto& entry : channel.windows)
        if (entry.window != nullptr && (entry.mask & mask))
            PostMessage(entry.window, message, channel.Index(), lParam);
}

// Answers a suspended channel or a missing port at once and otherwise blocks in WaitCommEvent. The
// caller signals the ready event after the return, so each path has to fill in the answer first.
void PortSwitch::ServeWait(Channel& channel, HandleKind kind) {
    WaitRequest& request = channel.block->handles[kind].wait;
    m_trace.Output(TRACE_INFO, L"WaitCommEventFunction, port %X, tick(%d) \n", channel.Index(),
                   GetTickCount());
    DWORD mask = 0;
    // Captures mask by reference and sends the value it has at the moment of the call, so mask
    // must be final by then.
    auto answer = [&](bool success, DWORD error) {
        std::memcpy(request.output, &mask, sizeof mask);
        request.outputCapacity = sizeof mask;
        request.bytesReturned = sizeof mask;
        request.success = success ? 1 : 0;
        request.error = success ? 0 : error;
    };
    if (channel.State() == kStateSuspended) {
        // A client that asked for the suspended bit gets it as a successful event; one that did
        // not gets an error instead of a wait on a port its channel does not hold.
        if (channel.keptBits & EV_PORT_SUSPENDED) {
            mask = EV_PORT_SUSPENDED;
            return answer(true, 0);
        }
        return answer(false, ERROR_NOT_READY);
    }
    HANDLE port = m_port[kind];
    if (port == nullptr)
        return answer(false, ERROR_NOT_READY);
    // Blocks until an event in the port's mask occurs or the mask is set anew, as Shutdown does to
    // end it.
    BOOL ok = WaitCommEvent(port, &mask, nullptr);
    DWORD error = ok ? 0 : GetLastError();
    if (!ok && (error == kDeviceNotFunctioning || error == ERROR_DEV_NOT_EXIST)) {
        // The phone is gone: no spinning on a dead port.
        m_trace.Output(TRACE_ERROR, L"WaitCommEvent Error: %d\n", error);
        PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
        PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
        // Waiting on the stop event instead of sleeping lets Shutdown cut the two seconds short.
        WaitForSingleObject(m_stop, kUnpluggedPauseMs);
        return answer(false, error);
    }
    // The flag marks a wait that was ended on purpose because of a suspension, so even a failed
    // call becomes a success here. It is cleared so that it counts for one wait only, and the
    // suspended bit is added only if the client asked for it.
    if (channel.keptBits & kSuspendWakePending) {
        channel.keptBits &= ~kSuspendWakePending;
        mask |= channel.keptBits & EV_PORT_SUSPENDED;
        ok = TRUE;
        error = 0;
        m_trace.Output(TRACE_INFO, L"WaitCommEvent extended mask: 0x%X\n", mask);
    }
    if (ok) {
        m_trace.Output(TRACE_INFO, L"WaitCommEvent mask released with: 0x%X\n", mask);
        if (mask & EV_RING) {
            // EV_RING reports only that a ring was detected, so the line is queried for its
            // present state. If the query fails, status stays 0 and the windows are told 0.
            DWORD status = 0;
            GetCommModemStatus(port, &status);
            // Posted before the answer is written, so the message is queued before the waiting
            // client is released.
            PostToWindows(channel, WM_RING_MESSAGE, kNotifyRing, (status & MS_RING_ON) ? 1 : 0);
        }
    }
    answer(ok != FALSE, error);
}

} // namespace mux
