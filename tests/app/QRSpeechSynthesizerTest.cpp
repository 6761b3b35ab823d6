// Speech through the speech module: Qt TextToSpeech is not in the process before the first call;
// voices are listed, off the main thread, with their languages; a voice name no voice has speaks
// with the default voice; texts asked at once are spoken one after another; requests are spoken on
// the speech thread, never the caller's; what cannot be loaded or spoken is reported once. The
// speech goes through a real speech-dispatcher and a private PulseAudio server with a null sink,
// whose monitor is recorded; the Flite engine is taken when no speech-dispatcher answers.
#include "QRModule.h"
#include "QRSpeechModule.h"
#include "QRSpeechSynthesizer.h"
#include "QStringPrinting.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

struct SpeakerEvent {
    QRSpeechEvent event;
    QString voice;
    bool onMainThread;
};

// Each test runs in a process of its own (the module and its engine are chosen once a process).
class QRSpeechSynthesizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QUOR_TREE_DIR", QFile::encodeName(QFileInfo(QStringLiteral(QUOR_BINARY)).dir().absoluteFilePath(QStringLiteral(".."))));
        QRSpeechSynthesizer::setReport([this](const QString& line) { m_reports.append(line); });
    }

    void TearDown() override
    {
        if (m_observing)
            QRModule::function<QRSpeechSetObserver>(QString::fromLatin1(QRSpeechModuleName), QRSpeechSetObserverName)({});
        QRSpeechSynthesizer::setReport({});
        qunsetenv("QUOR_TREE_DIR");
        qunsetenv("SPEECHD_ADDRESS");
        qunsetenv("PULSE_SERVER");
    }

    // A private audio server and speech-dispatcher, the ones the engine reaches.
    bool startSpeech(QString* why)
    {
        m_audio = SpeechPeers::startAudioServer(why);
        if (!m_audio)
            return false;
        m_speech = SpeechPeers::startSpeechDispatcher(*m_audio, why);
        if (!m_speech)
            return false;
        qputenv("PULSE_SERVER", SpeechPeers::pulseServer(*m_audio).toUtf8());
        qputenv("SPEECHD_ADDRESS", SpeechPeers::speechAddress(*m_speech).toUtf8());
        return true;
    }

    // No speech-dispatcher answers: the engine falls back to Flite.
    void withoutSpeechDispatcher()
    {
        qputenv("SPEECHD_ADDRESS", QFile::encodeName(QStringLiteral("unix_socket:") + m_empty.filePath(QStringLiteral("none.sock"))));
    }

    // Records every speaker's events from now on.
    void observe()
    {
        QString error;
        const auto set = QRModule::function<QRSpeechSetObserver>(QString::fromLatin1(QRSpeechModuleName),
                                                                 QRSpeechSetObserverName, &error);
        ASSERT_NE(set, nullptr) << error.toStdString();
        m_observing = true;
        set([this](QRSpeechEvent event, const QString& voice) {
            const QCoreApplication* app = QCoreApplication::instance();
            QMutexLocker lock(&m_eventsMutex);
            m_events.append({event, voice, QThread::currentThread() == app->thread()});
        });
    }

    QList<SpeakerEvent> events(QRSpeechEvent kind)
    {
        QMutexLocker lock(&m_eventsMutex);
        QList<SpeakerEvent> found;
        for (const SpeakerEvent& event : std::as_const(m_events))
            if (event.event == kind)
                found.append(event);
        return found;
    }

    QList<QRSpeechEvent> order()
    {
        QMutexLocker lock(&m_eventsMutex);
        QList<QRSpeechEvent> kinds;
        for (const SpeakerEvent& event : std::as_const(m_events))
            kinds.append(event.event);
        return kinds;
    }

    bool waitForEnded(int count, int milliseconds = 60000)
    {
        return waitUntil([&] { return events(QRSpeechEvent::Ended).size() >= count; }, milliseconds);
    }

    QTemporaryDir m_empty;
    std::unique_ptr<RunningPeer> m_audio;
    std::unique_ptr<RunningPeer> m_speech;
    QStringList m_reports;
    QMutex m_eventsMutex;
    QList<SpeakerEvent> m_events;
    bool m_observing = false;
};

