// The voice chat's jitter buffer over its playback ring, fed with arrival patterns as they were
// seen: a microphone's chunks of a third of a second with network jitter, a source that hands
// over 2 s at a time (PulseAudio's sine source), a network stall, a backlog of seconds, and a
// sender whose clock runs fast. Every sample carries its place in the stream, so the test sees
// what was played, in which order, how late, and what was passed over.
#include "QRAudioRingBuffer.h"
#include "QRDCCAudioChat.h"
#include "QRJitterBuffer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Pass = 1024; // samples of one render pass, as a sound server asks

// The value that stands for stream sample seq (never 0: silence is 0).
qint16 valueOf(qint64 seq)
{
    return qint16(seq % 32000 + 1);
}

struct Arrival {
    double atMs;  // when the chunk arrives
    int samples;  // the next samples of the stream it carries
};

struct Outcome {
    qint64 firstPlayedMs = -1;
    std::vector<double> shareBySecond; // of each second from the first played sample on
    quint64 gapsAfterMs = 0;           // times it ran dry after settleMs
    qint64 skipped = 0;
    double maxDelayMs = 0;             // from a sample's arrival to its playing
    double maxDelayAfterMs = 0;        // the same, after settleMs
    qint64 played = 0;
    qint64 arrived = 0;
    bool inOrder = true;
};

// Renders passes until untilMs, storing each chunk into the ring when its time has come.
Outcome playThrough(const std::vector<Arrival>& arrivals, double untilMs, double settleMs)
{
    QRAudioRingBuffer ring(QRDCCAudioChat::PlaybackRingBytes);
    QRJitterBuffer jitter;
    Outcome out;
    std::vector<double> arrivedAt; // by stream sample
    std::vector<qint16> chunk;
    std::vector<qint16> mono(Pass);
    size_t nextArrival = 0;
    qint64 next = 0; // the stream sample the ring gives next
    quint64 skippedBefore = 0;
    std::vector<qint64> playedBySecond;
    std::vector<qint64> passesBySecond;
    for (qint64 pass = 0;; ++pass) {
        const double now = double(pass) * Pass * 1000.0 / Rate;
        if (now >= untilMs)
            break;
        while (nextArrival < arrivals.size() && arrivals[nextArrival].atMs <= now) {
            const Arrival& a = arrivals[nextArrival++];
            chunk.resize(size_t(a.samples));
            for (int i = 0; i < a.samples; ++i) {
                chunk[size_t(i)] = valueOf(qint64(arrivedAt.size()));
                arrivedAt.push_back(a.atMs);
            }
            ring.store(chunk.data(), quint32(a.samples * 2));
        }
        const quint64 gapsBefore = jitter.gaps();
        const quint32 played = jitter.pull(ring, mono.data(), Pass);
        if (jitter.gaps() > gapsBefore && now >= settleMs)
            out.gapsAfterMs += jitter.gaps() - gapsBefore;
        next += qint64(jitter.skipped() - skippedBefore);
        skippedBefore = jitter.skipped();
        for (quint32 i = 0; i < played; ++i, ++next) {
            if (mono[i] != valueOf(next) || next >= qint64(arrivedAt.size()))
                out.inOrder = false;
            const double delay = now + i * 1000.0 / Rate - arrivedAt[size_t(std::min<qint64>(next, qint64(arrivedAt.size()) - 1))];
            out.maxDelayMs = std::max(out.maxDelayMs, delay);
            if (now >= settleMs)
                out.maxDelayAfterMs = std::max(out.maxDelayAfterMs, delay);
        }
        for (quint32 i = played; i < Pass; ++i)
            if (mono[i] != 0)
                out.inOrder = false;
        out.played += played;
        if (played && out.firstPlayedMs < 0)
            out.firstPlayedMs = qint64(now);
        if (out.firstPlayedMs >= 0) {
            const size_t second = size_t((now - double(out.firstPlayedMs)) / 1000.0);
            playedBySecond.resize(std::max(playedBySecond.size(), second + 1));
            passesBySecond.resize(playedBySecond.size());
            playedBySecond[second] += played;
            passesBySecond[second] += Pass;
        }
    }
    // The last second is cut short by the end of the run.
    for (size_t s = 0; s + 1 < playedBySecond.size(); ++s)
        out.shareBySecond.push_back(double(playedBySecond[s]) / double(passesBySecond[s]));
    out.skipped = qint64(jitter.skipped());
    out.arrived = qint64(arrivedAt.size());
    return out;
}

// Chunks of samples every periodMs from startMs until untilMs, each late by the next of jitterMs.
std::vector<Arrival> regular(int samples, double periodMs, double untilMs, const std::vector<double>& jitterMs,
                             double startMs = 0)
{
    std::vector<Arrival> arrivals;
    size_t i = 0;
    for (double at = startMs; at < untilMs; at += periodMs, ++i)
        arrivals.push_back({at + jitterMs[i % jitterMs.size()], samples});
    return arrivals;
}

