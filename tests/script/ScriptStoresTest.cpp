// The event handler and alias stores and their files "Events.plist" and "Aliases.plist": what the
// managers keep, the layout written (read back by plistlib and plistutil), files of the old layout
// written by plistlib read by the old rules and rewritten, damaged files kept aside, failed saves
// reported, temporary records never written.
#include "NotificationCenter.h"
#include "Paths.h"
#include "PythonTools.h"
#include "QRAliasManager.h"
#include "QREventManager.h"
#include "QREventTable.h"
#include "QREventTargets.h"
#include "ScriptTestSupport.h"
#include "TestWait.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <functional>
#include <thread>

namespace {

// Expected contents as JSON text. The top level must be an array: any other text, malformed text
// included, gives an empty array.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Gives each test an empty support folder, so that counts of the files in it mean something, on
// top of the recorder and alias lookup set up by ScriptTest.
class ScriptStoresTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Deletes the whole folder that Paths names, with all it holds, and makes it again because
        // some tests open files in it directly.
        QDir(Paths::appSupportDir()).removeRecursively();
        QDir().mkpath(Paths::appSupportDir());
    }
    void TearDown() override
    {
        QDir(Paths::appSupportDir()).removeRecursively();
        ScriptTest::TearDown();
    }
    // What every independent reader installed here reads from path, without type tags.
    static void expectStored(const QString& path, const QJsonValue& expected)
    {
        const QList<PlistReader> readers = plistReaders();
        // Without this a machine with no reader would pass, as the loop would compare nothing.
        ASSERT_FALSE(readers.isEmpty());
        for (const auto& [reader, dump] : readers)
            EXPECT_EQ(untagged(dump(path)), expected) << reader;
    }
    // Names of the plain files in the folder of path, sorted, so "Events.plist" comes before
    // "Events.plist.before-...". Folders are not listed.
    static QStringList filesBeside(const QString& path)
    {
        return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files, QDir::Name);
    }
};

// A handler is identified by its event and its name together. The steps build on each other: the
// handler "h" of OnJoin is replaced, disabled and finally removed.
TEST_F(ScriptStoresTest, HandlersAreKeptByEventAndName)
{
    QREventManager events;
    ASSERT_TRUE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("echo 1"), true, false, QStringLiteral("OnJoin")));
    // The same name and event again replaces the handler instead of adding one, so the list below
    // keeps a size of 1 and holds the second code.
    ASSERT_TRUE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("echo 2"), true, false, QStringLiteral("OnJoin")));
    const QREventList onJoin = events.eventsForEventType(QStringLiteral("OnJoin"));
    ASSERT_EQ(onJoin.size(), 1);
    EXPECT_EQ(onJoin.first()->code(), QStringLiteral("echo 2"));

    // Refused types: a name not accepted as an event, a known name in the wrong case, and numerics
    // outside the range, whose upper end is 999.
    EXPECT_FALSE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("x"), true, false, QStringLiteral("OnMeAway")));
    EXPECT_FALSE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("x"), true, false, QStringLiteral("onjoin")));
    EXPECT_FALSE(events.addRawEventWithName(QStringLiteral("h"), QStringLiteral("x"), true, false, QStringLiteral("1000")));
    EXPECT_FALSE(events.addRawEventWithName(QStringLiteral("h"), QStringLiteral("x"), true, false, QStringLiteral("-1")));
    EXPECT_TRUE(events.addRawEventWithName(QStringLiteral("h"), QStringLiteral("x"), true, false, QStringLiteral("999")));
    // "1" and "001" are the same numeric reply, the form the engine fires.
    ASSERT_TRUE(events.addRawEventWithName(QStringLiteral("r"), QStringLiteral("x"), true, false, QStringLiteral("1")));
    EXPECT_TRUE(events.isRawListenedTo(QStringLiteral("001")));
    EXPECT_TRUE(events.rawEventWithName(QStringLiteral("r"), QStringLiteral("001")));

    // A disabled handler still counts as listening; removing the last one stops it.
    EXPECT_TRUE(events.enableEventWithName(QStringLiteral("h"), QStringLiteral("OnJoin"), false));
    EXPECT_FALSE(events.eventWithName(QStringLiteral("h"), QStringLiteral("OnJoin"))->isEnabled());
    EXPECT_TRUE(events.isListenedTo(QStringLiteral("OnJoin")));
    EXPECT_FALSE(events.isListenedTo(QStringLiteral("OnLeave")));
    EXPECT_FALSE(events.enableEventWithName(QStringLiteral("nobody"), QStringLiteral("OnJoin"), true));
    // The first call removes the handler; the same call again finds nothing and returns false.
    EXPECT_TRUE(events.removeEventWithName(QStringLiteral("h"), QStringLiteral("OnJoin"), false));
    EXPECT_FALSE(events.removeEventWithName(QStringLiteral("h"), QStringLiteral("OnJoin"), false));
    EXPECT_FALSE(events.isListenedTo(QStringLiteral("OnJoin")));

    events.addEventWithName(QStringLiteral("n"), QStringLiteral("x"), true, true, QStringLiteral("OnPing"));
    events.addEventWithName(QStringLiteral("n1"), QStringLiteral("x"), true, true, QStringLiteral("OnPing"));
    // A number is appended until the name is free: n and n1 are taken, so n gives n2. The free
    // name m comes back unchanged.
    EXPECT_EQ(events.newEventNameIfExists(QStringLiteral("n"), QStringLiteral("OnPing")), QStringLiteral("n2"));
    EXPECT_EQ(events.newEventNameIfExists(QStringLiteral("m"), QStringLiteral("OnPing")), QStringLiteral("m"));
    // Pins the number of events offered, so adding one or taking one away needs a change here too.
    EXPECT_EQ(QREventManager::eventsDictionary().size(), 101);
}

