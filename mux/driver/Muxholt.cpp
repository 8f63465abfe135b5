/*
 * Implements a stream-interface serial driver whose ports are channels in shared memory, served by
 * a separate port switch program. MUX_Init maps a channel's block from registry settings, and
 * MUX_Open makes a handle context on it, either full-access or monitor. Reads, writes, waits and
 * control calls write a request into the block and run Handshake, which signals one named event
 * and waits on its partner. Reads and writes also follow whether a data call is running. Port and
 * handle contexts are reference counted, so a close wakes blocked calls and the last user frees
 * the memory.
 */
#include "mux/driver/Muxholt.h"

#include "common/ChannelBlock.h"
#include "common/MuxControl.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Format.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/win/Comm.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using namespace mux;

// The failure result of read, write and seek. Zero cannot serve, because a transfer of zero bytes
// is a valid result.
constexpr DWORD kFailed = 0xFFFFFFFFu;
constexpr int kThreadPlaces = 5;
// Counts a place for a terminator, so a trace line keeps at most 511 characters.
constexpr std::size_t kTraceChars = 512;
constexpr const wchar_t* kSettingsKey = L"Software\\Quorvane\\Lanebraid";
constexpr const wchar_t* kTraceFile = L"\\My Documents\\seriallog.txt";
constexpr std::string_view kConnect = "\r\nCONNECT";
constexpr std::string_view kHangUp = "\r\nATH";
// What the phone says when a data call has ended: always "NO CARRIER"; "OK" after our "ATH".
constexpr std::string_view kNoCarrier = "NO CARRIER";
// The line breaks are part of the match, so the letters OK inside other text do not count as the
// phone's answer.
constexpr std::string_view kOk = "\r\nOK\r\n";
constexpr DWORD kConnectedFix3Mask = EV_RLSD; // carrier detect changed

// ---- trace file -------------------------------------------------------------------------------

struct DriverTrace {
    std::mutex lock; // guards decided, enabled, file
    bool decided = false;
    bool enabled = false;
    FILE* file = nullptr;
};
DriverTrace& TraceState() {
    static DriverTrace state;
    return state;
}

// Reads the registry switch once per load of the driver and keeps the answer, so a changed setting
// takes effect only after a reload. A missing key, a missing value or a value that is not a DWORD
// leaves tracing off.
bool TraceEnabled() {
    auto& state = TraceState();
    std::scoped_lock guard(state.lock);
    if (!state.decided) {
        state.decided = true;
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            if (RegQueryValueEx(key, L"TraceDriver", nullptr, &type,
                                reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
                type != REG_DWORD)
                value = 0;
            RegCloseKey(key);
        }
        state.enabled = value != 0;
    }
    return state.enabled;
}

// Writes one formatted line to the trace file, opening the file on the first line. The lock is
// taken only after TraceEnabled has returned, because that function takes the same non-recursive
// mutex. The length limit counts wide characters, so the UTF-8 bytes written can be more than 511.
template <typename... Args> void Trace(const wchar_t* format, const Args&... args) {
    if (!TraceEnabled())
        return;
    std::wstring line = platform::FormatChecked(format, args...);
    if (line.size() > kTraceChars - 1)
        line.resize(kTraceChars - 1);
    auto& state = TraceState();
    std::scoped_lock guard(state.lock);
    if (state.file == nullptr) {
        // The mode empties an existing file, so the log holds only what was traced since this
        // load.
        state.file = _wfopen(kTraceFile, L"wb");
        if (state.file == nullptr) {
            // Switches tracing off for good after a failed open; otherwise each later trace call
            // would try the file again.
            state.enabled = false;
            return;
        }
        SYSTEMTIME now{};
        GetLocalTime(&now);
        std::fprintf(state.file, "Log created %02d.%02d.%04d %02d:%02d:%02d\n", now.wDay,
                     now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond);
    }
    const std::string bytes = platform::ToUtf8(line);
    std::fwrite(bytes.data(), 1, bytes.size(), state.file);
    // Flushed after each line, so the lines written so far are in the file even if the process
    // ends abruptly.
    std::fflush(state.file);
}

// ---- contexts ---------------------------------------------------------------------------------

struct OpenContext;

// The table of mapped channel blocks, shared by the ports of this driver. Hold blocksLock around
// each use: MUX_Init maps under it and the release of a port unmaps under it.
ChannelBlockTable& Blocks() {
    static ChannelBlockTable table;
    return table;
}
std::mutex blocksLock; // guards Blocks()

// One loaded device: its mapped block, the areas inside that block and the handles open on it.
// MUX_Init returns its address as the device context. The block pointer, the areas, the name and
// the layout are set before that and not changed later, so calls read them without the lock.
struct PortContext {
    // One for the loaded device and one for each open context: a call still inside an open
    // when the device is unloaded reads the port and its block, so the last to leave frees them.
    std::atomic<int> references{1};

    ChannelHeader* block = nullptr;
    std::uint8_t* receiveArea = nullptr;
    std::uint8_t* transmitArea = nullptr;
    std::wstring blockName;
    const ChannelLayout* layout = nullptr;

    std::mutex lock; // guards fullAccess, monitor, threads, threadCount, maskChangedOnce
    // At most one context of each kind. The pointers hold no reference of their own; MUX_Close
    // clears them before it gives up the open's reference.
    OpenContext* fullAccess = nullptr;
    OpenContext* monitor = nullptr;
    // Thread ids in the order of their first call since the last new open. The order matters,
    // because IsFirstThread looks at place 0.
    DWORD threads[kThreadPlaces] = {};
    int threadCount = 0;
    bool maskChangedOnce = false;

    void RecordThread() {
        const DWORD id = GetCurrentThreadId();
        std::scoped_lock guard(lock);
        for (int i = 0; i < threadCount; ++i)
            if (threads[i] == id)
                return;
        // A sixth thread is not recorded: the table has five places.
        if (threadCount < kThreadPlaces)
            threads[threadCount++] = id;
    }
    bool IsFirstThread() {
        std::scoped_lock guard(lock);
        return threadCount > 0 && threads[0] == GetCurrentThreadId();
    }
};

