// The voice chat's control protocol against a scripted peer (tests/data/peers/audiochat_peer.py)
// that replays each sequence line by line, and its media against the peer's UDP sockets. The
// chat's fixed UDP ports need a network of the test's own. The microphone and the output are
// fakes here (the real ones are the sound module's, tested with PulseAudio in tests/modules).
#include "QRAudioDevices.h"
#include "QRDCCAudioChat.h"

#include "DCCTestSupport.h"
#include "NotificationCenter.h"
#include "PrivateNetwork.h"
#include "QStringPrinting.h"
#include "RequirePeer.h"
#include "ScriptPeer.h"
#include "TestWait.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// A microphone that captures silence in the chat's format: a chunk of a third of a second every
// 50 ms; and an output that pulls 1024 frames every 20 ms and keeps the loudest sample.
class ChatFakeCapture final : public QRSoundCapture {
public:
    ~ChatFakeCapture() override { stop(); }
    bool start(const QRAudioCodec::Format& format, ChunkReceiver onChunk, QString*) override
    {
        const int frames = std::max(1, format.sampleRate / 3 / QRAudioCodec::samplesPerFrame(format));
        m_stop = false;
        m_thread = std::thread([this, format, frames, onChunk] {
            std::vector<qint16> silence(size_t(frames * QRAudioCodec::samplesPerFrame(format) * format.channelCount));
            std::vector<quint8> encoded(size_t(frames * QRAudioCodec::frameBytes(format)));
            QRAudioCodec::Encoder encoder(format);
            while (!m_stop) {
                onChunk(encoded.data(), encoder.encode(silence.data(), frames, encoded.data()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        return true;
    }
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int level() const override { return 7; }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ChatFakeOutput final : public QRSoundOutput {
public:
    ~ChatFakeOutput() override { stop(); }
    bool start(Renderer render, QString*) override
    {
        m_stop = false;
        m_thread = std::thread([this, render] {
            std::vector<qint16> frames(2048);
            while (!m_stop) {
                render(frames.data(), 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        return true;
    }
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ChatFakeDevices final : public QRAudioDevices {
public:
    std::unique_ptr<QRSoundCapture> makeCapture() override { return std::make_unique<ChatFakeCapture>(); }
    std::unique_ptr<QRSoundOutput> makeOutput() override { return std::make_unique<ChatFakeOutput>(); }
    QList<QRAudioInput> inputs() override { return {{"fake", QStringLiteral("fake")}}; }
};

class DCCAudioChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        QRAudioDevices::setShared(&m_devices);
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QStringLiteral("DCCAudioChatDidFinishHandshake"), nullptr,
                                                         [this](const Notification&) { ++m_handshakes; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        if (m_chat) {
            m_chat->closeConnection();
            m_chat->waitForThread();
            m_chat.reset();
        }
        m_peer.stop();
        QRAudioDevices::setShared(nullptr);
    }

    // The peer, listening (the chat connects) or connecting to the listening chat.
    bool startPeer(bool peerListens, const std::function<void(QRDCCAudioChat&)>& configure = {})
    {
        QString why;
        if (peerListens) {
            const std::optional<QString> ready = m_peer.start(QStringLiteral("audiochat_peer.py"),
                                                              {QStringLiteral("listen")}, &why);
            if (!ready) {
                ADD_FAILURE() << why.toStdString();
                return false;
            }
            m_chat = std::make_unique<QRDCCAudioChat>(ready->section(u' ', 1).toInt());
            m_chat->setRemoteNickname(QStringLiteral("pat"));
            m_chat->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
            if (configure)
                configure(*m_chat);
            return m_chat->connect();
        }
        m_chat = std::make_unique<QRDCCAudioChat>(0);
        m_chat->setRemoteNickname(QStringLiteral("pat"));
        m_chat->setBindingAddress(QStringLiteral("127.0.0.1"));
        if (configure)
            configure(*m_chat);
        if (!m_chat->listen())
            return false;
        if (!waitUntil([&] { return m_chat->isListen(); }, 10000))
            return false;
        const std::optional<QString> ready = m_peer.start(QStringLiteral("audiochat_peer.py"),
                                                          {QStringLiteral("connect"), QStringLiteral("127.0.0.1"),
                                                           QString::number(m_chat->dccPort())},
                                                          &why);
        if (!ready)
            ADD_FAILURE() << why.toStdString();
        return ready.has_value();
    }
    // Runs peer commands in order; each is "command => expected answer".
    void replay(const std::vector<std::pair<QString, QString>>& script)
    {
        for (const auto& [command, expected] : script) {
            // The request runs the main thread's loop while the peer works: the chat posts to it.
            const std::optional<QString> answer = m_peer.request(command);
            ASSERT_TRUE(answer.has_value()) << command.toStdString();
            EXPECT_EQ(*answer, expected) << command.toStdString();
        }
    }
    QStringList datagramSizes()
    {
        const std::optional<QString> answer = m_peer.request(QStringLiteral("datagrams"));
        return answer ? answer->section(u' ', 3).split(u',', Qt::SkipEmptyParts) : QStringList();
    }

    ChatFakeDevices m_devices;
    QObject m_observer;
    int m_handshakes = 0;
    ScriptPeer m_peer;
    std::unique_ptr<QRDCCAudioChat> m_chat;
};

TEST_F(DCCAudioChatTest, ListeningSideOffersItsFormatStartsAndStreams)
{
    // A preset codec without a rate is no format: the capture settings are offered.
    ASSERT_TRUE(startPeer(false, [](QRDCCAudioChat& chat) { chat.setCompressionType(QRAudioCodec::Ulaw); }));
    replay({{"udp 9000", "ok udp"},
            {"read", "ok read b'AUDIOFORMAT 8000,16,1,4ami'"},
            {"send ok", "ok send"}, // lower case counts
            {"read", "ok read b'START'"},
            {"send START", "ok send"}, // the listening side is not told to start
            {"read", "ok read b'ERROR -50'"},
            {"send OK", "ok send"},
            {"quiet 300", "ok quiet"}});
    ASSERT_TRUE(waitUntil([&] { return m_handshakes == 1; }));
    EXPECT_EQ(m_chat->format().codec, QRAudioCodec::Ima4);
    // The microphone's chunks (8000 Hz 'ima4': 41 packets of 34 bytes) reach the peer's port 9000
    // as datagrams of whole packets; the peer's datagrams to 9001 reach the chat.
    ASSERT_TRUE(waitUntil([&] { return datagramSizes().size() >= 3; }));
    for (const QString& size : datagramSizes())
        EXPECT_EQ(size.toInt() % 34, 0) << size.toStdString();
    replay({{"sendudp 9001 5 340", "ok sendudp"}});
    EXPECT_TRUE(waitUntil([&] { return m_chat->datagramsReceived() == 5; }));

    // After the handshake: a second OK is ignored, an error line is never answered, an unknown
    // command is; QUIT is answered and the listening side keeps the control connection.
    replay({{"send OK", "ok send"},
            {"send ERROR -50", "ok send"},
            {"quiet 300", "ok quiet"},
            {"send HELLO there", "ok send"},
            {"read", "ok read b'ERROR -50'"},
            {"send QUIT", "ok send"},
            {"read", "ok read b'OK'"},
            {"quiet 300", "ok quiet"}});
    EXPECT_TRUE(m_chat->isConnected());
    m_chat->closeConnection();
    replay({{"read", "ok read b'QUIT'"}, {"closed", "ok closed"}});
    EXPECT_TRUE(waitUntil([&] { return m_chat->isFinished(); }));
}

TEST_F(DCCAudioChatTest, ListeningSideSendsAValidPresetAndSaysWhenItCannotSendOne)
{
    struct Preset {
        int rate, size, channels, codecID;
        const char* line;
        const char* said; // the chat's line about a preset it cannot send; none for one it sends
    };
    const Preset presets[] = {
        {22050, 16, 2, 7, "ok read b'AUDIOFORMAT 22050,16,2,walu'", nullptr},
        {11025, 8, 1, 1, "ok read b'AUDIOFORMAT 11025,8,1,sowt'", nullptr},
        {22050, 24, 2, 7, "ok read b'AUDIOFORMAT 8000,16,1,4ami'",
         "The audio format 22050 Hz, 24 bits, 2 channel(s), ulaw cannot be sent; the audio chat with pat uses 8000 Hz, 16 bits, "
         "1 channel(s), ima4"},
        {22050, 16, 2, 4, "ok read b'AUDIOFORMAT 8000,16,1,4ami'",
         "The audio format 22050 Hz, 16 bits, 2 channel(s), MAC3 cannot be sent; the audio chat with pat uses 8000 Hz, 16 bits, "
         "1 channel(s), ima4"},
        {22050, 16, 2, 9, "ok read b'AUDIOFORMAT 8000,16,1,4ami'",
         "The audio format 22050 Hz, 16 bits, 2 channel(s), QDM2 cannot be sent; the audio chat with pat uses 8000 Hz, 16 bits, "
         "1 channel(s), ima4"}};
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.line);
        TearDown();
        SetUp();
        DisplayLines shown;
        ASSERT_TRUE(startPeer(false, [&](QRDCCAudioChat& chat) {
            chat.setSampleRate(preset.rate);
            chat.setSampleSize(preset.size);
            chat.setChannelCount(preset.channels);
            chat.setCompressionType(QRAudioCodec::compressionTypeWithID(preset.codecID));
        }));
        replay({{"read", preset.line}});
        if (preset.said)
            EXPECT_TRUE(waitUntil([&] { return shown.contains(QString::fromLatin1(preset.said)); })) << shown.lines().join(u'\n').toStdString();
        else
            EXPECT_FALSE(shown.contains(QStringLiteral("cannot be sent")));
    }
}

TEST_F(DCCAudioChatTest, ConnectingSideTakesTheFormatAndAnswersEachStep)
{
    ASSERT_TRUE(startPeer(true));
    replay({{"udp 9001", "ok udp"},
            {"send START", "ok send"}, // before the format: out of place
            {"read", "ok read b'ERROR -50'"},
            {"send AUDIOFORMAT 11025,8,1,sowt", "ok send"},
            {"read", "ok read b'OK'"},
            {"send START", "ok send"},
            {"read", "ok read b'OK'"}});
    ASSERT_TRUE(waitUntil([&] { return m_handshakes == 1; }));
    const QRAudioCodec::Format format = m_chat->format();
    EXPECT_EQ(format.sampleRate, 11025);
    EXPECT_EQ(format.sampleSize, 8);
    EXPECT_EQ(format.codec, QRAudioCodec::Twos);
    ASSERT_TRUE(waitUntil([&] { return !datagramSizes().isEmpty(); }));
    // The peer ends: the connecting side answers, then quits and closes.
    replay({{"send QUIT", "ok send"}, {"read", "ok read b'OK'"}, {"read", "ok read b'QUIT'"}, {"closed", "ok closed"}});
    EXPECT_TRUE(waitUntil([&] { return m_chat->isFinished(); }));
}

TEST_F(DCCAudioChatTest, AnUnusableFormatMakesTheConnectingSideUseItsOwn)
{
    const char* lines[] = {"AUDIOFORMAT 8000,24,1,4ami", "AUDIOFORMAT 999,16,1,4ami", "AUDIOFORMAT 8000,16,3,4ami",
                           "AUDIOFORMAT 8000,16,1,xyzw", "AUDIOFORMAT 8000,16,1,ab", "AUDIOFORMAT"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        TearDown();
        SetUp();
        ASSERT_TRUE(startPeer(true));
        DisplayLines shown;
        replay({{QStringLiteral("send %1").arg(QLatin1String(line)), "ok send"}, {"read", "ok read b'OK'"}});
        const QRAudioCodec::Format format = m_chat->format();
        EXPECT_EQ(format.sampleRate, 8000);
        EXPECT_EQ(format.sampleSize, 16);
        EXPECT_EQ(format.channelCount, 1);
        EXPECT_EQ(format.codec, QRAudioCodec::Ima4);
        EXPECT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("cannot be used")); }));
    }
}

TEST_F(DCCAudioChatTest, AStreamInACodecNoDecoderTakesIsRefusedWithALineAndAQuit)
{
    // A codec decoded outside, where the devices make no decoder of it (the real decoders are
    // tested with the sound module): nothing could go either way.
    ASSERT_TRUE(startPeer(true));
    DisplayLines shown;
    replay({{"udp 9001", "ok udp"},
            {"send AUDIOFORMAT 8000,8,1,3CAM", "ok send"},
            {"read", "ok read b'QUIT'"},
            {"closed", "ok closed"}});
    EXPECT_TRUE(waitUntil([&] {
        return shown.contains(QStringLiteral("The audio chat with pat is refused: its sound is in MACE 3:1, which cannot be played "
                                             "here: no decoder of it is installed"));
    })) << shown.lines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_chat->isFinished(); }));
    EXPECT_EQ(m_handshakes, 0);
    EXPECT_TRUE(datagramSizes().isEmpty());
}

TEST_F(DCCAudioChatTest, MissingAudioDevicesAndASecondChatAreReportedInLines)
{
    QRAudioDevices::setShared(nullptr);
    DisplayLines shown;
    ASSERT_TRUE(startPeer(true));
    QRDCCAudioChat second(0);
    second.setRemoteNickname(QStringLiteral("sam"));
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(shown.contains(QStringLiteral("Error: the audio chat with sam is refused: another audio chat is running")));
    replay({{"send AUDIOFORMAT 8000,16,1,4ami", "ok send"}, {"read", "ok read b'OK'"}, {"send START", "ok send"}, {"read", "ok read b'OK'"}});
    EXPECT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("Error: no audio devices are available for the audio chat with pat")); }));
}

} // namespace
