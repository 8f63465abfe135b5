// Bounded fuzzing of the package readers: any bytes as an installer file are read record by
// record without a crash or a read outside the file.

#include "installer/SetupPackage.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/cratewise-fuzz-" + std::to_string(getpid());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    installer::CSetupPackage package(path);
    package.Open();
    package.ReadFormatVersion();
    package.ReadFlags();
    package.ReadName();
    package.ReadVersion();
    package.ReadBaseClientTexts();
    package.ReadDeviceLists();
    package.ReadBitmap("?ALOGO");
    package.ReadBitmap("?SPLSH");
    package.ReadAgreement();
    package.ReadUnloadName();
    for (const auto& variable : package.ReadVariables())
        package.DefineMacro(L"%" + variable.name + L"%", variable.value);
    for (auto entry : package.ReadRegistryEntries())
        package.ExpandMacros(entry.keyPath);
    for (auto item : package.ReadPayload())
        package.ExpandMacros(item.folder);
    return 0;
}
