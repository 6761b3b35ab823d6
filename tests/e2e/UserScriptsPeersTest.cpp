// User scripts in a real session: ngircd as the server, irssi (in tmux) as the other user. A
// script's onjoin shows a line in the session when irssi joins; an onnumeric433 that answers 1
// hides what the client shows for a "nick in use" reply (after registration: the question what to
// do) when the session asks for the nick irssi holds (one that answers 0 does not); an event no loaded script handles builds no parameters at all.
// Through quor.application a script lists the connections, channels and users as the object model
// gives them to outside callers, says a line irssi reads, takes a nick irssi sees change, and
// asks for away twice with one AWAY on the wire.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IrssiPeer.h"
#include "PWScriptModelBridge.h"
#include "Peers.h"
#include "QRASManager.h"
#include "QRScriptObjectModel.h"
#include "QRWireTap.h"
#include "QREventDispatch.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "UserScriptFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class UserScriptsPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        QRUserParser::registerWithEngine();
        manager = std::make_unique<QRASManager>(nullptr, dir.filePath(QStringLiteral("Scripts")));
        QREventDispatch::setScriptTargets(manager.get());
        PWScriptModelBridge::setRegistry(&controller);
        QString why;
        server = Peers::startNgircd({}, &why);
        if (server)
            irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
        m_why = why;
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QREventDispatch::setScriptTargets(nullptr);
        IRCEngineServices::setScriptEvents(nullptr);
        manager.reset();
        PWScriptModelBridge::setRegistry(nullptr);
    }
    bool peersMissing() const { return !server || !irssi; }

    void loadScript(const QString& name, const QByteArray& source) { loadUserScript(*manager, name, source); }

    QTemporaryDir dir;
    std::unique_ptr<QRASManager> manager;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    QString m_why;
};

TEST_F(UserScriptsPeersTest, OnjoinShowsALineAndUnhandledEventsBuildNoParameters)
{
    if (peersMissing())
        GTEST_SKIP() << m_why.toStdString();
    // Three scripts, one of them with the handler of joins only.
    loadScript(QStringLiteral("greeter.js"),
               "function onjoin(cid) {\n"
               "  var words = Array.prototype.slice.call(arguments, 1);\n"
               "  if (words[0].indexOf('peerbot!') == 0) quor.print('welcome ' + words[0].split('!')[0] + ' to ' + words[1], cid);\n"
               "  return 0;\n"
               "}\n");
    loadScript(QStringLiteral("quiet.js"), "function onsomethingelse() { return 1 }\n");
    loadScript(QStringLiteral("aliases.js"), "function shout(args) { return args.join(' ').toUpperCase() }\n");

    IRCConnection* session = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr);
    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/join #quor"), session);
    IRCChannelPtr channel = joinedChannel(session, QStringLiteral("#quor"));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("welcome peerbot to #quor")); }))
        << recorder.lines(session).join(u'\n').toStdString();

    // irssi talks: no script has a handler for it, so no event builds its parameters.
    const std::uint64_t made = IRCEngineServices::parametersMade();
    irssi->type(QStringLiteral("hello from irssi"));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(channel.get(), QStringLiteral("hello from irssi")); }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    EXPECT_EQ(IRCEngineServices::parametersMade(), made);
}

TEST_F(UserScriptsPeersTest, Onnumeric433AnsweringOneHidesWhatANickInUseReplyShows)
{
    if (peersMissing())
        GTEST_SKIP() << m_why.toStdString();
    loadScript(QStringLiteral("nick.js"),
               "var hide = 0;\n"
               "function onnumeric433(cid, server, code, me, nick) {\n"
               "  quor.print('taken ' + hide + ': ' + nick, cid);\n"
               "  return hide;\n"
               "}\n"
               "function hidenext(args) { hide = 1; return 'hiding' }\n");
    IRCConnection* session = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr);
    // After registration a taken nick is told by asking the user what to do.
    const auto prompts = [&] { return recorder.named(IRCConnection::ConnectionDidReceiveError, session).size(); };
    // Answering 0: the question comes.
    session->sendNICK(QStringLiteral("peerbot"));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(session, QStringLiteral("taken 0: peerbot")) && prompts() == 1; }))
        << recorder.lines(session).join(u'\n').toStdString();

    QString answer;
    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("hidenext"), {}, answer));
    session->sendNICK(QStringLiteral("peerbot"));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(session, QStringLiteral("taken 1: peerbot")); }))
        << recorder.lines(session).join(u'\n').toStdString();
    // A ping's answer comes after the 433: by then its question would have come.
    session->sendCommand(QStringLiteral("PING :after433"));
    waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("after433")); }, 3000);
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(session->nickname(), QStringLiteral("quorbot"));
}

