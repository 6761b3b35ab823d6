// The built-in commands typed through the user-input entry point in a real session: ngircd as the
// server, irssi (in tmux) as the second user in "#quor", a small crowd of plain clients where a
// command needs more members, and stunnel in front of a second ngircd for SERVER -S.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRCFSocket.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs each typed line against one of our own contexts, lets it cross a loopback connection to a
// real server, and judges it by what other clients log or by what our session records. A test
// starts its peers first, opens the session that registers as quorbot, and joins channels before
// it types the commands under test. Replies come back asynchronously, so most checks poll instead
// of looking once. A check that something is absent first waits for a line that marks the answer
// as complete.
class CommandsPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The tests end sessions on purpose. A session that came back by itself would add traffic
        // and connections that the checks do not expect.
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    }

    // A session of ours on server as quorbot, registered.
    IRCConnection* startSession(quint16 port, const QVariantMap& extra = {})
    {
        QVariantMap profile = loopbackProfile(port, QStringLiteral("quorbot"));
        // insert() replaces an existing key, so an entry in extra wins over the loopback default
        // of the same name.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            profile.insert(it.key(), it.value());
        return connectAndRegister(profile);
    }

    // The context stands for the window the line is typed in. It matters for commands that may
    // leave out their target: "/kick crowd1" needs the channel as context, while "/kick #quor
    // peerbot" can be typed in the session.
    static void type(const QString& line, QRContext* context)
    {
        QRUserParser::sharedUserParser()->parseUserCommand(line, context);
    }

    // Types "/join channel" in the console and waits until the channel is joined.
    IRCChannelPtr typeJoin(IRCConnection* session, const QString& typed, const QString& channel)
    {
        type(typed, session);
        // The channel is looked up by its full name and not by the typed text, because the two may
        // differ: "/join quor" has to end up in "#quor". Callers check the result for null before
        // they use it.
        return joinedChannel(session, channel);
    }

    // Starts ngircd with config, and irssi on it as peerbot. The test is skipped (a peer not
    // installed) or failed when one does not start: it goes on only while peersUp().
    void startPeers(const Peers::NgircdConfig& config = {})
    {
        // A skip or fatal failure in here leaves only this helper, not the test that called it.
        // That is why each caller asks peersUp() right afterwards and returns when it is false.
        QString why;
        server = Peers::startNgircd(config, &why);
        REQUIRE_PEER(server, why);
        // irssi needs the port of the running server, so the server has to be up first.
        irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
        REQUIRE_PEER(irssi, why);
    }
    bool peersUp() const { return !IsSkipped() && !HasFatalFailure(); }

    // irssi's lines from offset on.
    static QString logsSince(const IrssiPeer& irssi, qsizetype offset) { return irssi.logs().mid(offset); }

    // Declared before irssi, so it is destroyed after it: members go in reverse order, and irssi
    // is gone before its server stops.
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
};

