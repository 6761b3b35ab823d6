// What the preference model does beyond storing values: profile ids and the lists written at
// once, observer groups, the notifications its setters post, the anti-spam words, the DCC file
// types, the identity texts, the services it starts, and reads from several threads.
#include "QuorPreferencesTestFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QJsonArray>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Notes each group name it is handed, so a test can compare both the number of calls and the
// group. Registration already calls the observer once, so a registered observer starts with one
// entry, not with an empty list.
class RecordingObserver : public QuorPreferencesObserver {
public:
    void preferencesChangedForGroup(const QString& group) override { calls.append(group); }
    QStringList calls;
};

// Records the emoticon set names the model asks for. It must outlive the model it is passed to,
// because the model calls it through a pointer.
class FakeServices : public QuorPreferencesServices {
public:
    void setDefaultEmoticons(const QString& setName) override { emoticonSets.append(setName); }
    QStringList emoticonSets;
};

// A loopback HTTP responder that announces a public address to every request it gets.
class AddressService {
public:
    // listen() gets no port, so the system picks a free one and parallel test runs do not collide;
    // baseURL() then reports the port chosen.
    AddressService()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        // The lambda captures this without a context object. That holds because the connection
        // belongs to m_server, a member, and so ends together with the responder.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // This counts connections. It equals the number of requests because every answer
            // closes its connection afterwards.
            ++requests;
            // A request can arrive in several pieces, each with its own readyRead. The shared
            // buffer collects them and lives as long as the slot that holds it.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                request->append(socket->readAll());
                // An empty line ends an HTTP request header. Until it has arrived nothing is
                // answered, so a first piece with just the request line leads to no reply yet.
                if (!request->contains("\r\n\r\n"))
                    return;
                const QByteArray body("Your IP is: 198.51.100.7");
                // Content-Length tells the client where the body ends. For this text it is 24:
                // twelve characters of wording and twelve of address.
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // disconnectFromHost() closes after the pending bytes have been sent, so the
                // answer just written is not cut off.
                socket->disconnectFromHost();
            });
            // The socket is freed with deleteLater because the signal comes from the socket
            // itself, which must not be destroyed while it is still emitting.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests = 0;

private:
    QTcpServer m_server;
};

// Runs this thread's event loop until done() holds, and returns false when the time runs out
// first. The condition is checked before any event is handled, so one that already holds returns
// at once. With a condition that stays false the function is a plain wait during which timers and
// sockets still work.
bool processEventsUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        // The 20 ms limit bounds one pass, so done() and the timeout are looked at again even
        // while events keep coming in.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The profile carries no ConnectionID on purpose: the model has to supply one. Tests that need a
// fixed id insert it themselves.
QVariantMap profile(const char* name)
{
    return {{QStringLiteral("ConnectionName"), QString::fromLatin1(name)}};
}

// A missing id reads as 0, which fails the comparisons with clock-based ids instead of passing
// unnoticed. A number stored as a double is converted as well.
qlonglong idOf(const QVariantMap& profile)
{
    return profile.value(QStringLiteral("ConnectionID")).toLongLong();
}

// The ids start from the clock in seconds: the first profile gets the current second, the next one
// that plus one, for example 1000 and 1001.
TEST_F(QuorPreferencesTest, ProfilesWithoutIdGetConsecutiveIdsWrittenAtOnce)
{
    {
        UserDefaults store(preferencesFile());
        store.setObject(QVariantList{profile("a"), profile("b")}, QStringLiteral("Connections"));
        ASSERT_TRUE(store.synchronize());
    }
    // The exact second in which the model assigns the id cannot be known, so it is bracketed by a
    // reading before and one after. A change of second in between still passes.
    const qlonglong before = QDateTime::currentSecsSinceEpoch();
    const auto model = makeModel();
    const qlonglong after = QDateTime::currentSecsSinceEpoch();
    const QList<QVariantMap> profiles = model->connections();
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_GE(idOf(profiles[0]), before);
    EXPECT_LE(idOf(profiles[0]), after);
    EXPECT_EQ(idOf(profiles[1]), idOf(profiles[0]) + 1);
    // On disk before any synchronize().
    const QList<QVariantMap> stored = makeModel()->connections();
    ASSERT_EQ(stored.size(), 2);
    // The second model is made while the first still exists, and both must agree on the id of each
    // profile.
    EXPECT_EQ(idOf(stored[0]), idOf(profiles[0]));
    EXPECT_EQ(idOf(stored[1]), idOf(profiles[1]));
}

