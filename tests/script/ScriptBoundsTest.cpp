// The bounds of a script's run: a run that never ends stops at the time limit, a run is stopped
// from another thread, the main thread handles its events while a long run goes on, and a text
// or the variables growing without end stop at their ceilings. Each stop is an error report, and
// the next script runs as usual.
#include "QRDataContainer.h"
#include "QRError.h"
#include "ScriptTestSupport.h"
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

class ScriptBounds : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        aliases.set("spin", "while (1) %x = 1");
        aliases.set("spinfn", "%n = 1; return $spinfn2()");
        aliases.set("spinfn2", "return $spinfn3()");
        aliases.set("spinfn3", "%m = 1");
        aliases.set("busy", "%y = 1");
    }
    void TearDown() override
    {
        QRUserParser::setTimeLimit(QRUserParser::DefaultTimeLimitMs);
        for (const char* name : {"Count", "Big", "Grown", "Cells"}) {
            parser().globalDataContainer()->removeVariable(name);
            parser().globalDataContainer()->removeDictionary(name);
        }
        ScriptTest::TearDown();
    }
};

struct EndlessCase {
    const char* name;
    const char* script;
};

// Statement loops, loops of alias calls and of functions: each runs until the limit stops it.
const EndlessCase endlessCases[] = {
    {"while", "%i = 0; while (1) { %i++ }"},
    {"empty while", "while (1) { }"},
    {"for", "for (%i = 0; 1; %i++) { }"},
    {"alias looping", "spin"},
    {"alias called in a loop", "while (1) busy"},
    {"functions in a loop", "while (1) { %r = $spinfn() }"},
    {"nested loops", "while (1) { for (%i = 0; %i < 3; %i++) { while (0) { } } }"},
};

TEST_F(ScriptBounds, AnEndlessRunStopsAtTheTimeLimitWithAnErrorReport)
{
    QRUserParser::setTimeLimit(200);
    for (const EndlessCase& c : endlessCases) {
        // (An alias stopped prints its own report, and its caller stops without a second one.)
        const QStringList shown = run(QString::fromUtf8(c.script));
        EXPECT_TRUE(shown.contains("Error in command: \x02\x1FOperation aborted\x0F")) << c.name << ": " << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains("Error token: \x02The script was stopped: it ran longer than 200 ms\x0F"))
            << c.name << ": " << shown.join(u'|').toStdString();
    }
    // The limit is per run: the next script runs to its end (a short one: the limit is short, and
    // a busy machine may hold this thread for part of it).
    EXPECT_TRUE(run("%i = 0; while (%i < 50) %i++; echo done %i").contains("done 50"));
}

TEST_F(ScriptBounds, AnEndlessRunOnAnotherThreadStopsToo)
{
    QRUserParser::setTimeLimit(200);
    std::unique_ptr<QRCommand> frame;
    std::thread worker([&] { frame = runFrame("%i = 0; while (1) { %i++ }"); });
    worker.join();
    EXPECT_EQ(frame->errorCode(), QRError::OperationAborted);
    EXPECT_TRUE(QRUserParser::stoppedByBound(*frame));
}

TEST_F(ScriptBounds, StoppingRunningScriptsStopsThoseRunningNowOnly)
{
    QRUserParser::setTimeLimit(24 * 3600 * 1000);
    std::unique_ptr<QRCommand> frame;
    std::thread worker([&] { frame = runFrame("%Count = 0; while (1) { %Count++ }"); });
    // The run is going on once it has counted.
    while (parser().globalDataContainer()->variableWithName("Count").value_or("0") == "0")
        QThread::yieldCurrentThread();
    QRUserParser::stopRunningScripts();
    worker.join();
    EXPECT_TRUE(QRUserParser::stoppedByBound(*frame));
    EXPECT_EQ(frame->errorDetail(), "The script was stopped: the program is quitting");
    EXPECT_TRUE(run("%i = 0; while (%i < 100) %i++; echo after %i").contains("after 100"));
}

