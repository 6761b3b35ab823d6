// The ignore list: which entry decides for a sender, the type names, editing, the stored form in
// the preference file, and one list per profile shared by all of its connections.
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PythonTools.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Identifies the profile that most tests store in the model. storedIgnores() looks it up by this
// number, and ProfileID + 1 serves as a second profile with a separate list.
constexpr qlonglong ProfileID = 4242;

// Builds a profile without an "Ignores" key, so a connection or model made from it begins with no
// stored entries. Tests that need a stored list insert that key themselves.
QVariantMap profile(qlonglong id = ProfileID)
{
    return {{QStringLiteral("ConnectionID"), id},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.test")},
            {QStringLiteral("TextEncoding"), 4u}};
}

// Takes QVariant rather than a string and two integers, so that a test can also store values of
// the wrong type, such as a string for "Type".
QVariantMap storedEntry(const QVariant& nick, const QVariant& type, const QVariant& dont)
{
    return {{QStringLiteral("Nick"), nick}, {QStringLiteral("Type"), type}, {QStringLiteral("Dont"), dont}};
}

// A preference model on a file in a temporary home, with one stored profile, and connections
// whose ignore managers work on that model.
class IgnoreListTest : public testing::Test {
protected:
    // The two environment variables are set before makeModel() asks Paths for the preference file,
    // so that the file lies in the temporary home and not in the user's own.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        // The sink captures this fixture, so TearDown has to take it out again before the fixture
        // goes away. The lock lets lines arrive from another thread while log() is reading.
        SysLog::setSinkForTesting([this](const QString& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.append(line);
        });
        makeModel();
    }
    // Managers go first because they were given raw pointers to a connection and to the model. The
    // sink is removed last, so a line logged while these objects are being destroyed still finds
    // m_log alive.
    void TearDown() override
    {
        managers.clear();
        connections.clear();
        model.reset();
        SysLog::setSinkForTesting({});
    }

    // Starts over with a new model on the same file, which drops every manager and connection made
    // so far. With an empty map nothing is stored, so the model shows what the file already holds;
    // the test of a new start depends on that.
    void makeModel(const QVariantMap& stored = profile())
    {
        managers.clear();
        connections.clear();
        model.reset();
        // The old model has been reset by now, so it is gone before the new one opens the file.
        // Assigning without the reset would construct the new model while the old one still
        // existed.
        model = std::make_unique<QuorPreferences>(std::make_shared<UserDefaults>(Paths::preferencesFile()));
        if (!stored.isEmpty())
            model->setConnections({stored});
    }

    // A connection of the stored profile (its own copy of the profile) and a manager on the model.
    QRIgnoreManager* connect(const QVariantMap& attributes = profile())
    {
        // The returned manager stays valid until the next makeModel() or TearDown. Further calls
        // may grow the vectors, but that moves the unique_ptrs and not the objects they own.
        connections.push_back(std::make_unique<IRCConnection>(attributes));
        managers.push_back(std::make_unique<QRIgnoreManager>(connections.back().get(), model.get()));
        return managers.back().get();
    }

    // Reads the list from the model instead of asking a manager, so a test can compare what was
    // stored with what a manager reports. The result is an invalid QVariant if the profile is
    // absent or has no "Ignores" key.
    QVariant storedIgnores() const
    {
        for (const QVariantMap& p : model->connections()) {
            if (p.value(QStringLiteral("ConnectionID")).toLongLong() == ProfileID)
                return p.value(QStringLiteral("Ignores"));
        }
        return QVariant();
    }

    QStringList log() const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    // Declared first and therefore destroyed last: the directory is removed after the model that
    // works on a file inside it. The members below likewise go in the order managers, connections,
    // model.
    QTemporaryDir m_home;
    std::unique_ptr<QuorPreferences> model;
    std::vector<std::unique_ptr<IRCConnection>> connections;
    std::vector<std::unique_ptr<QRIgnoreManager>> managers;
    // Mutable because log() is const and still has to lock it.
    mutable std::mutex m_logMutex;
    QStringList m_log;
};

