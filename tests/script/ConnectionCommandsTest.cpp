// The connection commands in a session with a scripted server: SERVER opens a second session on
// a thread of its own with the profile it builds (and refuses ports outside 1024-65535), QUIT
// sends its reason, ALLCHAN and ALLSERV run their text once per channel or server.
#include "CommandWireFixture.h"
#include "ConnectionCommands.h"
#include "QRCommandServices.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Stands in for the application where a command leaves the session, and counts the calls instead
// of opening a window or ending the process. The tests type a line in a context and compare the
// exact lines that reach the scripted server with the texts shown to the user. Commands that open
// a session are followed through the recorder and the controller until the new connection is
// registered. Objects that a test lends to the shared parser or services have to be taken out
// again, because they live only as long as the test body.
class RecordingCommandServices : public QRCommandServices {
public:
    bool isDCCChat(const QRContext*) const override { return false; }
    bool isDCCChatConnected(const QRContext*) const override { return false; }
    bool sendDCCChatMessage(QRContext*, const QString&) override { return false; }
    void manualConnection() override { ++manualConnections; }
    void terminateApplication() override { ++terminations; }
    int manualConnections = 0;
    int terminations = 0;
};

class ConnectionCommandsTest : public CommandWireFixture {
protected:
    void TearDown() override
    {
        // The services object is a local of the test body and is already destroyed here, so the
        // shared pointer to it must go before the rest is torn down.
        QRCommandServices::setShared(nullptr);
        CommandWireFixture::TearDown();
    }
};

// The parameter is the typed line with %1 in place of the port, which is known only once the
// second server is listening.
class ServerAddressTest : public ConnectionCommandsTest, public testing::WithParamInterface<const char*> {};

