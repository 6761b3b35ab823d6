// The voice chat's media path: the byte ring between the receive thread and the audio thread,
// and the UDP streams on loopback.
#include "QRAVStream.h"
#include "QRAudioRingBuffer.h"

#include "TestWait.h"

#include <QMutex>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<quint8> ringBytes(quint32 count, quint8 first)
{
    std::vector<quint8> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(AudioRingBufferTest, AFetchNeedsMoreUnreadBytesThanItTakesUntilTheWriterWraps)
{
    QRAudioRingBuffer ring(16);
    ring.store(ringBytes(6, 0).data(), 6);
    std::vector<quint8> out(6, 0xff);
    EXPECT_FALSE(ring.fetch(out.data(), 6)); // out + n == in
    EXPECT_EQ(out[0], 0xff);
    ring.store(ringBytes(1, 6).data(), 1);
    ASSERT_TRUE(ring.fetch(out.data(), 6));
    EXPECT_EQ(out, ringBytes(6, 0));
    EXPECT_EQ(ring.readOffset(), 6u);
}

TEST(AudioRingBufferTest, StoresAndFetchesSplitAtTheEndAndMoveTheWrapFlag)
{
    struct Step {
        char op; // 's' store, 'f' fetch
        quint32 length;
        bool ok;
        quint32 in, out;
        bool wrapped;
    };
    // A ring of 10: a store ending exactly at the end leaves in = 10 and the next store wraps
    // first; a store crossing the end splits; with the flag set a fetch reads past in.
    const Step steps[] = {
        {'s', 10, true, 10, 0, false}, {'f', 4, true, 10, 4, false}, {'s', 3, true, 3, 4, true},
        {'f', 8, true, 3, 2, false},   {'s', 9, true, 2, 2, true},    {'f', 9, true, 2, 1, false},
        {'f', 1, false, 2, 1, false},  {'s', 25, true, 2, 1, true},
    };
    QRAudioRingBuffer ring(10);
    quint8 next = 0;
    std::vector<quint8> all;
    for (const Step& step : steps) {
        if (step.op == 's') {
            const std::vector<quint8> bytes = ringBytes(step.length, next);
            next = quint8(next + step.length);
            ring.store(bytes.data(), step.length);
        } else {
            std::vector<quint8> out(step.length);
            EXPECT_EQ(ring.fetch(out.data(), step.length), step.ok);
        }
        EXPECT_EQ(ring.writeOffset(), step.in) << step.op << step.length;
        EXPECT_EQ(ring.readOffset(), step.out) << step.op << step.length;
        EXPECT_EQ(ring.wrapped(), step.wrapped) << step.op << step.length;
    }
}

TEST(AudioRingBufferTest, CrossingFetchReturnsTheBytesInOrder)
{
    QRAudioRingBuffer ring(10);
    ring.store(ringBytes(8, 0).data(), 8);
    std::vector<quint8> out(6);
    ASSERT_TRUE(ring.fetch(out.data(), 6));
    ring.store(ringBytes(5, 8).data(), 5); // 8, 9 at the end; 10, 11, 12 at the start
    ASSERT_TRUE(ring.fetch(out.data(), 6));
    EXPECT_EQ(out, ringBytes(6, 6));
}

TEST(AudioRingBufferTest, TheReaderCountsWhatIsUnreadAndPassesOverItAsAFetchWould)
{
    QRAudioRingBuffer ring(10);
    ring.store(ringBytes(8, 0).data(), 8);
    EXPECT_EQ(ring.unread(), 8u);
    EXPECT_FALSE(ring.skip(8)); // as fetch: more than the length must be unread
    ASSERT_TRUE(ring.skip(5));
    EXPECT_EQ(ring.unread(), 3u);
    ring.store(ringBytes(6, 8).data(), 6); // 8, 9 at the end; 10..13 at the start
    EXPECT_TRUE(ring.wrapped());
    EXPECT_EQ(ring.unread(), 9u);
    ASSERT_TRUE(ring.skip(6)); // crosses the end and follows the wrap
    EXPECT_FALSE(ring.wrapped());
    EXPECT_EQ(ring.unread(), 3u);
    std::vector<quint8> out(2);
    ASSERT_TRUE(ring.fetch(out.data(), 2));
    EXPECT_EQ(out, ringBytes(2, 11));
}

// One writer and one reader thread, the writer kept less than a ring ahead: every chunk arrives
// whole and in order (run under ThreadSanitizer by CI's sanitizer build).
TEST(AudioRingBufferTest, OneWriterAndOneReaderThreadPassEveryChunkInOrder)
{
    constexpr quint32 Chunk = 64;
    // The ring of ten chunks wraps 300 times. Each chunk is a hand-over between the two threads,
    // which on a loaded machine can wait for a time slice: the count is kept small enough to pass
    // there, the deadline far beyond it.
    constexpr int Chunks = 3000;
    QRAudioRingBuffer ring(Chunk * 10);
    std::atomic<int> fetched{0};
    std::atomic<bool> gaveUp{false};
    std::thread writer([&] {
        std::vector<quint8> bytes(Chunk);
        for (int i = 0; i < Chunks; ++i) {
            while (i - fetched.load(std::memory_order_acquire) > 6) {
                if (gaveUp.load())
                    return; // the reader stopped waiting: so does the writer
                std::this_thread::yield();
            }
            std::fill(bytes.begin(), bytes.end(), quint8(i));
            ring.store(bytes.data(), Chunk);
        }
    });
    std::vector<quint8> out(Chunk);
    int bad = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (fetched.load() < Chunks - 1 && std::chrono::steady_clock::now() < deadline) {
        if (!ring.fetch(out.data(), Chunk)) {
            std::this_thread::yield();
            continue;
        }
        const int i = fetched.load();
        bad += std::count(out.begin(), out.end(), quint8(i)) != Chunk;
        fetched.fetch_add(1, std::memory_order_release);
    }
    gaveUp = true;
    writer.join();
    EXPECT_EQ(fetched.load(), Chunks - 1); // the last chunk waits for one more byte
    EXPECT_EQ(bad, 0);
}

// A UDP port free on loopback now.
int streamFreeUdpPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(s);
    return ntohs(a.sin_port);
}

