/*
 * Creates blocks of memory behind handles and maps views of them into the process. A named block
 * comes from the shared named-object table, while an unnamed one is a memfd owned by a local
 * kernel object; mapping accepts either kind and needs only its descriptor and size. Each
 * successful mapping is recorded by its start address in one table under a lock, and unmapping
 * looks the address up there to learn the length and drop the reference to the block.
 */
#include "platform/win/FileMapping.h"

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/win/SharedObjects.h"

#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// An unnamed block: memory of this program only, but each view still maps the same bytes.
class PrivateMemory final : public KernelObject {
public:
    PrivateMemory(int memoryDescriptor, std::uint64_t memorySize)
        : descriptor(memoryDescriptor), size(memorySize) {}
    ~PrivateMemory() override { close(descriptor); }
    const int descriptor;
    const std::uint64_t size;
};

struct View {
    std::shared_ptr<KernelObject> mapping; // keeps the block alive while it is mapped
    std::size_t length;
};

std::mutex viewsLock; // guards views
std::map<const void*, View>& Views() {
    static auto* views = new std::map<const void*, View>; // views may be unmapped during exit
    return *views;
}

// Lets a failing call set the last error and return null in one statement; HANDLE and LPVOID
// callers both use it.
HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCTSTR name) {
    if (file != INVALID_HANDLE_VALUE)
        return Fail(ERROR_NOT_SUPPORTED);
    // Only the low byte holds the page protection, so flags such as SEC_COMMIT (0x08000000) pass
    // through unexamined.
    if ((protect & 0xFFu) != PAGE_READWRITE && (protect & 0xFFu) != PAGE_READONLY)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (name && *name)
        return CreateNamedObject(NamedKind::Memory, name, false, static_cast<std::int64_t>(size),
                                 0);
    const int descriptor = memfd_create("kv-memory", MFD_CLOEXEC);
    // A new memfd is empty; ftruncate gives it its length, and the added bytes read as zero. No
    // object owns the descriptor yet, so the failure path closes it here.
    if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        if (descriptor >= 0)
            close(descriptor);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Clears an older error, so a caller testing for ERROR_ALREADY_EXISTS after success is not
    // misled.
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::make_shared<PrivateMemory>(descriptor, size));
}

HANDLE OpenFileMapping(DWORD, BOOL, LPCTSTR name) {
    if (!name || !*name)
        return Fail(ERROR_INVALID_PARAMETER);
    return OpenNamedObject(NamedKind::Memory, name);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes) {
    auto object = LookupHandle(mapping);
    if (!object)
        return nullptr;
    int descriptor = -1;
    std::uint64_t size = 0;
    if (auto* shared = dynamic_cast<SharedMemory*>(object.get())) {
        descriptor = shared->Descriptor();
        size = shared->Size();
    } else if (auto* local = dynamic_cast<PrivateMemory*>(object.get())) {
        descriptor = local->descriptor;
        size = local->size;
    } else {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const std::uint64_t offset = (static_cast<std::uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
    const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // The offset is checked against the size first, so size - offset cannot wrap. With 4096-byte
    // pages, size 10000, offset 4096 and bytes 0 give a view of 5904 bytes.
    if (offset % pageSize != 0 || offset >= size || bytes > size - offset)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t length = bytes ? bytes : static_cast<std::size_t>(size - offset);
    const int protection =
        (desiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) ? PROT_READ | PROT_WRITE : PROT_READ;
    // Copy-on-write applies only when the copy bit stands without the write bit;
    // FILE_MAP_ALL_ACCESS contains both and so maps shared.
    const int sharing = (desiredAccess & FILE_MAP_COPY) && !(desiredAccess & FILE_MAP_WRITE)
                            ? MAP_PRIVATE
                            : MAP_SHARED;
    void* view = mmap(nullptr, length, protection, sharing, descriptor, static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::scoped_lock guard(viewsLock);
    Views().emplace(view, View{std::move(object), length});
    return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    View view;
    {
        std::scoped_lock guard(viewsLock);
        auto found = Views().find(baseAddress);
        if (found == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(found->second);
        // The entry must go before munmap: once the range is free, another thread's mmap may get
        // the same address, and emplace would not replace a leftover entry.
        Views().erase(found);
    }
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE; // the block itself goes when `view` lets go of it, outside the lock
}
