// Two real quor programs talk by voice chat, each in a network of the test's own (the voice
// chat's UDP ports are fixed, so each needs a host of its own), joined by a virtual cable. Each
// has a private PulseAudio whose output is a null sink that the test records. alice's microphone
// is PulseAudio's sine source at 440 Hz, which hands over 2 s at a time; bob's a 660 Hz sine
// played into a sink of its own, heard through a source over that sink's monitor, which delivers
// as often as asked. Each side's output
// carries the other side's tone through the seconds measured (the share of each second that
// does is printed; sound lost with every burst fails, a stall of a busy machine now and then
// does not), both windows' meters move, and the delay from bob's
// microphone to alice's output is measured on one clock, printed and held to the bearable delay.
// Screenshots of both windows go to the output folder.
#include "QuorRun.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "TestWait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs a program and answers whether it ended well.
bool voiceRun(const QString& program, const QStringList& arguments, QString* why)
{
    QProcess run;
    run.start(program, arguments);
    if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        *why = QStringLiteral("%1 %2: %3").arg(program, arguments.join(u' '), QString::fromUtf8(run.readAllStandardError()));
        return false;
    }
    return true;
}

// Two named network namespaces joined by a veth pair: 10.31.0.1 and 10.31.0.2.
class VoiceNetworks {
public:
    ~VoiceNetworks()
    {
        QString ignored;
        for (const QString& name : m_names)
            voiceRun(QStringLiteral("ip"), {"netns", "del", name}, &ignored);
        if (m_original >= 0) {
            ::setns(m_original, CLONE_NEWNET);
            ::close(m_original);
        }
    }
    bool make(QString* why)
    {
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const QString tag = QString::number(::getpid());
        m_names = {QStringLiteral("quorvoa") + tag, QStringLiteral("quorvob") + tag};
        const QString a = QStringLiteral("qva") + tag, b = QStringLiteral("qvb") + tag;
        const QList<QStringList> steps = {
            {"netns", "add", m_names[0]},
            {"netns", "add", m_names[1]},
            {"-n", m_names[0], "link", "add", a, "type", "veth", "peer", "name", b, "netns", m_names[1]},
            {"-n", m_names[0], "addr", "add", "10.31.0.1/24", "dev", a},
            {"-n", m_names[1], "addr", "add", "10.31.0.2/24", "dev", b},
            {"-n", m_names[0], "link", "set", a, "up"},
            {"-n", m_names[1], "link", "set", b, "up"},
            {"-n", m_names[0], "link", "set", "lo", "up"},
            {"-n", m_names[1], "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps)
            if (!voiceRun(QStringLiteral("ip"), step, why))
                return false;
        return true;
    }
    // The calling thread (and what it starts from then on) moves into network index.
    bool enter(int index)
    {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_names[index]).constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

private:
    QStringList m_names;
    int m_original = -1;
};

// The recording clock: the sound server records without a break from its start, so sample i was
// recorded at start + i / 16 kHz. The file shows a sample only some time after it was recorded,
// so each look at its length bounds start from above; the least bound seen is the estimate.
class RecordingClock {
public:
    void observe(qsizetype samples, qint64 atMs)
    {
        const double bound = double(atMs) - double(samples) * 1000.0 / 16000.0;
        if (samples > 0 && (!m_known || bound < m_startMs)) {
            m_startMs = bound;
            m_known = true;
        }
    }
    bool known() const { return m_known; }
    double timeOfSample(qsizetype index) const { return m_startMs + double(index) * 1000.0 / 16000.0; }
    qsizetype sampleAt(double ms) const { return qsizetype(std::max(0.0, (ms - m_startMs) * 16000.0 / 1000.0)); }

private:
    double m_startMs = 0;
    bool m_known = false;
};

// One side: its audio server with a microphone, the recording of its output, and quor.
struct VoiceSide {
    std::unique_ptr<RunningPeer> audio;
    std::unique_ptr<RunningPeer> recording;
    QuorRun quor;
    RecordingClock clock;
    const QElapsedTimer* since = nullptr;

    QByteArray recorded()
    {
        QFile file(recording->filePath(QStringLiteral("recording.raw")));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (since)
            clock.observe(bytes.size() / 2, since->elapsed());
        return bytes;
    }
    qsizetype samples() { return recorded().size() / 2; }
    // The first sample louder than threshold from sample from on, or -1.
    qsizetype firstLoud(qsizetype from, int threshold = 1000)
    {
        const QByteArray bytes = recorded();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        for (qsizetype i = std::max<qsizetype>(0, from); i < bytes.size() / 2; ++i)
            if (std::abs(int(s[i])) > threshold)
                return i;
        return -1;
    }
    // For each whole second from sample from on: the share of its 50 ms blocks that carry a tone
    // of frequency (loud, and as many upward zero crossings as the tone has, within a tenth). A
    // block of silence, of clicks or of another tone does not count: nothing is skipped.
    std::vector<double> toneShareBySecond(qsizetype from, int frequency)
    {
        const QByteArray bytes = recorded();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype count = bytes.size() / 2;
        constexpr qsizetype Block = 800;
        const double expected = double(frequency) * Block / 16000.0;
        std::vector<double> shares;
        for (qsizetype second = from; second + 16000 <= count; second += 16000) {
            int carrying = 0;
            for (qsizetype block = second; block < second + 16000; block += Block) {
                int loud = 0, crossings = 0;
                for (qsizetype i = block; i < block + Block; ++i) {
                    loud = std::max(loud, std::abs(int(s[i])));
                    if (i > block && s[i - 1] < 0 && s[i] >= 0)
                        ++crossings;
                }
                if (loud > 1000 && std::abs(crossings - expected) <= expected / 10 + 1)
                    ++carrying;
            }
            shares.push_back(double(carrying) / double(16000 / Block));
        }
        return shares;
    }
    std::optional<ShownWidget> named(const QString& name) const { return quor.widgetNamed(name); }
};

QString sharesText(const std::vector<double>& shares)
{
    QStringList texts;
    for (double share : shares)
        texts << QString::number(share, 'f', 2);
    return texts.join(u' ');
}

class QuorVoiceChatPeersTest : public testing::Test {
protected:
    bool pactl(VoiceSide& side, const QStringList& arguments)
    {
        QString why;
        const bool ok = voiceRun(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + SpeechPeers::pulseServer(*side.audio)} + arguments, &why);
        EXPECT_TRUE(ok) << why.toStdString();
        return ok;
    }
    // The microphone is PulseAudio's sine source, which hands over 2 s at a time whatever latency
    // is asked for (bursts); or else a sine played into a sink of its own, whose monitor delivers
    // as often as the recorder asks.
    void startSide(VoiceSide& side, int network, int frequency, bool bursts)
    {
        QString why;
        side.since = &clock;
        side.audio = SpeechPeers::startAudioServer(&why);
        REQUIRE_PEER(side.audio, why);
        if (bursts) {
            ASSERT_TRUE(pactl(side, {"load-module", "module-sine-source", "source_name=mic",
                                     QStringLiteral("frequency=%1").arg(frequency), "rate=44100"}));
            ASSERT_TRUE(pactl(side, {"set-default-source", "mic"}));
        } else {
            ASSERT_TRUE(pactl(side, {"load-module", "module-null-sink", "sink_name=tone", "rate=44100"}));
            ASSERT_TRUE(pactl(side, {"load-module", "module-sine", "sink=tone", QStringLiteral("frequency=%1").arg(frequency)}));
            // A source of its own over the sink's monitor (programs pass monitors over as inputs).
            ASSERT_TRUE(pactl(side, {"load-module", "module-remap-source", "master=tone.monitor", "source_name=mic"}));
            ASSERT_TRUE(pactl(side, {"set-default-source", "mic"}));
            ASSERT_TRUE(pactl(side, {"set-default-sink", SpeechPeers::NullSink}));
        }
        // The recording of the output, with a short latency of its own (the delay is measured on it).
        side.recording = std::make_unique<RunningPeer>();
        ASSERT_TRUE(side.recording->launch(
            QStringLiteral("parec"),
            {QStringLiteral("--server=") + SpeechPeers::pulseServer(*side.audio),
             QStringLiteral("--device=%1.monitor").arg(QLatin1String(SpeechPeers::NullSink)), QStringLiteral("--format=s16le"),
             QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
             QStringLiteral("--process-time-msec=5"), QStringLiteral("--raw"), side.recording->filePath(QStringLiteral("recording.raw"))},
            &why))
            << why.toStdString();
        ASSERT_TRUE(networks.enter(network));
        side.quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), SpeechPeers::pulseServer(*side.audio));
        if (!side.quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(side.quor.writePreferences({{QStringLiteral("DefaultNickname"), network == 0 ? "alice" : "bob"}}));
        ASSERT_TRUE(side.quor.start({}, &why)) << why.toStdString();
        ASSERT_TRUE(side.quor.waitForActiveWindow());
    }