// An id taken by a profile made in this same second (or under a clock set back since) is not
// handed out again: connections find their profile by it.
TEST_F(QuorPreferencesTest, NewProfileIdsNeverRepeatAnExistingOne)
{
    // The taken id lies five seconds ahead of the clock, so the expected ids follow from it and
    // not from the time of the run.
    const qlonglong now = QDateTime::currentSecsSinceEpoch();
    QVariantMap taken = profile("taken");
    taken.insert(QStringLiteral("ConnectionID"), now + 5);
    {
        UserDefaults store(preferencesFile());
        store.setObject(QVariantList{profile("a"), taken, profile("b")}, QStringLiteral("Connections"));
        ASSERT_TRUE(store.synchronize());
    }
    const QList<QVariantMap> profiles = makeModel()->connections();
    ASSERT_EQ(profiles.size(), 3);
    EXPECT_EQ(idOf(profiles[1]), now + 5);
    // Profile "a" stands before the taken one and still gets the higher id, so the whole list has
    // to be searched for the highest id before the first new one is given out. With now at 1000,
    // taken keeps 1005, "a" gets 1006 and "b" gets 1007.
    EXPECT_EQ(idOf(profiles[0]), now + 6);
    EXPECT_EQ(idOf(profiles[2]), now + 7);
}

// A profile made in this run gets its id when it is added, so its connection can save it at once
// and not only after the next start; ids of profiles removed meanwhile are not handed out again.
TEST_F(QuorPreferencesTest, ProfilesAddedDuringTheRunGetFreeIdsAndCanBeSaved)
{
    const auto model = makeModel();
    // Ten seconds of lead keep the taken id ahead of the clock while the test runs; otherwise the
    // clock could decide the next id.
    const qlonglong now = QDateTime::currentSecsSinceEpoch();
    QVariantMap taken = profile("taken");
    taken.insert(QStringLiteral("ConnectionID"), now + 10);
    // With now at 1000, "taken" keeps 1010 and "a" gets 1011 although it comes first in the list.
    // The two profiles added afterwards continue with 1012 and 1013.
    model->setConnections({profile("a"), taken});
    model->addConnection(profile("new"));
    model->addConnection(profile("newer"));

    QList<QVariantMap> profiles = model->connections();
    ASSERT_EQ(profiles.size(), 4);
    EXPECT_EQ(idOf(profiles[0]), now + 11);
    EXPECT_EQ(idOf(profiles[1]), now + 10);
    EXPECT_EQ(idOf(profiles[2]), now + 12);
    EXPECT_EQ(idOf(profiles[3]), now + 13);

    // The new attributes carry no ConnectionID. The id given to saveConnectionAttributes() finds
    // the profile, and the replaced profile must come out with that id still in it.
    QVariantMap attributes = profile("renamed");
    attributes.insert(QStringLiteral("ServerAddress"), QStringLiteral("irc.example.org"));
    model->saveConnectionAttributes(idOf(profiles[2]), attributes);
    // A fresh model reads from the file, so this shows the saved attributes on disk and not just
    // in the first model's memory.
    const QList<QVariantMap> stored = makeModel()->connections();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[2].value(QStringLiteral("ConnectionName")).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(stored[2].value(QStringLiteral("ServerAddress")).toString(),
              QStringLiteral("irc.example.org"));
    EXPECT_EQ(idOf(stored[2]), now + 12);

    // Removing the newest profiles frees none of their ids.
    model->setConnections(profiles.mid(0, 2));
    // The highest id left in the list is now + 11, yet the next one is now + 14, so the model has
    // to remember the highest id given out in this run. Searching the list alone would give now +
    // 12 again, and a late save under that id would overwrite the new profile.
    model->addConnection(profile("after removal"));
    profiles = model->connections();
    ASSERT_EQ(profiles.size(), 3);
    EXPECT_EQ(idOf(profiles[2]), now + 14);
}

