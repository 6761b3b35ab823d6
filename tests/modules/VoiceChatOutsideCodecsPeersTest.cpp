// A voice chat with the sound module's devices, playing into a private audio server, takes a peer's
// stream in a codec nothing here encodes: a MACE 6:1 tone (a pattern ffmpeg decodes to a steady
// tone) is played at the pitch ffmpeg hears in the same bytes, and the chat sends nothing back and
// says so; a QDesign stream offered without its codec settings is refused with a line saying why.
// The peer is the scripted far end (tests/data/peers/audiochat_peer.py); the chat's fixed UDP
// ports need a network of the test's own.
#include "AudioSink.h"
#include "CodecStreams.h"
#include "NotificationCenter.h"
#include "PrivateNetwork.h"
#include "QRAudioDeviceSet.h"
#include "QRDCCAudioChat.h"
#include "QRMessage.h"
#include "RequirePeer.h"
#include "ScriptPeer.h"
#include "TestWait.h"
#include "TonePitch.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace CodecStreams;

class VoiceChatOutsideCodecsPeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        QString why;
        sink = AudioSink::shared(&why);
        REQUIRE_PEER(sink, why);
        ASSERT_TRUE(sink->pactl({"set-default-sink", SpeechPeers::NullSink}, &why)) << why.toStdString();
        QRAudioDevices::setShared(&devices);
        NotificationCenter::defaultCenter()->addObserver(&observer, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                lines << (*message)->message();
        });
        const std::optional<QString> ready = peer.start(QStringLiteral("audiochat_peer.py"), {QStringLiteral("listen")}, &why);
        ASSERT_TRUE(ready) << why.toStdString();
        chat = std::make_unique<QRDCCAudioChat>(ready->section(u' ', 1).toInt());
        chat->setRemoteNickname(QStringLiteral("pat"));
        chat->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(chat->connect());
    }
    void TearDown() override
    {
        if (chat) {
            chat->closeConnection();
            chat->waitForThread();
            chat.reset();
        }
        peer.stop();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        QRAudioDevices::setShared(nullptr);
    }
    void replay(const std::vector<std::pair<QString, QString>>& script)
    {
        for (const auto& [command, expected] : script) {
            const std::optional<QString> answer = peer.request(command);
            ASSERT_TRUE(answer.has_value()) << command.toStdString();
            EXPECT_EQ(*answer, expected) << command.toStdString();
        }
    }
    bool said(const QString& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }

    AudioSink* sink = nullptr;
    QRAudioDeviceSet devices;
    QObject observer;
    QStringList lines;
    ScriptPeer peer;
    std::unique_ptr<QRDCCAudioChat> chat;
};

TEST_F(VoiceChatOutsideCodecsPeersTest, AMaceStreamIsPlayedAtThePitchFfmpegHearsAndNothingIsSentBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Twelve seconds of the pattern at 8 kHz (6 samples a byte), and what ffmpeg hears in it.
    const QByteArray stream = repeated(QByteArray::fromHex("0f7f0f"), 8000 / 6 * 12);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile raw(dir.filePath(QStringLiteral("stream.mac6")));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(stream);
    raw.close();
    QFile aiff(dir.filePath(QStringLiteral("stream.aifc")));
    ASSERT_TRUE(aiff.open(QIODevice::WriteOnly));
    aiff.write(aiffC(stream, "MAC6", 1, 8000, quint32(stream.size())));
    aiff.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", aiff.fileName(), "-f", "s16le", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();
    const std::vector<qint16> heard = littleEndianSamples(ffmpeg.readAllStandardOutput());
    const double expected = tonePitch(heard.data(), qsizetype(heard.size()), 300, 20, 8000);
    ASSERT_GT(expected, 100.0);

    QString why;
    REQUIRE_PEER(sink->record(&why), why);
    // 'MAC6' travels as "6CAM"; the chat takes it and plays, and cannot record in it.
    replay({{"udp 9001", "ok udp"},
            {"send AUDIOFORMAT 8000,8,1,6CAM", "ok send"},
            {"read", "ok read b'OK'"},
            {"send START", "ok send"},
            {"read", "ok read b'OK'"}});
    EXPECT_EQ(chat->format().codec, QRAudioCodec::Mac6);
    EXPECT_TRUE(waitUntil([&] {
        return said(QStringLiteral("The audio chat with pat is in MACE 6:1, which is played here but cannot be recorded: pat hears "
                                   "nothing from this side"));
    })) << lines.join(u'\n').toStdString();
    const qsizetype start = sink->recordedSamples();
    // A third of a second a datagram, as a capture sends them.
    replay({{QStringLiteral("streamudp 9000 %1 444 333").arg(raw.fileName()), "ok streamudp"}});
    ASSERT_TRUE(waitUntil([&] { return sink->loudSpan(300, start) >= 3.0; }, 45000))
        << "datagrams received: " << chat->datagramsReceived();
    EXPECT_NEAR(sink->pitch(start), expected, expected * 0.05);
    EXPECT_GT(chat->outputLevel(), 0);
    // Nothing came from this side, and no microphone was tried in a codec it cannot record in.
    EXPECT_TRUE(peer.request(QStringLiteral("datagrams")).value_or(QString()).startsWith(QStringLiteral("ok datagrams 0")));
    EXPECT_FALSE(said(QStringLiteral("Error:"))) << lines.join(u'\n').toStdString();
}

TEST_F(VoiceChatOutsideCodecsPeersTest, AQDesignStreamWithoutItsSettingsIsRefusedSayingWhy)
{
    replay({{"send AUDIOFORMAT 22050,16,2,2MDQ", "ok send"}, {"read", "ok read b'QUIT'"}, {"closed", "ok closed"}});
    EXPECT_TRUE(waitUntil([&] {
        return said(QStringLiteral("The audio chat with pat is refused: its sound is in QDesign Music 2, which cannot be played here: "
                                   "the peer sent no codec settings, without which it cannot be decoded"));
    })) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return chat->isFinished(); }));
}

} // namespace
