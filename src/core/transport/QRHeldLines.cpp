/*
 * Keeps queued lines in a byte ring with two layouts: plain, from m_head to m_tail, or wrapped,
 * from m_head to m_end and then from 0 to m_tail. push() picks the place or has grow() copy the
 * lines into a new plain ring, pop() advances m_head, and release() drops the storage.
 */
#include "QRHeldLines.h"

void QRHeldLines::push(const char* bytes, qsizetype length, bool flag, qint64 received)
{
    Q_ASSERT(length >= 0 && length <= maxLineLength);
    const qsizetype need = headerSize + length;
    if (m_count == 0) {
        m_head = m_tail = 0;
        m_wrapped = false;
    }
    if (!m_wrapped) {
        if (m_capacity - m_tail < need) {
            if (m_count > 0 && m_head >= need) {
                // The back of the ring is too short: the line starts again at the front.
                m_end = m_tail;
                // With capacity 64, head 30 and tail 50, a 10-byte line needs 22: only 14 are free
                // behind, so it goes to 0 and m_end stays 50.
                m_wrapped = true;
                m_tail = 0;
            } else {
                grow(need);
            }
        }
    } else if (m_head - m_tail < need) {
        grow(need);
    }
    write(m_tail, bytes, length, flag, received);
    m_tail += need;
    ++m_count;
    m_occupied += need;
}

void QRHeldLines::pop()
{
    Q_ASSERT(m_count > 0);
    const qsizetype taken = headerSize + front().length;
    m_head += taken;
    m_occupied -= taken;
    if (--m_count == 0) {
        release();
        return;
    }
    // The upper part is used up, so the front line is now the one at 0.
    if (m_wrapped && m_head == m_end) {
        m_head = 0;
        m_wrapped = false;
    }
}

void QRHeldLines::clear()
{
    release();
}

void QRHeldLines::write(qsizetype at, const char* bytes, qsizetype length, bool flag, qint64 received)
{
    const quint32 header = quint32(length) | (flag ? flagBit : 0u);
    char* const to = m_data.get() + at;
    // Headers follow lines of varying length and may be unaligned, hence memcpy.
    std::memcpy(to, &header, sizeof header);
    std::memcpy(to + sizeof header, &received, sizeof received);
    if (length > 0)
        std::memcpy(to + headerSize, bytes, std::size_t(length));
}

void QRHeldLines::grow(qsizetype need)
{
    qsizetype capacity = m_capacity == 0 ? m_initialCapacity : std::min(2 * m_capacity, m_expectedCapacity);
    // m_capacity keeps a ring already past the expected size from shrinking; at that size the new
    // ring may be equally large and merely close the gaps.
    capacity = std::max({capacity, m_capacity, m_occupied + need});
    std::unique_ptr<char[]> data(new char[std::size_t(capacity)]);
    // The lines in order from the front of the new ring.
    qsizetype size = 0;
    if (m_count > 0) {
        const qsizetype upperEnd = m_wrapped ? m_end : m_tail;
        std::memcpy(data.get(), m_data.get() + m_head, std::size_t(upperEnd - m_head));
        size = upperEnd - m_head;
        if (m_wrapped) {
            std::memcpy(data.get() + size, m_data.get(), std::size_t(m_tail));
            size += m_tail;
        }
    }
    Q_ASSERT(size == m_occupied);
    m_data = std::move(data);
    m_capacity = capacity;
    m_head = 0;
    m_tail = size;
    m_wrapped = false;
}

void QRHeldLines::release()
{
    m_data.reset();
    m_capacity = 0;
    m_head = m_tail = m_end = 0;
    m_wrapped = false;
    m_count = 0;
    m_occupied = 0;
}
