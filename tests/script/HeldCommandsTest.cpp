// Every command that needs a registered connection waits while its connection registers: through
// the one check they share, the statement is held as written (the rest of its line runs on) and
// the context says so, and the held statements are refused in their order when the attempt ends.
// Without an attempt under way the command is refused as it always was. The connection here has
// no server: its state is set as the connection's thread sets it.
#include "IRCConnection.h"
#include "IRCConnectionWorker.h"
#include "QRHeldCommands.h"
#include "ScriptTestSupport.h"

#include <memory>

namespace {

class HeldCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        connection = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 71},
                                                                 {QStringLiteral("IRCServerName"), QStringLiteral("srv")},
                                                                 {QStringLiteral("NickName"), QStringLiteral("me")},
                                                                 {QStringLiteral("TextEncoding"), 4u}});
        worker = std::make_unique<IRCConnectionWorker>(connection.get());
        connection->attachWorker(worker.get());
    }
    void TearDown() override
    {
        QRHeldCommands::shared()->refuseHeldCommands(connection.get(), QStringLiteral("the test ended"));
        connection->attachWorker(nullptr);
        connection.reset();
        worker.reset();
        ScriptTest::TearDown();
    }

    std::unique_ptr<IRCConnection> connection;
    std::unique_ptr<IRCConnectionWorker> worker;
};

TEST_F(HeldCommandsTest, EveryCommandThatNeedsARegisteredConnectionWaitsWhileItRegisters)
{
    connection->setStatus(QRContext::stsC);
    ASSERT_TRUE(connection->isRegistering());
    // Commands that check before they read their arguments, and after.
    const QStringList statements{
        QStringLiteral("join #a"),         QStringLiteral("part #a"),         QStringLiteral("topic #a new words"),
        QStringLiteral("invite bob #a"),   QStringLiteral("kick #a bob why"), QStringLiteral("mode #a +i"),
        QStringLiteral("msg bob hi"),      QStringLiteral("query bob"),       QStringLiteral("me waves"),
        QStringLiteral("ctcp bob version"), QStringLiteral("motd"),           QStringLiteral("time"),
        QStringLiteral("nick other"),      QStringLiteral("away gone"),       QStringLiteral("ison bob"),
        QStringLiteral("wallops hi"),      QStringLiteral("ignore bob"),      QStringLiteral("dcc.get bob file"),
        QStringLiteral("dcc.send bob /tmp/file"),
    };
    for (const QString& statement : statements) {
        SCOPED_TRACE(statement.toStdString());
        EXPECT_EQ(run(statement, connection.get()), QStringList{QRHeldCommands::heldLine(statement)});
    }
    // The rest of a line runs on, whether the command had read its arguments or not.
    EXPECT_EQ(run(QStringLiteral("join #b ; echo after a join\nctcp bob ping; echo after a ctcp"), connection.get()),
              (QStringList{QRHeldCommands::heldLine(QStringLiteral("join #b")), QStringLiteral("after a join"),
                           QRHeldCommands::heldLine(QStringLiteral("ctcp bob ping")), QStringLiteral("after a ctcp")}));

    // The attempt ends: each is refused, in its order.
    QRHeldCommands::shared()->refuseHeldCommands(connection.get(), QStringLiteral("Connection refused"));
    QStringList refused;
    for (const QString& statement : statements + QStringList{QStringLiteral("join #b"), QStringLiteral("ctcp bob ping")})
        refused.append(QRHeldCommands::refusedLine(statement, QStringLiteral("Connection refused")));
    EXPECT_EQ(takeShown(), refused);
}

TEST_F(HeldCommandsTest, WithoutAnAttemptUnderWayACommandIsRefusedAsBefore)
{
    const QString refused = QStringLiteral("[parser warning in 'join'] : You are not on an IRC Server!");
    // Closed, going down, and a connection whose thread has ended.
    for (const quint32 status : {QRContext::stsO, QRContext::stsD}) {
        connection->setStatus(status);
        EXPECT_FALSE(connection->isRegistering());
        EXPECT_EQ(run(QStringLiteral("join #a"), connection.get()), QStringList{refused});
    }
    connection->setStatus(QRContext::StatusIdle);
    connection->attachWorker(nullptr);
    EXPECT_FALSE(connection->isRegistering());
    EXPECT_EQ(run(QStringLiteral("join #a; echo next"), connection.get()), (QStringList{refused, QStringLiteral("next")}));
    connection->attachWorker(worker.get());
    QRHeldCommands::shared()->refuseHeldCommands(connection.get(), QStringLiteral("nothing"));
    EXPECT_TRUE(takeShown().isEmpty());
}

} // namespace
