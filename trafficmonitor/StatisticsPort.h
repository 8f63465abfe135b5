#pragma once

// The multiplexer's statistics port "MUX3:" as the monitor uses it: registration for the data
// channel's state changes and its statistics record.

#include "trafficmonitor/TrafficMeter.h"

#include "platform/base/Types.h"

namespace flowgauge {

class CStatisticsPort {
public:
    static constexpr const wchar_t* kPortName = L"MUX3:";
    static constexpr DWORD kDataPortIndex = 1;

    CStatisticsPort() = default;
    ~CStatisticsPort() { Close(); }
    CStatisticsPort(const CStatisticsPort&) = delete;
    CStatisticsPort& operator=(const CStatisticsPort&) = delete;

    // Opened for reading and writing; false (with the last error) when it cannot be.
    bool Open();
    bool IsOpen() const { return m_hPort != nullptr; }
    // Unregisters the window when it was registered, then closes.
    void Close();
    bool Register(HWND window);
    // The data channel's statistics; false when the call failed.
    bool Read(SessionSample& sample, DWORD* channelState = nullptr);

private:
    HANDLE m_hPort = nullptr;
    HWND m_hRegistered = nullptr;
};

} // namespace flowgauge