// The port after the host, or joined to it as other clients write it ("host:port", "[host]:port").
TEST_P(ServerAddressTest, ServerOpensASecondSessionWithTheProfileItBuilds)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString savedNick = preferences->defaultNickname();
    // A fixed nickname makes the registration lines and the welcome below predictable.
    preferences->setDefaultNickname(QStringLiteral("deflt"));
    ScriptedServer second;
    // The welcome is what makes the new session count as registered; without it the wait below
    // would time out.
    second.answerRegistration(":srv 001 deflt :Welcome\r\n");
    wireOf(QString::fromLatin1(GetParam()).arg(second.port()), session);
    // An accepted address shows nothing in the window it was typed in, so a port warning would
    // fail here.
    EXPECT_EQ(shown(session), QStringList());
    IRCConnection* opened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (IRCConnection* connection : recorder.connections()) {
            // The fixture has just one session, so any other connection is the one the command
            // opened.
            if (connection != session)
                opened = connection;
        }
        return opened && opened->isRegistered();
    }));
    // Only the first two lines are compared; what the client sends after registering is left open.
    // The real name is filled in on the way out, as the command gives none.
    EXPECT_EQ(second.receivedLines().mid(0, 2), (QList<QByteArray>{"NICK deflt", "USER deflt 0 . :Quor User"}));
    const QVariantMap profile = opened->attributes();
    EXPECT_EQ(profile.value(QStringLiteral("IRCServerName")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(profile.value(QStringLiteral("Port")).toString(), QString::number(second.port()));
    EXPECT_EQ(profile.value(QStringLiteral("UseSSL")).toString(), QStringLiteral("0"));
    EXPECT_EQ(profile.value(QStringLiteral("ConnectionID")).toInt(), 0);
    EXPECT_EQ(controller.ircConnections().size(), 2);
    EXPECT_NE(opened->connectionThread(), session->connectionThread());
    preferences->setDefaultNickname(savedNick);
}

INSTANTIATE_TEST_SUITE_P(Forms, ServerAddressTest,
                         testing::Values("/server 127.0.0.1 %1", "/server 127.0.0.1:%1", "/server [127.0.0.1]:%1"));

TEST_F(ConnectionCommandsTest, TheProfileTakesTheSwitchesAndTheDefaults)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString savedNick = preferences->defaultNickname();
    // Cleared to reach the fallback. What the preference returns after this decides which nickname
    // is expected.
    preferences->setDefaultNickname(QString());
    // An empty preference may fall back to a default of its own; "QuorUser" only when none.
    const QString nick = preferences->defaultNickname().isEmpty() ? QStringLiteral("QuorUser") : preferences->defaultNickname();
    // No port and no switches: the port becomes 6667 and TLS stays off.
    const QVariantMap plain = ConnectionCommands::serverProfile(QStringLiteral("irc.x"), QString(), {});
    const QVariantMap expected{
        {QStringLiteral("ConnectionID"), 0},
        {QStringLiteral("ConnectionName"), QString()},
        {QStringLiteral("IRCServerName"), QStringLiteral("irc.x")},
        {QStringLiteral("UserServerName"), QStringLiteral("*")},
        {QStringLiteral("Port"), QStringLiteral("6667")},
        {QStringLiteral("NickName"), nick},
        {QStringLiteral("UserName"), nick},
        {QStringLiteral("HostName"), QStringLiteral("*")},
        {QStringLiteral("RealName"), QString()},
        {QStringLiteral("Password"), QString()},
        {QStringLiteral("UseSSL"), QStringLiteral("0")},
        {QStringLiteral("TextEncoding"), preferences->textEncoding()},
    };
    // Compares the whole map, so a missing key or an additional one fails as well as a wrong
    // value.
    EXPECT_EQ(plain, expected);
    // S has no value; its presence alone turns TLS on. NICK fills both the nickname and the user
    // name, so "bob" is expected twice.
    const QVariantMap switched = ConnectionCommands::serverProfile(
        QStringLiteral("irc.x"), QStringLiteral("6697"),
        {{QStringLiteral("S"), QString()}, {QStringLiteral("NICK"), QStringLiteral("bob")},
         {QStringLiteral("REALN"), QStringLiteral("Bob B")}, {QStringLiteral("PW"), QStringLiteral("pw")}});
    EXPECT_EQ(switched.value(QStringLiteral("UseSSL")).toString(), QStringLiteral("1"));
    EXPECT_EQ(switched.value(QStringLiteral("NickName")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(switched.value(QStringLiteral("UserName")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(switched.value(QStringLiteral("RealName")).toString(), QStringLiteral("Bob B"));
    EXPECT_EQ(switched.value(QStringLiteral("Password")).toString(), QStringLiteral("pw"));
    EXPECT_EQ(switched.value(QStringLiteral("Port")).toString(), QStringLiteral("6697"));
    preferences->setDefaultNickname(savedNick);
}

TEST_F(ConnectionCommandsTest, APortOutsideTheRangeWarnsAndConnectsNowhere)
{
    // 994 lies below the range and 65536 is one above it, while "irc" is no number at all. The
    // last form has colons inside the brackets, which must not be taken for the one before the
    // port.
    for (const char* typed : {"/server -S 127.0.0.1 994", "/server 127.0.0.1 65536", "/server 127.0.0.1 irc",
                              "/server 127.0.0.1 0", "/server 127.0.0.1:994",
                              "/server [::1]:irc"}) {
        SCOPED_TRACE(typed);
        wireOf(QString::fromLatin1(typed), session);
        // Each round expects exactly one warning, so a second message for the same line would fail
        // too.
        EXPECT_EQ(shown(session),
                  QStringList{warning(QStringLiteral("server"), QStringLiteral("Port must be between 1024 and 65535"))});
    }
    // Gives a session start that was only queued the chance to happen, so that the counts below
    // would show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.ircConnections().size(), 1);
    EXPECT_EQ(controller.numberOfRunningConnections(), 1);
}

TEST_F(ConnectionCommandsTest, ServerWithoutAHostAndQuitQGoToTheApplication)
{
    wireOf(QStringLiteral("/server"), session);
    // Without services there is no application to ask, and the user is told so.
    EXPECT_EQ(shown(session).filter(QStringLiteral("needs Quor's windows")).size(), 1);
    RecordingCommandServices services;
    QRCommandServices::setShared(&services);
    wireOf(QStringLiteral("/server"), session);
    EXPECT_EQ(services.manualConnections, 1);
    // Typed without any session: -Q concerns the application and sends nothing to a server.
    EXPECT_TRUE(wireOf(QStringLiteral("/quit -Q see you"), nullptr).isEmpty());
    EXPECT_EQ(services.terminations, 1);
    // The recorded termination only counts, so the session has to be untouched.
    EXPECT_TRUE(session->isConnected());
}

TEST_F(ConnectionCommandsTest, QuitSendsItsReasonOrAnEmptyOne)
{
    // A raw context has no IRC connection, so there is nothing to quit and a warning is shown.
    // This part comes first because the line after it ends the session.
    QRContext* raw = controller.addRawContextWithName(QStringLiteral("raw"));
    wireOf(QStringLiteral("/quit now"), raw);
    EXPECT_EQ(shown(raw), QStringList{warning(QStringLiteral("quit"), QStringLiteral("Invalid irc connection"))});
    // With -F the typed words are not sent, but the QUIT still has its colon and an empty reason.
    EXPECT_EQ(wireOf(QStringLiteral("/bye -F see you"), session), QList<QByteArray>{"QUIT :"});
}

// A test of its own, since the QUIT in the test before ends the session it is typed in.
TEST_F(ConnectionCommandsTest, QuitWithAReasonSendsIt)
{
    EXPECT_EQ(wireOf(QStringLiteral("/quit going home now"), session), QList<QByteArray>{"QUIT :going home now"});
}

TEST_F(ConnectionCommandsTest, AllChanAndAllServRunTheirTextInEachContext)
{
    ASSERT_NE(joinChannel(QStringLiteral("#a")), nullptr);
    ASSERT_NE(joinChannel(QStringLiteral("#b")), nullptr);
    // The query is there to be passed over: the lists below expect lines for #a and #b and none
    // for dave.
    wireOf(QStringLiteral("/query dave"), session);
    ASSERT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("dave")) != nullptr; }));
    // The string is split after \x01 because A and C are hex digits too and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(wireOf(QStringLiteral("/allchan ME waves"), session),
              (QList<QByteArray>{"PRIVMSG #a :\x01" "ACTION waves\x01", "PRIVMSG #b :\x01" "ACTION waves\x01"}));
    // The whole rest runs, ";" included, with $-functions and variables read in each run.
    EXPECT_EQ(wireOf(QStringLiteral("/allchan %n = 1; say one; say two"), session),
              (QList<QByteArray>{"PRIVMSG #a :one", "PRIVMSG #a :two", "PRIVMSG #b :one", "PRIVMSG #b :two"}));
    // There is one session here, so the text runs once, with both of its commands.
    EXPECT_EQ(wireOf(QStringLiteral("/allserv quote PRIVMSG y :hi; quote PRIVMSG z :yo"), session),
              (QList<QByteArray>{"PRIVMSG y :hi", "PRIVMSG z :yo"}));
    // Inside a block the text ends at the block's "}".
    EXPECT_EQ(wireOf(QStringLiteral("/{ allserv quote PRIVMSG y :in }; quote PRIVMSG z :after"), session),
              (QList<QByteArray>{"PRIVMSG y :in", "PRIVMSG z :after"}));
}

} // namespace