// The quick check answers for every named event exactly whether it has a handler, also for names
// that share a bit of its filter with a listened name, and after the handler of such a neighbour
// goes.
TEST_F(ScriptStoresTest, EveryNamedEventIsListenedToExactlyWhileItHasAHandler)
{
    QStringList all;
    for (int i = 0; i < QREventTable::count(); ++i)
        all.append(QREventTable::nameAt(i));
    // Two events of the table whose names share a filter bit.
    QString first, second;
    // Searches the table for the pair instead of naming it, so the test keeps working when events
    // are added. The outer loop ends as soon as first is set.
    for (qsizetype i = 0; i < all.size() && first.isEmpty(); ++i) {
        for (qsizetype j = i + 1; j < all.size(); ++j) {
            if (QREventNameFilter::bitOf(all.at(i)) == QREventNameFilter::bitOf(all.at(j))) {
                first = all.at(i);
                second = all.at(j);
                break;
            }
        }
    }
    // Without such a pair the steps below could not show what happens to a neighbour.
    ASSERT_FALSE(first.isEmpty());

    QREventManager events;
    // Asks for every name in the table, not just the listened ones, so a wrong yes is caught as
    // well as a wrong no.
    const auto expectListened = [&](const QStringList& listened, const char* when) {
        for (const QString& name : all)
            EXPECT_EQ(events.isListenedTo(name), listened.contains(name)) << name.toStdString() << " " << when;
    };
    const QStringList some{first, second, QStringLiteral("OnJoin"), QStringLiteral("OnRaw")};
    for (const QString& type : some)
        ASSERT_TRUE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("echo"), true, false, type));
    expectListened(some, "after adding");
    // Here second still has a handler on the same bit. A removal that simply cleared the bit would
    // make second look unheard.
    ASSERT_TRUE(events.removeEventWithName(QStringLiteral("h"), first, false));
    expectListened({second, QStringLiteral("OnJoin"), QStringLiteral("OnRaw")}, "after removing one of a bit");
    // Clearing must reset the filter along with the handlers, and adding first again must set its
    // bit without bringing second back.
    events.clearAllEvents();
    expectListened({}, "after clearing");
    ASSERT_TRUE(events.addEventWithName(QStringLiteral("h"), QStringLiteral("echo"), true, false, first));
    expectListened({first}, "after adding again");
}

