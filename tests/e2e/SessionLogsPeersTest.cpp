// The log files of a real session on ngircd, with channel and query logs on: a connection in two
// channels (one whose name holds "/" and "..", which ngircd takes) hears a crowd client speak in
// both and privately. An observer does what the display does with every line it shows: it
// appends the line to its context's log with the nick, the date and, for private lines, notices
// and actions, no colon. Then the files are read: one per channel and query, named after them
// with the day's date, inside the logs folder, holding "[time] nick:text" for every line shown.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "IrcCrowd.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestFiles.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString OddChannel = QStringLiteral("#x/../#logs");

// Appends every shown line to its context's log as the display does, and keeps, per context
// name, the lines a log must then hold (formatted here on their own, from the line's record).
class DisplayLogWriter : public QObject {
public:
    DisplayLogWriter()
    {
        NotificationCenter::defaultCenter()->addObserver(this, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            auto* context = qobject_cast<QRContext*>(n.object.data());
            const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>();
            if (!context || !message)
                return;
            write(context, **message);
        });
    }
    ~DisplayLogWriter() override { NotificationCenter::defaultCenter()->removeObserver(this); }

    QMap<QString, QByteArray> expected;
    // The same per context, with the file its log writes.
    QMap<const QRContext*, QByteArray> byContext;
    QMap<const QRContext*, QString> paths;
    QList<QPointer<QRContext>> logged;

private:
    void write(QRContext* context, const QRMessage& message)
    {
        const QString nick = message.from().isNull() ? QStringLiteral("Info") : message.from();
        QVariantMap attributes{{QRNickName, nick}, {QRDate, message.date()}};
        const int type = message.type();
        const bool noColon = type == QRMessage::Private || type == QRMessage::Notice || type == QRMessage::Action;
        if (noColon)
            attributes.insert(QRNoColon, QStringLiteral("1"));
        if (!context->logIsOpen())
            return;
        EXPECT_TRUE(context->appendLogLine(message.message(), attributes));
        if (message.message().isEmpty())
            return;
        const QString time = QDateTime::fromSecsSinceEpoch(message.date()).toString(QStringLiteral("HH:mm"));
        const QString line = u'[' + time + QStringLiteral("] ") + nick + (noColon ? QString() : QStringLiteral(":"))
            + message.message() + u'\n';
        expected[context->contextName()] += line.toUtf8();
        byContext[context] += line.toUtf8();
        paths[context] = context->logPath();
        if (!logged.contains(context))
            logged.append(context);
    }
};

// With DailyLog off (false) or on (true).
class SessionLogsPeersTest : public SessionFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(m_home.isValid());
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        m_saved = {p->enableLogs(), p->channelLog(),  p->queryLog(),   p->connectionLog(),       p->dailyLog(),
                   p->appendLog(),  p->logsPath(),    p->timeFormat(), p->autoOpenQueryWindow(), p->floodProtection()};
        logs = m_home.filePath(QStringLiteral("logs"));
        p->setEnableLogs(true);
        p->setChannelLog(true);
        p->setQueryLog(true);
        p->setConnectionLog(false);
        p->setDailyLog(GetParam());
        p->setAppendLog(false);
        // A folder that does not exist yet, named as a user would, with "~" for the home folder
        // left out: the test's folder is elsewhere.
        p->setLogsPath(logs + u'/');
        p->setTimeFormat(QStringLiteral("%H:%M"));
        p->setAutoOpenQueryWindow(true);
        p->setFloodProtection(false);
        QString why;
        server = Peers::startNgircd({}, &why);
        m_why = why;
    }

    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        p->setEnableLogs(m_saved.enableLogs);
        p->setChannelLog(m_saved.channelLog);
        p->setQueryLog(m_saved.queryLog);
        p->setConnectionLog(m_saved.connectionLog);
        p->setDailyLog(m_saved.dailyLog);
        p->setAppendLog(m_saved.appendLog);
        p->setLogsPath(m_saved.logsPath);
        p->setTimeFormat(m_saved.timeFormat);
        p->setAutoOpenQueryWindow(m_saved.autoOpenQueryWindow);
        p->setFloodProtection(m_saved.floodProtection);
    }

    // Where a context's log is, below the logs folder, on day.
    static QString logFile(const QString& fileName, const QString& day, bool daily)
    {
        return daily ? day + u'/' + fileName + QStringLiteral(".txt") : fileName + u'_' + day + QStringLiteral(".txt");
    }

    QTemporaryDir m_home;
    QString logs;
    std::unique_ptr<RunningPeer> server;
    DisplayLogWriter writer;
    IRCConnection* connection = nullptr;
    QString m_why;

