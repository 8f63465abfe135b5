// The installer's figures: the checksum of a 100 MB installer file, and installing the suite's
// package into an empty device root on disk.

#include "installer/PackageWriter.h"
#include "installer/SetupPackage.h"

#include "platform/rapi/RemoteApi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writing the file happens before the timed loop, so the figure covers only constructing the
// package and the checksum pass in Open.
void BM_ChecksumOf100MegabyteInstaller(benchmark::State& state) {
    const fs::path file = fs::temp_directory_path() / "cratewise-bench-100mb";
    {
        // 99,999,936 filler bytes leave 64 for the rest: the 9 package bytes below and the 5-byte
        // tail fit, keeping the file just under 100 MB.
        installer::Bytes program(100 * 1000 * 1000 - 64, 0x5A);
        const installer::Bytes bytes =
            installer::AppendPackage(program, installer::TextBytes("VQ\x05?PAYLD", false));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before Open reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        installer::CSetupPackage package(file);
        if (package.Open() != installer::OpenResult::Sound)
            state.SkipWithError("the file is not sound");
    }
    fs::remove(file);
}
BENCHMARK(BM_ChecksumOf100MegabyteInstaller)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InstallTheSuiteIntoAnEmptyRoot(benchmark::State& state) {
    const fs::path installerFile = fs::path(KV_INSTALLER_BIN) / "Cratewise";
    for (auto _ : state) {
        state.PauseTiming();
        // A new root for each iteration keeps every run a first install, never an update; declared
        // before the package, it also outlives it.
        platform::testing::TempDeviceRoot handheld(platform::testing::RootMedium::Disk);
        platform::SetRemoteDeviceRoot(handheld.path());
        state.ResumeTiming();
        installer::CSetupPackage package(installerFile);
        package.Open();
        // Connecting comes first because ReadStartRecords resolves flagged variables on the
        // handheld.
        if (!package.Connect()) {
            state.SkipWithError("no connection");
            break;
        }
        package.ReadStartRecords();
        package.CheckInstalled();
        if (package.RunInstall({}) != installer::kResultSuccess)
            state.SkipWithError("the install failed");
        package.Disconnect();
    }
}
// Three fixed iterations bound the run, since each one does a complete install on disk.
BENCHMARK(BM_InstallTheSuiteIntoAnEmptyRoot)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