TEST_F(QRSpeechSynthesizerTest, TheEngineIsLoadedOnTheFirstCallAndListsItsVoices)
{
    QString why;
    REQUIRE_PEER(startSpeech(&why), why);
    ASSERT_FALSE(mapped("libQt6TextToSpeech"));
    const QStringList voices = QRSpeechSynthesizer::availableVoices();
    EXPECT_TRUE(mapped("libQt6TextToSpeech"));
    ASSERT_FALSE(voices.isEmpty());
    // speech-dispatcher's own voices, not Flite's (spd-say's columns do not show a name's
    // trailing blank).
    const QStringList daemonVoices = SpeechPeers::voiceNames(*m_speech);
    ASSERT_FALSE(daemonVoices.isEmpty());
    for (const QString& voice : voices)
        EXPECT_TRUE(daemonVoices.contains(voice.trimmed())) << voice.toStdString();
    const QString fallback = QRSpeechSynthesizer::defaultVoice();
    EXPECT_TRUE(voices.contains(fallback)) << fallback.toStdString();
    EXPECT_EQ(QRSpeechSynthesizer::availableVoices(), voices);
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(QRSpeechSynthesizerTest, WithoutSpeechDispatcherTheFliteVoicesAreListed)
{
    withoutSpeechDispatcher();
    const QStringList voices = QRSpeechSynthesizer::availableVoices();
    if (voices.isEmpty() && !m_reports.isEmpty())
        GTEST_SKIP() << "no engine without a daemon here (qt6-speech-flite-plugin): " << m_reports.first().toStdString();
    EXPECT_TRUE(voices.contains(QRSpeechSynthesizer::defaultVoice()));
    // The voices of Flite's own voice libraries.
    for (const QString& voice : voices)
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/libflite_cmu_us_%1.so.1").arg(voice)))
            << voice.toStdString();
}

TEST_F(QRSpeechSynthesizerTest, AVoiceIsChosenByItsExactNameElseTheDefaultVoiceSpeaks)
{
    QString why;
    REQUIRE_PEER(startSpeech(&why), why);
    const QStringList voices = QRSpeechSynthesizer::availableVoices();
    const QString fallback = QRSpeechSynthesizer::defaultVoice();
    ASSERT_FALSE(fallback.isEmpty());
    QString other;
    for (const QString& voice : voices)
        if (voice != fallback && voice.toUpper() != voice && !voices.contains(voice.toUpper()))
            other = voice;
    ASSERT_FALSE(other.isEmpty()) << "one voice only";
    observe();

    const struct {
        QString asked;
        QString spoken;
    } cases[] = {
        {other, other},
        {QString(), fallback},
        {QStringLiteral("No Such Voice"), fallback},
        {other.toUpper(), fallback}, // names are case-sensitive
    };
    int made = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(QRSpeechSynthesizer::speakText(QStringLiteral("a"), c.asked));
        ++made;
        ASSERT_TRUE(waitForEnded(made)) << c.asked.toStdString();
        EXPECT_EQ(events(QRSpeechEvent::Begun).last().voice, c.spoken) << c.asked.toStdString();
    }
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(QRSpeechSynthesizerTest, TextsAskedAtOnceAreSpokenOneAfterAnotherAndReachTheAudioServer)
{
    QString why;
    REQUIRE_PEER(startSpeech(&why), why);
    auto recording = SpeechPeers::startRecording(*m_audio, &why);
    REQUIRE_PEER(recording, why);
    observe();
    ASSERT_TRUE(QRSpeechSynthesizer::speakText(QStringLiteral("one two three"), QString()));
    ASSERT_TRUE(QRSpeechSynthesizer::speakText(QStringLiteral("four five six"), QString()));
    // Nothing is spoken before the caller's event loop runs: the requests returned at once.
    EXPECT_TRUE(order().isEmpty());
    ASSERT_TRUE(waitForEnded(2));
    // Each was spoken in full, the second after the first.
    EXPECT_EQ(order(), (QList<QRSpeechEvent>{QRSpeechEvent::Begun, QRSpeechEvent::Speaking, QRSpeechEvent::Ended,
                                             QRSpeechEvent::Begun, QRSpeechEvent::Speaking, QRSpeechEvent::Ended}));
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join(QLatin1Char('\n')).toStdString();
    // The speech reached the audio server's (null) output.
    EXPECT_GT(SpeechPeers::loudestSample(*recording), 1000);
}

TEST_F(QRSpeechSynthesizerTest, ARequestFromAnotherThreadIsSpokenOnTheSpeechThread)
{
    QString why;
    REQUIRE_PEER(startSpeech(&why), why);
    observe();
    bool returned = false;
    std::thread caller([&] { returned = QRSpeechSynthesizer::speakText(QStringLiteral("from a thread"), QStringLiteral("nobody")); });
    caller.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(waitForEnded(1));
    const QList<SpeakerEvent> made = events(QRSpeechEvent::Begun);
    ASSERT_EQ(made.size(), 1);
    EXPECT_FALSE(made.first().onMainThread);
    EXPECT_EQ(made.first().voice, QRSpeechSynthesizer::defaultVoice());
}

// While the speech daemon does not answer (stopped), the engine cannot be made: the list is asked
// for and the main thread goes on with its events; once the daemon answers, every voice comes, of
// every language, each with its language.
TEST_F(QRSpeechSynthesizerTest, TheVoicesAreListedOffTheMainThreadWithTheirLanguages)
{
    QString why;
    REQUIRE_PEER(startSpeech(&why), why);
    const QStringList daemonVoices = SpeechPeers::voiceNames(*m_speech);
    ASSERT_FALSE(daemonVoices.isEmpty());
    ASSERT_EQ(::kill(pid_t(m_speech->pid()), SIGSTOP), 0);
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{m_speech->pid()};

    QObject context;
    std::optional<QRSpeechVoiceList> listed;
    QRSpeechSynthesizer::listVoices(&context, [&](const QRSpeechVoiceList& list) { listed = list; });
    bool otherWork = false;
    QTimer::singleShot(0, &context, [&] { otherWork = true; });
    ASSERT_TRUE(waitUntil([&] { return otherWork; })) << "the main thread did not go on";
    EXPECT_FALSE(listed.has_value()) << "listed while the daemon was stopped";

    ASSERT_EQ(::kill(pid_t(m_speech->pid()), SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }, 120000));
    QStringList names;
    QStringList english;
    for (const QRSpeechVoice& voice : listed->voices) {
        // spd-say's columns do not show a name's trailing blank ("Cherokee ").
        names.append(voice.name.trimmed());
        if (voice.language == QStringLiteral("English"))
            english.append(voice.name);
    }
    names.sort();
    QStringList expected = daemonVoices;
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.contains(listed->defaultVoice.trimmed())) << listed->defaultVoice.toStdString();
    // espeak-ng's English voices ("English (America)", "English (Great Britain)", ...) say so.
    EXPECT_GT(english.size(), 1) << english.join(QLatin1Char(',')).toStdString();
    for (const QString& voice : std::as_const(english))
        EXPECT_TRUE(voice.startsWith(QStringLiteral("English"))) << voice.toStdString();
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(QRSpeechSynthesizerTest, AModuleThatCannotBeLoadedIsReportedOnce)
{
    qputenv("QUOR_TREE_DIR", QFile::encodeName(m_empty.path()));
    QRSpeechSynthesizer::speakText(QStringLiteral("hello"), QString());
    QRSpeechSynthesizer::speakText(QStringLiteral("hello"), QString());
    EXPECT_TRUE(QRSpeechSynthesizer::availableVoices().isEmpty());
    EXPECT_TRUE(QRSpeechSynthesizer::defaultVoice().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !m_reports.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_reports.size(), 1) << m_reports.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_reports.first().startsWith(QStringLiteral("Speech is not available: "))) << m_reports.first().toStdString();
    EXPECT_TRUE(m_reports.first().contains(QStringLiteral("libquor-speech.so"))) << m_reports.first().toStdString();
    EXPECT_FALSE(mapped("libQt6TextToSpeech"));
}

