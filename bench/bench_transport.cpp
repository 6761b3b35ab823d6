// The receive path: cutting received bytes into lines (against a plain memchr scan of the same
// bytes), and whole lines per second from a sender on a loopback socket to the delegate on the
// connection's thread.
#include "BenchMain.h"
#include "QRAppServices.h"
#include "QRCFSocket.h"
#include "QRCFSocketDelegate.h"
#include "QRHeldLines.h"
#include "QRLineSplitter.h"
#include "QRObject.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Channel traffic as a busy server sends it: prefixes, commands and texts of varied length.
QByteArray makeTraffic(int lines)
{
    static const char* const texts[] = {
        "hi",
        "anyone around who knows how to set up a bouncer?",
        "\x02bold\x02 and \x03" "4,1colour\x03 in one line, the way people actually write on IRC these days",
        "ok",
        "I pushed the fix to the branch, the build is green again; can you look at the review when you have a minute",
    };
    QByteArray traffic;
    // An estimate of the bytes per line that spares most regrowth; a low one would cost only time.
    // The count is widened before the product.
    traffic.reserve(qsizetype(lines) * 110);
    for (int i = 0; i < lines; ++i) {
        traffic += ":nick" + QByteArray::number(i % 97) + "!~user@host-" + QByteArray::number(i % 251)
            + ".example.net PRIVMSG #channel :" + texts[i % 5] + "\r\n";
    }
    return traffic;
}