TEST_F(CommandsPeersTest, TypedMessageCommandsArriveAtIrssiAsTheirLines)
{
    startPeers();
    if (!peersUp())
        return;
    IRCConnection* session = startSession(server->port());
    ASSERT_NE(session, nullptr);
    // Typed without the "#" on purpose: the command has to complete the name itself.
    const IRCChannelPtr channel = typeJoin(session, QStringLiteral("/join quor"), QStringLiteral("#quor"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    // Our member list learns of irssi only when the server relays its join, so this is polled even
    // though irssi has already joined.
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("peerbot")); }));

    // Names no target, so the text goes to the channel it is typed in.
    type(QStringLiteral("/me waves at everyone"), channel.get());
    type(QStringLiteral("/notice #quor a notice for all"), channel.get());
    // One line with two targets, so its text is looked for twice below: in irssi's #quor window
    // and in its query window for quorbot.
    type(QStringLiteral("/msg peerbot,#quor to both of you"), channel.get());
    type(QStringLiteral("/quote PRIVMSG #quor :a raw line"), channel.get());
    type(QStringLiteral("/query peerbot in a query now"), session);
    type(QStringLiteral("/ctcp peerbot VERSION"), session);
    // All six texts have to be there in the same poll. The logs only grow, so the order in which
    // the lines arrive does not matter. The "-quorbot:#quor-" form is how irssi shows a notice,
    // which tells it apart from an ordinary message.
    EXPECT_TRUE(waitUntil([&] {
        const QString channelLog = irssi->windowLog(QStringLiteral("#quor"));
        return channelLog.contains(QStringLiteral("quorbot waves at everyone"))
            && channelLog.contains(QStringLiteral("-quorbot:#quor- a notice for all"))
            && channelLog.contains(QStringLiteral("quorbot> to both of you"))
            && channelLog.contains(QStringLiteral("quorbot> a raw line"))
            && irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("<quorbot> to both of you"))
            && irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("<quorbot> in a query now"));
    }, 15000)) << irssi->logs().toStdString();
    // The query has to exist before the next check, which asks the recorder for the lines shown in
    // that very window.
    EXPECT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("peerbot")) != nullptr; }));
    // The line /query sent shows in the query it opened, not in the window it was typed in.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(session->queryWithName(QStringLiteral("peerbot")).get(), QStringLiteral("in a query now"));
    })) << recorder.lines(session).join(u'\n').toStdString();
    // irssi answers the CTCP request, so it took it for one.
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("VERSION reply: irssi")); }, 15000))
        << recorder.lines(session).join(u'\n').toStdString();
}

TEST_F(CommandsPeersTest, AStartScriptJoinsAndMessagesAComputedValue)
{
    startPeers();
    if (!peersUp())
        return;
    // irssi must be in the channel before our session registers, because a server reports a join
    // only to those already there and the script joins early.
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    // Ties the parser to the engine so that the profile's StartScript gets run. The
    // setScriptEvents(nullptr) at the end of the test unties it again for the tests that follow.
    QRUserParser::registerWithEngine();
    // Four commands, one per line and without a leading slash. %n starts as 6, grows by 36 and is
    // put into the message as 42, so the text irssi gets proves that the lines ran in order and
    // shared the variable.
    const QString script = QStringLiteral("join #quor\n%n = 6\n%n += 36\nmsg peerbot the answer is %n");
    IRCConnection* session = startSession(server->port(), {{QStringLiteral("StartScript"), script}});
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("has joined #quor"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("<quorbot> the answer is 42"));
    }, 15000)) << irssi->logs().toStdString();
    IRCEngineServices::setScriptEvents(nullptr);
}

