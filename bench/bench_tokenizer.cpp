// Splitting received lines into tokens: typical server lines one kind at a time, and the mix of a
// real ngircd session. items_per_second is lines per second.
#include "IRCServerCapabilities.h"
#include "IRCTokens.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

const QStringList& typicalLines()
{
    static const QStringList lines{
        QStringLiteral(":alice!~alice@host-203-0-113-7.example.net PRIVMSG #quor :has anyone tried the new "
                       "build on the laptop yet? it starts much faster here"),
        QStringLiteral(":bob!~bob@198.51.100.23 JOIN :#quor"),
        QStringLiteral(":bob!~bob@198.51.100.23 PART #quor :see you tomorrow"),
        QStringLiteral(":carol!carol@gateway/web/session QUIT :Ping timeout: 240 seconds"),
        QStringLiteral(":irc.example.net 353 me = #quor :@alice +bob carol dave erin frank grace heidi ivan judy"),
        QStringLiteral(":irc.example.net 005 me RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii "
                       "PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:10 "
                       ":are supported on this server"),
        QStringLiteral(":irc.example.net 372 me :- Welcome to the example network, be nice"),
        QStringLiteral("PING :irc.example.net"),
    };
    return lines;
}

void BM_TokenizeLine(benchmark::State& state)
{
    const QString& line = typicalLines().at(state.range(0));
    for (auto _ : state) {
        auto tokens = IRCTokens::tokenize(line);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(line.left(line.indexOf(u' ', line.indexOf(u' ') + 1)).toStdString());
}
BENCHMARK(BM_TokenizeLine)->DenseRange(0, 7);

// One token list reused line after line, as the parser splits received lines: each line is held
// in a block of its own, which the tokens share, and they are cleared before the next.
void BM_AssignLine(benchmark::State& state)
{
    const QString& typical = typicalLines().at(state.range(0));
    const QString line(typical.constData(), typical.size()); // a block of its own, as a decoded line
    IRCTokens tokens;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokens.assign(line));
        tokens.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(line.left(line.indexOf(u' ', line.indexOf(u' ') + 1)).toStdString());
}
BENCHMARK(BM_AssignLine)->DenseRange(0, 7);

QStringList recordedSession()
{
    // The source tree is where this file was compiled from, unless QUOR_SOURCE_DIR says otherwise.
    const QString sourceDir = qEnvironmentVariable(
        "QUOR_SOURCE_DIR", QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().filePath(QStringLiteral("..")));
    QFile file(sourceDir + QStringLiteral("/tests/data/irc/ngircd-session.txt"));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (!raw.isEmpty())
            lines.append(TextCodec::decodeWithFallback(raw, TextCodec::UTF8));
    }
    return lines;
}

void BM_TokenizeRecordedSession(benchmark::State& state)
{
    const QStringList lines = recordedSession();
    if (lines.isEmpty()) {
        state.SkipWithError("tests/data/irc/ngircd-session.txt not found (set QUOR_SOURCE_DIR)");
        return;
    }
    for (auto _ : state) {
        for (const QString& line : lines) {
            auto tokens = IRCTokens::tokenize(line);
            benchmark::DoNotOptimize(tokens);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_TokenizeRecordedSession);

void BM_ProcessISupport(benchmark::State& state)
{
    IRCServerCapabilities capabilities;
    const auto tokens = IRCTokens::tokenize(typicalLines().at(5));
    for (auto _ : state)
        capabilities.processRPLISUPPORT(*tokens);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessISupport);

void BM_IsSupportedModePrefix(benchmark::State& state)
{
    IRCServerCapabilities capabilities;
    const QString names = QStringLiteral("@+%~&abc");
    for (auto _ : state) {
        for (const QChar c : names)
            benchmark::DoNotOptimize(capabilities.isSupportedModePrefix(c));
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_IsSupportedModePrefix);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