// The Connections count goes from 1 at registration to 2 for setConnections() and 3 for
// addConnection(), and then stays there. Both observers are declared after the model and so are
// destroyed before it, the Channels one while still registered.
TEST_F(QuorPreferencesTest, ObserversHearTheirGroupAtRegistrationAndOnChange)
{
    const auto model = makeModel();
    RecordingObserver connections;
    RecordingObserver channels;
    model->registerPreferenceObserver(&connections, QStringLiteral("Connections"));
    model->registerPreferenceObserver(&channels, QStringLiteral("Channels"));
    // Being called at registration lets an observer do its first load in the same method that
    // handles later changes.
    EXPECT_EQ(connections.calls, QStringList{QStringLiteral("Connections")});
    EXPECT_EQ(channels.calls, QStringList{QStringLiteral("Channels")});

    model->setConnections({profile("a")});
    EXPECT_EQ(connections.calls.size(), 2);
    EXPECT_EQ(channels.calls.size(), 1);
    model->addConnection(profile("b"));
    EXPECT_EQ(connections.calls.size(), 3);
    // The channel list belongs to the other group: its count goes from 1 to 2 while the
    // Connections count stays at 3.
    model->setChannels({{{QStringLiteral("ChannelName"), QStringLiteral("#quor")}}});
    EXPECT_EQ(channels.calls.size(), 2);
    EXPECT_EQ(connections.calls.size(), 3);
    // Saving one profile's attributes is not announced.
    model->saveConnectionAttributes(1, {});
    EXPECT_EQ(connections.calls.size(), 3);

    // Unregistering takes the observer without a group. The list is changed right after it to show
    // that the call no longer arrives.
    model->unregisterPreferenceObserver(&connections);
    model->setConnections({});
    EXPECT_EQ(connections.calls.size(), 3);
}

