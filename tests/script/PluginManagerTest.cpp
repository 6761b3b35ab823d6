// The script plug-ins' manager with the tests' own plug-in (tests/plugins/Fixture): bundles are
// made in a temporary PlugIns folder, each with its own copy of the library and an Info.plist
// that says how the copy behaves. Commands and functions run through the real interpreter.
#include "PropertyList.h"
#include "QRCommand.h"
#include "QRDataContainer.h"
#include "QREventDispatch.h"
#include "QRError.h"
#include "QRPluginManager.h"
#include "QRScriptPluginInterface.h"
#include "QRUserParser.h"
#include "SysLog.h"
#include "TestWait.h"
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// The interpreter is one shared object, so whatever a test leaves in its global data outlives that
// test. SetUp and TearDown clear what these tests put there.
QRUserParser& pmParser()
{
    return *QRUserParser::sharedUserParser();
}

// Reads a global script array back as a string list. A missing array and an empty one both give an
// empty list, so a test can compare before the plug-in has written anything.
QStringList pmList(const QString& name)
{
    const std::optional<QRDataContainer::Array> array = pmParser().globalDataContainer()->arrayWithName(name);
    QStringList values;
    if (array) {
        for (const auto& value : *array)
            values.append(value);
    }
    return values;
}

// What one script line left behind. A false ok with error 0 is a result of its own: the plug-in
// was found and its own command or function failed, as with fix.fail. Only evaluate() fills value.
struct PmOutcome {
    bool ok = false;
    int error = 0;
    QString detail;
    QString value;
};

// Each test writes its bundles first, then calls manager(), which scans the folder, and then runs
// scripts. The plug-ins report what happens to them in the global arrays fixture_log and
// fixture_events, which pmList reads.
class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The tests compare these arrays whole, so entries from an earlier test in the same
        // process would break them.
        pmParser().globalDataContainer()->removeArray(QStringLiteral("fixture_log"));
        pmParser().globalDataContainer()->removeArray(QStringLiteral("fixture_events"));
        // The sink appends under the lock because one test uses the manager from several threads
        // at once, and a line may be logged on any of them.
        SysLog::setSinkForTesting([this](const QString& line) {
            QMutexLocker lock(&m_logMutex);
            m_log.append(line);
        });
    }
    void TearDown() override
    {
        // The dispatcher and the parser hold plain pointers to the manager, so both are cleared
        // before it is destroyed. The log sink goes last: it captures this fixture and must still
        // work while the manager unloads its plug-ins.
        QREventDispatch::setPluginTargets(nullptr);
        pmParser().setPluginHost(nullptr);
        m_manager.reset();
        SysLog::setSinkForTesting({});
    }

    // A bundle Name.plugin with a copy of the fixture library and info in its Info.plist.
    void bundle(const QString& name, QVariantMap info)
    {
        // The base name counts in the tests: it starts the fixture's log entries, as in
        // "Low:made", and the manager's messages name the folder, as in "Shy.plugin".
        const QString path = m_dir.filePath(name + QStringLiteral(".plugin"));
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_FIXTURE_PLUGIN), path + QStringLiteral("/Fixture.so")));
        // Set after the caller's keys, so this value wins over one passed in info.
        info.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("Fixture.so"));
        ASSERT_TRUE(PropertyList::writeXmlFile(path + QStringLiteral("/Info.plist"), info));
    }
    // Call this after the last bundle() of the test, as the folder is scanned here. The host
    // version is a parameter so that the version bounds in an Info.plist can be tried against a
    // known number.
    QRPluginManager& manager(int hostVersion = QRPluginManager::HostVersion)
    {
        // The clock reads m_now, so a test ages plug-ins by adding seconds to it and does not have
        // to wait.
        m_manager = std::make_unique<QRPluginManager>(m_dir.path(), [this] { return m_now.load(); }, hostVersion);
        // The parser and the dispatcher are connected before the list is loaded, because bundles
        // that ask for it are loaded inside loadPluginList.
        pmParser().setPluginHost(m_manager.get());
        QREventDispatch::setPluginTargets(m_manager.get());
        m_manager->loadPluginList();
        return *m_manager;
    }
    // Runs one command line in a frame of its own, so an error of one call cannot show up in the
    // next. The return value and the error code are kept apart because a command can fail without
    // setting a code.
    static PmOutcome run(const QString& text)
    {
        QRCommand frame(text, nullptr, nullptr);
        PmOutcome outcome;
        outcome.ok = pmParser().parseCommand(frame);
        outcome.error = frame.errorCode();
        outcome.detail = frame.errorDetail();
        return outcome;
    }
    // The counterpart of run() for a $prefix.function(...) text; the parser writes the function's
    // result straight into outcome.value.
    static PmOutcome evaluate(const QString& text)
    {
        QRCommand frame(text, nullptr, nullptr);
        PmOutcome outcome;
        outcome.ok = pmParser().parseIdentifier(frame, outcome.value);
        outcome.error = frame.errorCode();
        outcome.detail = frame.errorDetail();
        return outcome;
    }
    // How many times the bundle's plug-in was made.
    static qsizetype made(const QString& name) { return pmList(QStringLiteral("fixture_log")).count(name + QStringLiteral(":made")); }
    // Returns a copy taken under the lock, so the caller can search it while other threads go on
    // logging.
    QStringList log()
    {
        QMutexLocker lock(&m_logMutex);
        return m_log;
    }

    QTemporaryDir m_dir;
    // The time in seconds, starting at 1000. It is atomic because worker threads can make the
    // manager read the clock while the test moves it on.
    std::atomic<qint64> m_now{1000};
    std::unique_ptr<QRPluginManager> m_manager;
    QMutex m_logMutex;
    QStringList m_log;
};

