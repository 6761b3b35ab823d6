// The shipped Server plug-in through the real interpreter on a session with ngircd: two channels
// joined, an ignore entry and its exception, the connection's log opened and closed on disk.
#include "FunctionsFixture.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "PeerSessionConnect.h"
#include "Peers.h"
#include "IRCQuery.h"
#include "QRIgnoreManager.h"
#include "QRScriptPluginInterface.h"
#include "QRPluginManager.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// One warning line with text, and nothing else.
void expectWarning(const QStringList& shown, const QString& text)
{
    // The assertion guards the first() calls below, which need a non-empty list. It leaves only
    // this helper, so the calling test carries on after a failure. The text between the prefix and
    // "] : " is not compared.
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("[parser warning in ")) && shown.first().endsWith(QStringLiteral("] : ") + text))
        << shown.first().toStdString();
}

// Sets up the interpreter with the Server plug-in loaded and an ngircd to talk to. The plug-in
// manager serves both as the shared instance and as the parser's plug-in host, so both
// registrations have to be undone before it is destroyed.
class ServerPluginPeersTest : public FunctionsFixture {
protected:
    // The base fixture comes first because the parser is used further down. The peer starts last,
    // so a failing assertion on the bundle ends the set-up before any server is launched.
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        // A plug-ins folder holding the tree's Server bundle alone.
        ASSERT_TRUE(m_plugins.isValid());
        const QString bundle = m_plugins.filePath(QStringLiteral("Server.plugin"));
        ASSERT_TRUE(QDir().mkpath(bundle));
        // Both the property list and the library are copied, so the manager loads the bundle from
        // the temporary folder and not from the tree. QUOR_PLUGINS_DIR has to be a string literal,
        // as it is joined to the next literal at compile time.
        for (const QString& file : {QStringLiteral("Info.plist"), QStringLiteral("Server.so")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_PLUGINS_DIR "/Server.plugin/") + file, bundle + u'/' + file));
        m_manager = std::make_unique<QRPluginManager>(m_plugins.path());
        m_manager->loadPluginList();
        QRPluginManager::setShared(m_manager.get());
        parser().setPluginHost(m_manager.get());

        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        // The preferences object is shared by the whole process, so the old value is kept for
        // TearDown to put back.
        m_queueTimeout = preferences->dataQueueTimeout();
        preferences->setDataQueueTimeout(0.0f);
        QString why;
        // When the peer cannot be started, why receives the reason and REQUIRE_PEER reports it.
        server = Peers::startNgircd(Peers::NgircdConfig{}, &why);
        REQUIRE_PEER(server, why);
    }
    // Undoes the set-up in an order that leaves no dangling pointer: connections are closed while
    // the plug-in manager still exists, then the parser and the shared slot let go of the manager,
    // and only then is it destroyed. The base fixture goes last because parser() is still needed
    // until then.
    void TearDown() override
    {
        // The pointer is null when ngircd did not start; in that case no test body has opened a
        // connection that would need closing.
        if (server)
            EXPECT_TRUE(registry->closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
        registry->setCurrentConnection(nullptr);
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(m_queueTimeout);
        parser().setPluginHost(nullptr);
        QRPluginManager::setShared(nullptr);
        m_manager.reset();
        FunctionsFixture::TearDown();
    }
    // The real name is fixed here so that $server.realname has a known answer.
    IRCConnection* connect(const QString& nick)
    {
        return connectRegistered(server->port(), nick, {{QStringLiteral("RealName"), QStringLiteral("Quor Tester")}});
    }
    // Sends the JOIN and waits until the server has confirmed it and the list of names is
    // complete, so user counts and operator flags can be read straight away. Gives null when the
    // channel was not joined in time; callers assert on that.
    IRCChannelPtr join(IRCConnection* connection, const QString& name)
    {
        connection->sendJOIN(name);
        IRCChannelPtr channel;
        waitUntil([&] {
            channel = connection->channelWithName(name);
            return channel && channel->isJoined() && !channel->waitForNames();
        });
        return channel && channel->isJoined() ? channel : nullptr;
    }
    // The warnings shown since the last call (the session's own lines left out).
    QStringList warnings()
    {
        QStringList found;
        // Taking the lines also removes the ones that are not warnings, so a test that needs them,
        // such as the help listing, calls takeShown itself.
        for (const QString& line : takeShown()) {
            if (line.startsWith(QStringLiteral("[parser warning")))
                found.append(line);
        }
        return found;
    }
    // Runs one statement; true when it succeeded.
    bool run(const QString& text)
    {
        // The frame carries no context, so a command without an id has to fall back on the current
        // connection.
        QRCommand frame(text, nullptr, nullptr);
        return parser().parseCommand(frame);
    }

    // Points to the shared controller, which the fixture does not own.
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    std::unique_ptr<RunningPeer> server;
    // Declared before the manager, so it is destroyed after it: the folder with the loaded library
    // outlives the object that loaded it.
    QTemporaryDir m_plugins;
    std::unique_ptr<QRPluginManager> m_manager;

private:
    float m_queueTimeout = 0.0f;
};

