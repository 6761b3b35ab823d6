// The string operations that run for every received line: ban and ignore masks, the nick hash
// and the address parts.
#include "QuorExtension.h"
#include "WildcardMatch.h"

#include <benchmark/benchmark.h>

namespace {

const QString Address = QStringLiteral("nick!~user@host.dsl.example.org");
// The mask fits the address above: its first star takes "nick", the second the "~" before "user",
// the third "host.dsl", so a match has to be followed to the end.
const QString BanMask = QStringLiteral("*!*user@*.example.org");

void BM_stringMatchWild_banMask(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorExtension::stringMatchWild(Address, BanMask));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_stringMatchWild_banMask);

void BM_stringMatchWild_miss(benchmark::State& state)
{
    // Differs from the address in both fixed parts, "other" for "user" and ".net" for ".org", so
    // no way of stretching the stars makes it fit.
    const QString mask = QStringLiteral("*!*other@*.example.net");
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorExtension::stringMatchWild(Address, mask));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_stringMatchWild_miss);

void BM_wildcardMatch_bytes(benchmark::State& state)
{
    // Both are converted before the loop, which keeps the conversions out of the time. This
    // matcher takes the mask first, while stringMatchWild takes it second.
    const QByteArray address = Address.toUtf8();
    const QByteArray mask = BanMask.toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(wildcardMatchCaseInsensitive(mask, address));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_wildcardMatch_bytes);

void BM_myHash(benchmark::State& state)
{
    const QString nick = QStringLiteral("SomeNickname");
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorExtension::myHash(nick));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_myHash);

void BM_nickPart(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorExtension::nickPart(Address));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_nickPart);

} // namespace

BENCHMARK_MAIN();
