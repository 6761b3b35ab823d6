// User scripts in a real session: ngircd as the server, irssi (in tmux) as the other user. A
// script's onjoin shows a line in the session when irssi joins; an onnumeric433 that answers 1
// hides what the client shows for a "nick in use" reply (after registration: the question what to
// do) when the session asks for the nick irssi holds (one that answers 0 does not); an event no loaded script handles builds no parameters at all.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRASManager.h"
#include "QREventDispatch.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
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
    }
    bool peersMissing() const { return !server || !irssi; }

    void loadScript(const QString& name, const QByteArray& source)
    {
        const QString path = QDir(manager->defaultAppleScriptFolder()).filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        file.close();
        QString error;
        ASSERT_TRUE(manager->addAndExecuteASWithPath(path, &error)) << error.toStdString();
    }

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

} // namespace