// A named event lists its own parameters, while a numeric gets a general text. Both are compared
// letter for letter, line breaks included, so any change of wording must be made here too.
TEST_F(ScriptStoresTest, TipsListTheParametersOrSayTheyDependOnTheNumeric)
{
    EXPECT_EQ(QREventManager::tipForEventType(QStringLiteral("OnPing")),
              QStringLiteral("Event\n   OnPing\nParameters:\n   $0 = Server\n   $1 = Ping message\n"));
    EXPECT_EQ(QREventManager::tipForEventType(QStringLiteral("433")),
              QStringLiteral("Event\n   433\nParameters:\nThe positionals parameters depends\nof the numeric event."));
}

// Saves one lasting, one temporary and one numeric handler, checks the file with independent
// readers, then loads it into a second manager.
TEST_F(ScriptStoresTest, EventsFileHoldsTheLastingHandlersInItsLayout)
{
    QREventManager events;
    // Accented letters, an ampersand and angle brackets check that the text is encoded and escaped
    // so that other readers get it back unchanged.
    events.addEventWithName(QStringLiteral("greet"), QStringLiteral("msg $1 hi \u00e9t\u00e9 & <b>"), true, false,
                            QStringLiteral("OnJoin"));
    events.addEventWithName(QStringLiteral("tmp"), QStringLiteral("echo t"), true, true, QStringLiteral("OnJoin"));
    events.addRawEventWithName(QStringLiteral("welcome"), QStringLiteral("echo in"), true, false, QStringLiteral("001"));
    // Disabled before saving, so that the flag is seen to survive in the file and after the
    // reload.
    events.enableRawEventWithName(QStringLiteral("welcome"), QStringLiteral("001"), false);
    ASSERT_TRUE(events.saveEvents());
    expectStored(QREventManager::filePath(), json(R"([{"Version": "1.1"},
        [{"Name": "greet", "Code": "msg $1 hi \u00e9t\u00e9 & <b>", "Enabled": true, "Type": "OnJoin"}],
        [{"Name": "welcome", "Code": "echo in", "Enabled": false, "Type": "001"}]])"));

    QREventManager reloaded;
    ASSERT_TRUE(reloaded.loadEvents());
    // Two handlers were loaded, but the numeric one is not part of this number.
    EXPECT_EQ(reloaded.numberOfEvents(), 1);
    EXPECT_FALSE(reloaded.rawEventWithName(QStringLiteral("welcome"), QStringLiteral("001"))->isEnabled());
    EXPECT_FALSE(reloaded.eventWithName(QStringLiteral("tmp"), QStringLiteral("OnJoin")));
    // Neither the save nor the load of a current file may leave another file behind.
    EXPECT_EQ(filesBeside(QREventManager::filePath()), QStringList{QStringLiteral("Events.plist")});
}

