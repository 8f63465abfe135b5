/*
 * Looks up the fixed channel layouts, builds event names, and maps the named memory blocks through
 * which two processes meet. Whichever side creates a block fills in its header, and the side that
 * finds it already there checks the header against the sizes it was given. The table keeps each
 * mapping handle beside its view, so a header returned by Map stays usable until it is released or
 * the table is destroyed.
 */
#include "common/ChannelBlock.h"

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/Time.h"
#include "platform/win/FileMapping.h"

#include <cstring>

namespace mux {

namespace {

// The side that creates a block writes its header word last; the other side, mapping it in
// the same moment, gives it this long to appear before calling the block foreign.
constexpr DWORD kHeaderAppearMs = 1000;

} // namespace

const ChannelLayout* FindChannelLayout(const std::wstring& blockName) {
    for (const auto& layout : kChannelLayouts)
        if (blockName == layout.blockName)
            return &layout;
    return nullptr;
}

const ChannelLayout* LayoutOfChannel(ChannelId id) {
    for (const auto& layout : kChannelLayouts)
        if (layout.channelId == id)
            return &layout;
    return nullptr;
}

std::wstring ChannelEventName(const wchar_t* blockName, const wchar_t* suffix) {
    return std::wstring(blockName) + suffix;
}

ChannelHeader* ChannelBlockTable::Map(const wchar_t* blockName, std::uint32_t receiveSize,
                                      std::uint32_t transmitSize) {
    Entry* slot = nullptr;
    for (auto& entry : entries)
        if (entry.mapping == nullptr) {
            slot = &entry;
            break;
        }
    if (slot == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // For ComData this is 720 + 2048 + 2048 = 4816 bytes.
    const DWORD size = kHeaderSize + receiveSize + transmitSize;
    HANDLE mapping =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, blockName);
    if (mapping == nullptr)
        return nullptr;
    // Opening an existing name also succeeds, so only the last error tells the two cases apart. It
    // must be read before the next system call can change it.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        SetLastError(error);
        return nullptr;
    }
    auto* header = static_cast<ChannelHeader*>(view);
    if (existed) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        const DWORD start = GetTickCount();
        while (LoadWord(header->headerSize) == 0 && GetTickCount() - start < kHeaderAppearMs)
            Sleep(1);
        if (LoadWord(header->headerSize) != kHeaderSize ||
            LoadWord(header->receiveSize) != receiveSize ||
            LoadWord(header->transmitSize) != transmitSize) {
            UnmapViewOfFile(view);
            CloseHandle(mapping);
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    } else {
        std::memset(header, 0, kHeaderSize);
        header->receiveSize = receiveSize;
        header->transmitSize = transmitSize;
        // Stored last and in sequential order, so a peer that reads 720 here also sees both sizes.
        StoreWord(header->headerSize, kHeaderSize);
    }
    slot->mapping = mapping;
    slot->view = view;
    return header;
}

// A null or unknown header matches no entry and is ignored. Resetting the entry frees its place
// for Map and keeps ReleaseAll from closing the handle twice.
void ChannelBlockTable::Release(ChannelHeader* header) {
    for (auto& entry : entries)
        if (entry.view != nullptr && entry.view == header) {
            UnmapViewOfFile(entry.view);
            CloseHandle(entry.mapping);
            entry = Entry{};
        }
}

void ChannelBlockTable::ReleaseAll() {
    for (auto& entry : entries)
        if (entry.mapping != nullptr) {
            UnmapViewOfFile(entry.view);
            CloseHandle(entry.mapping);
            entry = Entry{};
        }
}

} // namespace mux
