// Display lines travel as one post each from a producer thread to the main thread. This measures
// the throughput of that path, the round trip of a waiting post, the synchronous dispatch, and
// how many heap allocations one post costs the producer.
#include "NotificationCenter.h"
#include "QRMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Allocations made by threads that asked to be counted.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void runMainUntil(const std::atomic<long>& delivered, long target)
{
    while (delivered.load(std::memory_order_relaxed) < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the benchmark's batches: a producer thread calls post state.range(0) times while the main
// thread delivers until delivered reaches that. Sets the items processed and, when counted, the
// producer's heap allocations per post ("allocs/post").
template <class Post>
void postInBatches(benchmark::State& state, std::atomic<long>& delivered, Post post, bool counted)
{
    const long batch = state.range(0);
    long allocations = 0;
    long posts = 0;
    for (auto _ : state) {
        delivered = 0;
        std::thread producer([&] {
            t_counting = counted;
            const long before = g_allocations.load();
            for (long i = 0; i < batch; ++i)
                post();
            allocations += g_allocations.load() - before;
            t_counting = false;
        });
        runMainUntil(delivered, batch);
        producer.join();
        posts += batch;
    }
    state.SetItemsProcessed(posts);
    if (counted)
        state.counters["allocs/post"] = double(allocations) / double(posts);
}

// A producer posts display records without waiting; the main thread delivers them.
void BM_AsyncPostWorkerToMain(benchmark::State& state)
{
    NotificationCenter centre;
    QObject context, display;
    std::atomic<long> delivered{0};
    centre.addObserver(&display, QRMessageNeedDisplay, &context, [&](const Notification& n) {
        benchmark::DoNotOptimize(n.payloadAs<std::shared_ptr<const QRMessage>>());
        delivered.fetch_add(1, std::memory_order_relaxed);
    });
    // The record itself (one make_shared) is the producer's; the payload holds its shared_ptr
    // without a box of its own; the rest is the centre's.
    postInBatches(state, delivered, [&] {
        centre.postOnMainThread(QRMessageNeedDisplay, &context, {}, false,
                                QRMessage::make(QStringLiteral("line"), QStringLiteral("nick"), QRMessage::Standard));
    }, true);
}
BENCHMARK(BM_AsyncPostWorkerToMain)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same path with nothing but a name: what the centre itself costs per post.
void BM_AsyncPostBare(benchmark::State& state)
{
    NotificationCenter centre;
    QObject display;
    const QString name = QStringLiteral("Bare");
    std::atomic<long> delivered{0};
    centre.addObserver(&display, name, nullptr,
                       [&](const Notification&) { delivered.fetch_add(1); });
    postInBatches(state, delivered, [&] { centre.postOnMainThread(name, nullptr); }, true);
}
BENCHMARK(BM_AsyncPostBare)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A producer that waits for every line (raw and script display lines do).
void BM_WaitingPostRoundTrip(benchmark::State& state)
{
    NotificationCenter centre;
    QObject display;
    const QString name = QStringLiteral("Wait");
    std::atomic<long> delivered{0};
    centre.addObserver(&display, name, nullptr,
                       [&](const Notification&) { delivered.fetch_add(1); });
    postInBatches(state, delivered, [&] { centre.postOnMainThread(name, nullptr, {}, true); }, false);
}
BENCHMARK(BM_WaitingPostRoundTrip)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Synchronous dispatch among a realistic number of observers, most for other names.
void BM_SyncPostAmongObservers(benchmark::State& state)
{
    NotificationCenter centre;
    std::vector<std::unique_ptr<QObject>> observers;
    long calls = 0;
    for (int i = 0; i < state.range(0); ++i) {
        observers.push_back(std::make_unique<QObject>());
        const QString name = i % 8 == 0 ? QStringLiteral("Hit") : QStringLiteral("Other%1").arg(i);
        centre.addObserver(observers.back().get(), name, nullptr,
                           [&](const Notification&) { ++calls; });
    }
    const QString hit = QStringLiteral("Hit");
    for (auto _ : state)
        centre.post(hit, nullptr);
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_SyncPostAmongObservers)->Arg(8)->Arg(64);

// Synchronous dispatch with as many channels as a bouncer joins (state.range(0)), each observing
// four names filtered on itself: a post for one channel reaches one observer, whatever the number
// of the others.
void BM_SyncPostToOneChannelAmongMany(benchmark::State& state)
{
    NotificationCenter centre;
    std::vector<std::unique_ptr<QObject>> channels;
    long calls = 0;
    const QStringList names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    for (int i = 0; i < state.range(0); ++i) {
        channels.push_back(std::make_unique<QObject>());
        for (const QString& name : names)
            centre.addObserver(channels.back().get(), name, channels.back().get(), [&](const Notification&) { ++calls; });
    }
    const QString hit = QStringLiteral("B");
    std::size_t next = 0;
    for (auto _ : state) {
        centre.post(hit, channels[next].get());
        next = (next + 1) % channels.size();
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_SyncPostToOneChannelAmongMany)->Arg(10)->Arg(2000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
