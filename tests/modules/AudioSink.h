#pragma once
// A private PulseAudio with a null sink (the speech tests' peer) for the sound tests: this process
// plays into it (PULSE_SERVER, set before the first Qt Multimedia object), its monitor is recorded
// with parec, and pactl counts the streams playing. Main thread of a test.

#include "SpeechPeers.h"

#include <QString>
#include <memory>

class AudioSink {
public:
    // The server, with PULSE_SERVER pointing at it; null with why when it would not start.
    static std::unique_ptr<AudioSink> start(QString* why);
    ~AudioSink();

    // Records the sink's monitor from now on (16-bit mono at 16 kHz); false with why.
    bool record(QString* why);
    // Seconds from the first to the last recorded sample louder than threshold (0 when none).
    double loudSpan(int threshold = 300) const;
    int loudestSample() const;
    // The streams playing into the server now (pactl), or -1 when pactl cannot be asked.
    int streams() const;

private:
    AudioSink() = default;
    QByteArray samples() const;

    std::unique_ptr<RunningPeer> m_server;
    std::unique_ptr<RunningPeer> m_recording;
    QByteArray m_savedPulse;
};