// Network delays seen on a loaded machine, in ms (never early: a datagram cannot come before it
// was sent).
const std::vector<double> NetworkJitter = {4, 19, 2, 41, 11, 7, 63, 3, 25, 9, 14, 0, 37, 6, 22};

double minShare(const Outcome& out, size_t fromSecond)
{
    double least = 1;
    for (size_t s = fromSecond; s < out.shareBySecond.size(); ++s)
        least = std::min(least, out.shareBySecond[s]);
    return least;
}

TEST(JitterBufferTest, AMicrophonesChunksThroughAJitteryNetworkPlayWithoutGapsOrLoss)
{
    const Outcome out = playThrough(regular(Rate / 3, 1000.0 / 3, 30000, NetworkJitter), 30000, 3000);
    EXPECT_TRUE(out.inOrder);
    EXPECT_EQ(out.skipped, 0);
    EXPECT_EQ(out.gapsAfterMs, 0u);
    EXPECT_GE(minShare(out, 3), 0.999);
    // The delay stays what the arrivals need: a chunk, the largest jitter and a margin.
    EXPECT_LT(out.maxDelayAfterMs, 800);
}

TEST(JitterBufferTest, ASourceThatHandsOverTwoSecondsAtATimeIsPlayedWhole)
{
    // 2 s at a time, as PulseAudio's sine source delivers, each burst a little late or not.
    const Outcome out = playThrough(regular(2 * Rate, 2000, 40000, {0, 12, 3, 30, 7, 0, 21}), 40000, 6000);
    EXPECT_TRUE(out.inOrder);
    EXPECT_EQ(out.skipped, 0);
    EXPECT_EQ(out.gapsAfterMs, 0u);
    // Every second after the first few carries sound throughout (before the mend: 0.4 s of 2).
    EXPECT_GE(minShare(out, 6), 0.999);
    ASSERT_GT(out.shareBySecond.size(), 30u);
    // Played a burst behind: the oldest sample of a burst is 2 s old when it comes.
    EXPECT_LT(out.maxDelayAfterMs, 2500);
}

TEST(JitterBufferTest, AfterANetworkStallTheDelayCoversTheNextOneAndNothingIsLost)
{
    // Chunks of a third of a second; the ones due at 10.0, 10.33 and 10.67 s come together at
    // 10.9 s; the same at 20 s.
    std::vector<Arrival> arrivals = regular(Rate / 3, 1000.0 / 3, 30000, NetworkJitter);
    for (Arrival& a : arrivals) {
        for (double stall : {10000.0, 20000.0})
            if (a.atMs >= stall && a.atMs < stall + 900)
                a.atMs = stall + 900;
    }
    const Outcome out = playThrough(arrivals, 30000, 3000);
    EXPECT_TRUE(out.inOrder);
    EXPECT_EQ(out.skipped, 0);
    // The first stall is heard once; the delay it left covers the second.
    EXPECT_EQ(out.gapsAfterMs, 1u);
    EXPECT_GE(minShare(out, 12), 0.999);
}

TEST(JitterBufferTest, OnlyWhatWaitsBeyondTheBearableDelayIsPassedOver)
{
    // 5 s of sound at once (a receiver that was held up), then chunks as they come.
    std::vector<Arrival> arrivals{{0, 5 * Rate}};
    for (const Arrival& a : regular(Rate / 3, 1000.0 / 3, 20000, NetworkJitter, 1000.0 / 3))
        arrivals.push_back(a);
    const Outcome out = playThrough(arrivals, 20000, 0);
    EXPECT_TRUE(out.inOrder);
    // What was older than 3 s went: the first 2 s of the backlog, and what aged past 3 s while
    // the first sound waited its margin (80 ms); the rest played, up to 3 s old.
    EXPECT_GE(out.skipped, 2 * Rate - 2);
    EXPECT_LE(out.skipped, 2 * Rate + Rate / 10 + Pass);
    EXPECT_GE(out.maxDelayMs, 2900);
    EXPECT_LE(out.maxDelayMs, 3000 + 1000.0 / 3 + 100);
    EXPECT_EQ(out.gapsAfterMs, 0u);
}

TEST(JitterBufferTest, ASenderWhoseClockRunsFastIsKeptWithinTheBearableDelay)
{
    // 2 % more sound than plays: the delay grows until it reaches the bearable one, then the
    // oldest goes; the sound never stops.
    const Outcome out = playThrough(regular(Rate / 3, 1000.0 / 3 / 1.02, 240000, NetworkJitter), 240000, 3000);
    EXPECT_TRUE(out.inOrder);
    EXPECT_GT(out.skipped, 0);
    EXPECT_EQ(out.gapsAfterMs, 0u);
    EXPECT_LE(out.maxDelayMs, 3000 + 1000.0 / 3 + 100);
    EXPECT_GE(minShare(out, 3), 0.999);
}

} // namespace