// Qt's Flite engine crashes with two speakers side by side: the texts take turns on one speaker.
// Without an audio server it cannot play: each text fails, which is reported once, and the next
// still gets its turn.
TEST_F(QRSpeechSynthesizerTest, FliteSpeakersTakeTurnsAndAFailureIsReportedOnce)
{
    withoutSpeechDispatcher();
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + m_empty.filePath(QStringLiteral("none"))));
    if (QRSpeechSynthesizer::availableVoices().isEmpty())
        GTEST_SKIP() << "no engine without a daemon here (qt6-speech-flite-plugin)";
    observe();
    for (int i = 0; i < 3; ++i)
        QRSpeechSynthesizer::speakText(QStringLiteral("hello there"), QString());
    ASSERT_TRUE(waitForEnded(3));
    QCoreApplication::processEvents();
    // One text at a time: each ends before the next begins.
    EXPECT_EQ(order(), (QList<QRSpeechEvent>{QRSpeechEvent::Begun, QRSpeechEvent::Ended, QRSpeechEvent::Begun,
                                             QRSpeechEvent::Ended, QRSpeechEvent::Begun, QRSpeechEvent::Ended}));
    ASSERT_EQ(m_reports.size(), 1) << m_reports.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_reports.first().startsWith(QStringLiteral("The text cannot be spoken: "))) << m_reports.first().toStdString();
}

} // namespace
