#pragma once

// Small setup packages written to a temporary installer file for the tests.

#include "installer/PackageWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace installer::testing {

// A stand-in for the installer program's bytes before the package.
inline Bytes FakeProgram() {
    return TextBytes("not a real program, only bytes before the package", false);
}

class InstallerFile {
public:
    InstallerFile() {
        char name[] = "/tmp/cratewise-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~InstallerFile() {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    // The whole installer file as given.
    void WriteRaw(const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const PackageWriter& writer) {
        WriteRaw(AppendPackage(FakeProgram(), writer.Build()));
    }
    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// A package with the header records the wizard reads.
inline PackageWriter BasicPackage(const std::string& name = "Product",
                                  const std::string& version = "1.0") {
    PackageWriter writer;
    writer.Byte("?NBASE", 0);
    writer.Dword("?INCOL", 0x00FFFFFF);
    writer.Byte("?UNINS", 1);
    writer.Byte("?NOUSE", 1);
    writer.Text("?ANAME", name, true);
    writer.Text("?VERSN", version, true);
    return writer;
}

inline Bytes Data(const std::string& text) {
    return TextBytes(text, false);
}

} // namespace installer::testing
