#pragma once
// How a voice chat plays what it receives: the output thread asks, for each render pass, how many
// of the samples waiting in the ring to pass over and how many to play (the rest of the pass is
// silence). Sound arrives in chunks (a third of a second from a microphone, seconds at a time
// from a source that delivers in bursts, anything in between through a jittery network), so
// playing it without gaps needs a delay that covers the longest wait between arrivals. The buffer
// builds that delay from the arrival pattern itself:
// - When sound first comes it waits a margin (baseMarginMs) before it plays.
// - Running dry is a gap: silence plays until sound comes again, and then a margin more, half the
//   silence the gap took and the base margin. The delay grows by both, so a wait as long as this
//   one does not run it dry again; a pattern of bursts settles after its first gaps.
// - Nothing is passed over but what waits beyond maxDelay (the delay a talk can bear): that goes
//   at once, the oldest first.
// No thread of its own, no allocation; one caller (the output thread).
#include <QtGlobal>

class QRAudioRingBuffer;

class QRJitterBuffer {
public:
    struct Settings {
        int sampleRate = 44100;
        int maxDelayMs = 3000; // the oldest sound kept waiting
        int baseMarginMs = 80; // the wait before sound first plays, the least after a gap
    };
    struct Plan {
        quint32 skip = 0; // samples to pass over first
        quint32 play = 0; // samples to play then; the pass's remaining samples are silence
    };

    QRJitterBuffer() : QRJitterBuffer(Settings()) {}
    explicit QRJitterBuffer(const Settings& settings);

    // One render pass of want samples with available samples waiting (that can be fetched).
    Plan plan(quint32 available, quint32 want);
    // One render pass from a ring of 16-bit mono samples: fills count samples of mono (the
    // planned samples, then silence) and answers how many came from the ring.
    quint32 pull(QRAudioRingBuffer& ring, qint16* mono, quint32 count);

    // Samples of silence played after sound came, before it plays (the last margin taken).
    quint32 margin() const { return m_margin; }
    quint32 maxDelay() const { return m_maxDelay; }
    // Whether it is waiting for sound (at the start or after it ran dry).
    bool isWaiting() const { return m_waiting; }
    // Times it ran dry after it had started, and samples passed over so far.
    quint64 gaps() const { return m_gaps; }
    quint64 skipped() const { return m_skipped; }

private:
    quint32 m_maxDelay;
    quint32 m_baseMargin;
    quint32 m_margin;
    bool m_waiting = true;   // for sound, at the start or after a gap
    bool m_holding = false;  // sound has come: the margin is being waited
    bool m_started = false;
    quint64 m_silence = 0;   // silence played since it ran dry
    quint64 m_held = 0;      // silence played since sound came
    quint64 m_gaps = 0;
    quint64 m_skipped = 0;
};
