// Two real quor programs talk by voice chat, each in a network of the test's own (the voice
// chat's UDP ports are fixed, so each needs a host of its own), joined by a virtual cable. Each
// has a private PulseAudio whose microphone is a sine source (alice 440 Hz, bob 660 Hz) and whose
// output is a null sink that the test records: each side's output holds the other side's tone,
// and both windows' input meters move. The run also measures the delay from bob's microphone to
// alice's output, printed as a figure. Screenshots of both windows go to the output folder.
#include "QuorRun.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "TestWait.h"
#include "TonePitch.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Runs a program and answers whether it ended well.
bool voiceRun(const QString& program, const QStringList& arguments, QString* why)
{
    QProcess run;
    run.start(program, arguments);
    if (!run.waitForFinished(20000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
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

// One side: its audio server with a sine microphone, the recording of its output, and quor.
struct VoiceSide {
    std::unique_ptr<RunningPeer> audio;
    std::unique_ptr<RunningPeer> recording;
    QuorRun quor;

    QByteArray recorded() const
    {
        QFile file(recording->filePath(QStringLiteral("recording.raw")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    qsizetype samples() const { return recorded().size() / 2; }
    // The tone's pitch from sample from on (a gap of silence does not count).
    double pitch(qsizetype from) const
    {
        const QByteArray bytes = recorded();
        const qsizetype start = std::min(from, bytes.size() / 2);
        return tonePitch(reinterpret_cast<const qint16*>(bytes.constData()) + start, bytes.size() / 2 - start, 1000, 100);
    }
    // The first sample louder than threshold from sample from on, or -1.
    qsizetype firstLoud(qsizetype from, int threshold = 1000) const
    {
        const QByteArray bytes = recorded();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        for (qsizetype i = from; i < bytes.size() / 2; ++i)
            if (std::abs(int(s[i])) > threshold)
                return i;
        return -1;
    }
    std::optional<ShownWidget> named(const QString& name) const { return quor.widgetNamed(name); }
};

class QuorVoiceChatPeersTest : public testing::Test {
protected:
    bool pactl(VoiceSide& side, const QStringList& arguments)
    {
        QString why;
        const bool ok = voiceRun(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + SpeechPeers::pulseServer(*side.audio)} + arguments, &why);
        EXPECT_TRUE(ok) << why.toStdString();
        return ok;
    }
    void startSide(VoiceSide& side, int network, int frequency)
    {
        QString why;
        side.audio = SpeechPeers::startAudioServer(&why);
        REQUIRE_PEER(side.audio, why);
        ASSERT_TRUE(pactl(side, {"load-module", "module-sine-source", "source_name=mic",
                                 QStringLiteral("frequency=%1").arg(frequency), "rate=44100"}));
        ASSERT_TRUE(pactl(side, {"set-default-source", "mic"}));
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

    VoiceNetworks networks;
    VoiceSide alice;
    VoiceSide bob;
};

TEST_F(QuorVoiceChatPeersTest, TwoQuorHearEachOthersMicrophone)
{
    QString why;
    if (::geteuid() != 0 || !networks.make(&why))
        GTEST_SKIP() << "no networks of the test's own: " << why.toStdString();
    startSide(alice, 0, 440);
    if (HasFatalFailure() || IsSkipped())
        return;
    startSide(bob, 1, 660);
    if (HasFatalFailure() || IsSkipped())
        return;

    // alice listens on her address, bob connects; both with the window.
    ASSERT_TRUE(networks.enter(0));
    alice.quor.type(QStringLiteral("/dcc.audiostream -n -w -i=10.31.0.1 -p=40031 bob"));
    ASSERT_TRUE(waitUntil([&] {
        const auto status = alice.named(QStringLiteral("status"));
        return status && status->text == QLatin1String("Wait for response...");
    }, 20000)) << alice.quor.output().toStdString();
    ASSERT_TRUE(networks.enter(1));
    bob.quor.type(QStringLiteral("/dcc.audiostream -c -w -i=10.31.0.1 -p=40031 alice"));
    for (VoiceSide* side : {&alice, &bob}) {
        ASSERT_TRUE(networks.enter(side == &alice ? 0 : 1));
        EXPECT_TRUE(waitUntil([&] {
            const auto status = side->named(QStringLiteral("status"));
            return status && status->text == QLatin1String("Connected...");
        }, 20000)) << side->quor.output().toStdString();
    }
    const qsizetype aliceFrom = alice.samples();
    const qsizetype bobFrom = bob.samples();

    // Each output holds the other's tone; each input meter moves with its own microphone.
    ASSERT_TRUE(waitUntil([&] { return alice.samples() - aliceFrom > 16000 * 4 && bob.samples() - bobFrom > 16000 * 4; }, 30000));
    EXPECT_NEAR(alice.pitch(aliceFrom), 660, 15);
    EXPECT_NEAR(bob.pitch(bobFrom), 440, 15);
    for (VoiceSide* side : {&alice, &bob}) {
        ASSERT_TRUE(networks.enter(side == &alice ? 0 : 1));
        EXPECT_TRUE(waitUntil([&] {
            const auto in = side->named(QStringLiteral("inputLevelMeter"));
            const auto out = side->named(QStringLiteral("outputLevelMeter"));
            return in && in->level > 17 && out && out->level > 17;
        }, 10000));
        side->quor.screenshot(side == &alice ? QStringLiteral("voice-chat-alice") : QStringLiteral("voice-chat-bob"));
    }

    // The delay from bob's microphone to alice's output: bob's source is muted until alice hears
    // nothing, then unmuted; the delay is from the unmuting to the first loud sample alice plays.
    // The unmuting happens somewhere while pactl runs, so the figure is given as the two bounds;
    // only that bob is heard again is checked (a busy machine stretches pactl, not the chat).
    ASSERT_TRUE(pactl(bob, {"set-source-mute", "mic", "1"}));
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype n = alice.samples();
        return n > 16000 && alice.firstLoud(n - 16000) < 0;
    }, 15000));
    const qsizetype quietUntil = alice.samples();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(pactl(bob, {"set-source-mute", "mic", "0"}));
    const qint64 unmutedAfter = clock.elapsed();
    qsizetype loud = -1;
    ASSERT_TRUE(waitUntil([&] { return (loud = alice.firstLoud(quietUntil)) >= 0; }, 10000));
    const double upToMs = double(loud - quietUntil) * 1000.0 / 16000.0;
    const double fromMs = std::max(0.0, upToMs - double(unmutedAfter));
    std::printf("FIGURE voice chat latency, bob's microphone to alice's output: %.0f to %.0f ms\n", fromMs, upToMs);
    RecordProperty("latency_ms", int(upToMs));
    // A loaded machine may play a click or a broken second first: what counts is that bob's tone
    // comes back.
    EXPECT_TRUE(waitUntil([&] { return std::abs(alice.pitch(quietUntil) - 660) <= 15; }, 20000))
        << "what alice hears after the unmuting is bob's tone, not " << alice.pitch(quietUntil) << " Hz";

    // alice closes: both windows say so.
    ASSERT_TRUE(networks.enter(0));
    const auto close = alice.named(QStringLiteral("ocButton"));
    ASSERT_TRUE(close);
    alice.quor.click(close->rect.center());
    ASSERT_TRUE(networks.enter(1));
    EXPECT_TRUE(waitUntil([&] {
        const auto status = bob.named(QStringLiteral("status"));
        return status && status->text == QLatin1String("Closed...");
    }, 15000));
}

} // namespace