TEST_F(ScriptBounds, TheMainThreadHandlesItsEventsWhileALongRunGoesOn)
{
    // Far beyond what three turns of the event loop take: without them the run ends here.
    QRUserParser::setTimeLimit(20000);
    // What the main thread's events do meanwhile: a timer, and a script of its own, which runs to
    // its end (it does not handle events in turn), then stops the long run as a quit would.
    int ticks = 0;
    QStringList nested;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks < 3)
            return;
        timer.stop();
        nested = run("%j = 0; while (%j < 50) %j++; echo nested %j");
        QRUserParser::stopRunningScripts();
    });
    timer.start(0);
    auto frame = runFrame("%i = 0; while (1) { %i++ }");
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(nested.contains("nested 50")) << nested.join(u'|').toStdString();
    EXPECT_EQ(frame->errorDetail(), "The script was stopped: the program is quitting");
}

TEST_F(ScriptBounds, ATextGrowingWithoutEndStopsAtItsCeiling)
{
    // The ceiling, not the time limit, stops these, however slow the machine.
    QRUserParser::setTimeLimit(600000);
    const char* growing[] = {
        "%Grown = x; while (1) %Grown = %Grown%Grown",
        "%Grown = x; while (1) %Grown .= %Grown",
        "%Grown = x; while (1) %Grown = $(1)%Grown%Grown",
        "%Grown = x; while (1) %Grown = ${ return %Grown%Grown }",
    };
    for (const char* script : growing) {
        const QStringList shown = run(QString::fromUtf8(script));
        EXPECT_TRUE(shown.contains(QStringLiteral("Error token: \x02The script was stopped: a text passed %1 characters\x0F")
                                       .arg(QRUserParser::MaxTextLength)))
            << script << ": " << shown.mid(0, 3).join(u'|').toStdString();
        const QString kept = parser().globalDataContainer()->variableWithName("Grown").value_or(QString());
        EXPECT_LE(kept.size(), QRUserParser::MaxTextLength) << script;
        EXPECT_GT(kept.size(), QRUserParser::MaxTextLength / 4) << script;
    }
}

TEST_F(ScriptBounds, VariablesGrowingWithoutEndStopAtTheirCeiling)
{
    QRUserParser::setTimeLimit(600000);
    const qint64 before = QRDataContainer::heldCharacters();
    // About four million characters each (2^22 and a number), every one a text of its own.
    const QStringList shown = run("%Big = x; %i = 0; while (%i < 22) { %Big .= %Big; %i++ }; %i = 0;"
                                  "while (1) { %Cells{%i} = %Big%i; %i++ }");
    EXPECT_TRUE(shown.contains(QStringLiteral("Error token: \x02The script was stopped: its variables passed %1 characters\x0F")
                                   .arg(QRDataContainer::MaxHeldCharacters)))
        << shown.mid(0, 3).join(u'|').toStdString();
    const qint64 held = QRDataContainer::heldCharacters();
    EXPECT_GT(held, QRDataContainer::MaxHeldCharacters);
    EXPECT_LT(held, QRDataContainer::MaxHeldCharacters + 3 * (1 << 22));
    // Emptied, the variables hold what they held before, and assignments work again.
    EXPECT_EQ(run("%Cells{} = ; %Big = ; %Grown = small; echo %Grown"), QStringList{"small"});
    parser().globalDataContainer()->removeVariable("Grown");
    EXPECT_EQ(QRDataContainer::heldCharacters(), before);
}

// The count of held characters follows every way a store changes.
TEST(ScriptStoreCount, FollowsEveryChangeOfAStore)
{
    const qint64 before = QRDataContainer::heldCharacters();
    {
        QRDataContainer store;
        store.addVariable("ab", "cde");
        store.addVariable("ab", "c");
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 3);
        store.addArray("l", {"1", "22"});
        store.insertValue("4444", 4, "l");
        store.appendValue("55555", "l");
        store.appendValue("x", "new");
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 3 + 1 + 1 + 2 + 4 + 5 + 3 + 1);
        store.setValueForKey("vv", "kk", "d");
        store.setValueForKey("v", "kk", "d");
        store.replaceVariable("v", "www");
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 20 + 1 + 2 + 3);
        QRDataContainer copy(store);
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 2 * 26);
        copy.removeValueForKey("kk", "d");
        copy.removeArray("l");
        copy.removeVariable("ab");
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 26 + 1 + 4);
        copy = store;
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 2 * 26);
        store.clear();
        EXPECT_EQ(QRDataContainer::heldCharacters() - before, 26);
    }
    EXPECT_EQ(QRDataContainer::heldCharacters(), before);
}

} // namespace