TEST_F(CommandsPeersTest, ChannelAndOperatorCommandsActOnARealServer)
{
    // The name and password have to match the /oper line typed near the end of this test.
    startPeers(Peers::withOperator(QStringLiteral("admin"), QStringLiteral("opersecret")));
    if (!peersUp())
        return;
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 2, &why);
    REQUIRE_PEER(crowd, why);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences object is shared by all tests in the process, so the old text is kept here
    // and put back at the end.
    const QString savedLeave = preferences->defaultLeaveMessage();
    preferences->setDefaultLeaveMessage(QStringLiteral("off to lunch"));
    IRCConnection* session = startSession(server->port());
    ASSERT_NE(session, nullptr);
    // Our session joins before irssi and the crowd. The first one in a new channel becomes its
    // operator, and the topic, mode, kick and ban commands below rely on that.
    const IRCChannelPtr quor = typeJoin(session, QStringLiteral("/join #quor"), QStringLiteral("#quor"));
    ASSERT_NE(quor, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    ASSERT_TRUE(crowd->join(QStringLiteral("#quor")));
    // Four members: quorbot, peerbot, crowd0 and crowd1. The commands below name the last three,
    // so all of them must have arrived.
    ASSERT_TRUE(waitUntil([&] { return quor->numberOfUsers() == 4; }));

    // Join with a key: irssi keys a channel of its own, we join it with the key and leave it.
    ASSERT_TRUE(irssi->join(QStringLiteral("#keyed")));
    irssi->type(QStringLiteral("/mode #keyed +k sesame"));
    // The key must be in force before we join; otherwise the join would succeed without proving
    // that the key was sent.
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("+k sesame")));
    EXPECT_NE(typeJoin(session, QStringLiteral("/join keyed sesame"), QStringLiteral("#keyed")), nullptr);
    // Typed in the session, the first word names the channel. The words after it are dropped, and
    // the default leave message set above goes out instead.
    type(QStringLiteral("/part #keyed these words are not sent"), session);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("has left #keyed [off to lunch]"))) << irssi->logs().toStdString();
    // In the channel itself, words that name no channel are the reason for leaving it.
    const IRCChannelPtr keyed = typeJoin(session, QStringLiteral("/join keyed sesame"), QStringLiteral("#keyed"));
    ASSERT_NE(keyed, nullptr);
    // "see" is no channel name, so the context supplies #keyed and the whole text becomes the
    // reason.
    type(QStringLiteral("/part see you later"), keyed.get());
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("has left #keyed [see you later]"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !session->channelOrQueryWithName(QStringLiteral("#keyed")); }));

    type(QStringLiteral("/topic #quor a fresh topic"), session);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("changed the topic of #quor to: a fresh topic")));

    // Mixes a space and a comma between the nicknames, so both separators have to be understood in
    // one command.
    type(QStringLiteral("/op peerbot crowd0,crowd1"), quor.get());
    EXPECT_TRUE(waitUntil([&] {
        return irssi->names(QStringLiteral("#quor"), 3000)
            == QStringList({QStringLiteral("@crowd0"), QStringLiteral("@crowd1"), QStringLiteral("@peerbot"), QStringLiteral("@quorbot")});
    }, 15000)) << irssi->logs().toStdString();
    // The operator status is taken away before voice is given. A name that kept it would still
    // show "@" in the list below, where "+" is expected.
    type(QStringLiteral("/deop peerbot crowd0 crowd1"), quor.get());
    type(QStringLiteral("/voice peerbot crowd0 crowd1"), quor.get());
    EXPECT_TRUE(waitUntil([&] {
        return irssi->names(QStringLiteral("#quor"), 3000)
            == QStringList({QStringLiteral("+crowd0"), QStringLiteral("+crowd1"), QStringLiteral("+peerbot"), QStringLiteral("@quorbot")});
    }, 15000)) << irssi->logs().toStdString();

    ASSERT_NE(typeJoin(session, QStringLiteral("/join #priv"), QStringLiteral("#priv")), nullptr);
    type(QStringLiteral("/invite peerbot #priv"), session);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quorbot invites you to #priv"))) << irssi->logs().toStdString();

    // Away shows in irssi's WHOIS; back takes it away again.
    qsizetype from = irssi->logs().size();
    type(QStringLiteral("/away gone for a while"), session);
    // Waits for our own state to change before irssi asks; a WHOIS sent too early could be
    // answered without the away text.
    ASSERT_TRUE(waitUntil([&] { return session->isAway(); }));
    irssi->type(QStringLiteral("/whois quorbot"));
    EXPECT_TRUE(waitUntil([&] { return logsSince(*irssi, from).contains(QStringLiteral("gone for a while")); }))
        << irssi->logs().toStdString();
    type(QStringLiteral("/back"), session);
    ASSERT_TRUE(waitUntil([&] { return !session->isAway(); }));
    // The offset moves past the first WHOIS, whose answer holds the away text. Without this the
    // check that the text is gone would find the old line.
    from = irssi->logs().size();
    irssi->type(QStringLiteral("/whois quorbot"));
    // The end line shows that the whole answer is in, so the absence checked next is a real one
    // and not just a reply still on its way.
    EXPECT_TRUE(waitUntil([&] { return logsSince(*irssi, from).contains(QStringLiteral("End of WHOIS")); }));
    EXPECT_FALSE(logsSince(*irssi, from).contains(QStringLiteral("gone for a while")));

    // Typed in the channel, KICK takes the channel it is typed in.
    type(QStringLiteral("/kick crowd1 mind the rules"), quor.get());
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("crowd1 was kicked from #quor by quorbot [mind the rules]")))
        << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !quor->hasUser(QStringLiteral("crowd1")); }));

    // Kick and ban: irssi is refused on its way back in.
    type(QStringLiteral("/ban peerbot!*@*"), quor.get());
    // The ban is confirmed before the kick, so there is no moment at which irssi could come back
    // in.
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("mode/#quor [+b peerbot!*@*] by quorbot")));
    type(QStringLiteral("/kick #quor peerbot out you go"), session);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("kicked from #quor by quorbot [out you go]")))
        << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/join #quor"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("banned"))) << irssi->logs().toStdString();

    // As an operator: wallops reach irssi whole, and a kill ends its session.
    type(QStringLiteral("/oper admin opersecret"), session);
    // WALLOPS and KILL are for operators only, so the server's consent has to be here before they
    // are typed.
    ASSERT_TRUE(waitUntil([&] { return session->ircOperator(); })) << recorder.lines(session).join(u'\n').toStdString();
    // Wallops go only to users who have set the mode w, so irssi has to set it first and see it
    // confirmed.
    irssi->type(QStringLiteral("/mode peerbot +w"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("+w")));
    type(QStringLiteral("/wallops every word of this text"), session);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("every word of this text"))) << irssi->logs().toStdString();
    type(QStringLiteral("/kill peerbot enough for today"), session);
    EXPECT_TRUE(waitUntil([&] {
        // Asks a crowd client, since irssi is being thrown off the server. No answer does not
        // count as the name being gone, and the name is looked for both plain and with a "+".
        const std::optional<QStringList> names = crowd->names(QStringLiteral("#quor"));
        return names && !names->contains(QStringLiteral("peerbot")) && !names->contains(QStringLiteral("+peerbot"));
    }));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("enough for today"))) << irssi->logs().toStdString();
    preferences->setDefaultLeaveMessage(savedLeave);
}