// Drops one reference; fetch_sub returns the count before the subtraction, so 1 means this caller
// was the last. The block goes back to the table before the port that points to it is deleted.
void Release(PortContext* port) {
    if (port->references.fetch_sub(1) != 1)
        return;
    if (port->block != nullptr) {
        std::scoped_lock guard(blocksLock);
        Blocks().Release(port->block);
    }
    delete port;
}

// One open handle: its kind, its events, its locks and what it remembers of the conversation with
// the phone. A monitor context can be shared by several opens, which are counted by openCount in
// the block, not by the reference count here.
struct OpenContext {
    // Holds one of the port's references (taken by `Hold`).
    PortContext* port = nullptr;
    HandleKind kind = kFullAccess;
    DWORD access = 0;
    DWORD shareMode = 0;

    // Pairs of a request event and its ready event. Those that the handle's kind or the channel's
    // layout does not call for stay null, and callers test for that before using them.
    HANDLE rx = nullptr, rxReady = nullptr;
    HANDLE tx = nullptr, txReady = nullptr;
    HANDLE io = nullptr, ioReady = nullptr;
    HANDLE wait = nullptr, waitReady = nullptr;
    HANDLE stateChange = nullptr;
    // A named mutex used as a sign of life. If a wait in this driver obtains it, no running switch
    // program holds it.
    HANDLE switchAlive = nullptr;
    // Ours alone: set by a set-wait-mask (cancels this handle's connect waits) and by the close.
    HANDLE cancelEvent = nullptr;
    HANDLE closeEvent = nullptr;

    // One lock per request area, so a read or a mask wait that blocks without limit does not hold
    // up a write or a control call on the same handle. Each lock covers the request from filling
    // it to copying the answer out.
    std::mutex readLock, writeLock, controlLock, waitLock;
    // Tells a real cancel from a leftover signal on cancelEvent. A set-wait-mask sets it and the
    // next wait clears it before it starts.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closing{false};
    // One for the open itself and one for each call in flight; the last to leave frees it.
    std::atomic<int> references{1};

    // The tail of the last read, so an answer split over two reads is seen.
    std::string readTail;
    // A "\r\nATH" went out in data mode: an "OK" from the phone now means the call ended.
    bool hangUpSent = false;

    // Each handle kind has its own request area in the block, so a monitor handle and a
    // full-access handle do not overwrite each other's requests.
    HandleRequests& Requests() { return port->block->handles[kind]; }

    // Call it once, before anything that can fail: the destructor releases the port only when this
    // pointer is set.
    void Hold(PortContext* owner) {
        owner->references.fetch_add(1);
        port = owner;
    }

    // Also cleans up a context whose events were only partly created, since null handles are
    // skipped. Releasing the port comes last and may delete the port, when the device was unloaded
    // while a call was still inside.
    ~OpenContext() {
        for (HANDLE h : {rx, rxReady, tx, txReady, io, ioReady, wait, waitReady, stateChange,
                         switchAlive, cancelEvent, closeEvent})
            if (h != nullptr)
                CloseHandle(h);
        if (port != nullptr)
            Release(port);
    }
};

void Release(OpenContext* open) {
    if (open->references.fetch_sub(1) == 1)
        delete open;
}

// Holds an open context for the length of a call; fails when it is closing.
class CallScope {
public:
    // The reference is taken before the closing flag is read. In the other order a close could run
    // between the two steps and free the context under a call that had already passed the test.
    explicit CallScope(OpenContext* open) : context(open) {
        if (context != nullptr) {
            context->references.fetch_add(1);
            if (context->closing.load()) {
                Release(context);
                context = nullptr;
            }
        }
    }
    ~CallScope() {
        if (context != nullptr)
            Release(context);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return context != nullptr; }

private:
    OpenContext* context;
};

// Makes or opens the named event that belongs to a block and a suffix. CreateEvent opens an event
// that already has this name, and then the manual and initial settings of the existing event stay
// in force.
HANDLE MakeEvent(const std::wstring& block, const wchar_t* suffix, bool manual, bool set) {
    return CreateEvent(nullptr, manual, set, ChannelEventName(block.c_str(), suffix).c_str());
}

// Creates the events that suit the handle's kind and the channel's layout. A channel without data
// pairs gets only the Io pair, so reads, writes and mask waits are refused on it later. On false
// the caller deletes the context, which closes whatever was created.
bool CreateEvents(OpenContext& open) {
    const std::wstring& block = open.port->blockName;
    const bool data = open.port->layout->hasDataPairs;
    if (open.kind == kFullAccess) {
        open.io = MakeEvent(block, kIoEvent, false, false);
        open.ioReady = MakeEvent(block, kIoReadyEvent, false, false);
        if (data) {
            open.rx = MakeEvent(block, kRxEvent, false, false);
            open.rxReady = MakeEvent(block, kRxReadyEvent, false, false);
            open.tx = MakeEvent(block, kTxEvent, false, false);
            open.txReady = MakeEvent(block, kTxReadyEvent, false, false);
            open.wait = MakeEvent(block, kWaitEvent, false, false);
            open.waitReady = MakeEvent(block, kWaitReadyEvent, false, false);
        }
    } else {
        open.io = MakeEvent(block, kIoEvent2, false, false);
        open.ioReady = MakeEvent(block, kIoReadyEvent2, false, false);
        if (data) {
            open.wait = MakeEvent(block, kWaitEvent2, false, false);
            open.waitReady = MakeEvent(block, kWaitReadyEvent2, false, false);
        }
    }
    // Manual reset, so that one change can wake the waits of several handles, and set at first, so
    // that a first wait looks at the state again rather than sleeping.
    if (data)
        open.stateChange = MakeEvent(block, kStateChangeEvent, true, true);
    open.switchAlive = CreateMutex(nullptr, FALSE, kSwitchAliveMutex);
    open.cancelEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Manual reset and not reset anywhere in the driver: once the handle closes, every call
    // waiting on it wakes, and a call that starts to wait afterwards returns at once.
    open.closeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (open.io == nullptr || open.ioReady == nullptr || open.switchAlive == nullptr ||
        open.cancelEvent == nullptr || open.closeEvent == nullptr)
        return false;
    return !data ||
           (open.wait && open.waitReady && open.stateChange &&
            (open.kind == kMonitor || (open.rx && open.rxReady && open.tx && open.txReady)));
}