TEST_F(ServerPluginPeersTest, FunctionsAndCommandsAnswerForTheSessionOnNgircd)
{
    IRCConnection* connection = connect(QStringLiteral("quorbot"));
    ASSERT_TRUE(connection);
    const QString id = connection->stringContextID();

    // Without a current connection the functions have nothing to work on.
    registry->setCurrentConnection(nullptr);
    // Throws away what connecting displayed, so the next check sees only the warning from the
    // function call.
    takeShown();
    // A failed function call expands to empty text, and the reason is given only by the warning.
    EXPECT_EQ(value(QStringLiteral("$server.nick()")), QString(""));
    expectWarning(warnings(), QStringLiteral("I can't find the IRC Server"));

    // The order of the two joins matters to the later channellist row, which expects "#one,#two".
    const IRCChannelPtr one = join(connection, QStringLiteral("#one"));
    const IRCChannelPtr two = join(connection, QStringLiteral("#two"));
    ASSERT_TRUE(one && two);
    QRIgnoreManager* ignores = connection->ignoreManager();
    // The mask 0x1FF sets the nine lowest bits, so the entry covers several ignore types at once.
    ignores->addIgnore(QStringLiteral("pest!*@*"), 0x1FF, 0);
    // An exception entry: explicitly not ignored.
    ignores->addIgnore(QStringLiteral("friend!*@*"), 0, 0x1FF);
    // From here on, calls without an id resolve to this connection; the table mixes both forms to
    // prove that they agree.
    registry->setCurrentConnection(connection);
    takeShown();

    // Each row is a call and its exact answer. An unknown channel answers "0", but a missing
    // channel name or a missing ignore index answers empty text. Function names match in any case,
    // as $SERVER.NICK shows. The friend row and the someone row both give 0, one through the
    // exception entry and the other because no entry matches. The last row is empty because no log
    // has been opened yet.
    const struct {
        QString call;
        QString value;
    } cases[] = {
        {QStringLiteral("$server.nick()"), QStringLiteral("quorbot")},
        {QStringLiteral("$SERVER.NICK(%1)").arg(id), QStringLiteral("quorbot")},
        {QStringLiteral("$server.realname(%1)").arg(id), QStringLiteral("Quor Tester")},
        {QStringLiteral("$server.ircserver(%1)").arg(id), QStringLiteral("127.0.0.1")},
        {QStringLiteral("$server.displayname(%1)").arg(id), connection->contextName()},
        {QStringLiteral("$server.channelcount(%1)").arg(id), QStringLiteral("2")},
        {QStringLiteral("$server.channellist(%1)").arg(id), QStringLiteral("#one,#two")},
        {QStringLiteral("$server.channel(#one,%1)").arg(id), one->stringContextID()},
        {QStringLiteral("$server.channel(#two)"), two->stringContextID()},
        {QStringLiteral("$server.channel(#none,%1)").arg(id), QStringLiteral("0")},
        {QStringLiteral("$server.channel()"), QString("")},
        {QStringLiteral("$server.isconnected(%1)").arg(id), QStringLiteral("1")},
        {QStringLiteral("$server.isregistered()"), QStringLiteral("1")},
        {QStringLiteral("$server.isaway(%1)").arg(id), QStringLiteral("0")},
        {QStringLiteral("$server.isignored(pest!a@b,0,%1)").arg(id), QStringLiteral("1")},
        {QStringLiteral("$server.isignored(pest!a@b,9)"), QStringLiteral("1")},
        // A type index of 10 or more tests as index 0.
        {QStringLiteral("$server.isignored(pest!a@b,12,%1)").arg(id), QStringLiteral("1")},
        {QStringLiteral("$server.isignored(friend!a@b,0,%1)").arg(id), QStringLiteral("0")},
        {QStringLiteral("$server.isignored(someone!a@b,0,%1)").arg(id), QStringLiteral("0")},
        {QStringLiteral("$server.isignored(pest!a@b)"), QString("")},
        {QStringLiteral("$server.logname(%1)").arg(id), QString("")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.call), c.value) << c.call.toStdString();
    // One check for the whole table: even the rows that answer empty text must do so without a
    // warning.
    EXPECT_EQ(warnings(), QStringList());

    // A channel's id is not a connection.
    EXPECT_EQ(value(QStringLiteral("$server.nick(%1)").arg(one->stringContextID())), QString(""));
    // An id that exists but is not a connection gets a different text from the case above, where
    // there was no current connection at all.
    expectWarning(warnings(), QStringLiteral("You are not on an IRC Server!"));

    // The log: opened without an argument (the current connection), closed by id; 0 does nothing.
    ASSERT_TRUE(run(QStringLiteral("SERVER.LOGOPEN")));
    const QString log = value(QStringLiteral("$server.logname(%1)").arg(id));
    // The path is used in all the checks that follow, so an empty one ends the test here.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(QFileInfo(log).isFile()) << log.toStdString();
    ASSERT_TRUE(run(QStringLiteral("SERVER.LOGCLOSE 0")));
    // Asked without an id this time, which shows that closing 0 did not fall back on the current
    // connection.
    EXPECT_EQ(value(QStringLiteral("$server.logname()")), log);
    ASSERT_TRUE(run(QStringLiteral("server.logclose %1").arg(id)));
    EXPECT_EQ(value(QStringLiteral("$server.logname(%1)").arg(id)), QString(""));
    // Closing clears the reported name but leaves the file on disk.
    EXPECT_TRUE(QFileInfo(log).isFile());
    // An explicit 0 differs from no argument: the statement succeeds, yet no log is opened and no
    // warning is shown.
    ASSERT_TRUE(run(QStringLiteral("SERVER.LOGOPEN 0")));
    EXPECT_EQ(value(QStringLiteral("$server.logname(%1)").arg(id)), QString(""));
    EXPECT_EQ(warnings(), QStringList());

    // The plug-in listing shows its thirteen functions and two commands.
    ASSERT_TRUE(run(QStringLiteral("help -p")));
    // Joined into one text, so the searches below do not depend on how the listing is divided into
    // lines.
    const QString listing = takeShown().join(u'\n');
    EXPECT_TRUE(listing.contains(QStringLiteral("Plug-In: Server Plugin - Cmds Prefix: SERVER - Fncs Prefix: SERVER")))
        << listing.toStdString();
    for (const QString& name : {"AWAYMESSAGE", "CHANNEL", "CHANNELCOUNT", "CHANNELLIST", "DISPLAYNAME", "IRCSERVER", "ISAWAY",
                                "ISCONNECTED", "ISIGNORED", "ISREGISTERED", "LOGNAME", "NICK", "REALNAME"})
        EXPECT_TRUE(listing.contains(QStringLiteral("($)") + name)) << name.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("(/)LOGOPEN")));
    EXPECT_TRUE(listing.contains(QStringLiteral("(/)LOGCLOSE")));
}

} // namespace

