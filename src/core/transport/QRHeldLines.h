#pragma once
// Received lines waiting, in order, for their hand-over: one contiguous ring of bytes holding each
// line as a small header (its length, one flag and when it was received) followed by its bytes,
// instead of a block of its own per line. Lines are appended at the back and taken from the
// front; a line never wraps (when it does not fit before the ring's end it starts again at the
// front, and the end of the ring's upper part is remembered), so the front line is always one run
// of bytes.
//
// occupied() counts what the held lines take in the ring (each line's bytes and header), so a bound
// on it bounds the memory; the ring grows by doubling up to the capacity it is told to expect, and
// past that only as far as a line needs. Once the last line is taken the ring is given back, so
// lines held for a while keep nothing once they are handed over.
//
// One thread: the owner's (no locking).

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>

class QRHeldLines {
public:
    // Bytes a line takes in the ring beyond its own.
    static constexpr qsizetype headerSize = sizeof(quint32) + sizeof(qint64);
    // The longest line the ring holds (a length fits the header beside the flag).
    static constexpr qsizetype maxLineLength = 0x7fffffff - headerSize;

    // The ring starts at initialCapacity bytes when the first line comes and grows up to
    // expectedCapacity by doubling.
    QRHeldLines(qsizetype initialCapacity, qsizetype expectedCapacity)
        : m_initialCapacity(initialCapacity), m_expectedCapacity(std::max(initialCapacity, expectedCapacity))
    {
    }
    QRHeldLines(const QRHeldLines&) = delete;
    QRHeldLines& operator=(const QRHeldLines&) = delete;

    bool empty() const { return m_count == 0; }
    qsizetype count() const { return m_count; }
    // Bytes the held lines take: their bytes and one header each.
    qsizetype occupied() const { return m_occupied; }
    // Bytes of the ring itself (0 when none is held).
    qsizetype capacity() const { return m_capacity; }

    // Appends a copy of length bytes (at most maxLineLength) with its flag and the time it was
    // received (in the caller's clock).
    void push(const char* bytes, qsizetype length, bool flag, qint64 received = 0);

    // The front line (not empty()): its bytes, valid until the next push, pop or clear.
    struct Line {
        const char* bytes;
        qsizetype length;
        bool flag;
        qint64 received;
    };
    Line front() const
    {
        Q_ASSERT(m_count > 0);
        return lineAt(m_head);
    }
    // The line ahead lines behind the front one (ahead < count()), valid as front's.
    Line at(qsizetype ahead) const
    {
        Q_ASSERT(ahead >= 0 && ahead < m_count);
        qsizetype place = m_head;
        for (; ahead > 0; --ahead) {
            quint32 header;
            std::memcpy(&header, m_data.get() + place, sizeof header);
            place += headerSize + qsizetype(header & lengthMask);
            if (m_wrapped && place == m_end)
                place = 0;
        }
        return lineAt(place);
    }
    // Takes the front line away (not empty()).
    void pop();
    // Forgets every line and gives the ring back.
    void clear();

private:
    static constexpr quint32 flagBit = 0x80000000u;
    static constexpr quint32 lengthMask = 0x7fffffffu;

    Line lineAt(qsizetype place) const
    {
        quint32 header;
        qint64 received;
        std::memcpy(&header, m_data.get() + place, sizeof header);
        std::memcpy(&received, m_data.get() + place + sizeof header, sizeof received);
        return {m_data.get() + place + headerSize, qsizetype(header & lengthMask), (header & flagBit) != 0, received};
    }

    void write(qsizetype at, const char* bytes, qsizetype length, bool flag, qint64 received);
    // A ring of at least need free bytes in one run at its back, the lines kept in order.
    void grow(qsizetype need);
    void release();

    qsizetype m_initialCapacity;
    qsizetype m_expectedCapacity;
    std::unique_ptr<char[]> m_data;
    qsizetype m_capacity = 0;
    qsizetype m_head = 0;  // the front line
    qsizetype m_tail = 0;  // where the next line goes
    qsizetype m_end = 0;   // the end of the lines in the upper part (from m_head) while wrapped
    bool m_wrapped = false; // the back lines start again at 0, before m_head
    qsizetype m_count = 0;
    qsizetype m_occupied = 0;
};
