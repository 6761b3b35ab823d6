// Encrypting and decrypting one 300-character chat line with the Blowfish (ECB and CBC) and
// AES 256 engines. Engines are made once, as a context makes them once per key change.
#include "QRAESEngine.h"
#include "QRMIRCryption.h"

#include <benchmark/benchmark.h>

namespace {

QString line300()
{
    // The sentence has 62 characters and doubles to 124, 248 and 496 before the cut to 300. All of
    // it is ASCII, so it is 300 bytes in UTF-8 too.
    QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ");
    while (line.size() < 300)
        line += line;
    return line.left(300);
}

// Works through the base class, so one timed body serves every engine and the figures differ only
// by the cipher work.
void encryptLine(benchmark::State& state, const QRCryptEngine& engine)
{
    const QString plain = line300();
    QString wire;
    for (auto _ : state) {
        if (engine.encryptString(plain, wire) != QRCryptEngine::StatusSuccess)
            state.SkipWithError("encryption failed");
        benchmark::DoNotOptimize(wire);
    }
    state.SetItemsProcessed(state.iterations());
}

void decryptLine(benchmark::State& state, const QRCryptEngine& engine)
{
    QString wire;
    // Encrypted once, ahead of the loop, so that only decryption is timed. On failure there is
    // nothing to decrypt, and the return leaves before the loop starts.
    if (engine.encryptString(line300(), wire) != QRCryptEngine::StatusSuccess) {
        state.SkipWithError("encryption failed");
        return;
    }
    QString plain;
    for (auto _ : state) {
        if (engine.decryptString(wire, plain) != QRCryptEngine::StatusSuccess)
            state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(plain);
    }
    state.SetItemsProcessed(state.iterations());
}

const QRMIRCryption& ecbEngine()
{
    // Made on the first call and then shared by the encrypt and decrypt runs. The call is an
    // argument of encryptLine or decryptLine, so construction is over before timing starts.
    static const QRMIRCryption engine(QStringLiteral("channel secret"), QString());
    return engine;
}

const QRMIRCryption& cbcEngine()
{
    // The same class and secret as ecbEngine; the "cbc:" in front of the key is what selects CBC.
    static const QRMIRCryption engine(QStringLiteral("cbc:channel secret"), QString());
    return engine;
}

const QRAES256Engine& aes256Engine()
{
    static const QRAES256Engine engine(QStringLiteral("channel secret"), QString());
    return engine;
}

void BM_MIRCryptionEcbEncrypt(benchmark::State& state) { encryptLine(state, ecbEngine()); }
void BM_MIRCryptionEcbDecrypt(benchmark::State& state) { decryptLine(state, ecbEngine()); }
void BM_MIRCryptionCbcEncrypt(benchmark::State& state) { encryptLine(state, cbcEngine()); }
void BM_MIRCryptionCbcDecrypt(benchmark::State& state) { decryptLine(state, cbcEngine()); }
void BM_AES256Encrypt(benchmark::State& state) { encryptLine(state, aes256Engine()); }
void BM_AES256Decrypt(benchmark::State& state) { decryptLine(state, aes256Engine()); }

} // namespace

BENCHMARK(BM_MIRCryptionEcbEncrypt);
BENCHMARK(BM_MIRCryptionEcbDecrypt);
BENCHMARK(BM_MIRCryptionCbcEncrypt);
BENCHMARK(BM_MIRCryptionCbcDecrypt);
BENCHMARK(BM_AES256Encrypt);
BENCHMARK(BM_AES256Decrypt);

// Supplies main without making a Qt application object, so code benchmarked here must not need
// one.
BENCHMARK_MAIN();
