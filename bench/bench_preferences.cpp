// Settings read on the hot path: every received line asks for flood protection, ping display and
// the like, so a read must cost no file access and no lock wait.
#include "BenchAppServices.h"
#include "Paths.h"
#include "QRAppServices.h"
#include "QRObject.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Made in main() on a store in a temporary home, before any benchmark runs.
QuorPreferences* g_model = nullptr;

QuorPreferences* model()
{
    return g_model;
}

void BM_FloodProtection(benchmark::State& state)
{
    const QuorPreferences* preferences = model();
    for (auto _ : state)
        benchmark::DoNotOptimize(preferences->floodProtection());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloodProtection)->Threads(1)->Threads(4);

void BM_ShowPingAndFloodRate(benchmark::State& state)
{
    const QuorPreferences* preferences = model();
    for (auto _ : state) {
        benchmark::DoNotOptimize(preferences->showPing());
        benchmark::DoNotOptimize(preferences->floodRate());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ShowPingAndFloodRate);

// Through the shared accessor each time, as call sites that do not keep the pointer read it.
void BM_SharedPreferencesShowPing(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorPreferences::sharedPreferences()->showPing());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedPreferencesShowPing);

// Texts are copies taken under the model's lock: far from the hot path, measured for scale.
void BM_TimeFormat(benchmark::State& state)
{
    const QuorPreferences* preferences = model();
    for (auto _ : state)
        benchmark::DoNotOptimize(preferences->timeFormat());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeFormat);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    auto preferences = std::make_unique<QuorPreferences>(std::make_shared<UserDefaults>(Paths::preferencesFile()));
    g_model = preferences.get();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
