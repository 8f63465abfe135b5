#pragma once

// Makes setup packages: the records in the order the suite's package keeps them, the payload
// last, and the installer file's tail (checksum byte and package offset).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace installer {

using Bytes = std::vector<std::uint8_t>;

struct PackageEntry {
    std::string valueName;
    std::string keyPath; // empty: the previous entry's key
    std::uint32_t type = 1;
    Bytes data;
};

struct PackageVariable {
    std::string name;
    std::string value;
    std::uint8_t flag = 0;
};

struct PackageItem {
    std::string name;
    std::string folder;
    std::uint32_t processor = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 1;
    std::string arguments; // kinds 3 and 4
    std::uint8_t wait = 0; // kinds 1 and 4
    Bytes data;
};

class PackageWriter {
public:
    explicit PackageWriter(std::uint8_t formatVersion = 5) : version(formatVersion) {}

    void Record(const std::string& tag, const Bytes& data);
    void Byte(const std::string& tag, std::uint8_t value) { Record(tag, Bytes{value}); }
    void Dword(const std::string& tag, std::uint32_t value);
    // The text, with its terminating zero when `terminated`.
    void Text(const std::string& tag, const std::string& text, bool terminated);
    void DeviceList(const std::string& tag, const std::vector<std::string>& items);
    void Entries(const std::vector<PackageEntry>& entries);
    void Variables(const std::vector<PackageVariable>& variables);
    void Items(const std::vector<PackageItem>& items) { payload = items; }

    Bytes Build() const;

private:
    std::uint8_t version;
    std::vector<std::pair<std::string, Bytes>> records;
    std::vector<PackageItem> payload;
};

// The installer file: the program's bytes, the package, the checksum byte and the offset.
Bytes AppendPackage(const Bytes& program, const Bytes& package);

// A 24-bit bitmap file of the given size (the wizard's logo slot).
Bytes MakeLogoBitmap(int width, int height);

void PutU32(Bytes& bytes, std::uint32_t value);
Bytes TextBytes(const std::string& text, bool terminated);

} // namespace installer