    QElapsedTimer clock;
    VoiceNetworks networks;
    VoiceSide alice;
    VoiceSide bob;
};

// The most delay from bob's microphone to alice's output the test takes: the jitter buffer's
// bearable delay (3 s), a third-of-a-second chunk, and the sound servers' own buffers.
constexpr double MostLatencyMs = 4500;

TEST_F(QuorVoiceChatPeersTest, TwoQuorHearEachOthersMicrophoneWithoutGaps)
{
    QString why;
    if (::geteuid() != 0 || !networks.make(&why))
        GTEST_SKIP() << "no networks of the test's own: " << why.toStdString();
    clock.start();
    // alice's microphone comes in 2 s bursts, bob's as asked.
    startSide(alice, 0, 440, true);
    if (HasFatalFailure() || IsSkipped())
        return;
    startSide(bob, 1, 660, false);
    if (HasFatalFailure() || IsSkipped())
        return;

    // alice listens on her address, bob connects; both with the window.
    ASSERT_TRUE(networks.enter(0));
    ASSERT_TRUE(alice.quor.type(QStringLiteral("/dcc.audiostream -n -w -i=10.31.0.1 -p=40031 bob")));
    ASSERT_TRUE(waitUntil([&] {
        const auto status = alice.named(QStringLiteral("status"));
        return status && status->text == QLatin1String("Wait for response...");
    }, 60000)) << alice.quor.output().toStdString();
    ASSERT_TRUE(networks.enter(1));
    ASSERT_TRUE(bob.quor.type(QStringLiteral("/dcc.audiostream -c -w -i=10.31.0.1 -p=40031 alice")));
    for (VoiceSide* side : {&alice, &bob}) {
        ASSERT_TRUE(networks.enter(side == &alice ? 0 : 1));
        EXPECT_TRUE(waitUntil([&] {
            const auto status = side->named(QStringLiteral("status"));
            return status && status->text == QLatin1String("Connected...");
        }, 60000)) << side->quor.output().toStdString();
    }
    // What plays in the first seconds settles the delay; the eight seconds after are measured.
    constexpr qsizetype Settle = 16000 * 6;
    constexpr int Seconds = 10;
    constexpr int MostDisturbedSeconds = 3;
    const qsizetype aliceFrom = alice.samples() + Settle;
    const qsizetype bobFrom = bob.samples() + Settle;
    ASSERT_TRUE(waitUntil([&] {
        return alice.samples() >= aliceFrom + 16000 * Seconds && bob.samples() >= bobFrom + 16000 * Seconds;
    }, 60000));
    // Each output carries the other's tone through the seconds measured.
    const std::vector<double> aliceHears = alice.toneShareBySecond(aliceFrom, 660);
    const std::vector<double> bobHears = bob.toneShareBySecond(bobFrom, 440);
    std::printf("FIGURE share of each second carrying the other's tone: alice hears bob %s; bob hears alice %s\n",
                qPrintable(sharesText(aliceHears)), qPrintable(sharesText(bobHears)));
    // Dropping all but the newest part of each burst left 0.00-0.35 of every second. A machine
    // busy with other work can stall a sound server or a quor for a second now and then (a CI run
    // with sixteen tests on eight cores heard 0.65 0.00 0.90 1.00 0.95 0.20 1.00 1.00, and one
    // beside stress-ng 0.90 1.00 0.85 0.90 0.85 0.80 0.65 0.75 0.80 0.55): most seconds must carry
    // at least half the tone, far above what the lost bursts leave, and a stall may cost at most
    // a few of them.
    for (const auto& [who, shares] : {std::pair{"alice", aliceHears}, std::pair{"bob", bobHears}}) {
        ASSERT_GE(shares.size(), size_t(Seconds)) << who;
        const auto carried = std::count_if(shares.begin(), shares.end(), [](double share) { return share >= 0.5; });
        EXPECT_GE(carried, qsizetype(shares.size()) - MostDisturbedSeconds)
            << who << " hears at least half of the other's tone in only " << carried << " of " << shares.size()
            << " seconds: " << sharesText(shares).toStdString();
    }
    for (VoiceSide* side : {&alice, &bob}) {
        ASSERT_TRUE(networks.enter(side == &alice ? 0 : 1));
        EXPECT_TRUE(waitUntil([&] {
            const auto in = side->named(QStringLiteral("inputLevelMeter"));
            const auto out = side->named(QStringLiteral("outputLevelMeter"));
            return in && in->level > 17 && out && out->level > 17;
        }, 60000));
        side->quor.screenshot(side == &alice ? QStringLiteral("voice-chat-alice") : QStringLiteral("voice-chat-bob"));
    }

    // The delay from bob's microphone to alice's output: bob's microphone is muted until alice
    // has heard a second of silence, then unmuted; the delay runs from the unmuting to the first
    // loud sample alice plays, both on the test's clock (the recording's samples are placed on it
    // by RecordingClock). pactl unmutes somewhere while it runs: the figure has two bounds.
    ASSERT_TRUE(pactl(bob, {"set-source-mute", "mic", "1"}));
    qsizetype quietFrom = -1;
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype n = alice.samples();
        if (n > 16000 && alice.firstLoud(n - 16000) < 0)
            quietFrom = n - 16000;
        return quietFrom >= 0;
    }, 60000));
    const double unmuting = double(clock.elapsed());
    ASSERT_TRUE(pactl(bob, {"set-source-mute", "mic", "0"}));
    const double unmuted = double(clock.elapsed());
    qsizetype loud = -1;
    ASSERT_TRUE(waitUntil([&] { return (loud = alice.firstLoud(quietFrom)) >= 0; }, 60000));
    // More looks at the recording tighten its clock.
    waitUntil([&] { alice.samples(); return false; }, 1000);
    const double heardAt = alice.clock.timeOfSample(loud);
    const double upToMs = heardAt - unmuting;
    const double fromMs = heardAt - unmuted;
    std::printf("FIGURE voice chat latency, bob's microphone to alice's output: %.0f to %.0f ms\n", std::max(0.0, fromMs), upToMs);
    RecordProperty("latency_ms", int(upToMs));
    // Sound cannot come before the unmuting, nor later than the delay a talk can bear.
    EXPECT_GT(upToMs, 0) << "alice heard bob " << -upToMs << " ms before he was unmuted";
    EXPECT_LT(fromMs, MostLatencyMs);
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<double> shares = alice.toneShareBySecond(loud, 660);
        return !shares.empty() && shares.back() >= 0.8;
    }, 60000)) << "what alice hears after the unmuting is bob's tone";

    // alice closes: both windows say so.
    ASSERT_TRUE(networks.enter(0));
    const auto close = alice.named(QStringLiteral("ocButton"));
    ASSERT_TRUE(close);
    ASSERT_TRUE(alice.quor.clickOnce(*close));
    ASSERT_TRUE(networks.enter(1));
    EXPECT_TRUE(waitUntil([&] {
        const auto status = bob.named(QStringLiteral("status"));
        return status && status->text == QLatin1String("Closed...");
    }, 60000));
}

} // namespace