TEST_F(UserScriptsPeersTest, AScriptListsSaysRenamesAndGoesAwayThroughTheApplicationObject)
{
    if (peersMissing())
        GTEST_SKIP() << m_why.toStdString();
    loadScript(QStringLiteral("model.js"),
               "const names = (list) => Array.from(list).map((o) => o.name);\n"
               "function probe(args) {\n"
               "  const connection = quor.application.connections[0];\n"
               "  return JSON.stringify({connections: names(quor.application.connections), channels: names(connection.channels),\n"
               "                         users: names(connection.channels.named('#quor').users)});\n"
               "}\n"
               "function say(args) { return String(quor.send(args.join(' '), quor.application.connections[0].channels.named('#quor'))); }\n"
               "function rename(args) { quor.application.connections[-1].appleScriptNick = args[0]; return 'renamed'; }\n"
               "function away(args) {\n"
               "  const connection = quor.application.connections[0];\n"
               "  connection.appleScriptAwayMessage = 'out for lunch';\n"
               "  connection.appleScriptAway = true;\n"
               "  connection.appleScriptAway = true;\n"
               "  return String(connection.appleScriptAway);\n"
               "}\n");
    QMutex sentMutex;
    QList<QByteArray> sent;
    const int tap = QRWireTap::addListener([&](const QRWireTap::Line& line) {
        if (line.direction == QRWireTap::Direction::Sent) {
            QMutexLocker lock(&sentMutex);
            sent << line.bytes;
        }
    });
    auto sentLines = [&](const QByteArray& prefix) {
        QMutexLocker lock(&sentMutex);
        return std::count_if(sent.cbegin(), sent.cend(), [&](const QByteArray& l) { return l.startsWith(prefix); });
    };

    IRCConnection* session = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr);
    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/join #quor"), session);
    ASSERT_TRUE(joinedChannel(session, QStringLiteral("#quor")));
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    QRScriptObjectModel model(&controller);
    const QStringList channel{QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:#quor")};
    ASSERT_TRUE(waitUntil([&] { return model.count(channel, QStringLiteral("users"), nullptr) == 2; }));

    // What the script lists is what the model gives outside callers.
    auto names = [&](const QStringList& path, const QString& key) {
        QStringList out;
        for (const QVariant& item : model.value(path, key, nullptr).value_or(QVariant()).toList())
            out << item.toMap().value(QStringLiteral("name")).toString();
        return out;
    };
    QString answer;
    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("probe"), {}, answer));
    const QJsonObject listed = QJsonDocument::fromJson(answer.toUtf8()).object();
    EXPECT_EQ(listed.value(QStringLiteral("connections")).toVariant().toStringList(), names({}, QStringLiteral("connections")));
    EXPECT_EQ(listed.value(QStringLiteral("channels")).toVariant().toStringList(), QStringList{QStringLiteral("#quor")});
    QStringList users = listed.value(QStringLiteral("users")).toVariant().toStringList();
    EXPECT_EQ(users, names(channel, QStringLiteral("users")));
    users.sort();
    EXPECT_EQ(users, (QStringList{QStringLiteral("peerbot"), QStringLiteral("quorbot")}));

    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("say"), {QStringLiteral("hello"), QStringLiteral("irssi")}, answer));
    EXPECT_EQ(answer, QStringLiteral("1"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("hello irssi"))) << irssi->logs().toStdString();

    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("rename"), {QStringLiteral("quornew")}, answer));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quornew"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return session->nickname() == QStringLiteral("quornew"); }));

    ASSERT_TRUE(manager->executeAliasHandler(QStringLiteral("away"), {}, answer));
    // The server's answer to a ping sent after the two asks comes after everything they sent.
    session->sendCommand(QStringLiteral("PING :afteraway"));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("afteraway")); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return session->isAway(); }));
    QRWireTap::removeListener(tap);
    EXPECT_EQ(sentLines("AWAY"), 1);
    EXPECT_EQ(sentLines("NICK quornew"), 1);
}

