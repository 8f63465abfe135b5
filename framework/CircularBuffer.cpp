/*
 * Keeps bytes in an array one longer than the usable size and moves two positions around it,
 * writePos for puts and readPos for gets. Equal positions mean empty, and a write position just
 * behind the read position means full. The block operations copy in at most two pieces, up to the
 * end of the array and then from its start. A size must be set before a put can succeed.
 */
#include "framework/CircularBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CCircularBuffer::CCircularBuffer(int size) {
    setbuffersize(size);
}

CCircularBuffer::~CCircularBuffer() {
    delete[] data;
}

// Discards the stored bytes, also when it fails. The members are reset before the checks, so a
// negative size or a failed allocation leaves an empty buffer of size 0 that refuses puts.
bool CCircularBuffer::setbuffersize(int newSize) {
    delete[] data;
    data = nullptr;
    size = 0;
    readPos = writePos = 0;
    if (newSize < 0)
        return false;
    if (newSize > 0) {
        data = new (std::nothrow) char[static_cast<std::size_t>(newSize) + 1];
        if (data == nullptr)
            return false;
    }
    size = newSize;
    return true;
}

bool CCircularBuffer::isfull() const {
    return increment(writePos, 1) == readPos;
}

int CCircularBuffer::getsize() const {
    // With size 4, readPos 3 and writePos 1 the bytes sit in slots 3, 4 and 0, and 1 + 4 - 3 + 1
    // gives 3.
    return writePos >= readPos ? writePos - readPos : writePos + size - readPos + 1;
}

void CCircularBuffer::reset() {
    readPos = writePos = 0;
}

int CCircularBuffer::increment(int position, int step) const {
    // The modulus is the slot count, not the usable size. With size 0 it is 1, so positions stay
    // at 0 and the buffer is both empty and full.
    return (position + step) % (size + 1);
}

bool CCircularBuffer::put(char c) {
    if (data == nullptr || isfull())
        return false;
    data[writePos] = c;
    writePos = increment(writePos, 1);
    return true;
}

bool CCircularBuffer::get(char* c) {
    if (isempty() || c == nullptr)
        return false;
    *c = data[readPos];
    readPos = increment(readPos, 1);
    return true;
}

bool CCircularBuffer::put(void* block, int length) {
    // A full buffer refuses even a block of length 0.
    if (data == nullptr || isfull() || length < 0 || (block == nullptr && length > 0))
        return false;
    if (length > size - getsize())
        return false;
    const auto* bytes = static_cast<const char*>(block);
    const int storage = size + 1;
    // With size 4, an empty buffer and both positions at 3, a block of 3 puts 2 bytes in slots 3
    // and 4 and the last in slot 0; writePos becomes (3 + 3) % 5 = 1.
    const int firstPart = std::min(length, storage - writePos);
    std::memcpy(data + writePos, bytes, static_cast<std::size_t>(firstPart));
    std::memcpy(data, bytes + firstPart, static_cast<std::size_t>(length - firstPart));
    writePos = increment(writePos, length);
    return true;
}

int CCircularBuffer::get(void* block, int length) {
    if (isempty() || block == nullptr || length <= 0)
        return 0;
    auto* bytes = static_cast<char*>(block);
    // A request larger than the content is cut to what is stored, so the caller must use the
    // returned count.
    const int count = std::min(length, getsize());
    const int storage = size + 1;
    const int firstPart = std::min(count, storage - readPos);
    std::memcpy(bytes, data + readPos, static_cast<std::size_t>(firstPart));
    std::memcpy(bytes + firstPart, data, static_cast<std::size_t>(count - firstPart));
    readPos = increment(readPos, count);
    return count;
}
