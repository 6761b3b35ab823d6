// ALIAS, EVENT, EVENTEXE, TIMER and KILLTIMER as scripts use them, and timers firing on the thread
// that started them.
#include "QRAliasManager.h"
#include "QREventManager.h"
#include "QRError.h"
#include "QRTimerManager.h"
#include "QuorThread.h"
#include "ScriptTestSupport.h"
#include "TestWait.h"
#include <QCoreApplication>
#include <QThread>

namespace {

// Runs script text through the shared parser and compares the lines it shows with the state it
// leaves in the alias, event and timer managers. Those managers belong to the process and not to a
// test, so the fixture empties them after each one. Timers need more care than the rest: they fire
// later, so the tests gather output until it arrives. The last test starts timers on a second
// thread, where a small plug-in records which thread ran its command and how often.
class AliasEventTimerCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        parser().setAliasLookup(QRAliasManager::sharedAliasManager());
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT skips its own killtimer, and a repeating timer left
        // here would show its ticks in the next test.
        QRTimerManager::sharedTimerManager()->removeAllTimers();
        QRAliasManager::sharedAliasManager()->clearAll();
        QREventManager::sharedEventManager()->clearAllEvents();
        QREventManager::sharedEventManager()->clearAllRawEvents();
        ScriptTest::TearDown();
        // Set once more after the base tear-down, so the parser ends up looking in the shared
        // manager whatever that step did to it.
        parser().setAliasLookup(QRAliasManager::sharedAliasManager());
    }
    // Compares only the start and the end of a line, so the command named between the quotes is
    // not checked. One matching line is enough; other lines shown beside it do not matter.
    static bool hasWarning(const QStringList& shown, const QString& text)
    {
        return std::any_of(shown.cbegin(), shown.cend(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("[parser warning in '")) && line.endsWith(QStringLiteral("] : ") + text);
        });
    }
};