// The Info.plist key under which a bundle gives its script prefix. A bundle without it is not
// registered.
const QString PmPrefix = QStringLiteral("QRPluginScriptPrefix");

TEST_F(PluginManagerTest, CommandsAndFunctionsAreFoundByPrefixInAnyCaseAndErrorsNameWhatIsMissing)
{
    // The prefix is given in lower case on purpose: scripts must find it as fix, FIX and Fix
    // alike.
    bundle(QStringLiteral("Low"), {{PmPrefix, QStringLiteral("fix")}});
    // Its commands answer to "Odd" only, which never equals an upper-cased prefix.
    bundle(QStringLiteral("Odd"), {{PmPrefix, QStringLiteral("odd")}, {QStringLiteral("FixtureCommandsPrefix"), QStringLiteral("Odd")},
                                   {QStringLiteral("FixtureFunctionsPrefix"), QStringLiteral("Odd")}});
    manager();

    struct Case {
        QString script;
        bool ok;
        int error;
        QString detail;
    };
    // The expected details keep the case the script was typed in, such as 'fix' and 'nothing',
    // although the plug-in is handed the command in upper case. fix.fail has no error code because
    // the lookup succeeded.
    const Case cases[] = {
        {QStringLiteral("fix.hello one"), true, 0, {}},
        {QStringLiteral("FIX.HELLO two"), true, 0, {}},
        {QStringLiteral("Fix.a.b.c three"), true, 0, {}},
        {QStringLiteral("fix.fail"), false, 0, {}},
        {QStringLiteral("fix.nothing x"), false, QRError::NoSuchPluginCommand, QStringLiteral("Plugin 'fix', Command 'nothing'")},
        {QStringLiteral("odd.hello x"), false, QRError::UnknownPlugin, QStringLiteral("odd")},
        {QStringLiteral("NOPE.x"), false, QRError::UnknownPlugin, QStringLiteral("NOPE")},
    };
    for (const Case& c : cases) {
        const PmOutcome outcome = run(c.script);
        EXPECT_EQ(outcome.ok, c.ok) << c.script.toStdString();
        EXPECT_EQ(outcome.error, c.error) << c.script.toStdString();
        EXPECT_EQ(outcome.detail, c.detail) << c.script.toStdString();
    }
    // The order shows when loading happens: Low is made just before its first command, and Odd
    // only when odd.hello asks for it, even though that call then ends as an unknown plug-in. Only
    // the first dot ends the prefix, so Fix.a.b.c arrives as the command A.B.C.
    EXPECT_EQ(pmList(QStringLiteral("fixture_log")),
              (QStringList{QStringLiteral("Low:made"), QStringLiteral("Low:didLoad"), QStringLiteral("Low:HELLO one"),
                           QStringLiteral("Low:HELLO two"), QStringLiteral("Low:A.B.C three"), QStringLiteral("Odd:made"),
                           QStringLiteral("Odd:didLoad")}));

    // The same lookup rules for functions. The arguments arrive as one text, so echo returns "a,b"
    // with its comma, and a function that gives no value still succeeds with an empty result.
    const struct {
        QString text;
        bool ok;
        QString value;
        int error;
        QString detail;
    } functions[] = {
        {QStringLiteral("$fix.echo(a,b)"), true, QStringLiteral("a,b"), 0, {}},
        {QStringLiteral("$FIX.ECHO()"), true, QString(""), 0, {}},
        {QStringLiteral("$fix.novalue(x)"), true, QString(""), 0, {}},
        {QStringLiteral("$fix.fail()"), false, QString(""), 0, {}},
        {QStringLiteral("$fix.nothing()"), false, QString(""), QRError::NoSuchPluginFunction, QStringLiteral("Plugin 'fix', Function 'nothing'")},
        {QStringLiteral("$odd.echo(a)"), false, QString(""), QRError::UnknownPlugin, QStringLiteral("odd")},
    };
    for (const auto& f : functions) {
        const PmOutcome outcome = evaluate(f.text);
        EXPECT_EQ(outcome.ok, f.ok) << f.text.toStdString();
        EXPECT_EQ(outcome.value, f.value) << f.text.toStdString();
        EXPECT_EQ(outcome.error, f.error) << f.text.toStdString();
        EXPECT_EQ(outcome.detail, f.detail) << f.text.toStdString();
    }
}