// Plain data for one entry of a case table. The QRIgnore itself is built when the case runs, with
// types as the bits to ignore and dont as the bits exempted from that.
struct Listed {
    QString nick;
    int types;
    int dont;
};

// isIgnoredNick() answers 0 for not ignored, 1 for ignored and 2 when a dont bit applies. One
// entry alone decides: in the third case "bob!*@*.bad" beats "*!*@*.bad" with nine literal
// characters to six, and as it lacks the notices bit the answer is 0, although the weaker mask has
// that bit.
TEST_F(IgnoreListTest, TheBestScoringMaskDecidesAndTheEarlierOneOnATie)
{
    const int msgs = QRIgnore::Msgs, notices = QRIgnore::Notices, publicBit = QRIgnore::Public;
    const struct {
        QList<Listed> list;
        QString text;
        int types;
        int expected;
    } cases[] = {
        // More literal characters win whatever the order.
        {{{"*!*@*.bad", msgs, 0}, {"bob!*@*.bad", msgs | notices, 0}}, "bob!u@x.bad", notices, 1},
        {{{"bob!*@*.bad", msgs | notices, 0}, {"*!*@*.bad", msgs, 0}}, "bob!u@x.bad", notices, 1},
        {{{"bob!*@*.bad", msgs, 0}, {"*!*@*.bad", msgs | notices, 0}}, "bob!u@x.bad", notices, 0},
        // "bo*" and "*ob" both match "bob" with two literal characters: the earlier decides.
        {{{"bo*", msgs, 0}, {"*ob", notices, 0}}, "bob", notices, 0},
        {{{"*ob", notices, 0}, {"bo*", msgs, 0}}, "bob", notices, 1},
        // The dont bits override.
        {{{"a*", QRIgnore::All, publicBit}}, "abc", publicBit, 2},
        {{{"a*", QRIgnore::All, publicBit}}, "abc", msgs, 1},
        // Every requested bit must be set.
        {{{"a*", msgs, 0}}, "abc", msgs | notices, 0},
        {{{"a*", msgs | notices, 0}}, "abc", msgs | notices, 1},
        // Masks ignore letter case; nothing matching, or an empty text, is not ignored.
        {{{"BOB!*@*", msgs, 0}}, "bob!u@host", msgs, 1},
        {{{"carol", msgs, 0}}, "bob", msgs, 0},
        {{{"*", msgs, 0}}, "", msgs, 0},
    };
    for (const auto& c : cases) {
        // Each case needs an empty list, since an entry left from the case before could outscore
        // the ones under test.
        makeModel();
        QRIgnoreManager* manager = connect();
        for (const Listed& entry : c.list)
            manager->addIgnore(QRIgnore(entry.nick, entry.types, entry.dont));
        EXPECT_EQ(manager->isIgnoredNick(c.text, c.types), c.expected)
            << c.text.toStdString() << " first " << c.list.first().nick.toStdString();
    }
}

// senderMask() fills in the parts that were not typed. A bare nick gets "!*@*" appended, an
// address with "@" but no "!" gets "*!" in front, and a text that has both stays as it is.
TEST_F(IgnoreListTest, ASenderMaskMatchesTheSendersFullAddressWhereABareNickDoesNot)
{
    const struct {
        QString typed;
        QString mask;
    } cases[] = {
        {"bob", "bob!*@*"},
        {"u@x.bad", "*!u@x.bad"},
        {"b*!*@x.bad", "b*!*@x.bad"},
        {"", ""},
    };
    const QString sender = QStringLiteral("bob!u@x.bad");
    for (const auto& c : cases) {
        EXPECT_EQ(QRIgnore::senderMask(c.typed), c.mask) << c.typed.toStdString();
        // An empty text yields an empty mask, so there is no entry to add and match for it.
        if (c.typed.isEmpty())
            continue;
        makeModel();
        QRIgnoreManager* manager = connect();
        manager->addIgnore(QRIgnore::senderMask(c.typed), QRIgnore::Public, 0);
        EXPECT_EQ(manager->isIgnoredNick(sender, QRIgnore::Public), 1) << c.typed.toStdString();
    }
    // The nick as typed is no mask of the sender's address.
    makeModel();
    QRIgnoreManager* manager = connect();
    manager->addIgnore(QStringLiteral("bob"), QRIgnore::Public, 0);
    EXPECT_EQ(manager->isIgnoredNick(sender, QRIgnore::Public), 0);
}

