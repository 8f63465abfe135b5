/*
 * Decides which channel holds the one modem line and opens, closes and hands over the physical
 * port under it. ServeOpen and ServeClose take a request from a channel's block, see to the port,
 * run that channel's open or close function and write the answer back into the request. A handover
 * saves the old holder's port settings, marks it suspended and aborts its transfers, then restores
 * the new holder's settings. The extra channel takes the line from data, and data takes it from
 * command; closing gives it back in the reverse order. A connected data channel hangs up its call
 * before it lets go.
 */
#include "mux/switch/PortSwitch.h"

#include "framework/SerialDeviceSupport.h"
#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/base/String.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mux {

namespace {

constexpr const wchar_t* kSettingsKey = L"Software\\Quorvane\\Lanebraid";
// Must stay in lower case: OpenPhysicalPort lowers the friendly name before it searches for this
// text in it.
constexpr const wchar_t* kAccessoryName = L"ipaq_wireless_pack";
// Five flags, then a basic-option frame on DLCI 0 with the multiplexer close-down command.
constexpr std::uint8_t kAccessoryStartUp[] = {0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0x03,
                                              0xEF, 0x05, 0xC3, 0x01, 0xF2, 0xF9};
// Limits each single read and write of the call check, not the whole check: every chunk that
// arrives starts a new wait of this length.
constexpr DWORD kCallCheckTimeoutMs = 500;
constexpr DWORD kCallCheckChunk = 20;
// The silence an escape sequence needs on either side; the modem's guard time is 1 s.
constexpr DWORD kEscapeGuardMs = 1100;
// How long a modem in data mode may take to confirm the escape with "OK" after its guard time.
constexpr DWORD kEscapeAnswerMs = 1500;
// The whole hang-up, silences included: the control thread it holds serves every channel's
// requests, which the driver gives kRequestTimeoutMs.
constexpr DWORD kHangUpBoundMs = 3500;
// Longest wait of one empty read in ReadAnswer, and so roughly how far it can overrun its
// deadline.
constexpr DWORD kAnswerPollMs = 50;
constexpr std::size_t kAnswerChunk = 4096;
constexpr DWORD kAccessMask = kAccessReadBit | kAccessWriteBit;

// Serves the trace texts only. An id other than the three line channels reads as "Statistics".
const wchar_t* ChannelName(ChannelId id) {
    switch (id) {
    case kChannelCommand:
        return L"Command";
    case kChannelData:
        return L"Data";
    case kChannelExtra:
        return L"Extra";
    default:
        return L"Statistics";
    }
}

// Gives an empty string when the value is missing, is not a REG_SZ or does not fit, so callers
// need only test for empty. The size passed leaves out the last element of the zeroed buffer, 259
// of 260 characters, so the text ends in a zero even if it was stored without one.
std::wstring ReadSetting(HKEY key, const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = (MAX_PATH - 1) * 2;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return buffer;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // The sizes must be compared first: std::equal takes no end for `b` and would read past it if
    // `b` were shorter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

} // namespace

// "Port 1" in these lines is the full-access handle and "Port 2" the monitor handle, as in the
// trace of ClosePhysicalPorts.
void PortSwitch::TraceCounts() {
    auto count = [this](ChannelId id, HandleKind kind) {
        return static_cast<int>(ChannelById(id)->block->handles[kind].open.openCount);
    };
    m_trace.Output(TRACE_INFO,
                   L"Port 1 CommandOpenCount(%d), DataOpenCount(%d), ExtraOpenCount(%d) \n",
                   count(kChannelCommand, kFullAccess), count(kChannelData, kFullAccess),
                   count(kChannelExtra, kFullAccess));
    m_trace.Output(TRACE_INFO,
                   L"Port 2 CommandOpenCount(%d), DataOpenCount(%d), ExtraOpenCount(%d) \n",
                   count(kChannelCommand, kMonitor), count(kChannelData, kMonitor),
                   count(kChannelExtra, kMonitor));
}

// Answers one open request. The count in the request already includes this open, so 1 means the
// first of its handle kind. The physical port is opened on demand, one handle per kind, and the
// channel changes state only after every check has passed.
void PortSwitch::ServeOpen(Channel& channel, HandleKind kind) {
    OpenRequest& request = channel.block->handles[kind].open;
    m_trace.Output(TRACE_INFO, L"Open %s \n", ChannelName(channel.id));
    bool ok = true;
    DWORD error = 0;
    const bool fullAccess = (request.access & kAccessMask) != 0;
    // The statistics channel does not use the line, so its open needs no port and skips all the
    // checks.
    if (channel.id != kChannelStatistics) {
        if (m_port[kind] == nullptr) {
            error = OpenPhysicalPort(kind, request.access, request.shareMode);
            ok = error == ERROR_SUCCESS;
            // A voice call can be running even though nobody had this port open. The port was
            // opened just for this request, so a refusal closes it again and the next open starts
            // afresh.
            if (ok && channel.id == kChannelData && fullAccess && IsCallInProgress()) {
                ClosePhysicalPorts();
                ok = false;
                error = ERROR_LOCK_VIOLATION;
            }
        } else if (channel.id == kChannelData) {
            Channel& command = *ChannelById(kChannelCommand);
            // While the command channel's lock word is set, data opens on an open port are refused
            // outright, before the modem is asked anything.
            if (command.lockWord != 0) {
                ok = false;
                error = ERROR_LOCK_VIOLATION;
            } else if (fullAccess && kind == kFullAccess && command.State() == kStateConnected &&
                       request.openCount == 1) {
                // The phone program holds the line: a dial-up connection must not take it
                // during a voice call.
                CommandSuspend();
                // The command channel is suspended before the query, so its aborted transfers
                // cannot mix with AT+CPAS and the answer. With a call up it gets the line back
                // along with its settings. Without one it stays suspended, and DataOpen below then
                // finds no connected command channel to suspend.
                if (IsCallInProgress()) {
                    CommandGiveBack();
                    ok = false;
                    error = ERROR_LOCK_VIOLATION;
                }
            }
        } else if (channel.id == kChannelCommand && kind == kFullAccess) {
            // With the full-access port already open, a further full-access open of the command
            // channel is refused. It succeeds only as the open that brings the port up.
            ok = false;
            error = ERROR_ACCESS_DENIED;
        }
    }
    // The count is kept per handle kind, so the first monitor open of a channel that is already
    // connected also gets here. The open function then finds the wrong starting state, traces it
    // and changes nothing.
    if (ok && request.openCount == 1) {
        switch (channel.id) {
        case kChannelCommand:
            CommandOpen();
            break;
        case kChannelData:
            DataOpen();
            break;
        case kChannelExtra:
            ExtraOpen();
            break;
        default:
            break;
        }
    }
    request.success = ok ? 1 : 0;
    request.error = ok ? 0 : error;
    request.command = kOpenNone;
    TraceCounts();
}

// Answers one close request; the counts have already been lowered. The channel's own close
// function runs before the port is closed, since DataClose still has to write the hang-up to it.
void PortSwitch::ServeClose(Channel& channel, HandleKind kind) {
    OpenRequest& request = channel.block->handles[kind].open;
    m_trace.Output(TRACE_INFO, L"Close %s\n", ChannelName(channel.id));
    // The data-mode word stays as the line is until the hang-up: a monitor handle may keep the
    // channel open past the full-access close, and its close must still end the call.
    if (kind == kFullAccess && channel.id == kChannelData) {
        std::scoped_lock guard(m_statisticsLock);
        // Clearing the flag makes sure that a session is ended once, even if another full-access
        // close follows.
        if (channel.statistics.dataSession) {
            channel.statistics.dataSession = false;
            EndSession(channel);
        }
    }
    // A channel closes only when neither handle kind has an open left.
    const bool noneLeft = channel.block->handles[kFullAccess].open.openCount == 0 &&
                          channel.block->handles[kMonitor].open.openCount == 0;
    if (noneLeft) {
        switch (channel.id) {
        case kChannelCommand:
            CommandClose();
            break;
        case kChannelData:
            DataClose();
            break;
        case kChannelExtra:
            ExtraClose();
            break;
        default:
            break;
        }
    }
    bool ok = true;
    if (kind == kFullAccess) {
        {
            std::scoped_lock guard(m_statisticsLock);
            std::memset(channel.ownerName, 0, sizeof channel.ownerName);
        }
        // Monitor handles do not count here: they alone do not keep the physical ports open.
        const bool anyOpen = [this] {
            for (ChannelId id : {kChannelCommand, kChannelData, kChannelExtra})
                if (ChannelById(id)->block->handles[kFullAccess].open.openCount > 0)
                    return true;
            return false;
        }();
        if (channel.id != kChannelStatistics && !anyOpen) {
            // A data channel kept open by a monitor handle alone still holds the line: the port
            // closing under it must not leave its call up.
            Channel& data = *ChannelById(kChannelData);
            if (data.State() == kStateConnected)
                HangUp(LoadWord(data.block->dataMode) != 0);
            ClosePhysicalPorts();
        }
        SaveStatistics(true);
    }
    request.success = ok ? 1 : 0;
    request.error = 0;
    request.command = kOpenNone;
    TraceCounts();
}

// The state and the active word are stored before the event and the window message, so whoever is
// woken by either finds the new values. The event is reset only for suspended, which means that a
// thread waiting on it is released by a disconnect as well as by a connect.
void PortSwitch::ChangeState(Channel& channel, std::uint32_t to, bool notify) {
    const std::uint32_t from = channel.State();
    m_trace.Output(TRACE_INFO, L"Change %s state: %d => %d\n", ChannelName(channel.id), from, to);
    StoreWord(channel.block->channelState, to);
    StoreWord(channel.block->portActive, to == kStateConnected || to == kStateConnectedTemp);
    if (to == kStateSuspended)
        ResetEvent(channel.stateChange);
    else
        SetEvent(channel.stateChange);
    if (notify)
        PostToWindows(channel, WM_STATECHANGE_MESSAGE, kNotifyStateChange, to);
}

// Reads what is set on the full-access port at this moment, so it must run while the port still
// carries this channel's settings. Without an open port the earlier kept values stay.
void PortSwitch::KeepPortSettings(Channel& channel) {
    HANDLE port = m_port[kFullAccess];
    if (port == nullptr)
        return;
    GetCommTimeouts(port, &channel.keptTimeouts);
    GetCommState(port, &channel.keptDcb);
    GetCommMask(port, &channel.keptMask);
}

void PortSwitch::RestoreSettings(Channel& channel) {
    HANDLE port = m_port[kFullAccess];
    if (port == nullptr)
        return;
    SetCommTimeouts(port, &channel.keptTimeouts);
    // A zero baud rate means no usable line settings were kept, so the port keeps the ones it has.
    if (channel.keptDcb.BaudRate != 0)
        SetCommState(port, &channel.keptDcb);
    // Setting a mask ends a WaitCommEvent still pending on the port. Clearing it first gets rid of
    // the previous holder's wait and leaves the mask at 0 if this channel had none.
    SetCommMask(port, 0);
    if (channel.keptMask != 0)
        SetCommMask(port, channel.keptMask);
}

void PortSwitch::Purge(DWORD flags) {
    if (m_port[kFullAccess] != nullptr)
        PurgeComm(m_port[kFullAccess], flags);
}

// ---- command channel --------------------------------------------------------------------------

void PortSwitch::CommandOpen() {
    Channel& command = *ChannelById(kChannelCommand);
    const std::uint32_t state = command.State();
    if (state == kStateSuspended)
        return CommandGiveBack();
    if (state != kStateDisconnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // When another channel has the line, the open still succeeds but the channel starts out
    // suspended, and it gets the line when CommandGiveBack runs. Its statistics session begins at
    // once in both cases.
    if (ChannelById(kChannelData)->State() == kStateConnected ||
        ChannelById(kChannelExtra)->State() == kStateConnected) {
        ChangeState(command, kStateSuspended, true);
    } else {
        ChangeState(command, kStateConnected, true);
    }
    std::scoped_lock guard(m_statisticsLock);
    StartSession(command);
}

void PortSwitch::CommandGiveBack() {
    Channel& command = *ChannelById(kChannelCommand);
    if (command.State() != kStateSuspended) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // Settings go back before the state changes, because ChangeState releases the waiting threads
    // and they must find the port set up for this channel.
    RestoreSettings(command);
    ChangeState(command, kStateConnected, true);
}

void PortSwitch::CommandClose() {
    Channel& command = *ChannelById(kChannelCommand);
    const std::uint32_t state = command.State();
    // A suspended channel may close as well. The port is left alone here because another channel
    // may be using it.
    if (state != kStateConnected && state != kStateSuspended) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    ChangeState(command, kStateDisconnected, true);
    std::scoped_lock guard(m_statisticsLock);
    EndSession(command);
}

void PortSwitch::CommandSuspend() {
    Channel& command = *ChannelById(kChannelCommand);
    const std::uint32_t state = command.State();
    if (state == kStateDisconnected) {
        ChangeState(command, kStateSuspended, true);
        return;
    }
    if (state != kStateConnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // Must come before SetCommMask at the end of this function: saved afterwards, the kept mask
    // would be 0 and CommandGiveBack could not bring back the events the client had asked for.
    KeepPortSettings(command);
    StoreWord(command.block->portActive, 0);
    StoreWord(command.block->channelState, kStateSuspended);
    // A client waiting with 0x10000 learns at once that it lost the port.
    if (command.keptBits & EV_PORT_SUSPENDED) {
        // Set before the mask is cleared below, so that a wait ended by that call finds the bit
        // already there.
        command.keptBits |= kSuspendWakePending;
    }
    m_trace.Output(TRACE_INFO, L"Change Command state: %d => %d\n", state, kStateSuspended);
    ResetEvent(command.stateChange);
    PostToWindows(command, WM_STATECHANGE_MESSAGE, kNotifyStateChange, kStateSuspended);
    // Only pending reads and writes are aborted; without the CLEAR flags, bytes already in the
    // port's buffers are not thrown away at this point.
    Purge(PURGE_TXABORT | PURGE_RXABORT);
    if (m_port[kFullAccess] != nullptr)
        SetCommMask(m_port[kFullAccess], 0);
}

// ---- data channel -----------------------------------------------------------------------------

void PortSwitch::DataOpen() {
    Channel& data = *ChannelById(kChannelData);
    const std::uint32_t state = data.State();
    if (state == kStateSuspended)
        return DataGiveBack();
    if (state != kStateDisconnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // The extra channel keeps the line against a data open, and data then waits as suspended until
    // ExtraClose. A connected command channel gives way instead, and its settings are saved before
    // RestoreSettings below overwrites them on the port.
    if (ChannelById(kChannelExtra)->State() == kStateConnected) {
        ChangeState(data, kStateSuspended, true);
    } else {
        if (ChannelById(kChannelCommand)->State() == kStateConnected)
            CommandSuspend();
        StoreWord(data.block->channelState, kStateConnected);
        StoreWord(data.block->portActive, 1);
        m_trace.Output(TRACE_INFO, L"Change Data state: %d => %d\n", state, kStateConnected);
    }
    // Unlike a suspend, this also empties both buffers, so the data channel does not begin with
    // bytes meant for the previous holder.
    Purge(PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
    if (data.State() == kStateConnected)
        RestoreSettings(data);
    // On the connected path this comes last, so waiting threads go on only once the buffers are
    // empty and the data settings are in place.
    SetEvent(data.stateChange);
}

void PortSwitch::DataGiveBack() {
    Channel& data = *ChannelById(kChannelData);
    if (data.State() != kStateSuspended) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    RestoreSettings(data);
    ChangeState(data, kStateConnected, true);
}

namespace {

// Reads from `port` until one of `finals` came or `deadline` (a tick) passed; whether one came.
// A data call's traffic may still stand before the modem's answer: it is read in large chunks,
// and only the tail where a final may have begun is kept for the search.
bool ReadAnswer(HANDLE port, std::initializer_list<std::string_view> finals, DWORD deadline) {
    // With MAXDWORD in the first two fields a read returns at once with what has arrived, and
    // waits up to 50 ms only if nothing has. The timeouts stay changed on return, so the caller
    // has to restore them.
    COMMTIMEOUTS poll{MAXDWORD, MAXDWORD, kAnswerPollMs, 0, kAnswerPollMs};
    SetCommTimeouts(port, &poll);
    std::size_t longest = 0;
    for (std::string_view final : finals)
        longest = std::max(longest, final.size());
    std::string tail;
    char chunk[kAnswerChunk];
    // The signed difference stays right when the tick counter wraps: with the deadline at 0x100
    // and the tick at 0xFFFFFF00 it is 0x200, so 512 ms remain.
    while (static_cast<LONG>(deadline - GetTickCount()) > 0) {
        DWORD got = 0;
        if (!ReadFile(port, chunk, sizeof chunk, &got, nullptr))
            break;
        tail.append(chunk, got);
        for (std::string_view final : finals)
            if (tail.find(final) != std::string::npos)
                return true;
        // One byte less than the longest final is enough to catch one split between two reads.
        // With "NO CARRIER" that is 9 bytes: "NO CARR" at the end of one chunk is still there when
        // "IER" comes.
        if (tail.size() >= longest)
            tail.erase(0, tail.size() - (longest - 1));
    }
    return false;
}

} // namespace

// Ends the call on the line, with `escape` when the modem may be in data mode, and returns with
// the port's timeouts as they were and its buffers empty. It blocks the calling thread for the
// silences and the answers.
void PortSwitch::HangUp(bool escape) {
    HANDLE port = m_port[kFullAccess];
    if (port == nullptr)
        return;
    const DWORD started = GetTickCount();
    // Counted from the start, so the silence and the escape use up part of it. At worst they take
    // 1100 + 1500 = 2600 ms, which leaves about 900 ms for the answer to "ATH".
    const DWORD deadline = started + kHangUpBoundMs;
    COMMTIMEOUTS kept{};
    GetCommTimeouts(port, &kept);
    DWORD written = 0;
    bool ok = true;
    if (escape) {
        // "+++" is an escape only after a guard time of silence from our side, counted by the
        // modem from its "CONNECT" at the earliest, and the modem confirms it with "OK" once
        // the same silence followed; without that answer the line was in command mode already,
        // or the modem keeps quiet: "ATH" follows either way.
        const DWORD now = GetTickCount();
        // The later of the two events counts. If the last write was 400 ms ago and the last
        // command read 900 ms ago, `quiet` is 400 and the sleep lasts 700 ms. The unsigned
        // differences also hold across a wrap of the tick counter.
        const DWORD quiet =
            std::min(now - m_lastWriteTick.load(), now - m_lastCommandReadTick.load());
        if (quiet < kEscapeGuardMs)
            Sleep(kEscapeGuardMs - quiet);
        ok = WriteFile(port, "+++", 3, &written, nullptr) && written == 3;
        m_lastWriteTick = GetTickCount();
        if (ok)
            ReadAnswer(port, {"OK\r\n"}, GetTickCount() + kEscapeAnswerMs);
    }
    // If the escape could not be written, "ATH" is not sent: a modem still in data mode would pass
    // it on as data.
    ok = ok && WriteFile(port, "ATH\r", 4, &written, nullptr) && written == 4;
    m_lastWriteTick = GetTickCount();
    if (!ok)
        m_trace.Output(TRACE_ERROR, L"Error sending +++ATH to terminate the data session \n");
    // The purge below would throw away what the line has not sent yet, and the modem's answer
    // would reach the next holder of the line: let both go first.
    FlushFileBuffers(port);
    // Any of the three ends the wait, since each shows that the modem has dealt with the command.
    // A missing answer is only traced, and the close goes on.
    if (ok && !ReadAnswer(port, {"OK\r\n", "NO CARRIER", "ERROR"}, deadline))
        m_trace.Output(TRACE_ERROR, L"No answer to ATH within the hang-up's bound \n");
    SetCommTimeouts(port, &kept);
    Purge(PURGE_TXABORT | PURGE_TXCLEAR);
    Purge(PURGE_RXABORT | PURGE_RXCLEAR);
    m_trace.Output(TRACE_INFO, L"Hang-up took %dms\n", GetTickCount() - started);
}

// The hang-up comes before the state change and before the command channel gets the line back, so
// the modem's answer is read here and not by the command client.
void PortSwitch::DataClose() {
    Channel& data = *ChannelById(kChannelData);
    const std::uint32_t state = data.State();
    if (state != kStateConnected && state != kStateSuspended) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // Every close of the channel that holds the line hangs up: a dial under way or a call whose
    // "CONNECT" nobody read ends too. The escape only while the driver saw the line in data
    // mode; in command mode "ATH" alone does it. A suspended channel would write into the
    // session of the channel that holds the line.
    if (state == kStateConnected) {
        HangUp(LoadWord(data.block->dataMode) != 0);
        StoreWord(data.block->dataMode, 0);
    }
    ChangeState(data, kStateDisconnected, true);
    // If data was itself suspended, another channel took the line from it and still needs it, so
    // the command channel has to stay suspended.
    if (state == kStateConnected && ChannelById(kChannelCommand)->State() == kStateSuspended)
        CommandGiveBack();
}

// Takes the line from data without hanging up, so the call is not ended here. As in
// CommandSuspend, the settings must be saved before the mask is cleared.
void PortSwitch::DataSuspend() {
    Channel& data = *ChannelById(kChannelData);
    if (data.State() != kStateConnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    KeepPortSettings(data);
    StoreWord(data.block->portActive, 0);
    StoreWord(data.block->channelState, kStateSuspended);
    m_trace.Output(TRACE_INFO, L"Change Data state: %d => %d\n", kStateConnected, kStateSuspended);
    ResetEvent(data.stateChange);
    Purge(PURGE_TXABORT | PURGE_RXABORT);
    if (m_port[kFullAccess] != nullptr)
        SetCommMask(m_port[kFullAccess], 0);
    PostToWindows(data, WM_STATECHANGE_MESSAGE, kNotifyStateChange, kStateSuspended);
}

// ---- extra channel ----------------------------------------------------------------------------

void PortSwitch::ExtraOpen() {
    Channel& extra = *ChannelById(kChannelExtra);
    if (extra.State() != kStateDisconnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    // Suspending comes first because it saves the settings now on the port. After RestoreSettings
    // for the extra channel it would save those under the wrong channel.
    if (ChannelById(kChannelData)->State() == kStateConnected)
        DataSuspend();
    else if (ChannelById(kChannelCommand)->State() == kStateConnected)
        CommandSuspend();
    Purge(PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
    RestoreSettings(extra);
    ChangeState(extra, kStateConnected, true);
}

void PortSwitch::ExtraClose() {
    Channel& extra = *ChannelById(kChannelExtra);
    if (extra.State() != kStateConnected) {
        m_trace.Output(TRACE_ERROR, L"Illegal state transmission \n");
        return;
    }
    ChangeState(extra, kStateDisconnected, true);
    // Data comes before command when both are suspended. If command was connected, data opened and
    // then extra opened, this close returns the line to data, and command stays suspended until
    // DataClose gives it back.
    if (ChannelById(kChannelData)->State() == kStateSuspended)
        DataGiveBack();
    else if (ChannelById(kChannelCommand)->State() == kStateSuspended)
        CommandGiveBack();
}

// ---- the physical port ------------------------------------------------------------------------

DWORD PortSwitch::OpenPhysicalPort(HandleKind kind, DWORD access, DWORD share) {
    HKEY key = nullptr;
    std::wstring port, friendlyName;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS) {
        m_trace.Output(TRACE_ERROR, L"Failed to open %s\n", kSettingsKey);
    } else {
        port = ReadSetting(key, L"Port");
        friendlyName = ReadSetting(key, L"FriendlyName");
        if (port.empty())
            m_trace.Output(TRACE_ERROR, L"Failed to query for port name\n");
    }
    // A device with the configured friendly name overrides the stored port name, and the name
    // found is written back if it differs by more than case. If no device matches, the stored name
    // is used.
    if (!friendlyName.empty()) {
        CSerialDeviceSupport devices;
        if (devices.identifyports()) {
            for (int i = 0; i < devices.getcount(); ++i) {
                const std::wstring candidate = static_cast<const wchar_t*>(devices.getport(i));
                if (!candidate.empty() &&
                    static_cast<const wchar_t*>(devices.getfriendlyname(i)) == friendlyName) {
                    if (!EqualIgnoringCase(candidate, port) && key != nullptr &&
                        RegSetValueEx(key, L"Port", 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(candidate.c_str()),
                                      static_cast<DWORD>((candidate.size() + 1) * 2)) !=
                            ERROR_SUCCESS)
                        m_trace.Output(TRACE_ERROR, L"Failed to set port name\n");
                    port = candidate;
                    break;
                }
            }
        }
    }
    if (key != nullptr)
        RegCloseKey(key);
    m_trace.Output(TRACE_INFO, L"Port: %s\n", port.c_str());
    m_trace.Output(TRACE_INFO, L"Port open: 0x%X, 0x%X, %s )\n", access, share, port.c_str());
    const DWORD started = GetTickCount();
    HANDLE handle =
        port.empty() ? INVALID_HANDLE_VALUE
                     : CreateFile(port.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error =
            port.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : GetLastError();
        m_trace.Output(TRACE_ERROR, L"Open port failed, INVALID_HANDLE_VALUE, error(%d) \n", error);
        // Callers take 0 for success, so a failed open must give some other value even when the
        // system left no error code.
        return error != 0 ? error : static_cast<DWORD>(ERROR_GEN_FAILURE);
    }
    m_trace.Output(TRACE_INFO, L"Open port successful (%d ms)\n", GetTickCount() - started);
    {
        // The lock covers only the moment the handle is stored, not CreateFile, which may take
        // long.
        std::scoped_lock guard(m_portLock);
        m_port[kind] = handle;
    }
    if (kind == kFullAccess) {
        // Gives each channel the port's initial settings to start from, so its first
        // RestoreSettings has something to apply. This works only after the handle is stored,
        // because KeepPortSettings reads it from there.
        for (ChannelId id : {kChannelCommand, kChannelData, kChannelExtra})
            KeepPortSettings(*ChannelById(id));
        std::wstring lower = friendlyName;
        for (auto& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        if (lower.find(kAccessoryName) != std::wstring::npos) {
            DWORD written = 0;
            WriteFile(handle, kAccessoryStartUp, sizeof kAccessoryStartUp, &written, nullptr);
        }
    }
    return ERROR_SUCCESS;
}

void PortSwitch::ClosePhysicalPorts() {
    // The lock is held until both handles are closed and null, so a thread that takes it sees
    // either an open handle or none. ServeOpen reads null as the sign to open the port again.
    std::scoped_lock guard(m_portLock);
    if (m_port[kFullAccess] != nullptr) {
        m_trace.Output(TRACE_INFO, L"Close the physical port 1\n");
        CloseHandle(m_port[kFullAccess]);
        m_port[kFullAccess] = nullptr;
    }
    if (m_port[kMonitor] != nullptr) {
        m_trace.Output(TRACE_INFO, L"Close the physical port 2\n");
        CloseHandle(m_port[kMonitor]);
        m_port[kMonitor] = nullptr;
    }
}

// Asks the modem with AT+CPAS whether a call is up. It reads the port directly, so no other reader
// should be taking the answer. A closed port, a failed write or an answer without a status all
// count as no call.
bool PortSwitch::IsCallInProgress() {
    HANDLE port = m_port[kFullAccess];
    if (port == nullptr)
        return false;
    const DWORD started = GetTickCount();
    COMMTIMEOUTS kept{};
    GetCommTimeouts(port, &kept);
    // With no interval timeout, a read returns when 20 bytes are in or 500 ms are over. An echoed
    // answer of 26 bytes fills the first read at once, and the second returns its 6 bytes after
    // the wait.
    COMMTIMEOUTS check{0, 0, kCallCheckTimeoutMs, 0, kCallCheckTimeoutMs};
    SetCommTimeouts(port, &check);
    // Leftover input could otherwise be taken for part of the answer.
    PurgeComm(port, PURGE_RXCLEAR);
    DWORD written = 0;
    static const char kQuery[] = "AT+CPAS\r";
    bool inCall = false;
    if (!WriteFile(port, kQuery, sizeof kQuery - 1, &written, nullptr) ||
        written != sizeof kQuery - 1) {
        m_trace.Output(TRACE_ERROR, L"Error checking state, AT+CPAS?\n");
    } else {
        std::string answer;
        char chunk[kCallCheckChunk + 1] = {};
        DWORD got = 0;
        while (ReadFile(port, chunk, kCallCheckChunk, &got, nullptr) && got > 0) {
            chunk[got] = 0;
            answer.append(chunk, got);
            m_trace.Output(TRACE_INFO, L"AT+CPAS? retuned '%S' bytes(%d)\n", chunk, got);
            if (answer.find("\r\nOK\r\n") != std::string::npos ||
                answer.find("ERROR") != std::string::npos)
                break; // the final result: no need to wait for silence
        }
        // Without line feeds each line ends in a single carriage return, which the loop below
        // splits on.
        answer.erase(std::remove(answer.begin(), answer.end(), '\n'), answer.end());
        std::size_t start = 0;
        // `start` moves past the end after the last piece, so the loop also ends for an empty
        // answer. If several status lines came, the last one decides.
        while (start <= answer.size()) {
            std::size_t end = answer.find('\r', start);
            if (end == std::string::npos)
                end = answer.size();
            const std::string line = answer.substr(start, end - start);
            start = end + 1;
            if (line == "AT+CPAS")
                continue;
            const auto at = line.find("+CPAS:");
            if (at != std::string::npos) {
                // The 6 skips "+CPAS:", and atoi passes over the space, so "+CPAS: 4" gives 4. In
                // the standard command set 3 means ringing and 4 a call in progress; 0, ready, is
                // no call.
                const int status = std::atoi(line.c_str() + at + 6);
                inCall = status == 3 || status == 4;
            }
        }
    }
    // The timeouts belong to the channel that uses the port, so they are put back whether or not
    // the query worked.
    SetCommTimeouts(port, &kept);
    m_trace.Output(TRACE_INFO, L"Time to check the callstate: %dms\n", GetTickCount() - started);
    m_trace.Output(TRACE_INFO, L"IsCallState returns : %d\n", inCall ? 1 : 0);
    return inCall;
}

} // namespace mux
