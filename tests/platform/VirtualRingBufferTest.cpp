// The double-mapped ring: its accounting, runs that stay contiguous across the end, and one writer
// and one reader on two threads passing a counted byte stream through it (run under
// ThreadSanitizer by `make tsan`).
#include "VirtualRingBuffer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

TEST(VirtualRingBufferTest, TheLengthIsRaisedToWholePagesAndZeroIsRefused)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Memory is mapped in whole pages, so with pages of 4096 bytes a request for 100 gives 4096,
    // while three full pages below stay as they are.
    auto ring = VirtualRingBuffer::make(100);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->length(), page);
    EXPECT_EQ(VirtualRingBuffer::make(0), nullptr);
    EXPECT_EQ(VirtualRingBuffer::make(3 * page)->length(), 3 * page);
}

TEST(VirtualRingBufferTest, AccountingFollowsWritesAndReads)
{
    auto ring = VirtualRingBuffer::make(4096);
    ASSERT_NE(ring, nullptr);
    // Taken from the ring and not assumed to be 4096, since a page can be larger.
    const size_t length = ring->length();
    char* out = nullptr;
    const char* in = nullptr;
    EXPECT_TRUE(ring->isEmpty());
    EXPECT_EQ(ring->lengthAvailableToRead(&in), 0u);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(ring->lengthAvailableToWrite(&out), length);

    struct Step {
        size_t write, read;
        size_t readable, writable;
    };
    // After each step readable and writable add up to the length: 1000 written and 400 read leave
    // 600 to read and length - 600 to write.
    const Step steps[] = {
        {1000, 0, 1000, length - 1000},
        {0, 400, 600, length - 600},
        {length - 600, 0, length, 0}, // full
        {0, length, 0, length},       // drained: empty again
    };
    for (const Step& step : steps) {
        if (step.write) {
            // The bytes themselves are left unset, as only the counts are tested here.
            ASSERT_GE(ring->lengthAvailableToWrite(&out), step.write);
            ring->didWriteLength(step.write);
        }
        if (step.read) {
            ASSERT_GE(ring->lengthAvailableToRead(&in), step.read);
            ring->didReadLength(step.read);
        }
        EXPECT_EQ(ring->lengthAvailableToRead(&in), step.readable);
        EXPECT_EQ(ring->lengthAvailableToWrite(&out), step.writable);
        // The write pointer is null exactly when the ring is full, just as the read pointer is
        // null when it is empty.
        EXPECT_EQ(out == nullptr, step.writable == 0);
        EXPECT_EQ(ring->isEmpty(), step.readable == 0);
    }
    ring->didWriteLength(10);
    ring->empty();
    EXPECT_TRUE(ring->isEmpty());
    EXPECT_EQ(ring->lengthAvailableToWrite(&out), length);
}

TEST(VirtualRingBufferTest, ARunAcrossTheEndIsContiguousAndWrapsToTheStart)
{
    auto ring = VirtualRingBuffer::make(4096);
    ASSERT_NE(ring, nullptr);
    const size_t length = ring->length();
    char* out = nullptr;
    const char* in = nullptr;
    // Move both ends to 100 bytes before the end of the buffer.
    ring->lengthAvailableToWrite(&out);
    // A new ring hands out the beginning of its buffer, which later positions are measured from.
    char* const start = out;
    ring->didWriteLength(length - 100);
    ring->lengthAvailableToRead(&in);
    ring->didReadLength(length - 100);

    // The ring is empty, so its whole length is offered as one run although only 100 bytes remain
    // before the end.
    ASSERT_EQ(ring->lengthAvailableToWrite(&out), length);
    EXPECT_EQ(out, start + length - 100);
    std::memset(out, 'x', 300); // one run over the end
    ring->didWriteLength(300);
    ASSERT_EQ(ring->lengthAvailableToRead(&in), 300u);
    EXPECT_EQ(std::string(in, 300), std::string(300, 'x'));
    // The 200 bytes past the end are the first 200 of the buffer.
    EXPECT_EQ(std::string(start, 200), std::string(200, 'x'));
    ring->didReadLength(300);
    ASSERT_EQ(ring->lengthAvailableToWrite(&out), length);
    // With a length of 4096 the position was 3996; 300 more make 4296, which wraps to 200.
    EXPECT_EQ(out, start + 200);
}

TEST(VirtualRingBufferTest, OneWriterAndOneReaderPassEveryByteInOrder)
{
    auto ring = VirtualRingBuffer::make(8192);
    ASSERT_NE(ring, nullptr);
    // Many times the ring's length, so both positions wrap again and again.
    constexpr size_t total = 8 * 1024 * 1024;
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < total) {
            char* out = nullptr;
            size_t n = std::min(ring->lengthAvailableToWrite(&out), total - sent);
            n = std::min<size_t>(n, 1 + sent % 3001); // runs of varying length, some across the end
            // Each byte follows from its place in the stream. 251 is prime and divides no power of
            // two, so a byte left from the previous lap differs from the one expected.
            for (size_t i = 0; i < n; ++i)
                out[i] = char((sent + i) % 251);
            // Announced only after the bytes are in place, since the reader may take them at once.
            ring->didWriteLength(n);
            sent += n;
            if (n == 0)
                std::this_thread::yield();
        }
    });
    size_t received = 0;
    size_t wrong = 0;
    while (received < total) {
        const char* in = nullptr;
        const size_t n = std::min<size_t>(ring->lengthAvailableToRead(&in), 1 + received % 1777);
        // Counts mismatches instead of asserting on each of the millions of bytes.
        for (size_t i = 0; i < n; ++i)
            wrong += in[i] != char((received + i) % 251);
        // Comes after the check, because the writer may then reuse that space.
        ring->didReadLength(n);
        received += n;
        if (n == 0)
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(ring->isEmpty());
}

} // namespace