private:
    struct Saved {
        bool enableLogs, channelLog, queryLog, connectionLog, dailyLog, appendLog;
        QString logsPath, timeFormat;
        bool autoOpenQueryWindow, floodProtection;
    } m_saved{};
};

TEST_P(SessionLogsPeersTest, ASessionsLinesAreInTheRightFilesWithTheRightNamesAndDates)
{
    REQUIRE_PEER(server, m_why);
    const bool daily = GetParam();
    const QString day = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));

    connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_TRUE(connection);
    connection->sendJOIN(QStringLiteral("#logs"));
    connection->sendJOIN(OddChannel);
    IRCChannelPtr logsChannel = joinedChannel(connection, QStringLiteral("#logs"));
    IRCChannelPtr oddChannel = joinedChannel(connection, OddChannel);
    ASSERT_TRUE(logsChannel && oddChannel);
    EXPECT_TRUE(logsChannel->logIsOpen());
    EXPECT_TRUE(oddChannel->logIsOpen());

    QString why;
    auto crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("crowd"));
    REQUIRE_PEER(crowd, why);
    ASSERT_TRUE(crowd->join(QStringLiteral("#logs")) && crowd->join(OddChannel)) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->say(QStringLiteral("#logs"), QStringLiteral("hello logs")));
    ASSERT_TRUE(crowd->say(OddChannel, QStringLiteral("gr\u00fc\u00dfe from the odd one")));
    ASSERT_TRUE(crowd->say(QStringLiteral("quorbot"), QStringLiteral("psst, private")));
    ASSERT_TRUE(waitUntil([&] { return writer.expected.value(QStringLiteral("crowd0")).contains("psst, private"); }));
    ASSERT_TRUE(waitUntil([&] { return writer.expected.value(OddChannel).contains("odd one"); }));
    connection->sendPRIVMSG(QStringLiteral("#logs"), QStringLiteral("our own line"));
    connection->sendCTCPACTION(QStringLiteral("waves"), QStringLiteral("crowd0"));
    std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("crowd0"));
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->logIsOpen());
    query.reset();
    logsChannel.reset();
    oddChannel.reset();

    // The session ends; each log is written out as its context goes.
    const QList<QPointer<QRContext>> logged = writer.logged;
    EXPECT_EQ(logged.size(), 3);
    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
    connection = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(logged.begin(), logged.end(), [](const QPointer<QRContext>& c) { return c.isNull(); });
    }));
    if (QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) != day)
        GTEST_SKIP() << "the day changed during the session";

    const QMap<QString, QString> files{{QStringLiteral("#logs"), logFile(QStringLiteral("#logs"), day, daily)},
                                       {OddChannel, logFile(QStringLiteral("#x_.._#logs"), day, daily)},
                                       {QStringLiteral("crowd0"), logFile(QStringLiteral("crowd0"), day, daily)}};
    QStringList expectedFiles;
    for (const QString& file : files)
        expectedFiles.append(QStringLiteral("logs/") + file);
    expectedFiles.sort();
    // Nothing else, and nothing outside the logs folder.
    EXPECT_EQ(filesBelow(m_home.path()).join(u'\n').toStdString(), expectedFiles.join(u'\n').toStdString());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QByteArray content = readFile(logs + u'/' + it.value());
        EXPECT_EQ(content.toStdString(), writer.expected.value(it.key()).toStdString()) << it.key().toStdString();
    }
    // A private conversation is no one else's to read: the files, and the folders made for them,
    // are the user's alone.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 0777;
    };
    for (const QString& file : files)
        EXPECT_EQ(modeOf(logs + u'/' + file), 0600u) << file.toStdString();
    EXPECT_EQ(modeOf(logs), 0700u);
    if (daily)
        EXPECT_EQ(modeOf(logs + u'/' + day), 0700u);
    const QString time = QStringLiteral("\\[\\d\\d:\\d\\d\\] ");
    const struct {
        QString context;
        QString line;
    } lines[] = {
        {QStringLiteral("#logs"), time + QStringLiteral("crowd0:hello logs\n")},
        {QStringLiteral("#logs"), time + QStringLiteral("quorbot:our own line\n")},
        {OddChannel, time + QStringLiteral("crowd0:gr\u00fc\u00dfe from the odd one\n")},
        {QStringLiteral("crowd0"), time + QStringLiteral("crowd0:psst, private\n")},
        {QStringLiteral("crowd0"), time + QStringLiteral("quorbot-> \\* waves\n")},
    };
    for (const auto& l : lines) {
        const QString content = QString::fromUtf8(readFile(logs + u'/' + files.value(l.context)));
        EXPECT_TRUE(content.contains(QRegularExpression(QStringLiteral("(^|\n)") + l.line))) << l.line.toStdString()
                                                                                           << "\n" << content.toStdString();
    }
}

