#pragma once

// The byte layout between the desktop side of the remote API and the link program in the
// device root: each message is a u32 size and that many bytes; integers are little-endian,
// texts UTF-8 with a u32 length, byte runs a u32 length and the bytes. A request starts with
// its operation; an answer with the call's result and the handheld's last error.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rapi {

enum class Operation : std::uint8_t {
    SystemInfo = 1,
    SpecialFolder,
    CreateDirectory,
    CreateFile,
    WriteFile,
    SetEndOfFile,
    CloseHandle,
    DeleteFile,
    MoveFile,
    CreateProcess,
    RegCreateKey,
    RegOpenKey,
    RegQueryValue,
    RegSetValue,
    RegEnumValue,
    RegCloseKey,
    DeviceIdentity,
};

// Messages larger than this are refused: a chunk of a file is at most a few ten kilobytes.
inline constexpr std::uint32_t kMaxMessage = 16u * 1024u * 1024u;

class MessageWriter {
public:
    MessageWriter& U8(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    MessageWriter& U32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    MessageWriter& Bytes(const void* data, std::uint32_t size) {
        U32(size);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
        return *this;
    }
    MessageWriter& Text(std::string_view text) {
        return Bytes(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    const std::vector<std::uint8_t>& Data() const { return bytes; }

private:
    std::vector<std::uint8_t> bytes;
};

// Reads fields in order; a field past the end makes the reader fail and yields 0 or empty.
class MessageReader {
public:
    explicit MessageReader(const std::vector<std::uint8_t>& message) : data(message) {}

    std::uint8_t U8() {
        if (!Have(1))
            return 0;
        return data[position++];
    }
    std::uint32_t U32() {
        if (!Have(4))
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(data[position + i]) << (8 * i);
        position += 4;
        return value;
    }
    std::vector<std::uint8_t> Bytes() {
        const std::uint32_t size = U32();
        if (!Have(size))
            return {};
        std::vector<std::uint8_t> result(data.begin() + position, data.begin() + position + size);
        position += size;
        return result;
    }
    std::string Text() {
        const auto bytes = Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    bool Ok() const { return ok; }

private:
    bool Have(std::size_t count) {
        if (!ok || data.size() - position < count) {
            ok = false;
            return false;
        }
        return true;
    }

    const std::vector<std::uint8_t>& data;
    std::size_t position = 0;
    bool ok = true;
};

// Blocking whole-message transfer on a file descriptor; false when the peer is gone.
bool SendMessage(int fd, const std::vector<std::uint8_t>& message);
std::optional<std::vector<std::uint8_t>> ReceiveMessage(int fd);

} // namespace platform::rapi
