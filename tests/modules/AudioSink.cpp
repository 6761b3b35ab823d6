/*
 * Runs one audio server for the whole process and measures what was played into it. shared()
 * starts the server, record() attaches a fresh recorder to it, and the measuring methods then work
 * on the recorder's raw file, while the stream counts come from running pactl against the same
 * server. Until record() has succeeded, the measurements see an empty recording.
 */
#include "AudioSink.h"

#include "TestWait.h"
#include "TonePitch.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <cstring>

AudioSink* AudioSink::shared(QString* why)
{
    static std::unique_ptr<AudioSink> sink;
    static QString failure;
    // A kept failure message makes later calls return null with the same reason at once, without
    // another attempt to start the server.
    if (sink || !failure.isEmpty()) {
        *why = failure;
        return sink.get();
    }
    std::unique_ptr<AudioSink> started(new AudioSink);
    started->m_server = SpeechPeers::startAudioServer(&failure);
    if (!started->m_server) {
        *why = failure;
        return nullptr;
    }
    qputenv("PULSE_SERVER", SpeechPeers::pulseServer(*started->m_server).toUtf8());
    // Stored only once the server runs, so a sink handed out has the m_server that record() and
    // count() dereference unchecked.
    sink = std::move(started);
    return sink.get();
}

AudioSink::~AudioSink()
{
    // Ends the recorder while its server still exists; m_server is destroyed after this body.
    m_recording.reset();
}

bool AudioSink::record(QString* why)
{
    m_recording = SpeechPeers::startRecording(*m_server, why);
    if (!m_recording)
        return false;
    // Recording once parec is connected, so nothing played from now on is missed.
    if (!waitUntil([&] { return count(QStringLiteral("source-outputs")) > 0; }, 15000)) {
        *why = QStringLiteral("parec did not start recording: ") + m_recording->log().right(1000);
        return false;
    }
    return true;
}

// Reads the whole file anew on each call, so two calls during a recording can differ in length. A
// missing recording or unreadable file gives no bytes, which callers measure as silence.
QByteArray AudioSink::samples() const
{
    if (!m_recording)
        return {};
    QFile file(m_recording->filePath(QStringLiteral("recording.raw")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double AudioSink::loudSpan(int threshold, qsizetype from) const
{
    const QByteArray bytes = samples();
    qsizetype first = -1, last = -1;
    // from counts samples of two bytes: 100 starts at byte 200. A half-written last sample is left
    // out.
    for (qsizetype at = 2 * from; at + 1 < bytes.size(); at += 2) {
        qint16 sample;
        std::memcpy(&sample, bytes.constData() + at, 2);
        if (std::abs(int(sample)) > threshold) {
            if (first < 0)
                first = at / 2;
            last = at / 2;
        }
    }
    // Loud samples at 1600 and 17600 give 1.0 second; a single one gives 0.0, as silence does.
    return first < 0 ? 0.0 : double(last - first) / 16000.0;
}

qsizetype AudioSink::recordedSamples() const
{
    return samples().size() / 2;
}

qsizetype AudioSink::lastLoudSample(int threshold) const
{
    const QByteArray bytes = samples();
    // Starts at the last whole sample: 7 bytes give offset 4. No bytes give -2, which skips the
    // loop.
    for (qsizetype at = bytes.size() / 2 * 2 - 2; at >= 0; at -= 2) {
        qint16 sample;
        std::memcpy(&sample, bytes.constData() + at, 2);
        if (std::abs(int(sample)) > threshold)
            return at / 2;
    }
    return -1;
}

int AudioSink::loudestSample() const
{
    return m_recording ? SpeechPeers::loudestSample(*m_recording) : 0;
}

int AudioSink::streams() const
{
    return count(QStringLiteral("sink-inputs"));
}

int AudioSink::count(const QString& what) const
{
    const QString pactl = Peers::findProgram(QStringLiteral("pactl"));
    if (pactl.isEmpty())
        return -1;
    QProcess list;
    list.start(pactl, {QStringLiteral("--server=") + SpeechPeers::pulseServer(*m_server), QStringLiteral("list"),
                       QStringLiteral("short"), what});
    if (!list.waitForFinished(10000) || list.exitCode() != 0)
        return -1;
    return int(list.readAllStandardOutput().count('\n'));
}

int AudioSink::upwardCrossings(qsizetype from, int threshold) const
{
    const QByteArray bytes = samples();
    int crossings = 0;
    qint16 previous = 0;
    int loudest = 0;
    for (qsizetype at = 2 * from; at + 1 < bytes.size(); at += 2) {
        qint16 sample;
        std::memcpy(&sample, bytes.constData() + at, 2);
        loudest = std::max(loudest, std::abs(int(sample)));
        // Samples -5, 0, 5 make one crossing, at the 0.
        if (previous < 0 && sample >= 0 && loudest > threshold)
            ++crossings;
        previous = sample;
    }
    return crossings;
}

double AudioSink::pitch(qsizetype from, int threshold) const
{
    const QByteArray bytes = samples();
    // A from beyond the end leaves zero samples to examine, not a negative number.
    const qsizetype start = std::min(from, bytes.size() / 2);
    return tonePitch(reinterpret_cast<const qint16*>(bytes.constData()) + start, bytes.size() / 2 - start, threshold);
}

bool AudioSink::pactl(const QStringList& arguments, QString* why) const
{
    const QString program = Peers::findProgram(QStringLiteral("pactl"));
    if (program.isEmpty()) {
        *why = QStringLiteral("pactl is not installed");
        return false;
    }
    QProcess run;
    run.start(program, QStringList{QStringLiteral("--server=") + SpeechPeers::pulseServer(*m_server)} + arguments);
    if (!run.waitForFinished(10000) || run.exitCode() != 0) {
        *why = QStringLiteral("pactl %1 failed: %2").arg(arguments.join(u' '), QString::fromUtf8(run.readAllStandardError()));
        return false;
    }
    return true;
}
