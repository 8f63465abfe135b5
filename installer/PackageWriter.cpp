/*
 * Collects tagged records and payload items in memory and lays them out as one package. The record
 * methods pack their data and hand it to Record, and Build writes the records in the order of
 * those calls. The payload follows them even when it was set first. AppendPackage then joins a
 * finished package to the program's bytes and adds a five-byte tail.
 */
#include "installer/PackageWriter.h"

#include <cstdlib>

namespace installer {

void PutU32(Bytes& bytes, std::uint32_t value) {
    // Low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes TextBytes(const std::string& text, bool terminated) {
    Bytes bytes(text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

void PackageWriter::Record(const std::string& tag, const Bytes& data) {
    records.emplace_back(tag, data);
}

void PackageWriter::Dword(const std::string& tag, std::uint32_t value) {
    Bytes data;
    PutU32(data, value);
    Record(tag, data);
}

void PackageWriter::Text(const std::string& tag, const std::string& text, bool terminated) {
    Record(tag, TextBytes(text, terminated));
}

void PackageWriter::DeviceList(const std::string& tag, const std::vector<std::string>& items) {
    Bytes data;
    for (const std::string& item : items) {
        // The length counts the terminating zero: "abc" is stored as 4, three letters and a zero.
        PutU32(data, static_cast<std::uint32_t>(item.size() + 1));
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
    }
    Record(tag, data);
}

void PackageWriter::Entries(const std::vector<PackageEntry>& entries) {
    Bytes data;
    for (const PackageEntry& entry : entries) {
        PutU32(data, static_cast<std::uint32_t>(entry.valueName.size()));
        data.insert(data.end(), entry.valueName.begin(), entry.valueName.end());
        PutU32(data, static_cast<std::uint32_t>(entry.keyPath.size()));
        data.insert(data.end(), entry.keyPath.begin(), entry.keyPath.end());
        PutU32(data, entry.type);
        PutU32(data, static_cast<std::uint32_t>(entry.data.size()));
        data.insert(data.end(), entry.data.begin(), entry.data.end());
    }
    // Four zero bytes close the list, in the place where a further entry's name length would
    // stand.
    PutU32(data, 0);
    Record("?AKEYS", data);
}

void PackageWriter::Variables(const std::vector<PackageVariable>& variables) {
    Bytes data;
    for (const PackageVariable& variable : variables) {
        PutU32(data, static_cast<std::uint32_t>(variable.name.size()));
        data.insert(data.end(), variable.name.begin(), variable.name.end());
        PutU32(data, static_cast<std::uint32_t>(variable.value.size()));
        data.insert(data.end(), variable.value.begin(), variable.value.end());
        data.push_back(variable.flag);
    }
    // This list has no closing zero; only the record's length tells where it ends.
    Record("?VARIA", data);
}

Bytes PackageWriter::Build() const {
    Bytes bytes{'V', 'Q', version};
    for (const auto& [tag, data] : records) {
        // The tag goes out without a length or terminator, so a reader has to know its width.
        bytes.insert(bytes.end(), tag.begin(), tag.end());
        PutU32(bytes, static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // Neither a total size nor an item count follows this tag. The items simply run to the end of
    // the package, which is why nothing can be written after them.
    const std::string payloadTag = "?PAYLD";
    bytes.insert(bytes.end(), payloadTag.begin(), payloadTag.end());
    for (const PackageItem& item : payload) {
        PutU32(bytes, static_cast<std::uint32_t>(item.name.size()));
        bytes.insert(bytes.end(), item.name.begin(), item.name.end());
        PutU32(bytes, static_cast<std::uint32_t>(item.folder.size()));
        bytes.insert(bytes.end(), item.folder.begin(), item.folder.end());
        PutU32(bytes, item.processor);
        bytes.push_back(item.kind);
        bytes.push_back(item.flags);
        // The kind decides which fields exist: 3 has arguments, 1 has the wait byte, 4 has both in
        // this order, and other kinds have neither. A reader that tests the kinds differently
        // loses its place in all that follows.
        if (item.kind == 3 || item.kind == 4) {
            PutU32(bytes, static_cast<std::uint32_t>(item.arguments.size()));
            bytes.insert(bytes.end(), item.arguments.begin(), item.arguments.end());
        }
        if (item.kind == 1 || item.kind == 4)
            bytes.push_back(item.wait);
        PutU32(bytes, static_cast<std::uint32_t>(item.data.size()));
        bytes.insert(bytes.end(), item.data.begin(), item.data.end());
    }
    return bytes;
}

Bytes AppendPackage(const Bytes& program, const Bytes& package) {
    Bytes file;
    file.reserve(program.size() + package.size() + 5);
    file = program;
    // The package starts where the program ends. With a program of 1000 bytes and a package of
    // 200, the offset is 1000, the checksum byte stands at 1200 and the file is 1205 bytes long.
    const auto offset = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), package.begin(), package.end());
    // The sum covers program and package but not the tail. Only its low byte is kept, so a sum of
    // 300 is stored as 44.
    std::uint32_t sum = 0;
    for (std::uint8_t byte : file)
        sum += byte;
    file.push_back(static_cast<std::uint8_t>(sum));
    PutU32(file, offset);
    return file;
}

Bytes MakeLogoBitmap(int width, int height) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour
    // and a stride of 16.
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t pixels = static_cast<std::uint32_t>(stride * height);
    Bytes file{'B', 'M'};
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
    PutU32(file, 54 + pixels);
    PutU32(file, 0);
    PutU32(file, 54);
    PutU32(file, 40);
    PutU32(file, static_cast<std::uint32_t>(width));
    PutU32(file, static_cast<std::uint32_t>(height));
    // Two 16-bit fields, low byte first: one plane, 24 bits per pixel.
    file.push_back(1);
    file.push_back(0);
    file.push_back(24);
    file.push_back(0);
    for (int i = 0; i < 6; ++i)
        PutU32(file, 0); // compression, image size, resolution, colours used and important
    // A dark band with a lighter wave: the suite's mark, drawn here rather than kept as art.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A sawtooth around the middle row. At height 40 the remainder runs from 0 to 20, so
            // the wave stays between rows 10 and 30, and the mark is five rows thick.
            const int wave = height / 2 + ((x * 7) % (height / 2 + 1)) - height / 4;
            const bool mark = std::abs(y - wave) < 3;
            file.push_back(static_cast<std::uint8_t>(mark ? 0x40 : 0x80)); // blue
            file.push_back(static_cast<std::uint8_t>(mark ? 0xC0 : 0x40)); // green
            file.push_back(static_cast<std::uint8_t>(mark ? 0xF0 : 0x10)); // red
        }
        for (int pad = width * 3; pad < stride; ++pad)
            file.push_back(0);
    }
    return file;
}

} // namespace installer
