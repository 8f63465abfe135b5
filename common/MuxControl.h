#pragma once

// The multiplexer ports' own control codes ("MUX1:" to "MUX4:"), their input and output
// records, and the window messages with which the port switch program tells registered windows
// of state changes and rings. Clients: the GSM engine, the statistics program, the data
// connection monitor and the control panel applet.

#include "common/ChannelBlock.h"
#include "platform/base/Time.h"
#include "platform/base/Types.h"
#include "platform/win/Comm.h"

#include <cstddef>
#include <cstdint>

namespace mux {

// Device type 0x1B, function 0x800 + n, buffered, any access: 0x1B2000 + 4n.
constexpr DWORD GET_STATISTIC = 0x1B2000;
constexpr DWORD RESET_STATISTICS = 0x1B2004;
constexpr DWORD GET_PORTSTATE = 0x1B2008;
constexpr DWORD IOCTL_SERIAL_REG_STATE_CHANGE = 0x1B200C;
constexpr DWORD IOCTL_SERIAL_UNREG_STATE_CHANGE = 0x1B2010;
constexpr DWORD WAIT_FOR_CONNECT = 0x1B2014;
constexpr DWORD SERIAL_VERSION = 0x1B2018;
constexpr DWORD IOCTL_SERIAL_NAME = 0x1B201C;
constexpr DWORD IOCTL_SERIAL_PORT_LOCK = 0x1B2020;

// A client that puts this bit in its wait mask is woken with it when its channel is suspended.
constexpr DWORD EV_PORT_SUSPENDED = 0x10000;

// WM_USER + 1000: wParam the port index of the channel, lParam its new state (0 to 3).
constexpr UINT WM_STATECHANGE_MESSAGE = 2024;
// WM_USER + 1001: wParam the port index, lParam 1 while the ring line is on, else 0.
constexpr UINT WM_RING_MESSAGE = 2025;

// The mask bits of a registration.
constexpr std::uint32_t kNotifyStateChange = 1;
constexpr std::uint32_t kNotifyRing = 2;

// The platform's SYSTEMTIME as it lies in the records: eight u16.
struct RecordTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};
static_assert(sizeof(RecordTime) == 16);

RecordTime ToRecordTime(const SYSTEMTIME& time);
SYSTEMTIME FromRecordTime(const RecordTime& time);

// The output of GET_STATISTIC.
struct PortStatistics {
    std::uint32_t channelState;
    RecordTime sessionStart;
    std::uint32_t sessionSeconds;
    std::uint32_t sessionBytesSent;
    std::uint32_t sessionBytesReceived;
    RecordTime lastReset;
    std::uint32_t totalSeconds;
    std::uint32_t totalBytesSent;
    std::uint32_t totalBytesReceived;
};
static_assert(sizeof(PortStatistics) == 60);
static_assert(offsetof(PortStatistics, sessionStart) == 4);
static_assert(offsetof(PortStatistics, sessionSeconds) == 20);
static_assert(offsetof(PortStatistics, sessionBytesSent) == 24);
static_assert(offsetof(PortStatistics, sessionBytesReceived) == 28);
static_assert(offsetof(PortStatistics, lastReset) == 32);
static_assert(offsetof(PortStatistics, totalSeconds) == 48);
static_assert(offsetof(PortStatistics, totalBytesSent) == 52);
static_assert(offsetof(PortStatistics, totalBytesReceived) == 56);

// The output of SERIAL_VERSION: four 8-bit NUL-terminated texts. The driver writes its half,
// the port switch program its own.
struct VersionRecord {
    char switchVersion[10];
    char switchBuild[20];
    char driverVersion[10];
    char driverBuild[20];
};
static_assert(sizeof(VersionRecord) == 60);
static_assert(offsetof(VersionRecord, switchBuild) == 10);
static_assert(offsetof(VersionRecord, driverVersion) == 30);
static_assert(offsetof(VersionRecord, driverBuild) == 40);

inline constexpr const char* kSwitchVersion = "1.2.2";
inline constexpr const char* kSwitchBuild = "Mar 12 2004 r";
inline constexpr const char* kDriverVersion = "1.1.10";
inline constexpr const char* kDriverBuild = "Nov 14 2003 r";

// The input of IOCTL_SERIAL_REG_STATE_CHANGE and IOCTL_SERIAL_UNREG_STATE_CHANGE.
struct WindowRegistration {
    std::uint32_t mask;      // kNotifyStateChange, kNotifyRing
    std::uint32_t portIndex; // the channel to watch
    std::uint32_t window;    // the window handle
};
static_assert(sizeof(WindowRegistration) == 12);

// The owner name of IOCTL_SERIAL_NAME: at most 15 bytes of 8-bit text with its NUL.
constexpr std::uint32_t kOwnerNameBytes = 15;

} // namespace mux