// The second argument of ignoreWithNick() chooses between comparing nicks as plain text and
// matching them as masks.
TEST_F(IgnoreListTest, LookingUpWithoutWildcardsComparesWholeNicksIgnoringCase)
{
    QRIgnoreManager* manager = connect();
    manager->addIgnore(QStringLiteral("b*"), QRIgnore::Msgs, 0);
    manager->addIgnore(QStringLiteral("Bob"), QRIgnore::Notices, 0);
    // "b*" stands first and would match "BOB" as a mask. Without wildcards it is just a
    // two-character nick, so the search goes on to "Bob".
    EXPECT_EQ(manager->ignoreWithNick(QStringLiteral("BOB"), false)->nick(), QStringLiteral("Bob"));
    EXPECT_FALSE(manager->ignoreWithNick(QStringLiteral("bert"), false));
    EXPECT_EQ(manager->ignoreWithNick(QStringLiteral("bert"), true)->nick(), QStringLiteral("b*"));
    EXPECT_FALSE(manager->ignoreWithNick(QString(), true));
}

// Adding by nick merges with an entry whose nick differs only in case. The type bits and the dont
// bits are each combined with those already there, and the spelling first entered is kept.
TEST_F(IgnoreListTest, AddingANickInOtherLetterCaseAddsItsBitsToTheOneEntry)
{
    QRIgnoreManager* manager = connect();
    manager->addIgnore(QStringLiteral("Bob"), QRIgnore::Msgs, 0);
    manager->addIgnore(QStringLiteral("bob"), QRIgnore::Notices, QRIgnore::Ctcps);
    ASSERT_EQ(manager->numberOfIgnores(), 1);
    const QRIgnore entry = *manager->ignoreAtIndex(0);
    EXPECT_EQ(entry.nick(), QStringLiteral("Bob"));
    EXPECT_EQ(entry.types(), QRIgnore::Msgs | QRIgnore::Notices);
    EXPECT_EQ(entry.dontTypes(), int(QRIgnore::Ctcps));
}

// A set of bits gets a single name. -1 and exactly 0x1FF have names of their own; otherwise the
// lowest named bit decides. So 0x22 gives "PUBLIC" for its bit 0x2, and 0x3FF gives "MSGS" because
// it is not equal to 0x1FF. The bit 0x200 has no name and gives an empty string.
TEST_F(IgnoreListTest, TypeNamesBothWays)
{
    const struct {
        int types;
        const char* name;
    } names[] = {
        {0x22, "PUBLIC"}, {0x1FF, "ALL"}, {-1, "NONE"}, {0, ""}, {0x1, "MSGS"}, {0x100, "CRAP"},
        {0x180, "CTCPS"}, {0x40, "NOTES"}, {0x200, ""}, {0x3FF, "MSGS"},
    };
    for (const auto& n : names)
        EXPECT_EQ(QRIgnoreManager::stringFromIgnoreType(n.types), QString::fromLatin1(n.name)) << n.types;

    // Every name must survive the way to bits and back. It is passed in lower case, which also
    // shows that reading a name ignores case.
    const char* all[] = {"MSGS", "PUBLIC", "WALLS", "WALLOPS", "INVITES", "NOTICES", "NOTES", "CTCPS", "CRAP", "ALL", "NONE"};
    for (const char* name : all) {
        const int bits = QRIgnoreManager::ignoreTypeFromString(QString::fromLatin1(name).toLower());
        EXPECT_EQ(QRIgnoreManager::stringFromIgnoreType(bits), QString::fromLatin1(name));
    }
    EXPECT_EQ(QRIgnoreManager::ignoreTypeFromString(QStringLiteral("Wallops")), 0x8);
    // Only a whole name counts: the beginning of "MSGS" gives no bits, and neither does an empty
    // string.
    EXPECT_EQ(QRIgnoreManager::ignoreTypeFromString(QStringLiteral("MSG")), 0);
    EXPECT_EQ(QRIgnoreManager::ignoreTypeFromString(QString()), 0);
}

