#pragma once

// The statistics program's tariff, alarm and icon settings, kept as values of its registry key
// and shared with the data monitor, which hears of changes through two posted messages.

#include "platform/base/Types.h"

#include <cstdint>

class CStatSettings {
public:
    static constexpr const wchar_t* kKey = L"Software\\Quorvane\\Tallyroot";
    static constexpr UINT WM_ICONPOS_MESSAGE = 0x0400 + 301;        // 1325
    static constexpr UINT WM_ALARM_SETTINGS_MESSAGE = 0x0400 + 302; // 1326
    static constexpr const wchar_t* kMonitorWindowClass = L"WCE_ZQFlowgauge";

    CStatSettings() { Reset(); }

    void Reset();
    bool Load();
    bool Save() const;

    // Posted to the data monitor's window when there is one.
    static void PostIconPos(DWORD position);
    static void PostAlarmSettings(bool alarm1Changed, bool alarm2Changed);

    double MonthlyPayment;
    double IncData; // MB
    double AdditionalDataPrice;
    double OnlinePrice;
    std::uint32_t DataBlockSize; // KB
    std::uint32_t MonthlyStartDay;
    std::uint32_t IconPos;
    bool MonthWarn1;
    std::uint32_t LimitMonthWarn1; // bytes
    bool MonthWarn2;
    std::uint32_t LimitMonthWarn2; // bytes
    bool Changed;                  // a tariff value or the start day changed; not stored
};

// The program's one settings object (made and deleted by the main frame).
CStatSettings* GetStatSettings();
void SetStatSettings(CStatSettings* settings);