TEST_F(PluginManagerTest, BundlesAreRegisteredByTheirInfoAndLoadedOnFirstUseOrAtStartUp)
{
    // The start-up flag is the text "0" here and the number 1 in the next bundle. Both forms must
    // be understood, and the text must count as no although it is not empty.
    bundle(QStringLiteral("Lazy"), {{PmPrefix, QStringLiteral("LAZY")}, {QStringLiteral("QRLoadOnStartup"), QStringLiteral("0")}});
    bundle(QStringLiteral("Eager"), {{PmPrefix, QStringLiteral("EAGER")}, {QStringLiteral("QRLoadOnStartup"), 1}});
    // Asking to load at start-up does not help a bundle that has no prefix: it stays out of the
    // dictionary.
    bundle(QStringLiteral("NoPrefix"), {{QStringLiteral("QRLoadOnStartup"), 1}});
    // Version bounds against host version 5: inclusive, 0 meaning none.
    bundle(QStringLiteral("Within"), {{PmPrefix, QStringLiteral("WITHIN")}, {QStringLiteral("QRMinAppKitVersionNumber"), 5},
                                      {QStringLiteral("QRMaxAppKitVersionNumber"), 5}});
    bundle(QStringLiteral("Open"), {{PmPrefix, QStringLiteral("OPEN")}, {QStringLiteral("QRMinAppKitVersionNumber"), 0},
                                    {QStringLiteral("QRMaxAppKitVersionNumber"), 0}});
    // With host version 5, a maximum of 4 leaves this bundle out, and so does the minimum of 6 in
    // the next one.
    bundle(QStringLiteral("Older"), {{PmPrefix, QStringLiteral("OLDER")}, {QStringLiteral("QRMaxAppKitVersionNumber"), 4}});
    bundle(QStringLiteral("Newer"), {{PmPrefix, QStringLiteral("NEWER")}, {QStringLiteral("QRMinAppKitVersionNumber"), 6}});
    // An empty folder with the right ending is tried and logged as unreadable, while the folder
    // ending in .bundle is expected nowhere in the dictionary.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Broken.plugin"))));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Elsewhere.bundle"))));
    QRPluginManager& plugins = manager(5);

    // The keys are expected in alphabetical order, not in the order the bundles were made.
    EXPECT_EQ(plugins.pluginDictionary().keys(),
              (QStringList{QStringLiteral("EAGER"), QStringLiteral("LAZY"), QStringLiteral("OPEN"), QStringLiteral("WITHIN")}));
    EXPECT_TRUE(log().contains(QStringLiteral("I cannot load the file Info.plist for Broken.plugin"))) << log().join(u'\n').toStdString();
    // Nothing has been run yet, so this one load came from the scan itself, and it is also what
    // scheduled the sweep checked below.
    EXPECT_EQ(made(QStringLiteral("Eager")), 1);
    EXPECT_EQ(made(QStringLiteral("Lazy")), 0);
    EXPECT_TRUE(plugins.sweepScheduled());

    // Two uses in different case reach the same plug-in, so it is made once.
    ASSERT_TRUE(run(QStringLiteral("lazy.hello")).ok);
    ASSERT_TRUE(run(QStringLiteral("LAZY.hello")).ok);
    EXPECT_EQ(made(QStringLiteral("Lazy")), 1);
    // A second scan changes nothing.
    plugins.loadPluginList();
    EXPECT_EQ(made(QStringLiteral("Eager")), 1);
}