TEST_F(QuorPreferencesTest, ObserversAreCalledInRegistrationOrder)
{
    const auto model = makeModel();
    QStringList order;
    // Both observers append to one shared list, which is what makes the order between them
    // visible; a list for each would show only the counts.
    class Named : public QuorPreferencesObserver {
    public:
        Named(QString name, QStringList* order) : m_name(std::move(name)), m_order(order) {}
        void preferencesChangedForGroup(const QString&) override { m_order->append(m_name); }

    private:
        QString m_name;
        QStringList* m_order;
    };
    Named first(QStringLiteral("first"), &order);
    Named second(QStringLiteral("second"), &order);
    model->registerPreferenceObserver(&first, QStringLiteral("Connections"));
    model->registerPreferenceObserver(&second, QStringLiteral("Connections"));
    // Registration has already put both names into the list. Without clearing it the comparison
    // below would see four entries instead of two.
    order.clear();
    model->informObserversForChangedInGroup(QStringLiteral("Connections"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// The model does not own its observers; one that is destroyed without unregistering must not be
// called afterwards.
TEST_F(QuorPreferencesTest, DestroyedObserverIsNeverCalled)
{
    const auto model = makeModel();
    RecordingObserver survivor;
    {
        // Held on the heap and freed at the end of this block while still registered, so a call
        // through a leftover pointer would be a use after free that a sanitizer reports.
        auto forgetful = std::make_unique<RecordingObserver>();
        model->registerPreferenceObserver(forgetful.get(), QStringLiteral("Connections"));
    }
    // The survivor makes sure the group is really walked through when the list changes. Its two
    // calls are the one at registration and the one from setConnections().
    model->registerPreferenceObserver(&survivor, QStringLiteral("Connections"));
    model->setConnections({profile("a")});
    EXPECT_EQ(survivor.calls.size(), 2);
}

TEST_F(QuorPreferencesTest, ObserverOutlivingTheModelIsLeftClean)
{
    // The lifetimes are the reverse of the previous test: the model goes at the end of the inner
    // block, the observer at the end of the test. Whatever link the observer keeps to the model
    // has to be cut by then.
    RecordingObserver observer;
    {
        const auto model = makeModel();
        model->registerPreferenceObserver(&observer, QStringLiteral("Channels"));
    }
    // Destroying the observer now must not reach the destroyed model (ASan would tell).
    SUCCEED();
}

TEST_F(QuorPreferencesTest, SaveConnectionAttributesReplacesTheMatchingProfileAndWritesAtOnce)
{
    const auto model = makeModel();
    QVariantMap a = profile("a");
    // Ids that are already present are kept by setConnections(), even small ones far below the
    // clock-based range.
    a.insert(QStringLiteral("ConnectionID"), qlonglong(100));
    QVariantMap b = profile("b");
    b.insert(QStringLiteral("ConnectionID"), 200.0);   // numeric equality, whatever the number type
    model->setConnections({a, b});

    QVariantMap attributes = profile("b2");
    attributes.insert(QStringLiteral("TextIndent"), 90);
    // The profile was stored with 200.0 and is looked up with the integer 200. A comparison that
    // also looked at the type would find nothing and lose the save.
    model->saveConnectionAttributes(200, attributes);
    const QList<QVariantMap> stored = makeModel()->connections();
    ASSERT_EQ(stored.size(), 2);
    // The neighbouring profile must be the same on disk and in memory, so replacing one entry
    // leaves the other alone.
    EXPECT_EQ(stored[0], model->connections()[0]);
    EXPECT_EQ(stored[1].value(QStringLiteral("ConnectionName")).toString(), QStringLiteral("b2"));
    EXPECT_EQ(stored[1].value(QStringLiteral("TextIndent")).toInt(), 90);
    // The id stays, so the connection can find its profile next time.
    EXPECT_EQ(idOf(stored[1]), 200);

    // An id that no profile has must not make the file and the list in memory differ.
    model->saveConnectionAttributes(999, profile("nobody"));
    EXPECT_EQ(makeModel()->connections(), model->connections());
}

TEST_F(QuorPreferencesTest, ChannelsAreWrittenAtOnce)
{
    const QList<QVariantMap> favourites = {{{QStringLiteral("ChannelName"), QStringLiteral("#quor")},
                                            {QStringLiteral("AutoJoin"), true}}};
    // This model exists for one statement and is not marked for saving. The one on the next line
    // can know the channels from the file alone.
    makeModel()->setChannels(favourites);
    EXPECT_EQ(makeModel()->channels(), favourites);
}

TEST_F(QuorPreferencesTest, LagMeterChangeIsAnnouncedOnlyWhenTheValueChanges)
{
    const auto model = makeModel();
    NotificationCounter lag(QStringLiteral("CheckingLagTimeDidChange"));
    // The lag meter is on by default, so switching it on changes nothing and posts nothing. The
    // first real change brings the count to 1, and repeating it leaves the count there.
    model->setEnableLagMeter(true);
    EXPECT_EQ(lag.count, 0);
    model->setEnableLagMeter(false);
    EXPECT_EQ(lag.count, 1);
    // The notification carries the model as its object, unlike QuorPreferencesDidChange, which is
    // posted without one.
    EXPECT_EQ(lag.lastObject, model.get());
    model->setEnableLagMeter(false);
    EXPECT_EQ(lag.count, 1);
}

TEST_F(QuorPreferencesTest, ChannelFontChangeDerivesBoldAndIsAnnounced)
{
    const auto model = makeModel();
    NotificationCounter fonts(QStringLiteral("ChannelViewFontDidChange"));
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(13);
    model->setChannelViewFont(font);
    EXPECT_EQ(fonts.count, 1);
    EXPECT_EQ(model->channelViewFont(), font);
    // The bold font has no call of its own here: it must follow the normal one in family and size,
    // or bold text would stay in the old face after a change.
    EXPECT_TRUE(model->channelViewBoldFont().bold());
    EXPECT_EQ(model->channelViewBoldFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(model->channelViewBoldFont().pointSizeF(), 13.0);
}

TEST_F(QuorPreferencesTest, IdentityTextsGoStraightToTheFileAndNullIsIgnored)
{
    const auto model = makeModel();
    model->setDefaultNickname(QStringLiteral("alice"));
    model->setDefaultRealname(QStringLiteral("Alice A."));
    // A null text means no value was given, so the nickname set before stays both in memory and on
    // disk.
    model->setDefaultNickname(QString());
    EXPECT_EQ(model->defaultNickname(), QStringLiteral("alice"));
    // No synchronize(): they are written when set.
    const auto restarted = makeModel();
    EXPECT_EQ(restarted->defaultNickname(), QStringLiteral("alice"));
    EXPECT_EQ(restarted->defaultRealname(), QStringLiteral("Alice A."));
    // The user name was not set, so it still reads as the login name: writing two identity texts
    // must not fix the others.
    EXPECT_EQ(restarted->defaultUsername(), QuorPreferences::loginName());
}

TEST_F(QuorPreferencesTest, NullTextsAreIgnoredBySetters)
{
    const auto model = makeModel();
    model->setTimeFormat(QString());
    model->setDefaultQuitMessage(QString());
    EXPECT_EQ(model->timeFormat(), QStringLiteral("%H:%M"));
    EXPECT_EQ(model->defaultQuitMessage(), QStringLiteral("Quor - Linux"));
    // A null text stays null and does not turn into the bare prefix, so a caller can still tell
    // that there was no message.
    EXPECT_TRUE(model->stringWithPrefix(QString()).isNull());
    // The space in the result comes from the message: "***" and " Connected" are simply joined.
    EXPECT_EQ(model->stringWithPrefix(QStringLiteral(" Connected")), QStringLiteral("*** Connected"));
}

// Written at once in the same form synchronize() gives it, a "%f" text, so the file does not
// change its type for the key depending on which of the two wrote last.
TEST_F(QuorPreferencesTest, SoundVolumeIsWrittenAtOnceAsText)
{
    // 0.25 has an exact binary form, so it survives the way through text and back and can be
    // compared with ==.
    makeModel()->setSoundVolume(0.25f);
    EXPECT_EQ(makeModel()->soundVolume(), 0.25f);
    // The skip comes after the round trip, which needs no Python and is therefore checked on every
    // machine.
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to read the stored form independently";
    // The dump wraps each value as an object with its type under "t" and its content under "v",
    // the root included. So "v" has to be opened before the key can be looked up.
    const QJsonObject volume = plistlibDump(preferencesFile())
                                   .value(QStringLiteral("v")).toObject()
                                   .value(QStringLiteral("SoundVolume")).toObject();
    EXPECT_EQ(volume.value(QStringLiteral("t")).toString(), QStringLiteral("string"));
    EXPECT_EQ(volume.value(QStringLiteral("v")).toString(), QStringLiteral("0.250000"));
}

TEST_F(QuorPreferencesTest, SpamWordIsFoundWhateverItsCapitals)
{
    const auto model = makeModel();
    EXPECT_EQ(model->antiSpamWords(), QuorPreferences::defaultAntiSpamWords());
    // The answer is the word as it stands in the list, "girls", not the spelling found in the
    // message. Without a match the result is null.
    EXPECT_EQ(model->messageContainsSpamWord(QStringLiteral("Hot GIRLS here")), QStringLiteral("girls"));
    // The first word of the list wins, not the first in the text.
    EXPECT_EQ(model->messageContainsSpamWord(QStringLiteral("hard teen")), QStringLiteral("teen"));
    EXPECT_TRUE(model->messageContainsSpamWord(QStringLiteral("hello there")).isNull());
    // An empty word occurs in every text; it must not mark every message as spam.
    model->setAntiSpamWords({QString(QLatin1String("")), QStringLiteral("buy now")});
    EXPECT_TRUE(model->messageContainsSpamWord(QStringLiteral("hello")).isNull());
    // A word may contain a space and need not be the whole message: "buy now" is found within "BUY
    // NOW!".
    EXPECT_EQ(model->messageContainsSpamWord(QStringLiteral("BUY NOW!")), QStringLiteral("buy now"));
}

TEST_F(QuorPreferencesTest, SpamWordFileIsSharedWithPlistlibAndPlistutil)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to read and write the word file";
    const QString file = QuorPreferences::antiSpamWordsFile();
    EXPECT_EQ(file, m_home.filePath(QStringLiteral("data/Quor/AntiSpamWords.plist")));

    plistlibWrite(file, QStringLiteral("['casino', 'lottery']"));
    const auto model = makeModel();
    EXPECT_EQ(model->antiSpamWords(), (QStringList{QStringLiteral("casino"), QStringLiteral("lottery")}));

    // The words cover a letter outside ASCII, a character that takes two QString units, and the
    // signs that XML needs escaped. A mistake in encoding or escaping shows up in one of them.
    const QStringList saved = {QStringLiteral("spam"), QStringLiteral("\u00e9t\u00e9"),
                               QStringLiteral("\U0001F600 & <b>")};
    model->setAntiSpamWords(saved);
    // The word list has its own file and its own save call; synchronize() is not involved.
    ASSERT_TRUE(model->saveAntiSpamWords());
    for (const auto& [reader, dump] : plistReaders()) {
        SCOPED_TRACE(reader);
        const QJsonObject root = dump(file);
        // The root of this file is the array itself, not a dictionary as in the preferences file.
        ASSERT_EQ(root.value(QStringLiteral("t")).toString(), QStringLiteral("array"));
        const QJsonArray words = root.value(QStringLiteral("v")).toArray();
        ASSERT_EQ(words.size(), saved.size());
        for (int i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(words.at(i).toObject().value(QStringLiteral("t")).toString(), QStringLiteral("string"));
            EXPECT_EQ(words.at(i).toObject().value(QStringLiteral("v")).toString(), saved.at(i));
        }
    }

    // An emptied list brings back the built-in words.
    plistlibWrite(file, QStringLiteral("[]"));
    EXPECT_EQ(makeModel()->antiSpamWords(), QuorPreferences::defaultAntiSpamWords());
    // The skip stands at the end so that everything plistlib can show has been checked before the
    // test reports the missing second reader.
    if (!hasPlistutil())
        GTEST_SKIP() << "plistutil (libplist-utils) is missing: only plistlib read the file";
}

TEST_F(QuorPreferencesTest, DamagedSpamWordFileIsKeptAside)
{
    const QString file = QuorPreferences::antiSpamWordsFile();
    // QFile does not create folders, so the folder has to exist before the damaged file can be
    // written.
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<plist><array><string>unfinished");
    }
    const auto model = makeModel();
    EXPECT_EQ(model->antiSpamWords(), QuorPreferences::defaultAntiSpamWords());
    // Exactly one copy is expected under the damaged name, and the single log entry below belongs
    // to it: one incident, one file, one message.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath())
                  .entryList({QStringLiteral("AntiSpamWords.plist.damaged-*")}, QDir::Files)
                  .size(),
              1);
    EXPECT_EQ(log().size(), 1);
}

// The filter refuses the types the user ticked; out of the box none is ticked, so no common file
// is refused, and a stored list that is exactly the earlier all-ticked built-in one reads as the
// built-in list of today.
TEST_F(QuorPreferencesTest, FileTypeFilterMatchesEntriesMarkedIgnore)
{
    // The first round runs without a file and the second with the former list stored; both must
    // end in the same built-in types and the same answers.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "the earlier built-in list stored" : "nothing stored");
        if (stored) {
            UserDefaults store(preferencesFile());
            QVariantList former;
            for (const char* type : {"*.bmp", "*.gif", "*.jpg", "*.log", "*.mid", "*.mp3", "*.txt", "*.wav", "*.wma", "*.zip"})
                former.append(QVariantMap{{QStringLiteral("Type"), QString::fromLatin1(type)}, {QStringLiteral("Ignore"), QStringLiteral("1")}});
            store.setObject(former, QStringLiteral("DCCFileTypes"));
            ASSERT_TRUE(store.synchronize());
        }
        const auto model = makeModel();
        // The filter itself is on, so the names below pass because no type is ticked and not
        // because the check is switched off.
        EXPECT_TRUE(model->dccFileTypesEnabled());
        EXPECT_EQ(model->dccFileTypes(), QuorPreferences::defaultDCCFileTypes());
        for (const char* name : {"holiday.jpg", "HOLIDAY.JPG", "song.mp3", "archive.zip", "notes.txt", "setup.exe"})
            EXPECT_FALSE(model->fileNameMatchDCCFileTypes(QString::fromLatin1(name))) << name;
    }

    const auto model = makeModel();
    struct Case {
        const char* name;
        bool matches;
    };
    // The tick is kept as the text "1" or "0". The "*.scr" entry is listed but not ticked, so it
    // must not match although its pattern fits.
    model->setDCCFileTypes({{{QStringLiteral("Type"), QStringLiteral("*.exe")}, {QStringLiteral("Ignore"), QStringLiteral("1")}},
                            {{QStringLiteral("Type"), QStringLiteral("*.jpg")}, {QStringLiteral("Ignore"), QStringLiteral("1")}},
                            {{QStringLiteral("Type"), QStringLiteral("*.scr")}, {QStringLiteral("Ignore"), QStringLiteral("0")}}});
    // The pattern has to cover the whole name, whatever its capitals: "notes.exe.txt" ends in
    // another type, and "jpg" lacks the dot that "*.jpg" asks for.
    const std::vector<Case> ticked = {
        {"setup.exe", true}, {"holiday.jpg", true}, {"HOLIDAY.JPG", true}, {"screen.scr", false},
        {"song.mp3", false}, {"jpg", false},        {"notes.exe.txt", false}, {"", false},
    };
    for (const Case& c : ticked)
        EXPECT_EQ(model->fileNameMatchDCCFileTypes(QString::fromLatin1(c.name)), c.matches) << c.name;
    // A list the user changed is kept as it is, all ticked or not.
    QList<QVariantMap> nine;
    // These are the former ten types without "*.zip". One entry fewer makes it a list of the
    // user's own, so its ticks count and "holiday.jpg" is refused after a restart; the full ten
    // would have been read as the built-in list.
    for (const char* type : {"*.bmp", "*.gif", "*.jpg", "*.log", "*.mid", "*.mp3", "*.txt", "*.wav", "*.wma"})
        nine.append({{QStringLiteral("Type"), QString::fromLatin1(type)}, {QStringLiteral("Ignore"), QStringLiteral("1")}});
    model->setDCCFileTypes(nine);
    model->setNeedsSave(true);
    model->synchronize();
    EXPECT_TRUE(makeModel()->fileNameMatchDCCFileTypes(QStringLiteral("holiday.jpg")));
}