TEST_F(UserScriptsPeersTest, AScriptLoopingInItsIdleHandlerHoldsUpNeitherPingsNorLines)
{
    if (peersMissing())
        GTEST_SKIP() << m_why.toStdString();
    // A server of its own that pings a silent client after 3 s and drops it 5 s later.
    Peers::NgircdConfig config;
    config.pingTimeout = 3;
    config.pongTimeout = 5;
    QString why;
    std::unique_ptr<RunningPeer> pinging = Peers::startNgircd(config, &why);
    ASSERT_TRUE(pinging) << why.toStdString();
    std::unique_ptr<IrssiPeer> talker = IrssiPeer::start(pinging->port(), QStringLiteral("talker"), &why);
    ASSERT_TRUE(talker) << why.toStdString();

    QMutex wireMutex;
    int pingsReceived = 0;
    const int tap = QRWireTap::addListener([&](const QRWireTap::Line& line) {
        if (line.direction == QRWireTap::Direction::Received && line.bytes.startsWith("PING ")) {
            QMutexLocker lock(&wireMutex);
            ++pingsReceived;
        }
    });
    // One script loops in its idle handler; another handles the channel's lines.
    loadScript(QStringLiteral("listener.js"),
               "function onchannelmessage(cid, from, to, text) { quor.print('heard ' + text, cid); return 0 }\n");
    IRCConnection* session = connectAndRegister(loopbackProfile(pinging->port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr);
    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/join #quor"), session);
    IRCChannelPtr channel = joinedChannel(session, QStringLiteral("#quor"));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(talker->join(QStringLiteral("#quor")));
    ASSERT_TRUE(waitUntil([&] { return channel->numberOfUsers() == 2; }));
    loadScript(QStringLiteral("busy.js"), "function idle() { while (true) {} }\n");

    // irssi says a line a second.
    constexpr int Lines = 15;
    for (int n = 1; n <= Lines; ++n) {
        talker->type(QStringLiteral("line %1").arg(n));
        QThread::msleep(1000);
        QCoreApplication::processEvents();
    }
    // Every line is shown, in order, and the session is still there.
    const auto shownLines = [&] {
        QStringList said;
        for (const QString& line : recorder.lines(channel.get()))
            if (line.contains(QStringLiteral("line ")))
                said << line.mid(line.indexOf(QStringLiteral("line ")));
        return said;
    };
    QStringList expected;
    for (int n = 1; n <= Lines; ++n)
        expected << QStringLiteral("line %1").arg(n);
    EXPECT_TRUE(waitUntil([&] { return shownLines().size() >= Lines; }, 60000)) << shownLines().join(u'\n').toStdString();
    EXPECT_EQ(shownLines(), expected);
    {
        QMutexLocker lock(&wireMutex);
        EXPECT_GT(pingsReceived, 0) << "the server never pinged: the test shows nothing";
    }
    QRWireTap::removeListener(tap);
    EXPECT_TRUE(session->isConnected());
    EXPECT_TRUE(recorder.named(IRCConnection::ConnectionSocketError, session).isEmpty());
    EXPECT_FALSE(recorder.hasLineContaining(session, QStringLiteral("Ping timeout"))) << recorder.lines(session).join(u'\n').toStdString();
    // The looping handler was stopped with a line; the other script heard every line, in order.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(nullptr, QStringLiteral("Script busy.js, handler idle: timed out 3 times in a row; it is not "
                                                        "called again until the script is loaded again"));
    }, 60000)) << recorder.lines(nullptr).join(u'\n').toStdString();
    QStringList heard;
    EXPECT_TRUE(waitUntil([&] {
        heard.clear();
        for (const QString& line : recorder.lines(session))
            if (line.startsWith(QStringLiteral("heard ")))
                heard << line.mid(6);
        return heard.size() >= Lines;
    }, 60000));
    EXPECT_EQ(heard, expected);
    // And the session answers a ping of its own.
    session->sendCommand(QStringLiteral("PING :stillhere"));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("stillhere")); }, 10000));
}

} // namespace