// Entries are told apart by uniqueID(), not by nick. That is why two entries named "same" can
// stand side by side here and still be removed or replaced one at a time.
TEST_F(IgnoreListTest, EditingByPositionAndByEntry)
{
    QRIgnoreManager* manager = connect();
    const QRIgnore first(QStringLiteral("same"), QRIgnore::Msgs, 0);
    const QRIgnore second(QStringLiteral("same"), QRIgnore::Notices, 0);
    manager->addIgnore(first);
    // An index equal to the current count appends: the list has one entry and position 1 is
    // accepted. With two entries, position 3 would leave a gap and is refused, as is a negative
    // one.
    EXPECT_TRUE(manager->insertIgnore(second, 1));
    EXPECT_FALSE(manager->insertIgnore(QRIgnore(QStringLiteral("far"), 1, 0), 3));
    EXPECT_FALSE(manager->insertIgnore(QRIgnore(QStringLiteral("neg"), 1, 0), -1));
    EXPECT_EQ(manager->numberOfIgnores(), 2);
    EXPECT_FALSE(manager->ignoreAtIndex(2));
    EXPECT_FALSE(manager->ignoreAtIndex(-1));

    // That very entry goes, not the first with its nick.
    EXPECT_TRUE(manager->removeIgnore(second));
    // The entry is gone, so a second removal fails, even though the first entry with the same nick
    // is still listed.
    EXPECT_FALSE(manager->removeIgnore(second));
    ASSERT_EQ(manager->numberOfIgnores(), 1);
    EXPECT_EQ(manager->ignoreAtIndex(0)->uniqueID(), first.uniqueID());

    // A plain C++ copy keeps the uniqueID, which is how replaceIgnore() finds the entry to
    // overwrite. copy() makes an entry with a new ID, so replacing with it finds nothing.
    QRIgnore changed = *manager->ignoreAtIndex(0);
    // An empty nick is not taken over; the entry keeps the one it had.
    changed.setNick(QString());
    EXPECT_EQ(changed.nick(), QStringLiteral("same"));
    changed.setNick(QStringLiteral("other"));
    changed.removeType(QRIgnore::Msgs);
    changed.addDontType(QRIgnore::Crap);
    EXPECT_TRUE(manager->replaceIgnore(changed));
    EXPECT_FALSE(manager->replaceIgnore(changed.copy()));
    EXPECT_NE(changed.copy().uniqueID(), changed.uniqueID());
    EXPECT_EQ(manager->ignoreAtIndex(0)->nick(), QStringLiteral("other"));
    // The entry has lost its only type bit, so this 2 comes from the dont bit alone. The dont bits
    // apply even where the type was not set to be ignored.
    EXPECT_EQ(manager->isIgnoredNick(QStringLiteral("OTHER"), QRIgnore::Crap), 2);

    // After the replacement no entry is called "same" any more. Removal by nick ignores case, so
    // "Other" does find "other".
    EXPECT_FALSE(manager->removeIgnoreWithNick(QStringLiteral("same")));
    EXPECT_TRUE(manager->removeIgnoreWithNick(QStringLiteral("Other")));
    EXPECT_EQ(manager->numberOfIgnores(), 0);
}

