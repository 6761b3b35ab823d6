#pragma once
// The byte ring between a voice chat's receive thread, which stores converted samples, and the
// audio output thread, which fetches them: one writer thread and one reader thread, no lock.
// The writer owns the write offset, the reader the read offset; the wrap flag is set by the
// writer when it starts over at the beginning and cleared by the reader when it follows. Each
// side publishes its offset and the flag with release after its copy and reads the other's with
// acquire. The writer never waits: when it runs a whole ring ahead, unread bytes are overwritten.
// Nothing allocates after construction.
#include <QtGlobal>
#include <atomic>
#include <memory>

class QRAudioRingBuffer {
public:
    explicit QRAudioRingBuffer(quint32 capacity);

    // Writer: stores length bytes, always (a store longer than the ring keeps its last
    // capacity() bytes).
    void store(const void* bytes, quint32 length);
    // Reader: copies exactly length bytes, or nothing and false. Without a wrap, the reader needs
    // more than length unread bytes.
    bool fetch(void* destination, quint32 length);
    // Reader: the bytes stored and not fetched yet, and passing over length of them as fetch
    // would (false when fetch would refuse).
    quint32 unread() const;
    bool skip(quint32 length);
    // When neither side runs: the write offset goes to 0 and the bytes are zeroed.
    void clear();

    quint32 capacity() const { return m_capacity; }
    quint32 writeOffset() const { return m_in.load(std::memory_order_acquire); }
    quint32 readOffset() const { return m_out.load(std::memory_order_acquire); }
    bool wrapped() const { return m_turnAround.load(std::memory_order_acquire); }

private:
    bool take(quint8* to, quint32 length);

    std::unique_ptr<quint8[]> m_buffer;
    quint32 m_capacity;
    std::atomic<quint32> m_in{0};
    std::atomic<quint32> m_out{0};
    std::atomic<bool> m_turnAround{false};
};
