/*
 * Blocks come from the C heap with the requested size stored just in front of the address the
 * caller gets. Resizing, freeing and size queries step back one header to find it, so a non-null
 * handle passed in must be an address that LocalAlloc or LocalReAlloc returned and that has not
 * been freed since.
 */
#include "platform/base/LocalMemory.h"

#include "platform/base/Error.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The block's size sits in front of it, padded so the caller's part keeps malloc's alignment.
struct alignas(std::max_align_t) BlockHeader {
    SIZE_T size;
};

BlockHeader* HeaderOf(HLOCAL block) {
    return static_cast<BlockHeader*>(block) - 1;
}

} // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // Without this check the sum with the header could wrap round to a small number and a huge
    // request would seem to succeed.
    if (uBytes > static_cast<SIZE_T>(-1) - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + uBytes)
                                         : std::malloc(sizeof(BlockHeader) + uBytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = new (raw) BlockHeader{uBytes};
    return header + 1;
}

HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
    if (!hMem)
        return LocalAlloc(uFlags, uBytes);
    if (uBytes > static_cast<SIZE_T>(-1) - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Read before realloc, which may move the block and release this header. Growing from 10 to 16
    // bytes with LMEM_ZEROINIT then clears bytes 10 to 15.
    const SIZE_T old = HeaderOf(hMem)->size;
    void* raw = std::realloc(HeaderOf(hMem), sizeof(BlockHeader) + uBytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = uBytes;
    if ((uFlags & LMEM_ZEROINIT) && uBytes > old)
        std::memset(reinterpret_cast<BYTE*>(header + 1) + old, 0, uBytes - old);
    return header + 1;
}

HLOCAL LocalFree(HLOCAL hMem) {
    if (hMem)
        std::free(HeaderOf(hMem));
    return nullptr;
}

SIZE_T LocalSize(HLOCAL hMem) {
    return hMem ? HeaderOf(hMem)->size : 0;
}
