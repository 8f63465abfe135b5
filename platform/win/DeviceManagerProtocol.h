#pragma once

// What travels between a program and the device manager (kvdevmgr) over its Unix-domain
// socket. Internal to the layer: the client side is StreamDevice.cpp, the server the device
// manager's program.
//
// Each open handle has one "owner" connection, which carries the open and the close and whose
// end (the program died) closes the open in the device manager; every call in flight uses a
// further connection attached to the handle, so that calls of several threads run side by side.

#include "platform/base/Types.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::devmgr {

enum Operation : std::uint32_t {
    kOpen = 1,      // data: the device name (UTF-8); a access, b share mode; value: handle id
    kAttach = 2,    // handle: the id
    kRead = 3,      // a: byte count; reply data: the bytes
    kWrite = 4,     // data: the bytes; value: bytes written
    kIoControl = 5, // a: code, b: output capacity, data: input; value: bytes returned, data: out
    kClose = 6,     // on the owner connection
    kSeek = 7,      // a: distance, b: move method; value: the driver's answer
};

struct RequestHeader {
    std::uint32_t operation;
    std::uint32_t handle;
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t length; // bytes of data that follow
};

struct ReplyHeader {
    std::uint32_t error; // ERROR_SUCCESS or the driver's last error
    std::uint32_t value;
    std::uint32_t length; // bytes of data that follow
};

// Requests larger than this are refused: reads and writes are cut to it by the client.
constexpr std::uint32_t kMaxTransfer = 1u << 20;

// The abstract socket name of the device manager of a device root.
std::string SocketName(const std::filesystem::path& root);

bool ReadExactly(int fd, void* buffer, std::size_t size);
bool WriteExactly(int fd, const void* buffer, std::size_t size);
// A header and the data after it in one send, so that the peer wakes once for both.
bool WriteMessage(int fd, const void* header, std::size_t headerSize, const void* data,
                  std::size_t dataSize);

} // namespace platform::devmgr