struct StreamDatagrams {
    QMutex mutex;
    std::vector<QByteArray> received;
    std::vector<QByteArray> copy()
    {
        QMutexLocker lock(&mutex);
        return received;
    }
};

TEST(AudioStreamTest, ChunksTravelAsDatagramsOfWholeFrames)
{
    const int port = streamFreeUdpPort();
    StreamDatagrams got;
    auto receiver = QRAVStream::forReceive(port, QStringLiteral("127.0.0.1"));
    receiver->setDelegate([&](const quint8* bytes, qsizetype length) {
        QMutexLocker lock(&got.mutex);
        got.received.emplace_back(reinterpret_cast<const char*>(bytes), length);
    });
    ASSERT_TRUE(receiver->start()) << receiver->errorString().toStdString();
    auto sender = QRAVStream::forSend(port, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(sender->start()) << sender->errorString().toStdString();
    // A third of a second of 44.1 kHz 16-bit stereo PCM (58800 bytes), then a small 'ima4' chunk.
    std::vector<quint8> pcm(58800);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = quint8(i * 7);
    sender->setFrameBytes(4);
    sender->sendPacket(pcm.data(), qsizetype(pcm.size()));
    std::vector<quint8> ima(34 * 41, 0x5a);
    sender->setFrameBytes(34);
    sender->sendPacket(ima.data(), qsizetype(ima.size()));
    ASSERT_TRUE(waitUntil([&] { return got.copy().size() >= 9; }, 5000));

    const std::vector<QByteArray> datagrams = got.copy();
    QByteArray pcmBack;
    for (size_t i = 0; i < datagrams.size() - 1; ++i) {
        EXPECT_LE(datagrams[i].size(), QRAVStream::MaxDatagramBytes);
        EXPECT_EQ(datagrams[i].size() % 4, 0);
        pcmBack += datagrams[i];
    }
    EXPECT_TRUE(pcmBack == QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size())));
    EXPECT_EQ(datagrams.back().size(), 34 * 41);
    EXPECT_EQ(receiver->datagramsRefused(), 0u);
    receiver->stop();
    EXPECT_FALSE(receiver->isConnected());
}

TEST(AudioStreamTest, TheReceiverTakesDatagramsOnlyFromThePeer)
{
    const int port = streamFreeUdpPort();
    std::atomic<int> taken{0};
    // The peer is 127.0.0.2; datagrams sent to 127.0.0.1 come from 127.0.0.1.
    auto receiver = QRAVStream::forReceive(port, QStringLiteral("127.0.0.2"));
    receiver->setDelegate([&](const quint8*, qsizetype) { taken.fetch_add(1); });
    ASSERT_TRUE(receiver->start());
    auto stranger = QRAVStream::forSend(port, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(stranger->start());
    const quint8 bytes[4] = {1, 2, 3, 4};
    stranger->sendPacket(bytes, 4);
    ASSERT_TRUE(waitUntil([&] { return receiver->datagramsRefused() == 1; }, 5000));
    EXPECT_EQ(taken.load(), 0);

    // A second receiver on the same port is refused, as a second voice chat would be.
    auto second = QRAVStream::forReceive(port, QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(second->start());
    EXPECT_TRUE(second->errorString().contains(QString::number(port)));
}

TEST(AudioStreamTest, AStreamThatNeverOpenedStopsAndAnUnknownHostDoesNotStart)
{
    auto idle = QRAVStream::forSend(9000, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(idle->stop());
    auto unknown = QRAVStream::forReceive(streamFreeUdpPort(), QStringLiteral("no-such-host.invalid"));
    EXPECT_FALSE(unknown->start());
    EXPECT_FALSE(unknown->isConnected());
}

} // namespace
