#include "QRAudioRingBuffer.h"

#include <cstring>

namespace {

// Walks length bytes (at most capacity) from offset at around a ring of capacity bytes: calls
// copy(ring offset, offset in the data, count) for each run (two when the walk crosses the end),
// and answers the offset where the walk ends; *turned is set when it went back to the start.
template <typename Copy>
quint32 walkRing(quint32 capacity, quint32 at, quint32 length, bool* turned, Copy copy)
{
    quint32 k = at + length < capacity ? length : capacity - at;
    if (k == 0) {
        at = 0;
        *turned = true;
        k = length;
    }
    copy(at, 0, k);
    if (k < length) {
        copy(0, k, length - k);
        at = 0;
        *turned = true;
        k = length - k;
    }
    return at + k;
}

} // namespace

QRAudioRingBuffer::QRAudioRingBuffer(quint32 capacity)
    : m_buffer(new quint8[capacity ? capacity : 1]())
    , m_capacity(capacity ? capacity : 1)
{
}

void QRAudioRingBuffer::store(const void* bytes, quint32 length)
{
    const auto* from = static_cast<const quint8*>(bytes);
    if (length > m_capacity) {
        from += length - m_capacity;
        length = m_capacity;
    }
    if (!length)
        return;
    bool wrapped = false;
    const quint32 in = walkRing(m_capacity, m_in.load(std::memory_order_relaxed), length, &wrapped,
                                [&](quint32 at, quint32 offset, quint32 count) { std::memcpy(m_buffer.get() + at, from + offset, count); });
    // The offset first: a reader that sees the wrap flag then sees the new offset too (the other
    // order let a reader that had followed the wrap take the last lap's offset and read on into
    // bytes not written yet).
    m_in.store(in, std::memory_order_release);
    if (wrapped)
        m_turnAround.store(true, std::memory_order_release);
}

bool QRAudioRingBuffer::fetch(void* destination, quint32 length)
{
    return take(static_cast<quint8*>(destination), length);
}

bool QRAudioRingBuffer::skip(quint32 length)
{
    return take(nullptr, length);
}

quint32 QRAudioRingBuffer::unread() const
{
    const quint32 out = m_out.load(std::memory_order_relaxed);
    const bool wrapped = m_turnAround.load(std::memory_order_acquire);
    const quint32 in = m_in.load(std::memory_order_acquire);
    if (wrapped)
        return m_capacity - out + in;
    return in > out ? in - out : 0;
}

// Copies (to set) or passes over length bytes.
bool QRAudioRingBuffer::take(quint8* to, quint32 length)
{
    if (length > m_capacity)
        return false;
    const quint32 out = m_out.load(std::memory_order_relaxed);
    const bool wrapped = m_turnAround.load(std::memory_order_acquire);
    if (!wrapped && out + length >= m_in.load(std::memory_order_acquire))
        return false;
    bool followed = false;
    const quint32 end = walkRing(m_capacity, out, length, &followed, [&](quint32 at, quint32 offset, quint32 count) {
        if (to)
            std::memcpy(to + offset, m_buffer.get() + at, count);
    });
    if (followed)
        m_turnAround.store(false, std::memory_order_release);
    m_out.store(end, std::memory_order_release);
    return true;
}

void QRAudioRingBuffer::clear()
{
    m_in.store(0, std::memory_order_release);
    std::memset(m_buffer.get(), 0, m_capacity);
}