TEST_F(PluginManagerTest, APluginThatRefusesIsTriedAgainAtEveryUse)
{
    // FixtureRefuse makes the plug-in decline to load, which a script sees as an unknown plug-in.
    bundle(QStringLiteral("Shy"), {{PmPrefix, QStringLiteral("SHY")}, {QStringLiteral("FixtureRefuse"), true}});
    manager();
    for (int i = 0; i < 2; ++i) {
        const PmOutcome outcome = run(QStringLiteral("shy.hello"));
        EXPECT_EQ(outcome.error, QRError::UnknownPlugin);
        EXPECT_EQ(outcome.detail, QStringLiteral("shy"));
    }
    // One line for each of the two uses shows that the refusal is not remembered. A plug-in may
    // therefore load later, once its reason to refuse is gone.
    EXPECT_EQ(log().count(QStringLiteral("Error: i cannot load plugin Shy.plugin")), 2) << log().join(u'\n').toStdString();
    // A refused plug-in is not kept, so there is nothing for a sweep to look at.
    EXPECT_FALSE(m_manager->sweepScheduled());
}

TEST_F(PluginManagerTest, TheSweepDropsOnlyPluginsThatAgreeAndWereLoadedLongerThan179Seconds)
{
    // First and Second agree to be unloaded, Stays declines, and Silent has no such key and so
    // gives no answer.
    bundle(QStringLiteral("First"), {{PmPrefix, QStringLiteral("FIRST")}, {QStringLiteral("FixtureShouldUnload"), QStringLiteral("yes")}});
    bundle(QStringLiteral("Second"), {{PmPrefix, QStringLiteral("SECOND")}, {QStringLiteral("FixtureShouldUnload"), QStringLiteral("yes")}});
    bundle(QStringLiteral("Stays"), {{PmPrefix, QStringLiteral("STAYS")}, {QStringLiteral("FixtureShouldUnload"), QStringLiteral("no")}});
    bundle(QStringLiteral("Silent"), {{PmPrefix, QStringLiteral("SILENT")}});
    QRPluginManager& plugins = manager();
    // The prefixes of the plug-ins loaded right now. The lists expected below are alphabetical:
    // STAYS is loaded before SILENT but comes after it.
    const auto loaded = [&] {
        QStringList prefixes;
        for (const QRPluginManager::LoadedPlugin& plugin : plugins.loadedPlugins())
            prefixes.append(plugin.prefix);
        return prefixes;
    };

    // With the clock at 1000, First is loaded at 1000 and Second at 1060.
    const qint64 start = m_now;
    ASSERT_TRUE(run(QStringLiteral("first.hello")).ok);
    m_now = start + 60;
    ASSERT_TRUE(run(QStringLiteral("second.hello")).ok);
    // Use does not refresh the load time.
    for (qint64 t = start + 61; t < start + 180; t += 30) {
        m_now = t;
        ASSERT_TRUE(run(QStringLiteral("first.hello")).ok);
    }
    // At 1179 First is exactly 179 seconds old, which is not yet longer than 179, so both plug-ins
    // stay.
    m_now = start + 179;
    plugins.pluginCacheCleanup();
    EXPECT_EQ(loaded(), (QStringList{QStringLiteral("FIRST"), QStringLiteral("SECOND")}));
    // One second later First is 180 seconds old and goes. Second is 120 seconds old and stays,
    // which keeps the sweep scheduled.
    m_now = start + 180;
    plugins.pluginCacheCleanup();
    EXPECT_EQ(loaded(), QStringList{QStringLiteral("SECOND")});
    EXPECT_TRUE(plugins.sweepScheduled());
    // At 1360 Second is 300 seconds old. Once it goes nothing is loaded, so the sweep is no longer
    // scheduled.
    m_now = start + 360;
    plugins.pluginCacheCleanup();
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_FALSE(plugins.sweepScheduled());

    // The next use makes a fresh plug-in; one that refuses or does not answer stays for good.
    ASSERT_TRUE(run(QStringLiteral("first.hello")).ok);
    EXPECT_EQ(made(QStringLiteral("First")), 2);
    ASSERT_TRUE(run(QStringLiteral("stays.hello")).ok);
    ASSERT_TRUE(run(QStringLiteral("silent.hello")).ok);
    for (int sweep = 1; sweep <= 3; ++sweep) {
        // The clock goes to 1540, 1720 and 1900. The first of these sweeps finds all three
        // plug-ins 180 seconds old and takes only First, which agrees.
        m_now = start + 360 + 180 * sweep;
        plugins.pluginCacheCleanup();
        EXPECT_EQ(loaded(), (QStringList{QStringLiteral("SILENT"), QStringLiteral("STAYS")}));
        EXPECT_TRUE(plugins.sweepScheduled());
    }
    // Unlike the sweep, this asks neither for consent nor for age: it also drops the two plug-ins
    // that outlasted three sweeps.
    plugins.unloadCachedPlugins();
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_FALSE(plugins.sweepScheduled());
}

