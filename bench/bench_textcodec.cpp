// Decoding received IRC lines: every line a connection receives is decoded in its encoding, so this is on
// the hot path. Target: well over 1 million 100-byte lines per second per core.
#include "TextCodec.h"

#include <benchmark/benchmark.h>

namespace {

// A typical PRIVMSG line of about 100 bytes, in each encoding (the text part differs by script).
QByteArray lineIn(quint32 encoding, const QString& text)
{
    const QString line = QStringLiteral(":nick!~user@host.example.org PRIVMSG #channel :") + text;
    const std::optional<QByteArray> bytes = TextCodec::encode(line, encoding);
    if (!bytes)
        qFatal("bench_textcodec: the sample line has no form in encoding %u", encoding);
    return *bytes;
}

const QString kWestern = QStringLiteral("Grüße aus Köln, à bientôt; ça va très bien? Oui!");
const QString kAscii = QStringLiteral("hello everyone, how is the weather today?!");
const QString kCyrillic = QStringLiteral("Привет всем, как дела сегодня? Хорошо!");

void decodeLoop(benchmark::State& state, quint32 encoding, const QString& text)
{
    const QByteArray line = lineIn(encoding, text);
    for (auto _ : state) {
        std::optional<QString> s = TextCodec::decode(line, encoding);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * line.size());
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

void BM_DecodeUtf8Ascii(benchmark::State& s) { decodeLoop(s, TextCodec::UTF8, kAscii); }
void BM_DecodeUtf8(benchmark::State& s) { decodeLoop(s, TextCodec::UTF8, kWestern); }
void BM_DecodeUtf8Cyrillic(benchmark::State& s) { decodeLoop(s, TextCodec::UTF8, kCyrillic); }
void BM_DecodeLatin1(benchmark::State& s) { decodeLoop(s, TextCodec::ISOLatin1, kWestern); }
void BM_DecodeCP1252(benchmark::State& s) { decodeLoop(s, TextCodec::WindowsCP1252, kWestern); }
void BM_DecodeKOI8R(benchmark::State& s) { decodeLoop(s, TextCodec::KOI8R, kCyrillic); }
void BM_DecodeShiftJIS(benchmark::State& s)
{
    decodeLoop(s, TextCodec::ShiftJIS, QStringLiteral("こんにちは、みなさん。今日の天気はどうですか？"));
}

// The received-line path (TextCodec::decodeWithFallback) when the line is valid neither in the
// connection's encoding nor in UTF-8, so it ends in Windows-1252.
void BM_DecodeWithFallbackToCP1252(benchmark::State& state)
{
    const QByteArray line = lineIn(TextCodec::WindowsCP1252, kWestern);
    for (auto _ : state) {
        QString s = TextCodec::decodeWithFallback(line, TextCodec::UTF8);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * line.size());
}

// The received-line path on the lines nearly every connection gets: ASCII and UTF-8 text, in a
// connection whose encoding is UTF-8 (the default) or Latin-1; and a UTF-8 line with one stray
// Latin-1 byte, read a sequence at a time.
void receivedLoop(benchmark::State& state, const QByteArray& line, quint32 encoding)
{
    for (auto _ : state) {
        QString s = TextCodec::decodeWithFallback(line, encoding);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * line.size());
}

void BM_ReceivedAscii(benchmark::State& s) { receivedLoop(s, lineIn(TextCodec::UTF8, kAscii), TextCodec::UTF8); }
void BM_ReceivedUtf8(benchmark::State& s) { receivedLoop(s, lineIn(TextCodec::UTF8, kWestern), TextCodec::UTF8); }
void BM_ReceivedUtf8Cyrillic(benchmark::State& s)
{
    receivedLoop(s, lineIn(TextCodec::UTF8, kCyrillic), TextCodec::UTF8);
}
void BM_ReceivedUtf8InLatin1(benchmark::State& s)
{
    receivedLoop(s, lineIn(TextCodec::UTF8, kWestern), TextCodec::ISOLatin1);
}
void BM_ReceivedUtf8WithStrayByte(benchmark::State& s)
{
    receivedLoop(s, lineIn(TextCodec::UTF8, kWestern) + " caf\xe9", TextCodec::UTF8);
}

void BM_EncodeUtf8(benchmark::State& state)
{
    const QString line = QStringLiteral("PRIVMSG #channel :") + kWestern;
    for (auto _ : state) {
        std::optional<QByteArray> b = TextCodec::encode(line, TextCodec::UTF8);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}

// A block of the log's lines as its writer encodes them: 256 lines, every eighth with an emoji.
void BM_EncodeUtf8LossyLogBlock(benchmark::State& state)
{
    QString block;
    for (int i = 0; i < 256; ++i)
        block += QStringLiteral("[14:05] somebody:") + (i % 8 == 0 ? kWestern + QStringLiteral(" \U0001F600") : kAscii)
            + QLatin1Char('\n');
    for (auto _ : state) {
        QByteArray b = TextCodec::encodeLossy(block, TextCodec::UTF8);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_EncodeCP1252(benchmark::State& state)
{
    const QString line = QStringLiteral("PRIVMSG #channel :") + kWestern;
    for (auto _ : state) {
        std::optional<QByteArray> b = TextCodec::encode(line, TextCodec::WindowsCP1252);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DecodeUtf8Ascii);
BENCHMARK(BM_DecodeUtf8);
BENCHMARK(BM_DecodeUtf8Cyrillic);
BENCHMARK(BM_DecodeLatin1);
BENCHMARK(BM_DecodeCP1252);
BENCHMARK(BM_DecodeKOI8R);
BENCHMARK(BM_DecodeShiftJIS);
BENCHMARK(BM_DecodeWithFallbackToCP1252);
BENCHMARK(BM_ReceivedAscii);
BENCHMARK(BM_ReceivedUtf8);
BENCHMARK(BM_ReceivedUtf8Cyrillic);
BENCHMARK(BM_ReceivedUtf8InLatin1);
BENCHMARK(BM_ReceivedUtf8WithStrayByte);
BENCHMARK(BM_EncodeUtf8);
BENCHMARK(BM_EncodeUtf8LossyLogBlock);
BENCHMARK(BM_EncodeCP1252);

BENCHMARK_MAIN();