void BM_SplitLines(benchmark::State& state)
{
    const QByteArray traffic = makeTraffic(20000);
    const qsizetype chunk = QRCFSocket::readChunkSize;
    QRLineSplitter splitter;
    quint64 total = 0;
    for (auto _ : state) {
        for (qsizetype at = 0; at < traffic.size(); at += chunk) {
            // A chunk can end inside a line, so one splitter serves all chunks; the last chunk may
            // be shorter. Reading line[0] needs a line of at least one byte, which makeTraffic
            // ensures.
            splitter.feed(traffic.constData() + at, qMin(chunk, traffic.size() - at), [&](const char* line, qsizetype n) {
                total += quint64(n) + quint8(line[0]);
                return true;
            });
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(qint64(state.iterations()) * traffic.size());
}
BENCHMARK(BM_SplitLines);

// The floor: finding every LF with memchr and nothing else.
void BM_MemchrScan(benchmark::State& state)
{
    const QByteArray traffic = makeTraffic(20000);
    quint64 total = 0;
    for (auto _ : state) {
        const char* p = traffic.constData();
        const char* const end = p + traffic.size();
        while (p < end) {
            const void* hit = std::memchr(p, '\n', std::size_t(end - p));
            if (!hit)
                break;
            const char* q = static_cast<const char*>(hit);
            // Counts the CR but not the LF. The traffic ends with an LF, so the last hit leaves p
            // at end and the loop stops there.
            total += quint64(q - p);
            p = q + 1;
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(qint64(state.iterations()) * traffic.size());
}
BENCHMARK(BM_MemchrScan);

// Lines held while the windows are behind, as the transport holds them: a full read-ahead of
// channel lines appended to the ring of held lines, then taken from its front in order, each copied
// out for its hand-over. Arg 1 holds them the way they were held before, a block of its own each in
// a deque, for comparison. Items are lines.
void BM_HoldLines(benchmark::State& state)
{
    const bool blocks = state.range(0) == 1;
    const QByteArray traffic = makeTraffic(20000);
    std::vector<std::pair<const char*, qsizetype>> lines;
    QRLineSplitter splitter;
    splitter.feed(traffic.constData(), traffic.size(), [&](const char* line, qsizetype n) {
        // The pointers are used long after this callback, which relies on them pointing into
        // traffic; it must stay alive and unchanged until the timed loop is over.
        lines.emplace_back(line, n);
        return true;
    });
    // The fill loop below pushes while the ring is under the limit, so the last line can pass it;
    // the extra two chunks and one longest line leave room for that.
    constexpr qsizetype RingSize = QRCFSocket::ReadAheadLimit + 2 * QRCFSocket::readChunkSize + QRLineSplitter::maxLineLength;
    QRHeldLines ring(RingSize, RingSize);
    struct Block {
        QByteArray bytes;
        bool flag;
    };
    std::deque<Block> deque;
    char copy[QRLineSplitter::maxLineLength];
    quint64 total = 0;
    qint64 handed = 0;
    // Kept from one round to the next and wrapped after the last line, so rounds begin at
    // different lines and may hold different numbers of them. That is why handed counts the lines
    // for the item rate.
    std::size_t next = 0;
    for (auto _ : state) {
        // Fill up to the read-ahead limit, then hand everything over.
        qsizetype held = 0;
        while (held < QRCFSocket::ReadAheadLimit) {
            const auto& [line, n] = lines[next];
            next = next + 1 == lines.size() ? 0 : next + 1;
            if (blocks) {
                deque.push_back({QByteArray(line, n), false});
                // Only the text's bytes count here, while the ring reports its own occupied(), so
                // a round can hold a different number of lines in each variant; compare items per
                // second, not time per round.
                held += n;
            } else {
                ring.push(line, n, false);
                held = ring.occupied();
            }
        }
        if (blocks) {
            while (!deque.empty()) {
                // Moved out before pop_front destroys the element. The block's bytes are freed at
                // the end of each turn, inside the timed part.
                const Block block = std::move(deque.front());
                deque.pop_front();
                total += quint64(block.bytes.size()) + quint8(block.bytes.front());
                ++handed;
            }
        } else {
            while (!ring.empty()) {
                const QRHeldLines::Line line = ring.front();
                // The copy comes before pop(), after which the bytes at the front may no longer be
                // relied on.
                std::memcpy(copy, line.bytes, std::size_t(line.length));
                const qsizetype n = line.length;
                ring.pop();
                total += quint64(n) + quint8(copy[0]);
                ++handed;
            }
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(handed);
}
BENCHMARK(BM_HoldLines)->Arg(0)->Arg(1);

// Counts lines on the connection's thread and wakes the waiting benchmark thread once, when the
// count equals expected. Set expected before the transport exists, as it is a plain field read
// from the other thread.
class CountingDelegate : public QRCFSocketDelegate {
public:
    void availableDataFromSocket(const char*, quint32) override
    {
        if (++lines == expected) {
            // The count changes outside the mutex, but the notice needs it: a waiter that has just
            // found the count too low holds the mutex until it sleeps, so the notice cannot fall
            // in between and be lost.
            std::lock_guard<std::mutex> lock(mutex);
            done.notify_all();
        }
    }
    void socketProxyRefused(QRCFSocket*, int) override {}
    void postMessage(const QString&, const QString&, QRMessage::Type, QObject*) override {}
    quint32 textEncoding() const override { return 4; }

    std::atomic<qint64> lines{0};
    qint64 expected = 0;
    std::mutex mutex;
    std::condition_variable done;
};

// A listening socket on 127.0.0.1 whose one client gets payload and is then closed.
class Sender {
public:
    explicit Sender(const QByteArray& payload)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind lets the system pick a free one and getsockname writes it
        // back. Listening starts before the thread does, so a client can connect before accept is
        // reached.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, payload] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            // send may take only part of the bytes, so the rest is offered again from sent. A
            // failed accept skips the loop and a failed send ends it.
            for (qsizetype sent = 0; client >= 0 && sent < payload.size();) {
                const ssize_t n = ::send(client, payload.constData() + sent, std::size_t(payload.size() - sent), 0);
                if (n <= 0)
                    break;
                sent += n;
            }
            if (client >= 0)
                ::close(client);
        });
    }
    ~Sender()
    {
        // The thread uses the listener in accept, so it is joined before the close. This blocks
        // until a client has come and its sending has ended.
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

void BM_ReceiveLinesThroughLoopback(benchmark::State& state)
{
    const int lineCount = int(state.range(0));
    const QByteArray traffic = makeTraffic(lineCount);
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    QThread connectionThread;
    connectionThread.start();
    // Has no parent, as moveToThread requires. Calls invoked on it run in the connection thread's
    // event loop.
    QObject* context = new QObject;
    context->moveToThread(&connectionThread);

    for (auto _ : state) {
        CountingDelegate delegate;
        delegate.expected = lineCount;
        Sender sender(traffic);
        QRCFSocket* transport = nullptr;
        const auto start = std::chrono::steady_clock::now();
        // Blocking until the call has run keeps the captured references valid and sets transport
        // before it is used below. The clock is already running, so connecting is part of the
        // time.
        QMetaObject::invokeMethod(context, [&] {
            transport = new QRCFSocket(&delegate, false);
            transport->connectToHost(QStringLiteral("127.0.0.1"), sender.port());
        }, Qt::BlockingQueuedConnection);
        {
            std::unique_lock<std::mutex> lock(delegate.mutex);
            // The condition is tested before sleeping and after each wake-up, so a count reached
            // early does not hang and a spurious wake-up does not end the wait.
            delegate.done.wait(lock, [&] { return delegate.lines.load() >= lineCount; });
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Deleted on the thread that made it, and waited for, so no callback can still be using
        // delegate when it goes out of scope at the end of this turn.
        QMetaObject::invokeMethod(context, [&] { delete transport; }, Qt::BlockingQueuedConnection);
    }
    connectionThread.quit();
    connectionThread.wait();
    delete context; // its thread has ended
    // The rate divides by the manual time set above: one iteration of 1,000,000 lines in 0.5 s
    // gives 2,000,000.
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()) * lineCount,
                                                       benchmark::Counter::kIsRate);
    state.SetBytesProcessed(qint64(state.iterations()) * traffic.size());
}
BENCHMARK(BM_ReceiveLinesThroughLoopback)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
