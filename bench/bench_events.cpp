// The cost of script events as the engine fires them: the check for an event nobody listens to
// (other events do have handlers), the same check with three user scripts loaded (none of them has
// the handler), and a whole firing of an event with one short handler, through the interpreter's
// entry points (check, then parameters, then dispatch), and with a user script's handler.
#include "BenchMain.h"
#include "QRASManager.h"
#include "QREventDispatch.h"
#include "QREventManager.h"
#include "QRUserParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void installHandlers()
{
    QREventManager* events = QREventManager::sharedEventManager();
    events->addEventWithName(QStringLiteral("count"), QStringLiteral("%N++"), true, true,
                             QStringLiteral("OnChannelMessage"));
    events->addRawEventWithName(QStringLiteral("welcome"), QStringLiteral("%N++"), true, true, QStringLiteral("001"));
}

void BM_UnheardEventCheck(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnPrivateMessage");
    for (auto _ : state) {
        const bool fire = parser->checkIfTriggeringEventForType(type);
        benchmark::DoNotOptimize(fire);
    }
}
BENCHMARK(BM_UnheardEventCheck);

// Three loaded user scripts with handlers of other events; registered as the dispatch's scripts
// while it lives.
class ThreeUserScripts {
public:
    ThreeUserScripts()
        : m_manager(nullptr, m_dir.filePath(QStringLiteral("Scripts")))
    {
        const char* const sources[] = {
            "function onjoin(cid, who, channel) { return 0 }\nfunction onnumeric433() { return 1 }\n",
            "function onchannelmessage(cid, nick, channel, text) { return 0 }\nfunction idle() { return 60 }\n",
            "function onquit() { return 0 }\nfunction shout(args) { return args.join(' ') }\n",
        };
        int n = 0;
        for (const char* source : sources) {
            const QString path = QDir(m_manager.defaultAppleScriptFolder()).filePath(QStringLiteral("s%1.js").arg(++n));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(source);
            file.close();
            m_manager.addAndExecuteASWithPath(path, nullptr);
        }
        QREventDispatch::setScriptTargets(&m_manager);
    }
    ~ThreeUserScripts() { QREventDispatch::setScriptTargets(nullptr); }
    bool loaded() const { return m_manager.numberOfRunningAS() == 3; }

private:
    QTemporaryDir m_dir;
    QRASManager m_manager;
};

// True when the scripts loaded; else the benchmark is marked skipped.
bool loadedOrSkipped(const ThreeUserScripts& scripts, benchmark::State& state)
{
    if (scripts.loaded())
        return true;
    state.SkipWithError("the scripts did not load");
    return false;
}

void BM_UnheardEventCheckWithThreeUserScripts(benchmark::State& state)
{
    installHandlers();
    ThreeUserScripts scripts;
    if (!loadedOrSkipped(scripts, state))
        return;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnPrivateMessage");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->checkIfTriggeringEventForType(type));
}
BENCHMARK(BM_UnheardEventCheckWithThreeUserScripts);

void BM_UnheardNumericCheckWithThreeUserScripts(benchmark::State& state)
{
    installHandlers();
    ThreeUserScripts scripts;
    if (!loadedOrSkipped(scripts, state))
        return;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString numeric = QStringLiteral("372");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->checkIfTriggeringRawEventForType(numeric));
}
BENCHMARK(BM_UnheardNumericCheckWithThreeUserScripts);

// An event a user script handles: the crossing to the script thread and the call.
void BM_EventWithAUserScriptHandler(benchmark::State& state)
{
    ThreeUserScripts scripts;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnQuit");
    const QStringList params{QStringLiteral("someone"), QStringLiteral("bye")};
    for (auto _ : state) {
        if (parser->checkIfTriggeringEventForType(type))
            benchmark::DoNotOptimize(parser->doEventForType(type, nullptr, params));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventWithAUserScriptHandler);

void BM_UnheardNumericCheck(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString numeric = QStringLiteral("372");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->checkIfTriggeringRawEventForType(numeric));
}
BENCHMARK(BM_UnheardNumericCheck);

void BM_EventWithOneShortHandler(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnChannelMessage");
    const QString nick = QStringLiteral("someone");
    const QString channel = QStringLiteral("#quor");
    const QString text = QStringLiteral("a line of channel text");
    for (auto _ : state) {
        if (parser->checkIfTriggeringEventForType(type))
            benchmark::DoNotOptimize(parser->doEventForType(type, nullptr, {nick, channel, text}));
    }
    state.SetItemsProcessed(state.iterations());
    const QString count = parser->globalDataContainer()->variableWithName(QStringLiteral("N")).value_or(QString());
    if (count.isEmpty())
        state.SkipWithError("the handler did not run");
}
BENCHMARK(BM_EventWithOneShortHandler);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
