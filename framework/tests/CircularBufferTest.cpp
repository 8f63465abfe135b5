/*
 * Checks a byte ring buffer of fixed capacity, written and read by single bytes or by blocks.
 * Reads give as many bytes as there are, while a block write goes in whole or not at all. The
 * tests move the read and write positions on purpose, so that blocks cross the end of the storage,
 * and then compare the order of the bytes that come out.
 */
#include "framework/CircularBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads byte by byte until get returns false, so it also leaves the buffer empty for the next
// step.
std::string Drain(CCircularBuffer& buffer) {
    std::string out;
    char c = 0;
    while (buffer.get(&c))
        out += c;
    return out;
}

TEST(CircularBufferTest, SingleBytesFillToCapacity) {
    CCircularBuffer buffer(4);
    EXPECT_EQ(buffer.getbuffersize(), 4);
    EXPECT_TRUE(buffer.isempty());
    for (char c : std::string("abcd"))
        EXPECT_TRUE(buffer.put(c));
    EXPECT_TRUE(buffer.isfull());
    EXPECT_FALSE(buffer.put('e'));
    EXPECT_EQ(buffer.getsize(), 4);
    EXPECT_EQ(Drain(buffer), "abcd");
    char c = 0;
    EXPECT_FALSE(buffer.get(&c));
}

TEST(CircularBufferTest, BlockReads) {
    struct Case {
        int held;
        int asked;
        int read;
        int left;
    } cases[] = {{3, 10, 3, 0}, {12, 10, 10, 2}, {0, 10, 0, 0}, {5, 5, 5, 0}, {5, 0, 0, 5}};
    // The count read is the smaller of held and asked: with 12 held and 10 asked, 10 come out and
    // 2 stay.
    for (const Case& c : cases) {
        CCircularBuffer buffer(16);
        for (int i = 0; i < c.held; ++i)
            ASSERT_TRUE(buffer.put(static_cast<char>('a' + i)));
        char block[32] = {};
        EXPECT_EQ(buffer.get(block, c.asked), c.read) << c.held << "/" << c.asked;
        EXPECT_EQ(buffer.getsize(), c.left);
        for (int i = 0; i < c.read; ++i)
            EXPECT_EQ(block[i], 'a' + i);
        EXPECT_EQ(block[c.read], 0) << "nothing copied beyond the count";
    }
}

TEST(CircularBufferTest, WrappedDataReadAndWrittenAcrossTheEnd) {
    CCircularBuffer buffer(8); // storage of 9
    char scratch[8];
    ASSERT_TRUE(buffer.put(const_cast<char*>("1234567"), 7));
    // Leaves only the byte 7 unread, close to the end of the storage, so the next block has to
    // wrap.
    ASSERT_EQ(buffer.get(scratch, 6), 6); // readPos 6, writePos 7
    // Runs past the end of the storage: 2 bytes at the end, 4 from the start.
    ASSERT_TRUE(buffer.put(const_cast<char*>("abcdef"), 6));
    EXPECT_EQ(buffer.getsize(), 7);
    char block[16] = {};
    EXPECT_EQ(buffer.get(block, 16), 7);
    EXPECT_EQ(std::string(block), "7abcdef");
    EXPECT_TRUE(buffer.isempty());
}

TEST(CircularBufferTest, BlockWriteIsAllOrNothing) {
    CCircularBuffer buffer(8);
    ASSERT_TRUE(buffer.put(const_cast<char*>("12345"), 5));
    // Three bytes free: a four-byte block must not overwrite unread data.
    EXPECT_FALSE(buffer.put(const_cast<char*>("wxyz"), 4));
    EXPECT_EQ(buffer.getsize(), 5);
    EXPECT_TRUE(buffer.put(const_cast<char*>("xyz"), 3));
    EXPECT_TRUE(buffer.isfull());
    EXPECT_FALSE(buffer.put(const_cast<char*>("q"), 1));
    EXPECT_EQ(Drain(buffer), "12345xyz");

    // Wrapped and nearly full: the free space is what counts, not the room up to the end.
    char scratch[8];
    ASSERT_TRUE(buffer.put(const_cast<char*>("abcdef"), 6));
    // Leaves 2 bytes, ef, of a capacity of 8, so 6 are free: the block of 7 is refused and the
    // block of 6 fits exactly.
    ASSERT_EQ(buffer.get(scratch, 4), 4);
    EXPECT_FALSE(buffer.put(const_cast<char*>("1234567"), 7));
    EXPECT_TRUE(buffer.put(const_cast<char*>("123456"), 6));
    EXPECT_EQ(Drain(buffer), "ef123456");

    EXPECT_FALSE(buffer.put(const_cast<char*>("123456789"), 9)) << "longer than capacity";
    EXPECT_FALSE(buffer.put(nullptr, 3));
    EXPECT_FALSE(buffer.put(const_cast<char*>("x"), -1));
}

TEST(CircularBufferTest, ResetAndResize) {
    CCircularBuffer buffer(4);
    buffer.put('a');
    buffer.put('b');
    buffer.reset();
    EXPECT_EQ(buffer.getsize(), 0);
    EXPECT_TRUE(buffer.isempty());
    EXPECT_TRUE(buffer.put('c'));

    EXPECT_TRUE(buffer.setbuffersize(2));
    EXPECT_TRUE(buffer.isempty()) << "content is discarded";
    // A size of 0 is allowed and gives a buffer that holds nothing yet counts as full: put refuses
    // and get returns 0.
    EXPECT_TRUE(buffer.setbuffersize(0));
    EXPECT_EQ(buffer.getbuffersize(), 0);
    EXPECT_FALSE(buffer.put('x'));
    EXPECT_TRUE(buffer.isfull());
    char block[4];
    EXPECT_EQ(buffer.get(block, 4), 0);

    CCircularBuffer none;
    EXPECT_FALSE(none.put('x'));
    // A negative size is refused and the old size stays.
    EXPECT_FALSE(none.setbuffersize(-5));
    EXPECT_EQ(none.getbuffersize(), 0);
}

TEST(CircularBufferTest, ManyCyclesKeepOrder) {
    CCircularBuffer buffer(7);
    std::string written, read;
    char next = 'A';
    for (int round = 0; round < 200; ++round) {
        const int chunk = round % 5 + 1;
        std::string piece;
        for (int i = 0; i < chunk; ++i)
            piece += static_cast<char>(next + (round + i) % 26);
        // Pieces average 3 bytes and reads ask for 2.5, so the 7-byte buffer fills up and some
        // puts fail. A refused piece must leave no bytes behind, or read would differ from
        // written.
        if (buffer.put(piece.data(), chunk))
            written += piece;
        char block[8];
        const int got = buffer.get(block, round % 4 + 1);
        read.append(block, static_cast<std::size_t>(got));
    }
    read += Drain(buffer);
    EXPECT_EQ(read, written);
}

} // namespace
