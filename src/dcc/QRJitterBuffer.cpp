#include "QRJitterBuffer.h"
#include "QRAudioRingBuffer.h"

#include <algorithm>
#include <limits>

namespace {

quint32 samplesOf(int sampleRate, int ms)
{
    return quint32(std::max(0LL, qint64(sampleRate) * ms / 1000));
}

} // namespace

QRJitterBuffer::QRJitterBuffer(const Settings& settings)
    : m_maxDelay(std::max<quint32>(1, samplesOf(settings.sampleRate, settings.maxDelayMs)))
    , m_baseMargin(std::min(samplesOf(settings.sampleRate, settings.baseMarginMs), m_maxDelay / 2))
    , m_margin(m_baseMargin)
{
}

QRJitterBuffer::Plan QRJitterBuffer::plan(quint32 available, quint32 want)
{
    Plan plan;
    if (available > m_maxDelay) {
        plan.skip = available - m_maxDelay;
        available = m_maxDelay;
        m_skipped += plan.skip;
    }
    if (m_waiting) {
        if (available == 0 && !m_holding) {
            if (m_started)
                m_silence += want;
            return plan;
        }
        if (!m_holding) {
            // Sound has come: it waits a margin more before it plays. After a gap the margin is
            // half the silence the gap took and the base: the delay it adds covers a wait as long
            // as this one and more.
            m_holding = true;
            if (m_started)
                m_margin = quint32(std::min<quint64>(m_silence / 2 + m_baseMargin, m_maxDelay / 2));
            m_held = 0;
        }
        if (m_held < m_margin) {
            m_held += want;
            return plan;
        }
        m_waiting = false;
        m_holding = false;
        m_started = true;
        m_silence = 0;
    }
    if (available < want) {
        // Ran dry: what is there plays, then silence until sound comes again.
        plan.play = available;
        m_waiting = true;
        m_silence = want - available;
        ++m_gaps;
        return plan;
    }
    plan.play = want;
    return plan;
}

quint32 QRJitterBuffer::pull(QRAudioRingBuffer& ring, qint16* mono, quint32 count)
{
    // Without a wrap the ring keeps one sample back from a fetch.
    const quint32 unread = ring.unread() / 2;
    const Plan planned = plan(unread ? unread - 1 : 0, count);
    if (planned.skip)
        ring.skip(planned.skip * 2);
    quint32 played = 0;
    if (planned.play && ring.fetch(mono, planned.play * 2))
        played = planned.play;
    std::fill(mono + played, mono + count, qint16(0));
    return played;
}