namespace {

// The host object's reads of the same session: channel modes as ngircd set them, kinds of ids,
// the ignore type index kept within 0-9.
TEST_F(ServerPluginPeersTest, TheHostObjectReadsChannelsAndConnectionsByIdAndRefusesOtherKinds)
{
    IRCConnection* connection = connect(QStringLiteral("quorbot"));
    ASSERT_TRUE(connection);
    const IRCChannelPtr room = join(connection, QStringLiteral("#room"));
    ASSERT_TRUE(room);
    // The tests call the plug-ins' host object directly here, without going through the
    // interpreter.
    QRScriptPluginInterface* host = m_manager->pluginInterface();
    // The host's calls identify contexts by plain unsigned numbers, hence the conversions.
    const uint id = uint(connection->contextID());
    const uint channel = uint(room->contextID());

    // The limit is passed as the mode's argument and read back below through channelLimit.
    connection->sendMODE(QStringLiteral("#room"), QStringLiteral("+ntl"), QStringLiteral("20"));
    // The modes change only when the server's answer comes back, so the value is polled. The
    // expected sum is 336, and a further or missing flag would fail the equality.
    ASSERT_TRUE(waitUntil([&] { return host->channelModes(channel) == 64 + 16 + 256; })) << host->channelModes(channel);
    EXPECT_EQ(host->channelLimit(channel), 20u);
    EXPECT_EQ(host->channelName(channel), QStringLiteral("#room"));
    EXPECT_EQ(host->serverForChannel(channel), id);
    EXPECT_EQ(host->channelWithName(QStringLiteral("#room"), id), channel);
    EXPECT_EQ(host->numberOfUsers(channel), 1u);
    // The first user to join creates the channel and is made its operator by the server, which is
    // why the flag can be expected without a MODE.
    EXPECT_EQ(host->infoForUser(QStringLiteral("quorbot"), channel).value(QStringLiteral("QRChannelOperator")).toBool(), true);
    EXPECT_TRUE(host->isChannel(channel));
    EXPECT_FALSE(host->isIRCConnection(channel));
    EXPECT_TRUE(host->isIRCConnection(id));

    // A query is no channel: the channel reads answer nothing for it.
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("somebody"));
    ASSERT_TRUE(query);
    const uint queryID = uint(query->contextID());
    EXPECT_TRUE(host->isQuery(queryID));
    EXPECT_FALSE(host->isChannel(queryID));
    EXPECT_TRUE(host->infoForUser(QStringLiteral("quorbot"), queryID).isEmpty());
    EXPECT_EQ(host->channelName(queryID), QString());
    // The name lookup must lead back to the same id that the query object reports.
    EXPECT_EQ(host->queryWithName(QStringLiteral("somebody"), id), queryID);
    // Ids of the wrong kind answer their failure values.
    EXPECT_EQ(host->numberOfChannels(channel), -1);
    EXPECT_EQ(host->ircPort(channel), -1);
    EXPECT_FALSE(host->sendRawCommand(QStringLiteral("PING x"), channel));
    EXPECT_EQ(host->channelModes(id), 0);