TEST_F(QuorPreferencesTest, CaptureSettingsAreKeptByChannelType)
{
    constexpr quint32 sound = 0x736F756E;   // 'soun'
    constexpr quint32 video = 0x76696465;   // 'vide'
    // The length is given because the first byte is zero; without it the text would end there.
    // Three bytes and the six letters make 9.
    const QByteArray soundSettings("\x00\x01\x02opaque", 9);
    {
        const auto model = makeModel();
        // Nothing stored is reported as no value, which a caller can tell from settings that are
        // stored but empty.
        EXPECT_FALSE(model->sgSettingsForChannelType(sound).has_value());
        model->setSGSettingsForChannelType(sound, soundSettings);
        model->setSGSettingsForChannelType(video, QByteArray("v"));
    }
    const auto model = makeModel();
    EXPECT_EQ(model->sgSettingsForChannelType(sound), soundSettings);
    EXPECT_EQ(model->sgSettingsForChannelType(video), QByteArray("v"));
    // A type that is neither of the two stored ones gets the video settings.
    EXPECT_EQ(model->sgSettingsForChannelType(0x74657874), QByteArray("v"));
}

TEST_F(QuorPreferencesTest, StartUpLoadsTheEmoticonSet)
{
    FakeServices services;
    const auto model = makeModel(&services);
    // Making the model is enough: the set is asked for once, under the default name of the
    // EmoticonsFileName key.
    EXPECT_EQ(services.emoticonSets, QStringList{QStringLiteral("iChat")});
}

