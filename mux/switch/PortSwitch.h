#pragma once

// Lanebraid, the port switch program: maps the four channel blocks, creates their named events
// and serves the multiplexer driver's requests on six threads against the one physical serial
// port. Which channel holds the port is decided by the channel state machines; the counters
// are kept as traffic statistics.

#include "common/ChannelBlock.h"
#include "common/MuxControl.h"

#include "framework/Trace.h"
#include "platform/base/Types.h"
#include "platform/win/Comm.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace mux {

// Bit 1 of a channel's kept wait bits: a suspend wake is pending.
constexpr DWORD kSuspendWakePending = 0x2;
constexpr int kWindowPlaces = 5;
constexpr int kServiceThreads = 6;

struct WindowEntry {
    DWORD mask = 0;
    HWND window = nullptr;
    DWORD requestPort = 0; // port index of the port the registration came through
};

struct ChannelStatistics {
    SYSTEMTIME sessionStart{};
    DWORD lastSessionSeconds = 0;
    DWORD sessionReceived = 0;
    DWORD sessionSent = 0;
    SYSTEMTIME lastReset{};
    DWORD totalSeconds = 0;
    DWORD totalReceived = 0;
    DWORD totalSent = 0;
    DWORD receivedAtLastSave = 0;
    bool dataSession = false;
};

struct Channel {
    ChannelId id = kChannelCommand;
    const ChannelLayout* layout = nullptr;
    ChannelHeader* block = nullptr;
    std::uint8_t* receiveArea = nullptr;
    std::uint8_t* transmitArea = nullptr;

    HANDLE rxEvent = nullptr, rxReady = nullptr;
    HANDLE txEvent = nullptr, txReady = nullptr;
    HANDLE ioEvent[2] = {}, ioReady[2] = {};
    HANDLE waitEvent[2] = {}, waitReady[2] = {};
    HANDLE stateChange = nullptr;

    // Written by the control threads only.
    std::atomic<DWORD> keptBits{0};
    COMMTIMEOUTS keptTimeouts{};
    DCB keptDcb{};
    DWORD keptMask = 0;

    // Guarded by the statistics lock.
    ChannelStatistics statistics;
    WindowEntry windows[kWindowPlaces];
    char ownerName[kOwnerNameBytes] = {};
    DWORD lockWord = 0;

    std::uint32_t State() const { return LoadWord(block->channelState); }
    PortIndex Index() const { return layout->portIndex; }
};

class PortSwitch {
public:
    PortSwitch();
    ~PortSwitch();
    PortSwitch(const PortSwitch&) = delete;
    PortSwitch& operator=(const PortSwitch&) = delete;

    // Steps 1 to 6 of the start; false when the program must serve nothing.
    bool Start();
    void Shutdown();

    CPartTrace& Trace() { return m_trace; }

private:
    // Start and threads (PortSwitch.cpp).
    bool MapBlocks();
    bool CreateEvents();
    bool StartThreads();
    DWORD ReceiverThread();
    DWORD TransmitterThread();
    DWORD ControlThread(HandleKind kind);
    DWORD WaitThread(HandleKind kind);
    void ServeRead(Channel& channel);
    void ServeWrite(Channel& channel);
    // False when the driver gave the request up meanwhile: the answer is dropped.
    bool ServeControl(Channel& channel, HandleKind kind, std::uint16_t serial);
    void ServeControlCopy(Channel& channel, HandleKind kind, ControlRequest& request);
    void ServeWait(Channel& channel, HandleKind kind);
    void AnswerOwnCode(Channel& channel, HandleKind kind, ControlRequest& request);
    void AnswerStoredIo(Channel& channel, ControlRequest& request);
    void TraceCode(DWORD code, const ControlRequest& request);
    Channel* ChannelByPortIndex(const ControlRequest& request);
    Channel* ChannelById(ChannelId id) { return &m_channels[id]; }
    void PostToWindows(Channel& channel, UINT message, DWORD mask, LPARAM lParam);

    // Channel states and the physical port (ChannelStates.cpp).
    void ServeOpen(Channel& channel, HandleKind kind);
    void ServeClose(Channel& channel, HandleKind kind);
    void CommandOpen();
    void CommandGiveBack();
    void CommandClose();
    void CommandSuspend();
    void DataOpen();
    void DataGiveBack();
    void DataClose();
    void DataSuspend();
    void ExtraOpen();
    void ExtraClose();
    void ChangeState(Channel& channel, std::uint32_t to, bool notify);
    void KeepPortSettings(Channel& channel);
    void RestoreSettings(Channel& channel);
    void Purge(DWORD flags);
    void HangUp(bool escape);
    DWORD OpenPhysicalPort(HandleKind kind, DWORD access, DWORD share);
    void ClosePhysicalPorts();
    bool IsCallInProgress();
    void TraceCounts();

    // Traffic statistics (TrafficStatistics.cpp).
    void LoadStatistics();
    void SaveStatistics(bool force);
    void ResetStatistics(Channel& channel);
    void StartSession(Channel& channel);
    void EndSession(Channel& channel);
    void CountReceived(Channel& channel, DWORD bytes);
    void CountSent(Channel& channel, DWORD bytes);
    void FillStatistics(Channel& channel, PortStatistics& record);
    static DWORD SecondsSince(const SYSTEMTIME& start);

    CPartTrace m_trace{L"Lanebraid"};
    ChannelBlockTable m_blocks;
    std::array<Channel, 4> m_channels; // indexed by ChannelId
    bool m_serving = false;

    // The physical port: the full-access and the monitor handle.
    HANDLE m_port[2] = {};
    std::mutex m_portLock; // guards m_port against a concurrent open or close of the handles
    std::atomic<DWORD> m_lastWriteTick{0}; // of the last write to the physical port
    // Of the last bytes the data channel read in command mode, its "CONNECT" among them: the
    // modem's escape guard runs from there too.
    std::atomic<DWORD> m_lastCommandReadTick{0};

    HANDLE m_threads[kServiceThreads] = {};
    HANDLE m_stop = nullptr; // manual; ends the service threads
    HANDLE m_alive = nullptr;

    // The statistics lock: counters, window tables, owner names, lock words and the two keys.
    // It exists before anything loads or resets the statistics.
    std::recursive_mutex m_statisticsLock;
    HKEY m_commandKey = nullptr;
    HKEY m_dataKey = nullptr;
};

} // namespace mux