TEST_F(CommandsPeersTest, ServerOpensPlainAndTlsSessionsAndQuitCarriesItsReason)
{
    QTemporaryDir dir;
    if (Peers::findProgram(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "the openssl command makes the test certificate and is not installed";
    Peers::CertificateFiles files;
    QString why;
    ASSERT_TRUE(Peers::makeServerCertificate(dir.path(), QStringLiteral("self"), QStringLiteral("localhost"),
                                             {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}, nullptr,
                                             &files, &why))
        << why.toStdString();
    auto first = Peers::startNgircd({}, &why);
    REQUIRE_PEER(first, why);
    auto second = Peers::startNgircd({}, &why);
    REQUIRE_PEER(second, why);
    // Accepts TLS on a port of its own and passes the plain traffic on to the second server. The
    // plain and the TLS session below therefore meet on one server and need different nicknames.
    auto tls = Peers::startStunnel(second->port(), files.cert, files.key, &why);
    REQUIRE_PEER(tls, why);
    irssi = IrssiPeer::start(first->port(), QStringLiteral("peerbot"), &why);
    REQUIRE_PEER(irssi, why);
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    IRCConnection* session = startSession(first->port());
    ASSERT_NE(session, nullptr);
    ASSERT_NE(typeJoin(session, QStringLiteral("/join #quor"), QStringLiteral("#quor")), nullptr);

    // Tells the sessions apart by port, as each peer listens on its own. The result is null until
    // the session has been opened, so it is used inside polls.
    const auto sessionOn = [&](const QString& server) -> IRCConnection* {
        for (IRCConnection* connection : recorder.connections()) {
            if (connection->attribute(QStringLiteral("Port")).toString() == server)
                return connection;
        }
        return nullptr;
    };
    type(QStringLiteral("/server -NICK=plainbot 127.0.0.1 %1").arg(second->port()), session);
    IRCConnection* plain = nullptr;
    // The assignment inside the condition keeps the session for the checks after the wait.
    ASSERT_TRUE(waitUntil([&] { return (plain = sessionOn(QString::number(second->port()))) && plain->isRegistered(); }));
    EXPECT_EQ(plain->nickname(), QStringLiteral("plainbot"));

    type(QStringLiteral("/server -S -NICK=tlsbot localhost %1").arg(tls->port()), session);
    IRCConnection* secure = nullptr;
    // Waits only until the session exists, not until it is registered: it stops at the certificate
    // question until that is answered.
    ASSERT_TRUE(waitUntil([&] { return (secure = sessionOn(QString::number(tls->port()))) != nullptr; }));
    // A self-signed certificate is put to the user; "Connect once" goes on.
    QVariantMap prompt;
    ASSERT_TRUE(waitUntil([&] {
        const QList<PostedNotification> asked = recorder.named(IRCConnection::ConnectionDidReceiveError, secure);
        // The details of the question are kept because sheetDidEnd() gets the same map back
        // together with the answer.
        if (!asked.isEmpty())
            prompt = asked.first().userInfo;
        return !asked.isEmpty();
    }));
    EXPECT_EQ(prompt.value(QStringLiteral("Code")).toInt(), IRCConnection::CertificateTrustPrompt);
    // Nothing may be connected before the answer is given.
    EXPECT_FALSE(secure->isConnected());
    secure->sheetDidEnd(1, prompt);
    ASSERT_TRUE(waitUntil([&] { return secure->isRegistered(); })) << recorder.lines(secure).join(u'\n').toStdString();
    EXPECT_EQ(secure->nickname(), QStringLiteral("tlsbot"));
    // Leaves the digit after the dot open, so 1.2 and 1.3 both match.
    EXPECT_TRUE(recorder.hasLineContaining(secure, QStringLiteral("TLSv1."))) << recorder.lines(secure).join(u'\n').toStdString();
    // The first session, the plain one and the TLS one.
    EXPECT_EQ(controller.ircConnections().size(), 3);
    EXPECT_NE(plain->connectionThread(), session->connectionThread());
    EXPECT_NE(secure->connectionThread(), plain->connectionThread());

    type(QStringLiteral("/quit going home now"), session);
    // irssi is on the first server only, so it can see just the quit of the session the command
    // was typed in.
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("going home now"))) << irssi->logs().toStdString();
    EXPECT_TRUE(irssi->logs().contains(QStringLiteral("quorbot")));
}

} // namespace