    // A raw line goes out as one line: a line break inside it never starts a second command (a
    // QUIT sent before the JOIN after it would end the session before the JOIN).
    EXPECT_TRUE(host->sendRawCommand(QStringLiteral("PRIVMSG #room :one\r\nQUIT :gone"), id));
    EXPECT_TRUE(host->sendRawCommand(QStringLiteral("JOIN #after"), id));
    ASSERT_TRUE(waitUntil([&] {
        const IRCChannelPtr after = connection->channelWithName(QStringLiteral("#after"));
        return after && after->isJoined();
    }));
    EXPECT_TRUE(connection->isRegistered());

    connection->ignoreManager()->addIgnore(QStringLiteral("pest!*@*"), 0x1FF, 0);
    // Unlike $server.isignored, which treats 12 as index 0, the host itself answers 0 for an index
    // outside its range. The entry matches for 0, 5 and 9, so the zeros for 10, -1, 31 and 64 come
    // from the index alone and not from the mask.
    const struct {
        int index;
        int answer;
    } indexes[] = {{0, 1}, {5, 1}, {9, 1}, {10, 0}, {-1, 0}, {31, 0}, {64, 0}};
    for (const auto& c : indexes)
        EXPECT_EQ(host->isIgnoredUser(QStringLiteral("pest!a@b"), c.index, id), c.answer) << c.index;
}

// The scan cursor of a frame never leaves its text.
TEST(ServerPluginHostScanTest, ScanningStopsAtBothEndsOfTheText)
{
    // Scanning works on the frame alone, so the host needs no plug-in manager here.
    QRScriptPluginInterface host(nullptr);
    // With two characters the cursor can stand at 0, at 1, or at 2, the end of the text.
    QRCommand frame(QStringLiteral("ab"), nullptr, nullptr);
    EXPECT_EQ(host.scannedChar(frame), u'a');
    // Stepping back at the start stays there and gives the first character again.
    EXPECT_EQ(host.scanPrevious(frame), u'a');
    EXPECT_EQ(host.scanLocation(frame), 0u);
    EXPECT_EQ(host.scanNext(frame), u'b');
    // The step past b reaches location 2 and answers 0; the repeated call answers 0 again without
    // moving further.
    EXPECT_EQ(host.scanNext(frame), 0);
    EXPECT_EQ(host.scanNext(frame), 0);
    EXPECT_EQ(host.scanLocation(frame), 2u);
    // The argument is an offset from the current place, not a position: 2 - 2 gives 0.
    host.setScanLocation(frame, -2);
    EXPECT_EQ(host.scanLocation(frame), 0u);
    // The rows run in order on one cursor that starts at 0. An offset that would leave the text is
    // refused whole, not cut to the nearest end: -1, 2 and 5 all leave the cursor at 0. Offset 2
    // is refused although scanNext can reach location 2. The row that really moves the cursor
    // comes last, so the others start from 0.
    const struct {
        int offset;
        uint location;
    } moves[] = {{-1, 0}, {0, 0}, {2, 0}, {5, 0}, {1, 1}};
    for (const auto& move : moves) {
        host.setScanLocation(frame, move.offset);
        EXPECT_EQ(host.scanLocation(frame), move.location) << move.offset;
    }
}

} // namespace