TEST_F(PluginManagerTest, APluginReloadedAfterASweepReceivesEachEventOnce)
{
    bundle(QStringLiteral("Ear"), {{PmPrefix, QStringLiteral("EAR")}, {QStringLiteral("FixtureShouldUnload"), QStringLiteral("yes")},
                                   {QStringLiteral("FixtureSubscribe"), QStringLiteral("OnFixtureEvent")}});
    QRPluginManager& plugins = manager();
    // The plug-in subscribes when it is loaded, so a bundle that is merely registered has no
    // targets yet.
    EXPECT_FALSE(plugins.hasTargetsForEvent(QStringLiteral("OnFixtureEvent")));
    ASSERT_TRUE(run(QStringLiteral("ear.hello")).ok);
    // Code that fires events can ask this first, so it must say yes when a plug-in is the only
    // listener.
    ASSERT_TRUE(QREventDispatch::checkIfTriggering(QStringLiteral("OnFixtureEvent"), false));
    QREventDispatch::doEvent(QStringLiteral("OnFixtureEvent"), false, nullptr, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(pmList(QStringLiteral("fixture_events")), QStringList{QStringLiteral("Ear::a|b")});

    // 200 seconds is past the limit of 179, so this sweep drops the plug-in, and its subscription
    // must go with it.
    m_now += 200;
    plugins.pluginCacheCleanup();
    EXPECT_FALSE(plugins.hasTargetsForEvent(QStringLiteral("OnFixtureEvent")));
    // An event does not load a plug-in again: this one is lost, and "gone" is missing from the
    // list checked below.
    QREventDispatch::doEvent(QStringLiteral("OnFixtureEvent"), false, nullptr, {QStringLiteral("gone")});
    ASSERT_TRUE(run(QStringLiteral("ear.hello")).ok);
    QREventDispatch::doEvent(QStringLiteral("OnFixtureEvent"), false, nullptr, {QStringLiteral("c")});
    // A subscription left over from the first load would show here as a second "Ear::c".
    EXPECT_EQ(pmList(QStringLiteral("fixture_events")), (QStringList{QStringLiteral("Ear::a|b"), QStringLiteral("Ear::c")}));
    EXPECT_EQ(made(QStringLiteral("Ear")), 2);
}

// A subscriber of the test's own, counting what reaches it.
class PmListener : public QObject {
    Q_OBJECT
public:
    std::atomic<int> calls{0};
    // The host is given the method as a text, so it has to be invokable through Qt's meta-object
    // system; a plain member function would not be found.
    Q_INVOKABLE void heard(const QVariantMap&) { ++calls; }
};

TEST_F(PluginManagerTest, APairSubscribedTwiceIsCalledTwiceAndOneRemovalTakesBoth)
{
    QRPluginManager& plugins = manager();
    PmListener listener;
    QRScriptPluginInterface* host = plugins.pluginInterface();
    // An empty event name must leave no subscription behind, and the null target on the next line
    // must do no harm when OnPair is fired later.
    host->addEvent(QString(), &listener, "heard");
    host->addEvent(QStringLiteral("OnPair"), nullptr, "heard");
    EXPECT_FALSE(plugins.hasTargetsForEvent(QString()));
    host->addEvent(QStringLiteral("OnPair"), &listener, "heard");
    host->addEvent(QStringLiteral("OnPair"), &listener, "heard");
    QREventDispatch::doEvent(QStringLiteral("OnPair"), false, nullptr, {});
    // The count is read straight after doEvent, so the calls must be finished by the time it
    // returns.
    EXPECT_EQ(listener.calls, 2);
    // Removal takes every equal pair, not one for each earlier addEvent. Code that subscribes
    // twice must not count on one subscription being left.
    host->removeEvent(QStringLiteral("OnPair"), &listener, "heard");
    EXPECT_FALSE(plugins.hasTargetsForEvent(QStringLiteral("OnPair")));
    QREventDispatch::doEvent(QStringLiteral("OnPair"), false, nullptr, {});
    EXPECT_EQ(listener.calls, 2);
    // A method the target does not have drops the subscription after the pass.
    host->addEvent(QStringLiteral("OnPair"), &listener, "missing");
    QREventDispatch::doEvent(QStringLiteral("OnPair"), false, nullptr, {});
    EXPECT_FALSE(plugins.hasTargetsForEvent(QStringLiteral("OnPair")));
}

// Names are told apart without the lock by a filter in which two names may share a bit: the
// subscriptions of one name going away leave the other's in place, and a name whose bit is
// shared but that nobody subscribed to has no targets.
TEST_F(PluginManagerTest, NamesSharingAFilterBitKeepTheirOwnSubscriptions)
{
    // Three names of one bit, found among made-up ones.
    QStringList names;
    const quint64 bit = QREventNameFilter::bitOf(QStringLiteral("OnShared0"));
    // The search stops at two matches besides OnShared0, and the bound of 10000 keeps it from
    // running on if the filter should spread names differently. The assertion below then fails
    // instead.
    for (int i = 1; names.size() < 2 && i < 10000; ++i) {
        const QString name = QStringLiteral("OnShared%1").arg(i);
        if (QREventNameFilter::bitOf(name) == bit)
            names.append(name);
    }
    ASSERT_EQ(names.size(), 2);
    const QString first = QStringLiteral("OnShared0");
    const QString& second = names.at(0);
    const QString& unsubscribed = names.at(1);

    QRPluginManager& plugins = manager();
    PmListener listener;
    QRScriptPluginInterface* host = plugins.pluginInterface();
    host->addEvent(first, &listener, "heard");
    host->addEvent(second, &listener, "heard");
    EXPECT_TRUE(plugins.hasTargetsForEvent(first));
    EXPECT_TRUE(plugins.hasTargetsForEvent(second));
    // Its bit is set by the other two names, so the filter alone would say yes. The answer has to
    // come from the exact lookup behind it.
    EXPECT_FALSE(plugins.hasTargetsForEvent(unsubscribed));

    host->removeEvent(first, &listener, "heard");
    // The bit must stay set for second although first has gone. Clearing it with first would make
    // second look unsubscribed, and its events would be skipped.
    EXPECT_FALSE(plugins.hasTargetsForEvent(first));
    EXPECT_TRUE(plugins.hasTargetsForEvent(second));
    EXPECT_TRUE(QREventDispatch::checkIfTriggering(second, false));
    QREventDispatch::doEvent(second, false, nullptr, {});
    EXPECT_EQ(listener.calls, 1);

    // Subscribed again after its bit was made anew without it.
    host->addEvent(first, &listener, "heard");
    EXPECT_TRUE(plugins.hasTargetsForEvent(first));
    // The same removal the other way round, so the result cannot depend on which name was
    // subscribed first.
    host->removeEvent(second, &listener, "heard");
    EXPECT_TRUE(plugins.hasTargetsForEvent(first));
    EXPECT_FALSE(plugins.hasTargetsForEvent(second));
}

// Connection threads fire events and use the plug-in while the main thread sweeps it away and
// other threads load it again: it is made once per load, and never used once dropped.
TEST_F(PluginManagerTest, ThreadsFiringAndLoadingWhileTheSweepRunsLoadEachPluginOnce)
{
    bundle(QStringLiteral("Busy"), {{PmPrefix, QStringLiteral("BUSY")}, {QStringLiteral("FixtureShouldUnload"), QStringLiteral("yes")},
                                    {QStringLiteral("FixtureSubscribe"), QStringLiteral("OnBusy")}});
    QRPluginManager& plugins = manager();
    std::atomic<bool> stop{false};
    // Counts passes through the loop, not events that reached the plug-in, since a sweep can leave
    // a pass without a listener.
    std::atomic<int> fired{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&, i] {
            while (!stop) {
                // A plug-in that was just swept is loaded again inside this call, so null is a
                // failure at any moment.
                if (plugins.pluginForPrefix(QStringLiteral("busy")) == nullptr)
                    ADD_FAILURE() << "no plug-in";
                // The sweep may drop the plug-in between the check and the event. That is allowed:
                // the event then has no listener, but it must not reach a plug-in that is gone.
                if (QREventDispatch::checkIfTriggering(QStringLiteral("OnBusy"), false))
                    QREventDispatch::doEvent(QStringLiteral("OnBusy"), false, nullptr, {QString::number(i)});
                ++fired;
            }
        });
    }
    int sweeps = 0;
    waitUntil([&] {
        // Each round moves the clock by 200 seconds, so a plug-in loaded since the last round is
        // already old enough to be dropped. Both limits are needed: 50 sweeps alone could pass
        // before the threads had done much.
        m_now += 200;
        plugins.pluginCacheCleanup();
        ++sweeps;
        return sweeps >= 50 && fired > 300;
    });
    // Has to come before the joins, as the threads loop until they see it.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // Every load made exactly one plug-in, and each made one subscribed once.
    const QStringList logged = pmList(QStringLiteral("fixture_log"));
    // Two threads loading at once could make a plug-in that is then thrown away unloaded; the two
    // counts would differ.
    EXPECT_EQ(logged.count(QStringLiteral("Busy:made")), logged.count(QStringLiteral("Busy:didLoad")));
    // At least one load must have followed a sweep, or the threads and the sweep never really met.
    EXPECT_GE(logged.count(QStringLiteral("Busy:made")), 2);
    // Empties the manager while no other thread runs, so the next part starts with the plug-in
    // surely not loaded.
    plugins.unloadCachedPlugins();
    EXPECT_FALSE(plugins.hasTargetsForEvent(QStringLiteral("OnBusy")));

    // Threads asking for a dropped plug-in at the same moment all get the one new plug-in.
    const qsizetype before = made(QStringLiteral("Busy"));
    // A starting gate: each thread adds itself and spins until all three are there, so that their
    // requests fall as close together as possible.
    std::atomic<int> ready{0};
    // Each thread writes only its own element, and the test reads them after the joins, so no lock
    // is needed.
    QRPluginPtr got[3];
    std::vector<std::thread> loaders;
    for (int i = 0; i < 3; ++i) {
        loaders.emplace_back([&, i] {
            ++ready;
            while (ready < 3)
                std::this_thread::yield();
            got[i] = plugins.pluginForPrefix(QStringLiteral("BUSY"));
        });
    }
    for (std::thread& thread : loaders)
        thread.join();
    EXPECT_EQ(made(QStringLiteral("Busy")), before + 1);
    // The first term rules out three nulls, which would also be equal to each other.
    EXPECT_TRUE(got[0] && got[0] == got[1] && got[1] == got[2]);
    // The test lets go of its own pointers first, so that none of them still refers to the plug-in
    // when the manager unloads it.
    for (QRPluginPtr& plugin : got)
        plugin.reset();
    plugins.unloadCachedPlugins();
}

} // namespace

#include "PluginManagerTest.moc"