// Covers both sides of the version check: a file without a header is converted and a copy kept, a
// current one is only read.
TEST_F(ScriptStoresTest, OldEventsFileIsReadByTheOldRulesAndRewritten)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to write the old file";
    const QString path = QREventManager::filePath();
    // No header: [named, raw]; the first handler of a name wins; the unknown event is dropped.
    plistlibWrite(path, QStringLiteral(
        "[[{'Name': 'a', 'Code': 'echo first', 'Enabled': True, 'Type': 'OnJoin'},"
        "  {'Name': 'a', 'Code': 'echo second', 'Enabled': True, 'Type': 'OnJoin'},"
        "  {'Name': 'b', 'Code': 'echo b', 'Enabled': False, 'Type': 'OnNoSuchThing'}],"
        " [{'Name': 'r', 'Code': 'echo r', 'Enabled': True, 'Type': '433'}]]"));
    QREventManager events;
    events.loadEvents();
    EXPECT_EQ(events.eventWithName(QStringLiteral("a"), QStringLiteral("OnJoin"))->code(), QStringLiteral("echo first"));
    EXPECT_TRUE(events.rawEventWithName(QStringLiteral("r"), QStringLiteral("433")));
    // The rewritten file has the header and just the handlers that were kept: the second "a" and
    // the unknown event are gone from it.
    expectStored(path, json(R"([{"Version": "1.1"},
        [{"Name": "a", "Code": "echo first", "Enabled": true, "Type": "OnJoin"}],
        [{"Name": "r", "Code": "echo r", "Enabled": true, "Type": "433"}]])"));
    // What could not be used is still in the copy kept beside it, and the user is told.
    const QStringList files = filesBeside(path);
    // The rewritten file and the copy. The test stops here otherwise, since the next line reads
    // the second name.
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.at(1).startsWith(QStringLiteral("Events.plist.before-")));
    // The two are the second "a", which lost to the first, and "b", whose event is unknown.
    EXPECT_TRUE(takeShown().join(u'\n').contains(QStringLiteral("2 handler(s)")));

    // A current file lets the later handler of a name replace the earlier one, and is left alone.
    plistlibWrite(path, QStringLiteral(
        "[{'Version': '1.1'}, [{'Name': 'a', 'Code': 'echo one', 'Enabled': True, 'Type': 'OnPing'},"
        " {'Name': 'a', 'Code': 'echo two', 'Enabled': True, 'Type': 'OnPing'}], []]"));
    // Read before the load as raw bytes, so that even a rewrite with the same contents but another
    // layout would be noticed. The file is closed again when the lambda returns.
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QREventManager current;
    current.loadEvents();
    EXPECT_EQ(current.eventWithName(QStringLiteral("a"), QStringLiteral("OnPing"))->code(), QStringLiteral("echo two"));
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// Runs the same steps for both stores. A file that cannot be parsed is moved, not deleted, so its
// contents can still be rescued.
TEST_F(ScriptStoresTest, DamagedFilesAreKeptAsideAndTheUserIsTold)
{
    // Each load uses a manager of its own that is gone afterwards, so what counts is the state of
    // the folder and the lines shown.
    const struct {
        QString path;
        std::function<void()> load;
    } stores[] = {
        {QREventManager::filePath(), [] { QREventManager().loadEvents(); }},
        {QRAliasManager::filePath(), [] { QRAliasManager().loadAlias(); }},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.path.toStdString());
        QFile file(store.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Breaks off inside a dictionary with its elements still open, as a file cut short would.
        file.write("<?xml version=\"1.0\"?><plist><array><dict><key>Name</key>");
        file.close();
        store.load();
        const QStringList files = filesBeside(store.path);
        // A single file means the damaged one was renamed: a copy would have left the original
        // beside it.
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.first().startsWith(QFileInfo(store.path).fileName() + QStringLiteral(".damaged-")));
        // Taking the lines also clears them, so the next store is checked against its own message.
        const QString shown = takeShown().join(u'\n');
        EXPECT_TRUE(shown.contains(QStringLiteral("cannot be read"))) << shown.toStdString();
        // The message has to name the file kept aside, or the user could not find it.
        EXPECT_TRUE(shown.contains(files.first())) << shown.toStdString();
        // Removed so that the next store's count of one file holds when both stores use the same
        // folder.
        QFile::remove(QFileInfo(store.path).absoluteDir().filePath(files.first()));
    }
}

TEST_F(ScriptStoresTest, FailedSaveIsShownNotSilent)
{
    // A folder where the file should be: no rename can replace it, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(QRAliasManager::filePath()));
    ASSERT_TRUE(QDir().mkpath(QREventManager::filePath()));
    QRAliasManager aliases;
    aliases.addAlias(QRAlias(QStringLiteral("lost"), QStringLiteral("echo new")));
    // The failure has to reach the caller as false and the user as a line naming the path, which
    // is checked below for both stores.
    EXPECT_FALSE(aliases.saveAlias());
    QREventManager events;
    EXPECT_FALSE(events.saveEvents());
    const QString shown = takeShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Aliases: could not save ") + QRAliasManager::filePath())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Events: could not save ") + QREventManager::filePath())) << shown.toStdString();
    // The obstacle must still be there: a save may not clear it away to make room.
    EXPECT_TRUE(QFileInfo(QRAliasManager::filePath()).isDir());
}