namespace {

// Makes "again" stand for a command that runs "again" on the server, so each expansion leads to
// the next and only the parser's depth limit can end it. Other names have no alias.
class LoopingAlias : public QRAliasLookup {
public:
    std::optional<QString> aliasCode(const QString& name) const override
    {
        if (name.compare(QStringLiteral("again"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("allserv again");
        return std::nullopt;
    }
};

TEST_F(ConnectionCommandsTest, AnAliasThatRunsAllServIntoItselfStopsWithAnError)
{
    LoopingAlias alias;
    QRUserParser::sharedUserParser()->setAliasLookup(&alias);
    // The loop must send nothing; it is made of ALLSERV calls and never gets to a command with
    // text for the server.
    EXPECT_TRUE(wireOf(QStringLiteral("/again"), session).isEmpty());
    // The alias is a local object, so the shared parser must let go of it before the test ends.
    QRUserParser::sharedUserParser()->setAliasLookup(nullptr);
    // Asks for at least one such message and leaves the number open. The words have to match the
    // parser's text exactly, spelling included.
    EXPECT_FALSE(shown(session).filter(QStringLiteral("Recursion to deep")).isEmpty()) << shown(session).join(u'\n').toStdString();
    EXPECT_TRUE(session->isConnected());
}

} // namespace