// Python's plistlib serves as an independent reader of the file. In its dump each value is an
// object with its type under "t" and its content under "v", hence the alternating keys below.
TEST_F(IgnoreListTest, TheStoredFormIsReadByPlistlibAndReadBackByANewStart)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    QRIgnoreManager* manager = connect();
    manager->addIgnore(QStringLiteral("*!*@spam.example"), QRIgnore::All, QRIgnore::Public);
    // Covers two values that a file format could easily spoil: a nick outside ASCII and the
    // negative number -1 for None.
    manager->addIgnore(QStringLiteral("Zoë"), QRIgnore::None, 0);

    // No save is called between the edits and this read, so addIgnore() itself must have brought
    // the list into the file.
    const QJsonObject root = plistlibDump(Paths::preferencesFile());
    const QJsonArray profiles = root[QStringLiteral("v")][QStringLiteral("Connections")][QStringLiteral("v")].toArray();
    ASSERT_EQ(profiles.size(), 1);
    const QJsonObject ignores = profiles[0][QStringLiteral("v")][QStringLiteral("Ignores")].toObject();
    ASSERT_EQ(ignores[QStringLiteral("t")].toString(), QStringLiteral("array"));
    const QJsonArray entries = ignores[QStringLiteral("v")].toArray();
    ASSERT_EQ(entries.size(), 2);
    const struct {
        const char* nick;
        int type;
        int dont;
    } expected[] = {{"*!*@spam.example", 0x1FF, 0x2}, {"Zoë", -1, 0}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = entries[i][QStringLiteral("v")].toObject();
        EXPECT_EQ(entry.size(), 3);
        EXPECT_EQ(entry[QStringLiteral("Nick")][QStringLiteral("t")].toString(), QStringLiteral("string"));
        EXPECT_EQ(entry[QStringLiteral("Nick")][QStringLiteral("v")].toString(), QString::fromUtf8(expected[i].nick));
        EXPECT_EQ(entry[QStringLiteral("Type")][QStringLiteral("t")].toString(), QStringLiteral("int"));
        EXPECT_EQ(entry[QStringLiteral("Type")][QStringLiteral("v")].toInt(), expected[i].type);
        EXPECT_EQ(entry[QStringLiteral("Dont")][QStringLiteral("v")].toInt(), expected[i].dont);
    }

    // As at a new start: a model read from the file, a connection that registers.
    makeModel(QVariantMap());
    // This connection's own copy of the profile has no "Ignores" key, so the two entries found
    // after loading can only have come from the file through the model.
    QRIgnoreManager* reread = connect();
    reread->loadIgnores();
    ASSERT_EQ(reread->numberOfIgnores(), 2);
    EXPECT_EQ(reread->ignoreAtIndex(1)->nick(), QStringLiteral("Zoë"));
    EXPECT_EQ(reread->ignoreAtIndex(1)->types(), -1);
    // The mask matches the sender and has every type set, but its dont bit for Public turns the
    // answer into 2.
    EXPECT_EQ(reread->isIgnoredNick(QStringLiteral("x!y@spam.example"), QRIgnore::Public), 2);
}

// The edits alternate on purpose. If each manager kept a private list, the third edit would store
// alice and carol and lose bob, whom the other manager had added.
TEST_F(IgnoreListTest, ConnectionsOfOneProfileKeepEachOthersEntries)
{
    QRIgnoreManager* first = connect();
    QRIgnoreManager* second = connect();
    first->addIgnore(QStringLiteral("alice"), QRIgnore::Msgs, 0);
    second->addIgnore(QStringLiteral("bob"), QRIgnore::Notices, 0);
    first->addIgnore(QStringLiteral("carol"), QRIgnore::Ctcps, 0);

    const QVariantList stored = storedIgnores().toList();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1].toMap().value(QStringLiteral("Nick")).toString(), QStringLiteral("bob"));
    // Each connection sees the others' entries, and its own copy of the profile holds them, so a
    // later save of its whole profile writes them too.
    EXPECT_EQ(first->isIgnoredNick(QStringLiteral("bob"), QRIgnore::Notices), 1);
    for (const auto& connection : connections)
        EXPECT_EQ(connection->attribute(QStringLiteral("Ignores")).toList().size(), 3);

    // A connection of another profile has a list of its own.
    QRIgnoreManager* other = connect(profile(ProfileID + 1));
    EXPECT_EQ(other->numberOfIgnores(), 0);
    EXPECT_EQ(other->isIgnoredNick(QStringLiteral("bob"), QRIgnore::Notices), 0);
}

