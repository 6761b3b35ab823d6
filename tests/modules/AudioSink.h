#pragma once
// A private PulseAudio with a null sink (the speech tests' peer) for the sound tests: this process
// plays into it (PULSE_SERVER, set before the first Qt Multimedia object), its monitor is recorded
// with parec, and pactl counts the streams playing. Qt Multimedia connects to one server per
// process, so the server is the process's: started by the first test that asks for it and kept
// until the process ends; each test records afresh. Main thread of a test.

#include "SpeechPeers.h"

#include <QString>
#include <memory>

class AudioSink {
public:
    // The server, with PULSE_SERVER pointing at it; null with why when it would not start.
    static AudioSink* shared(QString* why);
    ~AudioSink();

    // Records the sink's monitor from now on (16-bit mono at 16 kHz), once the recorder is
    // connected; false with why.
    bool record(QString* why);
    // Seconds from the first to the last recorded sample louder than threshold (0 when none),
    // from sample from on.
    double loudSpan(int threshold = 300, qsizetype from = 0) const;
    // The samples recorded so far, and the index of the last one louder than threshold (-1).
    qsizetype recordedSamples() const;
    qsizetype lastLoudSample(int threshold = 300) const;
    int loudestSample() const;
    // The streams playing into the server now (pactl), or -1 when pactl cannot be asked.
    int streams() const;
    // Upward zero crossings of the recording from sample from on, counting only where the signal
    // is louder than threshold (silence with noise does not count).
    int upwardCrossings(qsizetype from = 0, int threshold = 300) const;
    // The pitch of the tone from sample from on, in Hz: 16 kHz over the median distance between
    // upward crossings while the signal is louder than threshold (a gap the player left, when
    // a busy machine made it late, is one long distance the median passes over); 0 without a tone.
    double pitch(qsizetype from = 0, int threshold = 300) const;
    // Runs "pactl <arguments>" against the server; false with why.
    bool pactl(const QStringList& arguments, QString* why) const;

private:
    AudioSink() = default;
    QByteArray samples() const;
    // The lines of "pactl list short <what>", or -1.
    int count(const QString& what) const;

    std::unique_ptr<RunningPeer> m_server;
    std::unique_ptr<RunningPeer> m_recording;
};