// Two connections to one server, both in #logs, with their server logs on: each connection and
// each channel writes a file of its own ("127.0.0.1" and "127.0.0.1-2", "#logs" and "#logs-2"),
// and every file holds exactly its own context's lines, each whole.
TEST_P(SessionLogsPeersTest, TwoConnectionsToOneServerNeverShareALogFile)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences::sharedPreferences()->setConnectionLog(true);
    IRCConnection* first = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorone"), 1));
    ASSERT_TRUE(first);
    // The second session is told from the first by its profile.
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("quortwo"), 2));
    IRCConnection* second = connectionWithID(2);
    ASSERT_TRUE(second && second != first);
    ASSERT_TRUE(waitUntil([&] { return second->isRegistered(); }));
    EXPECT_TRUE(first->logIsOpen());
    EXPECT_TRUE(second->logIsOpen());
    first->sendJOIN(QStringLiteral("#logs"));
    second->sendJOIN(QStringLiteral("#logs"));
    IRCChannelPtr one = joinedChannel(first, QStringLiteral("#logs"));
    IRCChannelPtr two = joinedChannel(second, QStringLiteral("#logs"));
    ASSERT_TRUE(one && two);

    QString why;
    auto crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("crowd"));
    REQUIRE_PEER(crowd, why);
    ASSERT_TRUE(crowd->join(QStringLiteral("#logs"))) << crowd->lastError().toStdString();
    // Enough lines for several blocks of each log, written while the other log writes too.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(crowd->say(QStringLiteral("#logs"), QStringLiteral("line %1 of a long enough text to fill the blocks").arg(i)));
    first->sendPRIVMSG(QStringLiteral("#logs"), QStringLiteral("from the first"));
    second->sendPRIVMSG(QStringLiteral("#logs"), QStringLiteral("from the second"));
    ASSERT_TRUE(waitUntil([&] { return writer.byContext.value(one.get()).contains("line 39 of") && writer.byContext.value(two.get()).contains("line 39 of"); }));
    one.reset();
    two.reset();

    const QList<QPointer<QRContext>> logged = writer.logged;
    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(logged.begin(), logged.end(), [](const QPointer<QRContext>& c) { return c.isNull(); });
    }));
    // Both connections and both channels wrote, each to a file of its own.
    QStringList paths = writer.paths.values();
    ASSERT_EQ(writer.paths.size(), 4) << paths.join(u'\n').toStdString();
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 4) << paths.join(u'\n').toStdString();
    for (auto it = writer.paths.cbegin(); it != writer.paths.cend(); ++it) {
        const QByteArray content = readFile(it.value());
        EXPECT_EQ(content.toStdString(), writer.byContext.value(it.key()).toStdString()) << it.value().toStdString();
    }
    const QString suffix = GetParam() ? QStringLiteral(".txt")
                                      : u'_' + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt");
    QStringList names;
    for (const QString& path : std::as_const(paths))
        names.append(QFileInfo(path).fileName());
    names.sort();
    QStringList expected{QStringLiteral("#logs") + suffix, QStringLiteral("#logs-2") + suffix,
                         QStringLiteral("127.0.0.1") + suffix, QStringLiteral("127.0.0.1-2") + suffix};
    expected.sort();
    EXPECT_EQ(names.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(LogModes, SessionLogsPeersTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Daily" : "Flat"; });

} // namespace