// Steps 3 to 5 of the request/ready handshake. ERROR_SUCCESS once the switch answered. On the Io
// pair each request is numbered, and only the answer carrying its number counts: an answer to
// an earlier request that timed out is passed over.
DWORD Handshake(OpenContext& open, HANDLE request, HANDLE ready, DWORD timeoutMs) {
    // Only the Io pair is numbered, because its waits have a time limit and can leave an answer
    // behind. The serial has 16 bits and wraps from 65535 to 0, which does no harm since it is
    // only compared for equality.
    const bool numbered = request == open.io;
    OpenRequest& words = open.Requests().open;
    std::uint16_t serial = 0;
    if (numbered) {
        serial = static_cast<std::uint16_t>(LoadSerial(words.requestSerial) + 1);
        StoreSerial(words.requestSerial, serial);
    }
    // A signal left from an earlier answer must go before the request is announced. Resetting
    // after SetEvent could wipe out the new answer and leave the caller waiting.
    ResetEvent(ready);
    SetEvent(request);
    // The order is a priority: when several are signalled, the wait reports the lowest index. An
    // answer that has arrived therefore wins over a switch that ended or a handle that closed at
    // the same moment.
    const HANDLE handles[3] = {ready, open.switchAlive, open.closeEvent};
    const DWORD started = GetTickCount();
    DWORD result = WAIT_TIMEOUT;
    while (true) {
        DWORD left = timeoutMs;
        if (timeoutMs != INFINITE) {
            // The limit covers the whole exchange, not each pass. With a limit of 5000 ms and a
            // late answer after 1200 ms, the next pass waits 3800 ms. The unsigned subtraction
            // stays right when the tick count wraps.
            const DWORD spent = GetTickCount() - started;
            left = spent >= timeoutMs ? 0 : timeoutMs - spent;
        }
        result = WaitForMultipleObjects(3, handles, FALSE, left);
        if (result != WAIT_OBJECT_0 || !numbered || LoadSerial(words.answerSerial) == serial)
            break;
        // For example, request 7 timed out and request 8 is waiting: an answer still marked 7 sets
        // the ready event, does not match 8, and the loop waits on for the rest of the time.
        Trace(L"Io, late answer passed over\r\n");
    }
    if (result == WAIT_OBJECT_0)
        return ERROR_SUCCESS;
    // Nobody will take the request any more: take it back.
    ResetEvent(request);
    // Getting the mutex, abandoned or not, makes this thread its owner. It has to be released, or
    // the driver itself would look like a running switch to later waits.
    if (result == WAIT_OBJECT_0 + 1 || result == WAIT_ABANDONED_0 + 1) {
        // The port switch program is not serving (never started, or ended).
        ReleaseMutex(open.switchAlive);
        return ERROR_NOT_READY;
    }
    if (result == WAIT_OBJECT_0 + 2)
        return ERROR_INVALID_HANDLE;
    return result == WAIT_TIMEOUT ? static_cast<DWORD>(ERROR_SEM_TIMEOUT)
                                  : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

enum class Wake { StateChange, Cancelled, Closed, SwitchGone };

// Waits until the channel's state changes, this handle's waits are cancelled, the handle
// closes or the switch ends. A cancel signal left over from before the wait is passed over:
// the flag says whether the wait was really cancelled.
Wake WaitForStateChange(OpenContext& open) {
    const HANDLE handles[4] = {open.stateChange, open.cancelEvent, open.closeEvent,
                               open.switchAlive};
    while (true) {
        const DWORD result = WaitForMultipleObjects(4, handles, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            return Wake::StateChange;
        if (result == WAIT_OBJECT_0 + 1) {
            if (open.cancelled)
                return Wake::Cancelled;
            continue;
        }
        if (result == WAIT_OBJECT_0 + 2)
            return Wake::Closed;
        if (result == WAIT_OBJECT_0 + 3 || result == WAIT_ABANDONED_0 + 3)
            ReleaseMutex(open.switchAlive);
        return Wake::SwitchGone;
    }
}

bool IsConnectedState(std::uint32_t state) {
    return state == kStateConnected || state == kStateConnectedTemp;
}

// ---- control codes ----------------------------------------------------------------------------

struct CodeName {
    DWORD code;
    const wchar_t* name;
    DWORD minimumIn;  // bytes the call's input must hold
    DWORD minimumOut; // bytes the call's output must hold
};

// Sizes are the least a caller must supply, with 0 for no demand; 28 is the size of a DCB and 20
// the five DWORDs of COMMTIMEOUTS. Codes not listed here go to the switch without a size check.
constexpr CodeName kStandardCodes[] = {
    {IOCTL_SERIAL_SET_BREAK_ON, L"IOCTL_SERIAL_SET_BREAK_ON", 0, 0},
    {IOCTL_SERIAL_SET_BREAK_OFF, L"IOCTL_SERIAL_SET_BREAK_OFF", 0, 0},
    {IOCTL_SERIAL_SET_DTR, L"IOCTL_SERIAL_SET_DTR", 0, 0},
    {IOCTL_SERIAL_CLR_DTR, L"IOCTL_SERIAL_CLR_DTR", 0, 0},
    {IOCTL_SERIAL_SET_RTS, L"IOCTL_SERIAL_SET_RTS", 0, 0},
    {IOCTL_SERIAL_CLR_RTS, L"IOCTL_SERIAL_CLR_RTS", 0, 0},
    {IOCTL_SERIAL_SET_XOFF, L"IOCTL_SERIAL_SET_XOFF", 0, 0},
    {IOCTL_SERIAL_SET_XON, L"IOCTL_SERIAL_SET_XON", 0, 0},
    {IOCTL_SERIAL_GET_WAIT_MASK, L"IOCTL_SERIAL_GET_WAIT_MASK", 0, 4},
    {IOCTL_SERIAL_SET_WAIT_MASK, L"IOCTL_SERIAL_SET_WAIT_MASK", 4, 0},
    {IOCTL_SERIAL_WAIT_ON_MASK, L"IOCTL_SERIAL_WAIT_ON_MASK", 0, 4},
    {IOCTL_SERIAL_GET_COMMSTATUS, L"IOCTL_SERIAL_GET_COMMSTATUS", 0, 16},
    {IOCTL_SERIAL_GET_MODEMSTATUS, L"IOCTL_SERIAL_GET_MODEMSTATUS", 0, 4},
    {IOCTL_SERIAL_GET_PROPERTIES, L"IOCTL_SERIAL_GET_PROPERTIES", 0, 64},
    {IOCTL_SERIAL_SET_TIMEOUTS, L"IOCTL_SERIAL_SET_TIMEOUTS", 20, 0},
    {IOCTL_SERIAL_GET_TIMEOUTS, L"IOCTL_SERIAL_GET_TIMEOUTS", 0, 20},
    {IOCTL_SERIAL_PURGE, L"IOCTL_SERIAL_PURGE", 4, 0},
    {IOCTL_SERIAL_SET_QUEUE_SIZE, L"IOCTL_SERIAL_SET_QUEUE_SIZE", 8, 0},
    {IOCTL_SERIAL_IMMEDIATE_CHAR, L"IOCTL_SERIAL_IMMEDIATE_CHAR", 1, 0},
    {IOCTL_SERIAL_GET_DCB, L"IOCTL_SERIAL_GET_DCB", 0, 28},
    {IOCTL_SERIAL_SET_DCB, L"IOCTL_SERIAL_SET_DCB", 28, 0},
    {IOCTL_SERIAL_ENABLE_IR, L"IOCTL_SERIAL_ENABLE_IR", 0, 0},
    {IOCTL_SERIAL_DISABLE_IR, L"IOCTL_SERIAL_DISABLE_IR", 0, 0},
};

const CodeName* StandardCode(DWORD code) {
    for (const auto& entry : kStandardCodes)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

void TraceDcb(const void* bytes, DWORD size) {
    if (size < sizeof(DCB))
        return;
    // Works on a local copy, because the caller's bytes need not be aligned for a DCB.
    DCB dcb{};
    std::memcpy(&dcb, bytes, sizeof dcb);
    Trace(L"BaudRate %d \n", dcb.BaudRate);
    Trace(L"fBinary %d \n", dcb.fBinary);
    Trace(L"fParity %d \n", dcb.fParity);
    Trace(L"fOutxCtsFlow %d \n", dcb.fOutxCtsFlow);
    Trace(L"fOutxDsrFlow %d \n", dcb.fOutxDsrFlow);
    Trace(L"fDtrControl %d \n", dcb.fDtrControl);
    Trace(L"fDsrSensitivity %d \n", dcb.fDsrSensitivity);
    Trace(L"fTXContinueOnXoff %d \n", dcb.fTXContinueOnXoff);
    Trace(L"fOutX %d \n", dcb.fOutX);
    Trace(L"fInX %d \n", dcb.fInX);
    Trace(L"fErrorChar %d \n", dcb.fErrorChar);
    Trace(L"fNull %d \n", dcb.fNull);
    Trace(L"fRtsControl %d \n", dcb.fRtsControl);
    Trace(L"fAbortOnError %d \n", dcb.fAbortOnError);
    Trace(L"ByteSize %d \n", dcb.ByteSize);
    Trace(L"Parity %d \n", dcb.Parity);
    Trace(L"StopBits %d \n", dcb.StopBits);
    Trace(L"XoffLim %d \n", dcb.XoffLim);
    Trace(L"XonLim %d \r\n", dcb.XonLim);
}

// Prepares a control or wait request in the block. Call it with the lock of that request area
// held. An input of 100 bytes is cut to 64, and a null input is sent as length 0.
void FillControl(ControlRequest& request, DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) {
    request.code = code;
    // Both are bounded by the block's 64-byte fields.
    const DWORD carried = in != nullptr ? std::min<DWORD>(inSize, kRequestDataSize) : 0;
    // Clears what an earlier, longer request left behind, so the switch does not find old bytes
    // after a short input.
    std::memset(request.input, 0, sizeof request.input);
    if (carried > 0)
        std::memcpy(request.input, in, carried);
    request.inputLength = carried;
    request.outputCapacity = std::min<DWORD>(outSize, kRequestDataSize);
    request.bytesReturned = 0;
    // Starts as a failure: if the switch answers without filling in a result, an earlier success
    // is not taken for this one.
    request.success = 0;
    request.error = 0;
}

// Blocks while the channel is suspended and returns TRUE only if it then became connected. A
// channel that is not suspended at the start gives FALSE at once, even when it is already
// connected. A cancel, a close or the end of the switch also gives FALSE.
BOOL WaitForConnect(OpenContext& open) {
    open.cancelled = false;
    ResetEvent(open.cancelEvent);
    ChannelHeader* block = open.port->block;
    if (open.stateChange == nullptr || LoadWord(block->channelState) != kStateSuspended)
        return FALSE;
    while (LoadWord(block->channelState) == kStateSuspended) {
        if (WaitForStateChange(open) != Wake::StateChange || open.cancelled)
            return FALSE;
    }
    return !open.cancelled && IsConnectedState(LoadWord(block->channelState)) ? TRUE : FALSE;
}

// Asks the switch for the next comm event and returns its mask. The request has no time limit; the
// handshake ends with an answer, a close or the end of the switch, while cancelEvent is heard only
// in the suspended wait between two requests.
BOOL WaitOnMask(OpenContext& open, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                DWORD* bytesReturned) {
    PortContext& port = *open.port;
    ChannelHeader* block = port.block;
    if (open.wait == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    std::scoped_lock guard(open.waitLock);
    // A set-wait-mask before this wait does not cancel it; one during it does.
    open.cancelled = false;
    ResetEvent(open.cancelEvent);
    WaitRequest& request = open.Requests().wait;
    DWORD mask = 0;
    bool succeeded = false;
    while (true) {
        // Filled again on each pass, because the switch has written its answer into the same
        // request.
        FillControl(request, IOCTL_SERIAL_WAIT_ON_MASK, in, inSize, outSize);
        const DWORD error = Handshake(open, open.wait, open.waitReady, INFINITE);
        if (error != ERROR_SUCCESS) {
            open.cancelled = false;
            SetLastError(error);
            return FALSE;
        }
        std::memcpy(&mask, request.output, sizeof mask);
        succeeded = request.success != 0;
        // The command channel's wait stays pending while the channel is suspended and nothing
        // came back (decided on the block's answer, not the caller's buffer).
        const bool keepWaiting = open.kind == kFullAccess &&
                                 LoadWord(block->channelId) == kChannelCommand &&
                                 LoadWord(block->channelState) == kStateSuspended && mask == 0;
        if (!keepWaiting)
            break;
        // After a state change the request is sent again, unless the channel was disconnected.
        // Leaving here keeps the last answer, so if the switch reported success the caller gets
        // TRUE with a mask of 0, as WaitCommEvent does when the mask is changed under it.
        if (WaitForStateChange(open) != Wake::StateChange || open.cancelled ||
            LoadWord(block->channelState) == kStateDisconnected)
            break;
    }
    open.cancelled = false;
    // In data mode, a zero mask for the data channel's monitor handle is turned into a carrier
    // change, once after each new open and only for the first recorded thread. IsFirstThread takes
    // the port lock itself, so it must be asked before the lock is taken below.
    if (open.kind == kMonitor && LoadWord(block->channelId) == kChannelData &&
        LoadWord(block->dataMode) == 1 && succeeded && mask == 0 && port.IsFirstThread()) {
        std::scoped_lock portGuard(port.lock);
        if (!port.maskChangedOnce) {
            port.maskChangedOnce = true;
            mask = kConnectedFix3Mask;
            std::memcpy(request.output, &mask, sizeof mask);
            Trace(L"IoWait, Fix 3: Returned mask changed from 0x0 to 0x20, Thread id (%X) \n",
                  GetCurrentThreadId());
        }
    }
    if (!succeeded) {
        SetLastError(request.error != 0 ? request.error : static_cast<DWORD>(ERROR_GEN_FAILURE));
        Trace(L"IoWait, WaitCommEvent Failed \r\n");
        return FALSE;
    }
    // A caller without an output buffer still gets TRUE, but no mask and no byte count.
    if (out != nullptr && outSize >= sizeof mask) {
        std::memcpy(out, &mask, sizeof mask);
        if (bytesReturned != nullptr)
            *bytesReturned = sizeof mask;
    }
    return TRUE;
}

// Data mode from what the phone said: "\r\nCONNECT" in command mode starts it; "NO CARRIER",
// or "OK" after a "\r\nATH" of ours, ends it. Each also when split over two reads.
void NoteDataMode(OpenContext& open, ChannelHeader& block, const char* bytes, DWORD count) {
    // Puts the kept tail in front of the new bytes. If one read ends in "NO CAR" and the next
    // begins with "RIER", the joined text holds the whole "NO CARRIER".
    std::string seen = open.readTail;
    seen.append(bytes, count);
    const bool dataMode = LoadWord(block.dataMode) == 1;
    if (!dataMode && seen.find(kConnect) != std::string::npos) {
        StoreWord(block.dataMode, 1);
        open.hangUpSent = false;
        // The tail is dropped on each change of mode, so the words that caused the change cannot
        // be matched a second time.
        open.readTail.clear();
        Trace(L"COM_Read, CONNECT \n");
        return;
    }
    if (dataMode && (seen.find(kNoCarrier) != std::string::npos ||
                     (open.hangUpSent && seen.find(kOk) != std::string::npos))) {
        StoreWord(block.dataMode, 0);
        open.hangUpSent = false;
        open.readTail.clear();
        Trace(L"COM_Read, call ended \n");
        return;
    }
    // Keeps one character less than the longest pattern: "NO CARRIER" has 10, so 9 stay. That is
    // enough to complete any of the patterns, and too little to hold a whole "NO CARRIER" again.
    const std::size_t keep = std::min(seen.size(), kNoCarrier.size() - 1);
    open.readTail = seen.substr(seen.size() - keep);
}

// What a read and a write check before they reach the channel: the access the handle was opened
// with, a full-access handle of an open channel with its `request` event, and an active port.
// The channel's block, or nullptr with the last error set.
ChannelHeader* BeginTransfer(OpenContext& open, DWORD accessBit, HANDLE request,
                             const wchar_t* notOpenTrace, const wchar_t* inactiveTrace) {
    // The tests run from the handle to the port, and each has its own error: wrong access, then
    // not an open full-access handle, then an inactive port. A null request event means that the
    // channel's layout has no data pairs.
    if ((open.access & accessBit) == 0) {
        Trace(L"COM_Read: Access permission failure x%X\r\n", open.access);
        SetLastError(ERROR_INVALID_ACCESS);
        return nullptr;
    }
    PortContext& port = *open.port;
    ChannelHeader* block = port.block;
    if (block == nullptr || open.kind != kFullAccess ||
        block->handles[kFullAccess].open.openCount == 0 || request == nullptr) {
        Trace(notOpenTrace);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (LoadWord(block->portActive) == 0) {
        if (inactiveTrace != nullptr)
            Trace(inactiveTrace, GetCurrentThreadId());
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    // Only a transfer that passed the tests enters its thread in the table, which decides who
    // counts as the first thread.
    port.RecordThread();
    return block;
}

} // namespace

// ---- exports ----------------------------------------------------------------------------------

extern "C" DWORD_PTR MUX_Init(LPCWSTR activeKey) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    Trace(L"+COM_Init Time: %.2d-%.2d-%.2d %.2d:%.2d \r\n", now.wYear, now.wMonth, now.wDay,
          now.wHour, now.wMinute);
    auto* port = new (std::nothrow) PortContext();
    if (port == nullptr) {
        Trace(L"Error allocating memory for pSerial, COM_Init failed\r\n");
        return 0;
    }
    // A plain delete is enough here: each failure comes before a block is mapped, so there is
    // nothing to give back to the table.
    auto fail = [port]() -> DWORD_PTR {
        delete port;
        return 0;
    };
    HKEY active = nullptr;
    LONG result = RegOpenKeyEx(HKEY_LOCAL_MACHINE, activeKey, 0, KEY_READ, &active);
    if (result != ERROR_SUCCESS) {
        Trace(L"~~~~~ Failed to open %s, Error 0x%X\r\n", activeKey, result);
        return fail();
    }
    wchar_t deviceKey[128] = {};
    // Leaves the last wide character out of the size. The array starts as zeros, so the text ends
    // in a null even if the registry value was stored without one.
    DWORD size = sizeof deviceKey - 2; // up to 256 bytes
    DWORD type = 0;
    result =
        RegQueryValueEx(active, L"Key", nullptr, &type, reinterpret_cast<BYTE*>(deviceKey), &size);
    RegCloseKey(active);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        Trace(L"~~~~~ Failed to open %s, Error 0x%X\r\n", activeKey, result);
        return fail();
    }
    HKEY device = nullptr;
    result = RegOpenKeyEx(HKEY_LOCAL_MACHINE, deviceKey, 0, KEY_READ, &device);
    if (result != ERROR_SUCCESS) {
        Trace(L"~~~~~ Failed to open %s, Error 0x%X\r\n", deviceKey, result);
        return fail();
    }
    wchar_t eventName[64] = {};
    size = sizeof eventName - 2;
    result = RegQueryValueEx(device, L"Event", nullptr, &type, reinterpret_cast<BYTE*>(eventName),
                             &size);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        Trace(L"~~~~~ CreateBuffer: Failed to get the named event: Error 0x%X\r\n", result);
        RegCloseKey(device);
        return fail();
    }
    DWORD index = 0;
    size = sizeof index;
    result =
        RegQueryValueEx(device, L"Index", nullptr, &type, reinterpret_cast<BYTE*>(&index), &size);
    RegCloseKey(device);
    if (result != ERROR_SUCCESS || type != REG_DWORD) {
        Trace(L"~~~~~ CreateBuffer: Failed to get the port index: Error 0x%X\r\n", result);
        return fail();
    }
    port->blockName = eventName;
    // A name without a known layout leaves the block null and so ends in the same failure as a
    // mapping that did not work.
    port->layout = FindChannelLayout(port->blockName);
    if (port->layout != nullptr) {
        std::scoped_lock guard(blocksLock);
        port->block = Blocks().Map(port->blockName.c_str(), port->layout->receiveSize,
                                   port->layout->transmitSize);
    }
    if (port->block == nullptr) {
        Trace(L"Failed to create memory mapped objects.");
        return fail();
    }
    port->receiveArea = ReceiveArea(port->block, *port->layout);
    port->transmitArea = TransmitArea(port->block, *port->layout);
    StoreWord(port->block->portIndex, index);
    return reinterpret_cast<DWORD_PTR>(port);
}

// Unloads the device: closes what is open, then drops the device's own reference. The port lock is
// held only to copy the pointers, because MUX_Close takes it too.
extern "C" BOOL MUX_Deinit(DWORD_PTR deviceContext) {
    auto* port = reinterpret_cast<PortContext*>(deviceContext);
    if (port == nullptr)
        return FALSE;
    OpenContext* fullAccess = nullptr;
    OpenContext* monitor = nullptr;
    {
        std::scoped_lock guard(port->lock);
        fullAccess = port->fullAccess;
        monitor = port->monitor;
    }
    if (fullAccess != nullptr)
        MUX_Close(reinterpret_cast<DWORD_PTR>(fullAccess));
    // A shared monitor needs one close per open. With an openCount of 3 the first two closes leave
    // port->monitor set and the third clears it, which ends the loop; a close that fails ends it
    // too.
    while (monitor != nullptr && MUX_Close(reinterpret_cast<DWORD_PTR>(monitor))) {
        std::scoped_lock guard(port->lock);
        monitor = port->monitor;
    }
    // Calls still inside an open woke on its close; the port goes with the last of them.
    Release(port);
    return TRUE;
}

// Opens a handle on the port. Asking for read or write access makes it the full-access handle, of
// which there is one at a time; asking for neither makes it a monitor. A second monitor open only
// raises openCount and returns the existing context, without a request to the switch.
extern "C" DWORD_PTR MUX_Open(DWORD_PTR deviceContext, DWORD access, DWORD shareMode) {
    auto* port = reinterpret_cast<PortContext*>(deviceContext);
    if (port == nullptr || port->block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const bool full = (access & (kAccessReadBit | kAccessWriteBit)) != 0;
    const HandleKind kind = full ? kFullAccess : kMonitor;
    {
        std::scoped_lock guard(port->lock);
        if (full && port->fullAccess != nullptr) {
            Trace(L"Open requested access %x, handle x%X already has x%X!\r\n", access,
                  reinterpret_cast<DWORD_PTR>(port->fullAccess), port->fullAccess->access);
            SetLastError(ERROR_INVALID_ACCESS);
            return 0;
        }
        if (!full && port->monitor != nullptr) {
            OpenContext* monitor = port->monitor;
            std::scoped_lock controlGuard(monitor->controlLock);
            OpenRequest& request = port->block->handles[kMonitor].open;
            // A monitor handle whose last close is under way is not shared any more.
            if (request.openCount > 0 && !monitor->closing) {
                ++request.openCount;
                return reinterpret_cast<DWORD_PTR>(monitor);
            }
        }
    }
    auto* open = new (std::nothrow) OpenContext();
    if (open == nullptr) {
        Trace(L"Error allocating memory for pOpen, COM_Open failed\r\n");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    open->Hold(port);
    open->kind = kind;
    open->access = access;
    open->shareMode = shareMode;
    if (!CreateEvents(*open)) {
        Trace(L"~~~~~ CreateEvents: Failed to create event:Error %d\r\n", GetLastError());
        delete open;
        return 0;
    }
    {
        std::scoped_lock guard(port->lock);
        // A new context starts the thread table afresh, so the next thread to be recorded becomes
        // the first one. Joining an existing monitor returned earlier and leaves the table alone.
        port->threadCount = 0;
        port->maskChangedOnce = false;
    }
    // Only a full-access open ends the data mode: a monitor open must not stop the counting of
    // a running data session.
    if (full)
        StoreWord(port->block->dataMode, 0);

    std::scoped_lock controlGuard(open->controlLock);
    OpenRequest& request = open->Requests().open;
    request.access = access;
    request.shareMode = shareMode;
    request.success = 0;
    request.error = 0;
    // Counted before the switch is asked, and taken back on each failure below.
    ++request.openCount;
    request.command = kOpenOpen;
    const DWORD waited = Handshake(*open, open->io, open->ioReady, kRequestTimeoutMs);
    // The Io pair also carries control codes, so the command must not stay on open: the next
    // request on the pair would still bear it.
    request.command = kOpenNone;
    if (waited != ERROR_SUCCESS) {
        --request.openCount;
        Trace(waited == ERROR_SEM_TIMEOUT ? L"COM_Open Timeout \r\n" : L"COM_Open Failed \r\n");
        delete open;
        SetLastError(waited);
        return 0;
    }
    if (request.success == 0) {
        const DWORD error =
            request.error != 0 ? request.error : static_cast<DWORD>(ERROR_GEN_FAILURE);
        --request.openCount;
        Trace(L"COM_Open Result failed, return (%d)\n", error);
        delete open;
        SetLastError(error);
        return 0;
    }
    {
        std::scoped_lock guard(port->lock);
        (full ? port->fullAccess : port->monitor) = open;
    }
    Trace(L"COM_Open Success \r\n");
    return reinterpret_cast<DWORD_PTR>(open);
}

// Undoes one open. Only the close that brings openCount to 0 gives up the context; an earlier one
// of a shared monitor just tells the switch. When the switch does not answer in time, the count is
// restored and the handle stays open, so the caller can close it again.
extern "C" BOOL MUX_Close(DWORD_PTR openContext) {
    auto* open = reinterpret_cast<OpenContext*>(openContext);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PortContext& port = *open->port;
    bool last = false;
    {
        std::scoped_lock controlGuard(open->controlLock);
        OpenRequest& request = open->Requests().open;
        if (request.openCount == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        --request.openCount;
        request.success = 0;
        request.error = 0;
        request.command = kOpenClose;
        // This runs before closeEvent is set, since the handshake waits on that event as well and
        // would otherwise end before the switch had answered.
        const DWORD waited = Handshake(*open, open->io, open->ioReady, kRequestTimeoutMs);
        request.command = kOpenNone;
        if (waited != ERROR_SUCCESS && waited != ERROR_NOT_READY) {
            ++request.openCount;
            SetLastError(waited);
            return FALSE;
        }
        // With the switch gone the handle is still given up here: nobody else would.
        if (waited == ERROR_SUCCESS && request.success == 0) {
            Trace(L"COM_Close Failed, handle x%X, OpenCloseError(%d)\r\n", openContext,
                  request.error);
            if (request.openCount == 0) {
                // The switch refused, yet the handle cannot stay half-open.
                last = true;
            } else {
                SetLastError(request.error);
                return FALSE;
            }
        }
        last = last || request.openCount == 0;
    }
    if (!last)
        return TRUE;
    {
        // Taken only after the control lock has been released. MUX_Open takes the port lock first
        // and then a monitor's control lock, so holding both here in the other order could
        // deadlock.
        std::scoped_lock guard(port.lock);
        if (port.fullAccess == open)
            port.fullAccess = nullptr;
        if (port.monitor == open)
            port.monitor = nullptr;
    }
    // Calls still inside wake up and leave; the context goes with the last of them.
    open->closing = true;
    // The flag is set before the event, so a call that arrives from now on is turned away while
    // those already waiting wake up. The context must not be touched after the release below.
    SetEvent(open->closeEvent);
    Release(open);
    return TRUE;
}

// Reads from the channel: the request goes into the block, the switch fills the receive area, and
// the bytes are copied to the caller. It waits without a limit of its own. One call returns at
// most one receive area, so a larger count comes back short.
extern "C" DWORD MUX_Read(DWORD_PTR openContext, LPVOID buffer, DWORD count) {
    auto* open = reinterpret_cast<OpenContext*>(openContext);
    CallScope scope(open);
    if (!scope) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFailed;
    }
    ChannelHeader* block =
        BeginTransfer(*open, kAccessReadBit, open->rx, L"~~~~~ COM_READ, device not open\r\n",
                      L"COM_Read, port is not active, Thread id (%X) \n");
    if (block == nullptr)
        return kFailed;
    PortContext& port = *open->port;
    std::scoped_lock guard(open->readLock);
    // The block is shared memory, so its sizes are compared with the layout on every transfer,
    // before anything is copied.
    if (!SizesAgree(*block, *port.layout)) {
        Trace(L"COM_Read, block sizes changed\r\n");
        SetLastError(ERROR_INVALID_DATA);
        return kFailed;
    }
    // A read never asks for more than the layout's receive area holds.
    const DWORD wanted = std::min(count, port.layout->receiveSize);
    block->readRequested = wanted;
    const DWORD waited = Handshake(*open, open->rx, open->rxReady, INFINITE);
    if (waited != ERROR_SUCCESS) {
        SetLastError(waited);
        return kFailed;
    }
    if (block->readSuccess == 0) {
        SetLastError(block->readError != 0 ? block->readError
                                           : static_cast<DWORD>(ERROR_GEN_FAILURE));
        return kFailed;
    }
    // The count comes from the block. Holding it to what was asked keeps the copy inside both the
    // receive area and the caller's buffer.
    const DWORD delivered = std::min(block->readDelivered, wanted);
    std::memcpy(buffer, port.receiveArea, delivered);
    NoteDataMode(*open, *block, static_cast<const char*>(buffer), delivered);
    return delivered;
}

// Writes to the channel in pieces, each with its own handshake. Returns the bytes taken so far; an
// error after the first accepted bytes gives that partial count with the last error set, and only
// an error before them gives the failure result. A count of 0 returns 0 without asking the switch.
extern "C" DWORD MUX_Write(DWORD_PTR openContext, LPCVOID buffer, DWORD count) {
    auto* open = reinterpret_cast<OpenContext*>(openContext);
    CallScope scope(open);
    if (!scope) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFailed;
    }
    ChannelHeader* block = BeginTransfer(*open, kAccessWriteBit, open->tx,
                                         L"~~~~~ COM_WRITE, device not open\r\n", nullptr);
    if (block == nullptr)
        return kFailed;
    PortContext& port = *open->port;
    std::scoped_lock guard(open->writeLock);
    if (!SizesAgree(*block, *port.layout)) {
        Trace(L"COM_Write, block sizes changed\r\n");
        SetLastError(ERROR_INVALID_DATA);
        return kFailed;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    // Compares the first five bytes, so "\r\nATH0" counts and "ATH0" without the line break before
    // it does not.
    if (LoadWord(block->dataMode) == 1 && count > 4 &&
        std::string_view(bytes, std::min<DWORD>(count, kHangUp.size())) == kHangUp) {
        // Data mode ends with the phone's answer, not with this write: an "ATH" the phone takes
        // for data leaves the call up, and the close must still hang up.
        open->hangUpSent = true;
        Trace(L"COM_Write, ATH \n");
    }
    // A write longer than the layout's transmit area goes in area-sized pieces.
    DWORD total = 0;
    while (total < count) {
        // With a transmit area of 1024 bytes, a write of 2500 goes as 1024, 1024 and 452. If the
        // switch takes only 600 of the second piece, the loop stops and the result is 1624.
        const DWORD piece = std::min(count - total, port.layout->transmitSize);
        std::memcpy(port.transmitArea, bytes + total, piece);
        block->writeRequested = piece;
        const DWORD waited = Handshake(*open, open->tx, open->txReady, INFINITE);
        if (waited != ERROR_SUCCESS) {
            SetLastError(waited);
            return total > 0 ? total : kFailed;
        }
        if (block->writeSuccess == 0) {
            SetLastError(block->writeError != 0 ? block->writeError
                                                : static_cast<DWORD>(ERROR_GEN_FAILURE));
            return total > 0 ? total : kFailed;
        }
        const DWORD written = std::min(block->writeWritten, piece);
        total += written;
        if (written < piece)
            break; // the port's write time-out
    }
    return total;
}

// A serial channel has no position to move to, so a seek fails whatever its arguments.
extern "C" DWORD MUX_Seek(DWORD_PTR, LONG, DWORD) {
    return kFailed;
}

// Power changes need no work here: the port's state is in memory and the driver touches no
// hardware.
extern "C" void MUX_PowerUp(DWORD_PTR) {}
extern "C" void MUX_PowerDown(DWORD_PTR) {}

// Handles control codes. Standard codes have their buffer sizes checked, the two waits run under
// their own rules, and the rest goes to the switch over the Io pair, one at a time per handle. The
// byte count is set to 0 early, so a failing call does not leave an old value in it.
extern "C" BOOL MUX_IOControl(DWORD_PTR openContext, DWORD code, PBYTE in, DWORD inSize, PBYTE out,
                              DWORD outSize, PDWORD bytesReturned) {
    auto* open = reinterpret_cast<OpenContext*>(openContext);
    CallScope scope(open);
    if (!scope) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    PortContext& port = *open->port;
    port.RecordThread();

    const CodeName* standard = StandardCode(code);
    if (standard != nullptr) {
        Trace(L"~~~~~  %s\r\n", standard->name);
        // A caller's buffer too small for the code fails before anything is sent.
        if ((standard->minimumIn > 0 && (in == nullptr || inSize < standard->minimumIn)) ||
            (standard->minimumOut > 0 && (out == nullptr || outSize < standard->minimumOut))) {
            Trace(L"~~~~~  Invalid parameter\r\n");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }

    // This only wakes the waits; the code itself still goes on to the switch below. It runs before
    // the control lock is taken, so a slow control call does not delay the cancel.
    if (code == IOCTL_SERIAL_SET_WAIT_MASK) {
        // Ends this handle's pending connect wait and suspended command-channel wait.
        open->cancelled = true;
        SetEvent(open->cancelEvent);
        // Gives up the rest of the time slice, so a thread woken by the event can run before the
        // new mask is sent.
        Sleep(0);
    }
    // Both waits return before the control lock is taken. They can block without limit, and
    // holding the lock would stop the set-wait-mask that is meant to end them, as well as the
    // close.
    if (code == WAIT_FOR_CONNECT)
        return WaitForConnect(*open);
    if (code == IOCTL_SERIAL_WAIT_ON_MASK)
        return WaitOnMask(*open, in, inSize, out, outSize, bytesReturned);

    std::scoped_lock guard(open->controlLock);
    ControlRequest& request = open->Requests().control;
    if (code == SERIAL_VERSION) {
        if (outSize != sizeof(VersionRecord))
            return TRUE; // only a 60-byte record is filled
        FillControl(request, code, in, inSize, outSize);
        auto* record = reinterpret_cast<VersionRecord*>(request.output);
        // The output is cleared first, so with the copies kept one short of their fields both
        // strings end in a null. The driver's part is in place before the switch sees the request.
        std::memset(request.output, 0, sizeof request.output);
        std::strncpy(record->driverVersion, kDriverVersion, sizeof record->driverVersion - 1);
        std::strncpy(record->driverBuild, kDriverBuild, sizeof record->driverBuild - 1);
    } else {
        FillControl(request, code, in, inSize, outSize);
    }
    const DWORD waited = Handshake(*open, open->io, open->ioReady, kRequestTimeoutMs);
    if (waited != ERROR_SUCCESS) {
        SetLastError(waited);
        return FALSE;
    }
    if (request.success == 0) {
        Trace(open->kind == kFullAccess ? L"Io, IoControl Failed \r\n"
                                        : L"Io 2, IoControl Failed \r\n");
        SetLastError(request.error != 0 ? request.error : static_cast<DWORD>(ERROR_GEN_FAILURE));
        return FALSE;
    }
    // The returned size comes from the block and is held to the 64 bytes of the output field
    // before it is used for the copy.
    const DWORD returned = std::min<DWORD>(request.bytesReturned, kRequestDataSize);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    if (returned <= outSize) {
        if (out != nullptr && returned > 0)
            std::memcpy(out, request.output, returned);
    } else {
        Trace(L"Io, Warning Outbuffer(0x%X), Actualout(%d) > dwLenOut(%d)\n",
              reinterpret_cast<DWORD_PTR>(out), returned, outSize);
    }
    // Reached only after success. Both codes are in the table with 28 bytes as their minimum, so
    // the buffer chosen here is not null and holds a whole DCB.
    if (code == IOCTL_SERIAL_SET_DCB || code == IOCTL_SERIAL_GET_DCB)
        TraceDcb(code == IOCTL_SERIAL_SET_DCB ? static_cast<const void*>(in) : out,
                 code == IOCTL_SERIAL_SET_DCB ? inSize : outSize);
    if (standard == nullptr && (code < GET_STATISTIC || code > IOCTL_SERIAL_PORT_LOCK))
        Trace(L"~~~~~ Unknown (%d) \r\n", code);
    return TRUE;
}