TEST_F(AliasEventTimerCommandsTest, AliasesAreCalledAsCommandsAndFunctions)
{
    // The quotes make "and you" one argument, so $0 is bob and $1 is the whole phrase.
    EXPECT_EQ(run(QStringLiteral("alias(greet) { echo hi $0 $1 }; greet bob \"and you\"")),
              QStringList{QStringLiteral("hi bob and you")});
    // Defined as Join2 and called as join2: names are found whatever their case. The blank after
    // the comma is not part of the second argument, or the result would be "<a>< b>".
    EXPECT_EQ(run(QStringLiteral("alias(Join2) { return <$0><$1> }\necho $join2(a, b)")),
              QStringList{QStringLiteral("<a><b>")});
    // A second definition replaces the first instead of standing beside it.
    EXPECT_EQ(run(QStringLiteral("alias(greet) { echo new }; GREET")), QStringList{QStringLiteral("new")});
    // An empty body removes the alias.
    run(QStringLiteral("alias(greet) {}"));
    EXPECT_FALSE(QRAliasManager::sharedAliasManager()->aliasWithName(QStringLiteral("greet")));
    // An alias that redefines itself while it runs finishes its own code.
    EXPECT_EQ(run(QStringLiteral("alias(self) { alias(self) { echo second }; echo first }; self; self")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    run(QStringLiteral("alias -t (tmp) { echo t }"));
    EXPECT_TRUE(QRAliasManager::sharedAliasManager()->aliasWithName(QStringLiteral("tmp"))->isTemporary());
}

TEST_F(AliasEventTimerCommandsTest, SyntaxErrorsStopTheScript)
{
    // Each script holds one syntax error, paired with the code its frame must carry afterwards.
    const struct {
        const char* script;
        int error;
    } cases[] = {
        {"alias(a.b) { echo x }; echo after", QRError::InvalidAliasNameChar},
        {"alias greet { echo x }", QRError::OpenParenthesisExpected},
        {"alias(greet) echo x", QRError::OpenBraceExpected},
        {"event OnJoin, h { echo x }", QRError::OpenParenthesisExpected},
        {"event(OnJoin, h) echo x", QRError::OpenBraceExpected},
        {"timer(t, 1, 1) echo x", QRError::OpenBraceExpected},
        {"alias(greet) { echo x", QRError::MissingClosingBrace},
    };
    for (const auto& c : cases) {
        auto frame = runFrame(QString::fromUtf8(c.script));
        EXPECT_FALSE(lastResult) << c.script;
        EXPECT_EQ(frame->errorCode(), c.error) << c.script;
        // In the first row this shows that "echo after" never ran. Taking the lines also leaves
        // none behind for the next row.
        EXPECT_TRUE(takeShown().isEmpty()) << c.script;
    }
}

TEST_F(AliasEventTimerCommandsTest, EventsAreAddedRemovedEnabledAndRunAtOnce)
{
    QREventManager* events = QREventManager::sharedEventManager();
    // A three-digit name is filed among the raw events, which have a lookup of their own; 1000
    // below is no event at all and only draws a warning.
    run(QStringLiteral("event(001, hello) { echo welcome $0 }"));
    EXPECT_TRUE(events->rawEventWithName(QStringLiteral("hello"), QStringLiteral("001")));
    EXPECT_TRUE(hasWarning(run(QStringLiteral("event(1000, h) { echo x }")), QStringLiteral("No such event")));
    run(QStringLiteral("event -t (OnJoin, greet) { echo joined $0 $1 }"));
    // The lookup takes the handler's name first and the event second, the reverse of the order in
    // the script.
    const QREventPtr greet = events->eventWithName(QStringLiteral("greet"), QStringLiteral("OnJoin"));
    ASSERT_TRUE(greet);
    EXPECT_TRUE(greet->isTemporary());
    // The code is kept without its braces and the blanks next to them.
    EXPECT_EQ(greet->code(), QStringLiteral("echo joined $0 $1"));

    // The words after the handler's name become $0 and $1. The handler's line comes before
    // "after", so it has finished when the script goes on.
    EXPECT_EQ(run(QStringLiteral("eventexe OnJoin greet bob #c; echo after")),
              (QStringList{QStringLiteral("joined bob #c"), QStringLiteral("after")}));
    run(QStringLiteral("eventexe -d OnJoin greet"));
    EXPECT_FALSE(events->eventWithName(QStringLiteral("greet"), QStringLiteral("OnJoin"))->isEnabled());
    // With both switches given, -e wins: the handler disabled above is enabled again.
    run(QStringLiteral("eventexe -e -d OnJoin greet"));
    EXPECT_TRUE(events->eventWithName(QStringLiteral("greet"), QStringLiteral("OnJoin"))->isEnabled());
    // A missing handler is worded in three ways: when it should run, when a switch should change
    // it, and when the event is a raw number.
    EXPECT_TRUE(hasWarning(run(QStringLiteral("eventexe OnJoin nobody")), QStringLiteral("No handler for the event")));
    EXPECT_TRUE(hasWarning(run(QStringLiteral("eventexe -e OnJoin nobody")), QStringLiteral("No handler for the given event")));
    EXPECT_TRUE(hasWarning(run(QStringLiteral("eventexe -u 433 nobody")),
                           QStringLiteral("No handler for the given raw numeric event")));
    run(QStringLiteral("eventexe -u OnJoin greet"));
    EXPECT_FALSE(events->eventWithName(QStringLiteral("greet"), QStringLiteral("OnJoin")));
    // An empty body asks for removal, and greet is already gone, hence the warning.
    EXPECT_TRUE(hasWarning(run(QStringLiteral("event(OnJoin, greet) {}")), QStringLiteral("No handler for the given event")));

    // An error in a handler run at once is shown and the calling script goes on.
    run(QStringLiteral("event -t (OnPing, bad) { nosuchcommand }"));
    const QStringList shown = run(QStringLiteral("eventexe OnPing bad; echo goes on"));
    EXPECT_EQ(shown.last(), QStringLiteral("goes on"));
    // More than one line means the error was shown before "goes on"; its wording is left open.
    EXPECT_GT(shown.size(), 1);
}

TEST_F(AliasEventTimerCommandsTest, TimersFireOnceOrRepeatAndAreKilled)
{
    QRTimerManager* timers = QRTimerManager::sharedTimerManager();
    // Zero seconds, an empty name and an empty body are each refused with a warning, and none of
    // them leaves a timer t behind.
    EXPECT_TRUE(hasWarning(run(QStringLiteral("timer(t, 0, 1) { echo x }")), QStringLiteral("Seconds must be greater of 0.0!")));
    EXPECT_TRUE(hasWarning(run(QStringLiteral("timer(, 1, 1) { echo x }")), QStringLiteral("Missing timer name")));
    EXPECT_TRUE(hasWarning(run(QStringLiteral("timer(t, 1, 1) {}")), QStringLiteral("No callback command for the timer")));
    EXPECT_FALSE(timers->timerWithNameExists(QStringLiteral("t")));

    // The items are name, seconds, repeat and then the arguments; a repeat of 0 fires once, with a
    // as $0 and b as $1.
    run(QStringLiteral("timer(once, 0.05, 0, a, b) { echo once $0 $1 }"));
    EXPECT_TRUE(timers->timerWithNameExists(QStringLiteral("once")));
    QStringList shown;
    // takeShown hands over each line once, so the polls must add up what they get.
    ASSERT_TRUE(waitUntil([&] { shown += takeShown(); return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("once a b")});
    // A timer that fires once leaves the manager by itself.
    EXPECT_FALSE(timers->timerWithNameExists(QStringLiteral("once")));

    // Replacing a timer stops the old one; a missing repeat item repeats.
    run(QStringLiteral("timer(r, 30) { echo old }; timer(r, 0.02) { %:n++; echo tick }"));
    shown.clear();
    ASSERT_TRUE(waitUntil([&] { shown += takeShown(); return shown.size() >= 3; }));
    EXPECT_FALSE(shown.contains(QStringLiteral("old")));
    const QStringList list = run(QStringLiteral("timer"));
    ASSERT_GE(list.size(), 3);
    EXPECT_TRUE(list.at(0).startsWith(QStringLiteral("Timer      Seconds      Command")));
    // The name fills 11 columns and the seconds 13, so the command starts at column 24. The
    // seconds are copied from the listed row itself, which leaves their number format unchecked.
    EXPECT_TRUE(list.contains(QStringLiteral("r          ") + list.at(1).mid(11, 13) + QStringLiteral("%:n++; echo tick").leftJustified(53)))
        << list.join(u'\n').toStdString();
    EXPECT_EQ(list.last(), QStringLiteral("End of Timer list").leftJustified(72));
    run(QStringLiteral("killtimer r"));
    EXPECT_FALSE(timers->timerWithNameExists(QStringLiteral("r")));
    EXPECT_TRUE(run(QStringLiteral("killtimer r; echo on")).endsWith(QStringLiteral("on")));
    EXPECT_EQ(run(QStringLiteral("killtimer nosuch")), QStringList{QStringLiteral("No such timer: nosuch")});
    EXPECT_TRUE(run(QStringLiteral("timer")).contains(QStringLiteral("the timers list is empty")));
}

// A thread with an event loop, as a connection's thread is.
class LoopThread : public QThread {
public:
    // Destroying a QThread that still runs aborts the program, so a test that returns early must
    // also end the loop and wait.
    ~LoopThread() override
    {
        quit();
        wait();
    }
};

// A plug-in whose command TEST.WHERE records the thread that runs it.
class WherePlugin : public QRScriptPluginHost {
public:
    bool hasCommandPrefix(const QString& prefix) const override { return prefix.toUpper() == QStringLiteral("TEST"); }
    bool hasCommand(const QString&, const QString& name) const override { return name.toUpper() == QStringLiteral("WHERE"); }
    bool runCommand(const QString&, const QString&, QRCommand&) override
    {
        // Stored before the count goes up, so whoever sees a run counted also sees the thread that
        // made it.
        ranOn.store(QThread::currentThread());
        ++runs;
        return true;
    }
    bool hasFunctionPrefix(const QString&) const override { return false; }
    bool hasFunction(const QString&, const QString&) const override { return false; }
    bool runFunction(const QString&, const QString&, QRCommand&, const QStringList&, QString&) override { return false; }
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<int> runs{0};
};

TEST_F(AliasEventTimerCommandsTest, TimersFireOnTheirThreadAndAnyThreadStopsThem)
{
    // Declared before the thread and so destroyed after it: the thread has ended before the
    // plug-in goes away.
    WherePlugin plugin;
    parser().setPluginHost(&plugin);
    LoopThread thread;
    thread.start();
    QObject worker;
    worker.moveToThread(&thread);
    QRTimerManager* timers = QRTimerManager::sharedTimerManager();
    // A timer fires on the thread that adds it, so the call has to run on the worker's thread.
    // Blocking until it returns keeps the locals captured by reference alive.
    QMetaObject::invokeMethod(&worker, QuorThread::handedOver([&] {
        EXPECT_TRUE(timers->addTimer(std::make_shared<QRTimer>(QStringLiteral("w"), QStringLiteral("test.where"), 0.02,
                                                               true, nullptr)));
    }), Qt::BlockingQueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return plugin.runs.load() >= 2; }));
    EXPECT_EQ(plugin.ranOn.load(), &thread);
    // Stopped from the main thread: it fires no more. A tick that had already begun on the
    // timer's thread may still be running its command; a call queued there after the removal
    // returns once that tick is over, and no tick begins after it.
    EXPECT_TRUE(timers->removeTimerWithName(QStringLiteral("w")));
    EXPECT_FALSE(timers->timerWithNameExists(QStringLiteral("w")));
    QMetaObject::invokeMethod(&worker, QuorThread::handedOver([] {}), Qt::BlockingQueuedConnection);
    // Read only after the queued call has returned, so a tick under way during the removal is
    // already counted.
    const int runs = plugin.runs.load();
    // Five intervals in which a tick would come, and any tick begun in them counted whole.
    QThread::msleep(100);
    QMetaObject::invokeMethod(&worker, QuorThread::handedOver([] {}), Qt::BlockingQueuedConnection);
    EXPECT_EQ(plugin.runs.load(), runs);

    // A thread that ends takes its timers with it.
    QMetaObject::invokeMethod(&worker, QuorThread::handedOver([&] {
        // Sixty seconds is far longer than the test, so the timer goes because its thread ends and
        // not because it fired.
        timers->addTimer(std::make_shared<QRTimer>(QStringLiteral("gone"), QStringLiteral("test.where"), 60, true, nullptr));
        // An object can be moved only from the thread it lives in, so this happens here, while the
        // loop still runs. The worker is then destroyed on the main thread, where it belongs
        // again.
        worker.moveToThread(QCoreApplication::instance()->thread());
    }), Qt::BlockingQueuedConnection);
    EXPECT_TRUE(timers->timerWithNameExists(QStringLiteral("gone")));
    thread.quit();
    thread.wait();
    EXPECT_FALSE(timers->timerWithNameExists(QStringLiteral("gone")));
    // The plug-in is a local of this test, so the parser must let go of it before the test
    // returns.
    parser().setPluginHost(nullptr);
}

} // namespace
