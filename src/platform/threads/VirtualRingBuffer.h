#pragma once
// A byte ring for one writer thread and one reader thread, without locks. Its memory is mapped
// twice in a row (a memfd's pages at buffer and again at buffer + length), so every run that can be
// read or written is contiguous even where it wraps: a decoder writes straight into it and the
// audio thread copies straight out of it.
//
// Each side moves only its own count (bytes written in all, bytes read in all; atomics with
// acquire/release), so the writer may call the write half while the reader calls the read half.
// empty() is for when neither side runs. Nothing allocates after make().

#include <atomic>
#include <cstddef>
#include <memory>

class VirtualRingBuffer {
public:
    // A ring of at least length bytes, raised to whole pages; null when the memory cannot be had.
    static std::unique_ptr<VirtualRingBuffer> make(size_t length);
    ~VirtualRingBuffer();
    VirtualRingBuffer(const VirtualRingBuffer&) = delete;
    VirtualRingBuffer& operator=(const VirtualRingBuffer&) = delete;

    size_t length() const { return m_length; }

    // Drops everything buffered. Neither side may be running.
    void empty();
    // True when nothing is buffered.
    bool isEmpty() const;

    // Reader: the bytes that can be read now, from *pointer on (null when none).
    size_t lengthAvailableToRead(const char** pointer) const;
    // Reader: length bytes were taken (at most what lengthAvailableToRead answered).
    void didReadLength(size_t length);
    // Writer: the bytes that can be written now, from *pointer on (null when none).
    size_t lengthAvailableToWrite(char** pointer) const;
    // Writer: length bytes were written (at most what lengthAvailableToWrite answered).
    void didWriteLength(size_t length);

private:
    VirtualRingBuffer(char* buffer, size_t length) : m_buffer(buffer), m_length(length) {}

    char* m_buffer;
    size_t m_length;
    std::atomic<size_t> m_written{0}; // moved by the writer only
    std::atomic<size_t> m_read{0};    // moved by the reader only
};
