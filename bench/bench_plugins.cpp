// The cost the script plug-ins add to events on a connection's thread: the check of an event no
// plug-in subscribed to while plug-ins do listen to other events (next to BM_UnheardEventCheck of
// bench_events, which runs with no plug-in manager), and a delivery to one subscriber. The
// allocations of each iteration are counted ("allocs"): an unheard event must make none.
#include "BenchMain.h"
#include "QREventDispatch.h"
#include "QREventManager.h"
#include "QRPluginManager.h"
#include "QRScriptPluginInterface.h"
#include "QRUserParser.h"

#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class BenchListener : public QObject {
    Q_OBJECT
public:
    long long heard = 0;
    Q_INVOKABLE void heardEvent(const QVariantMap&) { ++heard; }
};

struct PluginSetup {
    QTemporaryDir dir;
    QRPluginManager manager{dir.path()};
    BenchListener listener;
    PluginSetup()
    {
        // Handlers and subscribers on other events, as in a session with the notification plug-in.
        QREventManager::sharedEventManager()->addEventWithName(QStringLiteral("count"), QStringLiteral("%N++"), true, true,
                                                               QStringLiteral("OnChannelMessage"));
        manager.pluginInterface()->addEvent(QStringLiteral("OnPrivateNotice"), &listener, "heardEvent");
        manager.pluginInterface()->addEvent(QStringLiteral("OnServerNotice"), &listener, "heardEvent");
        QREventDispatch::setPluginTargets(&manager);
    }
    ~PluginSetup() { QREventDispatch::setPluginTargets(nullptr); }
};

void BM_UnheardEventCheckWithPluginSubscribers(benchmark::State& state)
{
    PluginSetup setup;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnPrivateMessage");
    const long long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->checkIfTriggeringEventForType(type));
    state.counters["allocs"] = benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnheardEventCheckWithPluginSubscribers);

void BM_EventDeliveredToOnePluginSubscriber(benchmark::State& state)
{
    PluginSetup setup;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnPrivateNotice");
    const QStringList params{QStringLiteral("someone!u@h"), QStringLiteral("a private notice")};
    for (auto _ : state) {
        if (parser->checkIfTriggeringEventForType(type))
            parser->doEventForType(type, nullptr, params);
    }
    state.SetItemsProcessed(state.iterations());
    if (setup.listener.heard != state.iterations())
        state.SkipWithError("the subscriber did not hear every event");
}
BENCHMARK(BM_EventDeliveredToOnePluginSubscriber);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

#include "bench_plugins.moc"