// Follows one list through adding, looking up, refused changes and clearing, with the file and the
// notifications checked along the way.
TEST_F(ScriptStoresTest, AliasesAreFoundInAnyCaseAndSavedAsTyped)
{
    QRAliasManager aliases;
    QObject observer;
    int posted = 0;
    // Listens to this manager alone, so changes to another alias list would not be counted.
    NotificationCenter::defaultCenter()->addObserver(&observer, QRAliasManager::AliasesDidChange, &aliases,
                                                     [&](const Notification&) { ++posted; });
    aliases.addAlias(QRAlias(QStringLiteral("Greet"), QStringLiteral("echo hi")));
    QRAlias temporary(QStringLiteral("tmp"), QStringLiteral("echo t"));
    temporary.setTemporary(true);
    aliases.addAlias(temporary);
    // An alias without code differs from a missing one: looking it up gives an empty text instead
    // of no value, and its entry in the file has no "Code" key.
    aliases.addAlias(QRAlias(QStringLiteral("bare"), std::nullopt));
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(aliases.aliasCode(QStringLiteral("gREET")), QStringLiteral("echo hi"));
    EXPECT_EQ(aliases.aliasCode(QStringLiteral("bare")), QString());
    EXPECT_FALSE(aliases.aliasCode(QStringLiteral("nothing")));
    EXPECT_FALSE(aliases.setAliasCode(QStringLiteral("greet"), QString()));
    EXPECT_FALSE(aliases.removeAliasWithName(QStringLiteral("nothing")));
    // Still three: the refused change and the refused removal returned false and may not announce
    // anything.
    EXPECT_EQ(posted, 3);
    // No save was called, so the changes themselves wrote the file. The temporary alias is left
    // out, and "Greet" keeps its capital although lookups ignore case.
    expectStored(QRAliasManager::filePath(),
                 json(R"([{"Version": "1.1"}, {"Name": "Greet", "Code": "echo hi"}, {"Name": "bare"}])"));
    aliases.clearAll();
    // An empty list still writes the header, which marks the file as one of the current layout.
    expectStored(QRAliasManager::filePath(), json(R"([{"Version": "1.1"}])"));
    // The callback refers to posted on this stack, so it is taken off before the test returns.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// Each row loads a file into a list that already holds the temporary alias "mine", which shows who
// wins a clash of names and whether the file is rewritten.
TEST_F(ScriptStoresTest, OldAliasesFileIsReadByTheOldRulesAndRewritten)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to write the old file";
    const QString path = QRAliasManager::filePath();
    // In the first row "Hello" beats "hello", and the file's "mine" loses to the temporary one,
    // which is itself never written, so "Hello" alone is stored. A null stored means the contents
    // are not compared, as those files must stay byte for byte as they were. Version 1.0 counts as
    // old both as a number and as text.
    const struct {
        const char* written;
        const char* stored;  // after loading into a list that holds the temporary alias "mine"
        const char* mineCode; // the code of "mine" afterwards
        bool rewritten;
    } cases[] = {
        // No header: read from element 0, the first of two names differing in case wins.
        {"[{'Name': 'Hello', 'Code': 'echo 1'}, {'Name': 'hello', 'Code': 'echo 2'}, {'Name': 'mine', 'Code': 'f'}]",
         R"([{"Version": "1.1"}, {"Name": "Hello", "Code": "echo 1"}])", "echo tmp", true},
        {"[{'Version': 1.0}, {'Name': 'x', 'Code': 'echo x'}, {'Name': 'X', 'Code': 'echo X'}]",
         R"([{"Version": "1.1"}, {"Name": "x", "Code": "echo x"}])", "echo tmp", true},
        // Current: a later name replaces the earlier one in its place, the temporary one too.
        {"[{'Version': '1.1'}, {'Name': 'x', 'Code': 'echo x'}, {'Name': 'mine', 'Code': 'echo file'}]",
         nullptr, "echo file", false},
        {"[{'Version': '2.0'}]", nullptr, "echo tmp", false},
        {"[]", nullptr, "echo tmp", false},
        {"[{'Version': '1.0'}]", R"([{"Version": "1.1"}])", "echo tmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Starts each row without files from the row before, copies kept beside the old file
        // included.
        QDir(Paths::appSupportDir()).removeRecursively();
        plistlibWrite(path, QString::fromUtf8(c.written));
        const QFileInfo before(path);
        const QByteArray original = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QRAliasManager aliases;
        QRAlias mine(QStringLiteral("mine"), QStringLiteral("echo tmp"));
        mine.setTemporary(true);
        // Added after the file was written and before it is loaded. Adding a temporary alias must
        // leave the file alone, or the row expecting "echo file" would find its entry gone.
        aliases.addAlias(mine);
        aliases.loadAlias();
        EXPECT_EQ(aliases.aliasCode(QStringLiteral("mine")), QString::fromUtf8(c.mineCode));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Checks both directions: old files must change, while current, newer and empty ones must
        // keep the same bytes.
        EXPECT_EQ(file.readAll() != original, c.rewritten);
        if (c.stored)
            expectStored(path, json(c.stored));
    }
    // Drops the lines the loads may have shown; the rows are judged by files and codes.
    takeShown();
}

// The alias list is edited on the main thread (the Script Center) while connection threads run the
// aliases: every run finds either the old or the new code whole, never a list being changed.
TEST_F(ScriptStoresTest, AliasesRunOnOtherThreadsWhileTheListIsEdited)
{
    QRAliasManager manager;
    manager.addAlias(QRAlias(QStringLiteral("greet"), QStringLiteral("echo hello $0")));
    manager.addAlias(QRAlias(QStringLiteral("other"), QStringLiteral("echo other")));
    // Puts the real manager in place of the fake, since its handling of several threads is what is
    // tested.
    parser().setAliasLookup(&manager);
    // Lines shown up to here would spoil the exact count at the end.
    takeShown();
    std::vector<std::thread> running;
    // Three threads with 150 runs each give the 450 lines expected below.
    for (int t = 0; t < 3; ++t) {
        running.emplace_back([&] {
            for (int i = 0; i < 150; ++i)
                parser().parseCommandBuffer(QStringLiteral("greet you"), nullptr, {});
        });
    }
    for (int i = 0; i < 150; ++i) {
        // Alternates between two codes that differ in one letter, so either is a valid result, but
        // a mixture or a missing alias is not.
        manager.setAliasCode(QStringLiteral("greet"), i % 2 ? QStringLiteral("echo Hello $0") : QStringLiteral("echo hello $0"));
        // Works on a copy and puts it back whole, which moves "greet" to another place while it is
        // being looked up. A change made in between by another thread would be lost, so this
        // thread does all the editing.
        QList<QRAlias> list = manager.aliases();
        std::reverse(list.begin(), list.end());
        manager.setAliases(list);
        // Growing and shrinking the list makes its storage change under the running lookups.
        manager.addAlias(QRAlias(QStringLiteral("extra"), QStringLiteral("echo x")));
        manager.removeAliasWithName(QStringLiteral("extra"));
    }
    // The threads must be done before the lookup is switched back, or later runs would ask the
    // fake, which has no "greet".
    for (std::thread& t : running)
        t.join();
    // The parser is shared by all tests and keeps the pointer, so it must let go of manager before
    // that goes out of scope.
    parser().setAliasLookup(&aliases);
    // Each run showed one whole greeting, with one of the two codes (lines shown on other threads
    // reach this one through its event loop).
    QStringList shown;
    // Taking the lines empties the recorder, so they are added up over the rounds until all have
    // arrived.
    waitUntil([&] {
        shown += takeShown();
        return shown.size() >= 450;
    });
    // The wait also ends with more than 450 lines, so the exact number is checked here: a run may
    // neither be lost nor show a second line.
    EXPECT_EQ(shown.size(), 450);
    for (const QString& line : shown)
        EXPECT_TRUE(line == QStringLiteral("hello you") || line == QStringLiteral("Hello you")) << line.toStdString();
}

} // namespace