// The notification's object is the connection, not the manager or the list, so one edit must post
// once for each of the two connections.
TEST_F(IgnoreListTest, EveryConnectionOfTheProfileIsToldOfAChange)
{
    QRIgnoreManager* first = connect();
    connect();
    QObject observer;
    QList<QObject*> objects;
    NotificationCenter::defaultCenter()->addObserver(&observer, QRIgnoreManager::IgnoresDidChange, nullptr,
                                                     [&](const Notification& n) { objects.append(n.object.data()); });
    first->addIgnore(QStringLiteral("alice"), QRIgnore::Msgs, 0);
    // The observer is removed before the assertions because its callback refers to local
    // variables, and a failing ASSERT leaves the function at once.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_TRUE(objects.contains(connections[0].get()));
    EXPECT_TRUE(objects.contains(connections[1].get()));
}

TEST_F(IgnoreListTest, AStoredListThatDoesNotReadIsKeptUntilTheListIsEdited)
{
    // These fail in different ways: not a list at all, an element that is not an entry, an empty
    // nick, a type given as a string, a number beyond the range of int, and a fraction. One bad
    // element spoils the whole list, as the valid "alice" beside "bob" is not taken either.
    const QVariant unreadable[] = {
        QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x0eNSMutableArray"),
        QStringLiteral("alice"),
        QVariantList{storedEntry(QStringLiteral("alice"), 1, 0), QStringLiteral("bob")},
        QVariantList{storedEntry(QString(), 1, 0)},
        QVariantList{storedEntry(QStringLiteral("alice"), QStringLiteral("1"), 0)},
        QVariantList{storedEntry(QStringLiteral("alice"), 1, qlonglong(1) << 40)},
        QVariantList{storedEntry(QStringLiteral("alice"), 1.5, 0)},
    };
    for (const QVariant& value : unreadable) {
        QVariantMap stored = profile();
        stored.insert(QStringLiteral("Ignores"), value);
        makeModel(stored);
        QRIgnoreManager* manager = connect();
        int posted = 0;
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(&observer, QRIgnoreManager::IgnoresDidChange, nullptr,
                                                         [&](const Notification&) { ++posted; });
        // The log collects lines over all cases of the loop, so the check compares with the count
        // just before the load.
        const qsizetype logged = log().size();
        manager->loadIgnores();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        EXPECT_EQ(manager->numberOfIgnores(), 0) << value.typeName();
        // The load posts its notification even though the list ends up empty. The observer is
        // already removed when the second connection loads, so that one is not counted.
        EXPECT_EQ(posted, 1);
        EXPECT_EQ(log().size(), logged + 1);
        // Another connection registering or the profile being saved does not replace it ...
        connect()->loadIgnores();
        model->saveConnectionAttribute(ProfileID, QStringLiteral("TextIndent"), 12);
        EXPECT_EQ(storedIgnores(), value);
        // ... the user's edit does.
        manager->addIgnore(QStringLiteral("dave"), QRIgnore::Msgs, 0);
        // The edit begins from the empty list in memory, so "dave" alone takes the place of the
        // whole unreadable value.
        EXPECT_EQ(storedIgnores().toList().size(), 1);
    }
}

