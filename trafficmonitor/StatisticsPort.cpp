/*
 * Opens the multiplexer's statistics port, asks it to notify one window of the data channel's
 * state changes, and copies its statistics record into a SessionSample. Open has to succeed before
 * Register or Read, which return false while no handle is held. The registered window is kept
 * beside the handle so that Close, which Open and the destructor also run, can undo the
 * registration while the port is still open.
 */
#include "trafficmonitor/StatisticsPort.h"

#include "common/MuxControl.h"

#include "platform/base/FileApi.h"

#include <cstring>

namespace flowgauge {

bool CStatisticsPort::Open() {
    Close();
    HANDLE port =
        CreateFile(kPortName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE || port == nullptr)
        return false;
    // Set only for a usable handle: the other methods test for null alone, and
    // INVALID_HANDLE_VALUE would pass as open.
    m_hPort = port;
    return true;
}

void CStatisticsPort::Close() {
    if (!m_hPort)
        return;
    // Without this the port switch keeps posting to a window that is gone, and every start
    // takes one more of its five places.
    if (m_hRegistered) {
        mux::WindowRegistration registration{
            mux::kNotifyStateChange, kDataPortIndex,
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_hRegistered))};
        DWORD returned = 0;
        // The result is ignored because the handle is closed either way.
        DeviceIoControl(m_hPort, mux::IOCTL_SERIAL_UNREG_STATE_CHANGE, &registration,
                        sizeof(registration), nullptr, 0, &returned, nullptr);
        m_hRegistered = nullptr;
    }
    CloseHandle(m_hPort);
    m_hPort = nullptr;
}

bool CStatisticsPort::Register(HWND window) {
    if (!m_hPort)
        return false;
    mux::WindowRegistration registration{
        mux::kNotifyStateChange, kDataPortIndex,
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window))};
    DWORD returned = 0;
    if (!DeviceIoControl(m_hPort, mux::IOCTL_SERIAL_REG_STATE_CHANGE, &registration,
                         sizeof(registration), nullptr, 0, &returned, nullptr))
        return false;
    // Kept only after the call succeeded, so Close never unregisters a window the port did not
    // accept.
    m_hRegistered = window;
    return true;
}

bool CStatisticsPort::Read(SessionSample& sample, DWORD* channelState) {
    if (!m_hPort)
        return false;
    std::uint32_t index = kDataPortIndex;
    mux::PortStatistics statistics{};
    DWORD returned = 0;
    // A record shorter than expected counts as a failure, and sample and channelState are then
    // left untouched.
    if (!DeviceIoControl(m_hPort, mux::GET_STATISTIC, &index, sizeof(index), &statistics,
                         sizeof(statistics), &returned, nullptr) ||
        returned < sizeof(statistics))
        return false;
    static_assert(sizeof(sample.start) == sizeof(statistics.sessionStart));
    std::memcpy(&sample.start, &statistics.sessionStart, sizeof(sample.start));
    sample.seconds = statistics.sessionSeconds;
    sample.sent = statistics.sessionBytesSent;
    sample.received = statistics.sessionBytesReceived;
    if (channelState)
        *channelState = statistics.channelState;
    return true;
}

} // namespace flowgauge
