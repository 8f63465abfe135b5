// Creating a connection as the wizard's Finish applies it: destination, proxy, modem and
// phone-book entry, dialling location, connection entry and default, against the stand-ins of a
// temporary device root on disk.

#include "controlpanel/Connection.h"
#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

namespace {

// Times the chain of CConnection calls that sets up one GPRS connection. The device root, the
// seeded settings and the modem's registry key are prepared once before the loop and are not
// timed. Each pass uses the same names in the same root, so passes after the first work on what
// earlier ones left behind.
void ApplyNewConnection(benchmark::State& state) {
    platform::testing::TempDeviceRoot root(platform::testing::RootMedium::Disk);
    platform::SeedHandheldSettings();
    CRegistry modem;
    modem.CreateKey(HKEY_LOCAL_MACHINE, L"ExtModems\\TandrelData", KEY_ALL_ACCESS);
    modem.SetStrValue(L"FriendlyName", tandrel::kDataModem);
    modem.SetStrValue(L"Port", L"MUX1:");
    CConnection connection;
    CConnectionSettings settings;
    settings.m_strAccessPointName = L"internet";
    settings.m_strAdditionalCommands = L"+CGQREQ=1";
    CConnectionEntry entry;
    entry.m_strEntryName = entry.m_strDisplayName = L"Mobile 1";
    entry.m_strDeviceName = tandrel::kDataModem;
    CDialOverrides overrides;
    CConnectionSetup setup{&settings, &entry, &overrides};
    for (auto _ : state) {
        // The chain stops at the first failing call, but the steps after this statement still run.
        bool ok = connection.SetDestination(tandrel::kDestinationName, tandrel::kDestinationId) &&
                  connection.SetProxyDestination(tandrel::kDestinationId, 0) &&
                  connection.SetupModem(nullptr, setup, tandrel::kDataModem);
        connection.SetDialPattern();
        // The earlier result is tested last, so a failure above does not skip these calls yet
        // still makes the pass count as failed.
        ok = connection.SetModemToDestination(entry.m_strEntryName, false, false,
                                              tandrel::kDestinationId) &&
             connection.SetActiveConnection(entry.m_strEntryName, tandrel::kDestinationId) && ok;
        if (!ok)
            state.SkipWithError("the apply failed");
    }
}
BENCHMARK(ApplyNewConnection)->Unit(benchmark::kMillisecond);

} // namespace
