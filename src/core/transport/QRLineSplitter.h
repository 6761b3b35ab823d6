#pragma once
// Cuts a received byte stream into IRC lines. A line ends at CR or LF; runs of CR and LF between
// lines deliver nothing, so CR LF, a lone CR and a lone LF all end one line and no empty line is
// ever delivered. Complete lines inside one chunk are handed over in place (a pointer into the
// caller's chunk); only the unfinished tail of a chunk is copied, into a fixed assembly buffer,
// and completed there by the next chunk.
//
// Hostile input cannot stall or overrun it:
// - NUL bytes are not IRC content (servers never send them inside a line); they are stripped, so
//   "AB\0CD" arrives as "ABCD" and the bytes behind a NUL are never held back.
// - A line longer than maxLineLength is cut: its first maxLineLength bytes are delivered as the
//   line and the rest is skipped up to the next CR or LF. cutLineCount() tells the owner, which
//   logs it once per connection rather than once per chunk.

#include <QtGlobal>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class QRLineSplitter {
public:
    // Room for the longest line a server may send: 8191 bytes of message tags, a space and the
    // 512-byte message itself.
    static constexpr qsizetype maxLineLength = 8704;

    QRLineSplitter() : m_buffer(new char[maxLineLength]) {}
    QRLineSplitter(const QRLineSplitter&) = delete;
    QRLineSplitter& operator=(const QRLineSplitter&) = delete;

    // Splits chunk, calling onLine(const char* bytes, qsizetype length) once per complete line.
    // The bytes are valid only during the call and are not NUL-terminated. onLine returns false
    // to stop: feed then returns false at once and touches nothing of this object afterwards (the
    // owner may have been torn down inside the call); the rest of the chunk is abandoned.
    template <typename OnLine>
    bool feed(const char* chunk, qsizetype length, OnLine&& onLine);

    // Forgets an unfinished line (a new connection starts clean).
    void reset()
    {
        m_length = 0;
        m_cutting = false;
    }

    // Bytes of an unfinished line waiting for their terminator.
    qsizetype pendingLength() const { return m_length; }
    // How many lines were cut to maxLineLength since creation.
    quint64 cutLineCount() const { return m_cutLines; }

    // First CR, LF or NUL in [from, end), or end. Public for the benchmarks.
    static const char* findSpecial(const char* from, const char* end);

private:
    // Appends to the unfinished line, keeping at most maxLineLength bytes.
    void append(const char* from, qsizetype count);

    std::unique_ptr<char[]> m_buffer;
    qsizetype m_length = 0;
    bool m_cutting = false; // the unfinished line outgrew the buffer; its rest is being skipped
    quint64 m_cutLines = 0;
};

inline const char* QRLineSplitter::findSpecial(const char* from, const char* end)
{
    const char* p = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, nul));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '\r' || c == '\n' || c == '\0')
            return p;
    }
    return end;
}

inline void QRLineSplitter::append(const char* from, qsizetype count)
{
    if (m_cutting || count <= 0) {
        return;
    }
    const qsizetype room = maxLineLength - m_length;
    if (count > room) {
        count = room;
        m_cutting = true;
    }
    std::memcpy(m_buffer.get() + m_length, from, std::size_t(count));
    m_length += count;
}

template <typename OnLine>
bool QRLineSplitter::feed(const char* chunk, qsizetype length, OnLine&& onLine)
{
    const char* p = chunk;
    const char* const end = chunk + length;
    while (p < end) {
        const char* q = findSpecial(p, end);
        if (q == end) {
            append(p, end - p);
            return true;
        }
        if (*q == '\0') {
            // Keep what came before the NUL and go on with the same line.
            append(p, q - p);
            p = q + 1;
            continue;
        }
        if (m_length == 0 && !m_cutting) {
            // The whole line lies in this chunk: hand it over where it is.
            qsizetype count = q - p;
            if (count > maxLineLength) {
                count = maxLineLength;
                ++m_cutLines;
            }
            if (count > 0 && !onLine(p, count))
                return false;
        } else {
            append(p, q - p);
            const qsizetype count = m_length;
            if (m_cutting)
                ++m_cutLines;
            m_length = 0;
            m_cutting = false;
            // An unfinished line made only of NUL bytes holds nothing to deliver.
            if (count > 0 && !onLine(static_cast<const char*>(m_buffer.get()), count))
                return false;
        }
        // The LF of a CR LF ends nothing more: stepped over here instead of found as an empty line.
        p = q + 1;
        if (*q == '\r' && p < end && *p == '\n')
            ++p;
    }
    return true;
}
