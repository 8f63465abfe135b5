#pragma once

// A byte ring buffer: one slot always stays free, so full and empty differ and a single writer
// and a single reader never meet.

class CCircularBuffer {
public:
    CCircularBuffer() = default;
    explicit CCircularBuffer(int size);
    ~CCircularBuffer();
    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;

    bool setbuffersize(int size);
    int getbuffersize() const { return size; }

    bool put(char c);
    bool get(char* c);
    // Stores all of the block or nothing.
    bool put(void* block, int length);
    // Reads up to `length` bytes; the count read.
    int get(void* block, int length);

    bool isfull() const;
    bool isempty() const { return readPos == writePos; }
    int getsize() const;
    void reset();

protected:
    int increment(int position, int step) const;

private:
    char* data = nullptr;
    int size = 0;
    int readPos = 0;
    int writePos = 0;
};
