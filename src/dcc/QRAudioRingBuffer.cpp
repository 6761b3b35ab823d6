#include "QRAudioRingBuffer.h"

#include <cstring>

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
    quint32 in = m_in.load(std::memory_order_relaxed);
    bool wrapped = false;
    quint32 k = in + length < m_capacity ? length : m_capacity - in;
    if (k == 0) {
        in = 0;
        wrapped = true;
        k = length;
    }
    std::memcpy(m_buffer.get() + in, from, k);
    if (k < length) {
        std::memcpy(m_buffer.get(), from + k, length - k);
        in = 0;
        wrapped = true;
        k = length - k;
    }
    // The offset first: a reader that sees the wrap flag then sees the new offset too (the other
    // order let a reader that had followed the wrap take the last lap's offset and read on into
    // bytes not written yet).
    m_in.store(in + k, std::memory_order_release);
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
    quint32 out = m_out.load(std::memory_order_relaxed);
    const bool wrapped = m_turnAround.load(std::memory_order_acquire);
    if (!wrapped && out + length >= m_in.load(std::memory_order_acquire))
        return false;
    bool followed = false;
    quint32 k = out + length < m_capacity ? length : m_capacity - out;
    if (k == 0) {
        out = 0;
        followed = true;
        k = length;
    }
    if (to)
        std::memcpy(to, m_buffer.get() + out, k);
    if (k < length) {
        if (to)
            std::memcpy(to + k, m_buffer.get(), length - k);
        out = 0;
        followed = true;
        k = length - k;
    }
    if (followed)
        m_turnAround.store(false, std::memory_order_release);
    m_out.store(out + k, std::memory_order_release);
    return true;
}

void QRAudioRingBuffer::clear()
{
    m_in.store(0, std::memory_order_release);
    std::memset(m_buffer.get(), 0, m_capacity);
}