// Compares an ordinary /away with one that has the -TIME switch. The ordinary one runs first,
// while the flag has not yet been turned on by anything.
TEST_F(CommandsPeersTest, AwayTimeTurnsOnTheAwayTimeFlagAndTheServerConfirmsTheStart)
{
    startPeers();
    if (!peersUp())
        return;
    IRCConnection* session = startSession(server->port());
    ASSERT_NE(session, nullptr);

    // Without the switch the flag stays off.
    type(QStringLiteral("/away brb"), session);
    ASSERT_TRUE(waitUntil([&] { return session->isAway(); }));
    EXPECT_FALSE(session->awayTime());
    type(QStringLiteral("/back"), session);
    ASSERT_TRUE(waitUntil([&] { return !session->isAway(); }));

    // Taken before the command, in whole seconds like the start time itself, so the start must lie
    // between this value and the clock read after the wait.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    type(QStringLiteral("/away -TIME out for lunch"), session);
    ASSERT_TRUE(waitUntil([&] { return session->isAway(); }));
    EXPECT_TRUE(session->awayTime());
    EXPECT_GE(qint64(session->awayStart()), before);
    EXPECT_LE(qint64(session->awayStart()), QDateTime::currentSecsSinceEpoch());
    // The switch is no part of the message the server keeps.
    irssi->type(QStringLiteral("/whois quorbot"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("out for lunch"))) << irssi->logs().toStdString();
    // The away text has been seen by now, so the WHOIS line that would have carried the switch is
    // already in the log.
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("-TIME")));

    // Coming back tells how long the user was away.
    type(QStringLiteral("/back"), session);
    // Looks for the numeric 305, the server's word that we are no longer away, with the elapsed
    // time in its text. Only the beginning is compared, which leaves the seconds open but needs
    // the test to be back within a minute.
    EXPECT_TRUE(waitUntil([&] {
        for (const PostedNotification& posted : recorder.named(IRCConnection::ConnectionDidReceiveError, session)) {
            if (posted.userInfo.value(QStringLiteral("Code")).toInt() == 305
                && posted.userInfo.value(QStringLiteral("Message")).toString().startsWith(
                    QStringLiteral("Leaving away status after 0 dd 0 hh 0 mm ")))
                return true;
        }
        return false;
    }));
}