// The public address is asked of the service the user set up, and of nobody while none is.
TEST_F(QuorPreferencesTest, StartUpAsksForThePublicAddressOnlyWhenAServiceIsSetUp)
{
    // HTTP clients commonly honour these variables. With one of them set, the request could go to
    // a proxy and never reach the responder on this machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    AddressService service;
    {
        const auto model = makeModel();
        // Finding the address automatically is on by default, so the missing requests below are
        // due to the missing service and not to this switch.
        ASSERT_TRUE(model->dccAutoConfLocalAddress());
        // That something does not happen cannot be waited for, so the event loop runs for the full
        // 300 ms to give a wrong request time to arrive.
        processEventsUntil([] { return false; }, 300);
        EXPECT_EQ(service.requests, 0);
        model->setExternalAddressBaseURL(service.baseURL());
        model->setNeedsSave(true);
        ASSERT_TRUE(model->synchronize());
    }
    {
        const auto model = makeModel();
        // The answer comes in through the event loop some time after the model is made, so the
        // test waits for the address to appear in the model, not merely for the request.
        ASSERT_TRUE(processEventsUntil(
            [&model] { return model->dccLocalAddress() == QStringLiteral("198.51.100.7"); }));
        EXPECT_EQ(service.requests, 1);
        model->setDCCAutoConfLocalAddress(false);
        model->setNeedsSave(true);
        ASSERT_TRUE(model->synchronize());
    }
    // The service is still stored but the automatic search is now off, so this third start must
    // leave the count at 1.
    const auto manual = makeModel();
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(service.requests, 1);
}