// Loading does not merge: "zed" is gone afterwards and the two stored entries are left. A missing
// or empty stored value, in contrast, neither clears the list nor posts a notification.
TEST_F(IgnoreListTest, ALoadReplacesTheEntriesAndAnEmptyValueChangesNothing)
{
    QVariantMap stored = profile();
    stored.insert(QStringLiteral("Ignores"),
                  QVariantList{storedEntry(QStringLiteral("alice"), 1, 0), storedEntry(QStringLiteral("bob"), 0x20, 2)});
    makeModel(stored);
    QRIgnoreManager* manager = connect();
    manager->addIgnore(QStringLiteral("zed"), QRIgnore::Msgs, 0);
    // The edit above wrote the list; put the stored one back as another program might have.
    model->saveConnectionAttribute(ProfileID, QStringLiteral("Ignores"), stored.value(QStringLiteral("Ignores")));
    manager->loadIgnores();
    ASSERT_EQ(manager->numberOfIgnores(), 2);
    EXPECT_EQ(manager->ignoreAtIndex(1)->dontTypes(), 2);

    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QRIgnoreManager::IgnoresDidChange, nullptr,
                                                     [&](const Notification&) { ++posted; });
    for (const QVariant& empty : {QVariant(), QVariant(QVariantList())}) {
        // Goes through the model and not the manager, so the entries in memory are untouched until
        // loadIgnores() looks at the empty value.
        model->saveConnectionAttribute(ProfileID, QStringLiteral("Ignores"), empty);
        manager->loadIgnores();
        EXPECT_EQ(manager->numberOfIgnores(), 2);
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(posted, 0);
}

TEST_F(IgnoreListTest, RegistrationLoadsTheListOfTheConnectionsOwnProfile)
{
    // A profile the shared preferences do not hold: the connection's own copy is read.
    QVariantMap attributes = profile(-77001);
    attributes.insert(QStringLiteral("Ignores"), QVariantList{storedEntry(QStringLiteral("*!*@bad.example"), 1, 0)});
    // This test uses the manager that the connection owns, not one made by connect(), so the
    // fixture's model plays no part in it.
    IRCConnection connection(attributes);
    // Constructing the connection does not read the list. The entry appears once registration has
    // run, although the attributes held it from the start.
    EXPECT_EQ(connection.ignoreManager()->numberOfIgnores(), 0);
    connection.initializeRegisteredConnection();
    EXPECT_EQ(connection.ignoreManager()->isIgnoredNick(QStringLiteral("x!y@bad.example"), QRIgnore::Msgs), 1);
}

// Two managers of one profile share a list, so the reader's calls meet the editor's changes on
// another thread. Failures are counted in an atomic and checked after the join, which keeps the
// assertions on the test's own thread.
TEST_F(IgnoreListTest, ReadersOnConnectionThreadsWhileTheListChanges)
{
    QRIgnoreManager* editor = connect();
    QRIgnoreManager* reader = connect();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // Has to be listed before the thread starts, or the reader's first look could miss it and
    // count an error. The masks added later begin with "n", so they can't match "keep!u@h" and
    // compete with this entry.
    editor->addIgnore(QStringLiteral("keep!*@*"), QRIgnore::Msgs, 0);
    // Joined with std::thread::join(), which ThreadSanitizer sees: QThread::wait() synchronises
    // inside Qt, and the managers' teardown would seem to race with the reader's last look.
    std::thread thread([&] {
        while (!done.load()) {
            // "keep" is always listed with MSGS; the entries around it come and go.
            if (reader->isIgnoredNick(QStringLiteral("keep!u@h"), QRIgnore::Msgs) != 1)
                ++wrong;
            // Walks the whole list while entries come and go. An empty nick would mean that the
            // reader had seen an entry in a broken state.
            for (const QRIgnore& entry : reader->ignores()) {
                if (entry.nick().isEmpty())
                    ++wrong;
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        editor->addIgnore(QStringLiteral("n%1!*@*").arg(i), QRIgnore::Notices, 0);
        // Removes an entry that was already added, since i / 2 is never above i: round 0 removes
        // n0, round 3 removes n1, round 6 removes n3. Over 100 rounds that makes 34 removals, so
        // the list shrinks at times while it grows overall.
        if (i % 3 == 0)
            editor->removeIgnoreWithNick(QStringLiteral("n%1!*@*").arg(i / 2));
    }
    // Must come before the join, because the reader's loop ends on this flag and nothing else.
    done = true;
    thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
