/*
 * Carries messages over a file descriptor as a four-byte length, lowest byte first, followed by
 * that many bytes. Both directions loop until the full count has passed, since one read or write
 * may move less.
 */
#include "platform/rapi/LinkProtocol.h"

#include <cerrno>
#include <unistd.h>

namespace platform::rapi {
namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        // A call interrupted by a signal has moved nothing and is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the other end closed, so a message cut short counts as a failure.
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool SendMessage(int fd, const std::vector<std::uint8_t>& message) {
    const auto size = static_cast<std::uint32_t>(message.size());
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    return WriteAll(fd, header, 4) && WriteAll(fd, message.data(), message.size());
}

std::optional<std::vector<std::uint8_t>> ReceiveMessage(int fd) {
    std::uint8_t header[4];
    if (!ReadAll(fd, header, 4))
        return std::nullopt;
    // Bytes 44, 1, 0, 0 give 44 + 256 = 300.
    const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
    // Checked before the buffer is allocated, as the length comes from the peer.
    if (size > kMaxMessage)
        return std::nullopt;
    std::vector<std::uint8_t> message(size);
    if (!ReadAll(fd, message.data(), size))
        return std::nullopt;
    return message;
}

} // namespace platform::rapi