// Connection threads read settings while the main thread changes and saves them; under the
// sanitizers a missing lock shows up here.
TEST_F(QuorPreferencesTest, ReadsFromConnectionThreadsWhileTheMainThreadWrites)
{
    const auto model = makeModel();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // The readers hold references to the model, the flag and the counter, so they have to be
        // joined before these go out of scope.
        readers.emplace_back([&] {
            while (!stop.load()) {
                (void)model->floodProtection();
                (void)model->timeFormat();
                (void)model->channelViewFont();
                (void)model->connections();
                (void)model->colorAtIndex(3);
                (void)model->messageContainsSpamWord(QStringLiteral("hello"));
                ++reads;
            }
        });
    }
    // A second writer: it saves a profile to the file from its own thread while the main thread
    // changes the same list and synchronizes.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            model->saveConnectionAttributes(1, profile("worker"));
    });
    for (int i = 0; i < 20; ++i) {
        // Alternating between true and false makes each round a real change for the readers to
        // meet.
        model->setFloodProtection(i % 2 == 0);
        model->setTimeFormat(QStringLiteral("%H:%M:%S"));
        model->setConnections({profile("a")});
        model->setNeedsSave(true);
        ASSERT_TRUE(model->synchronize());
    }
    worker.join();
    // The worker ends by itself after twenty rounds, but the readers run until this flag is set.
    // Joining them first would wait forever.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // Without a completed read there would have been nothing running beside the writes, and the
    // test would have shown nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(makeModel()->timeFormat(), QStringLiteral("%H:%M:%S"));
}

} // namespace
