// Variable scopes and the sound behaviour of failing statements: the connection scope shared by a
// channel and a query, a failed assignment that keeps what existed before, callback bodies, and a
// script file that runs itself.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRError.h"
#include "ScriptTestSupport.h"
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs scripts with different targets and in nested files to check where variables live and what a
// failing statement leaves behind. A "%:" name set through a channel is visible to the query and
// the connection that belong to the same session, but not to a second connection. The remaining
// tests read the global container after failed assignments, split callback texts into parameters
// and body, and let a script file parse itself until the recursion guard stops it.
TEST_F(ScriptTest, ConnectionScopeIsSharedByTheSessionsChannelsAndQueries)
{
    IRCConnection connection(QVariantMap{{QStringLiteral("TextEncoding"), 4u}});
    IRCChannelPtr channel = connection.addChannel(QStringLiteral("#a"));
    std::shared_ptr<IRCQuery> query = connection.addQuery(QStringLiteral("bob"));
    IRCConnection other(QVariantMap{{QStringLiteral("TextEncoding"), 4u}});
    run("%:shared = from-channel", channel.get());
    EXPECT_EQ(run("echo [%:shared]", query.get()), QStringList{"[from-channel]"});
    EXPECT_EQ(run("echo [%:shared]", &connection), QStringList{"[from-channel]"});
    EXPECT_EQ(run("echo [%:shared]", &other), QStringList{"[]"});
    // Without a connection the scope is the frame's own locals.
    EXPECT_EQ(run("%:own = 1; echo [%:own]"), QStringList{"[1]"});
}

TEST_F(ScriptTest, AFailedAssignmentKeepsWhatExistedBefore)
{
    run("%Kept = \"\"; %List[0] = x");
    // runFrame is used because the error code is read from the frame afterwards.
    auto failed = runFrame("%Kept += abc");
    EXPECT_EQ(failed->errorCode(), QRError::RightOperandNotNumber);
    EXPECT_EQ(parser().globalDataContainer()->variableWithName("Kept"), QString(""));
    // What the failing statement made for itself goes again.
    runFrame("%Made += abc; %Fresh[3] += abc");
    EXPECT_FALSE(parser().globalDataContainer()->variableWithName("Made").has_value());
    EXPECT_FALSE(parser().globalDataContainer()->arrayWithName("Fresh").has_value());
    takeShown();
}

TEST_F(ScriptTest, CallbackBodiesLoseOnlyTheirBraces)
{
    struct {
        const char* text;
        QStringList params;
        const char* body;
    } cases[] = {
        {"(a, b) { echo x; echo y }", {"a", "b"}, "echo x; echo y"},
        {"(t) echo plain", {"t"}, "echo plain"},
        {"  () {\n  if (1) { x }\n}", {}, "if (1) { x }"},
    };
    // Only the outer pair of braces and the space around the body go. In the last case the braces
    // of the inner "if" have to stay, and a body without braces is taken as it stands.
    for (const auto& c : cases) {
        QRCommand frame(c.text, nullptr, nullptr);
        QStringList params;
        QString body;
        EXPECT_TRUE(parser().parseCallbackCommand(frame, params, body)) << c.text;
        EXPECT_EQ(params, c.params) << c.text;
        EXPECT_EQ(body, c.body) << c.text;
    }
    // Without a parameter list the call returns false and the frame holds the error.
    QRCommand missing("echo", nullptr, nullptr);
    QStringList params;
    QString body;
    EXPECT_FALSE(parser().parseCallbackCommand(missing, params, body));
    EXPECT_EQ(missing.errorCode(), QRError::OpenParenthesisExpected);
}

TEST_F(ScriptTest, AFileThatParsesItselfStopsWithRecursionToDeep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("self.qrs");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("parse %1\n").arg(path).toUtf8());
    // Closing writes out the buffered text; before that the parser could find the file empty and
    // run nothing.
    file.close();
    const QStringList shown = run("parse " + path + "; echo survived");
    EXPECT_TRUE(shown.contains("Error in command: \x02\x1FRecursion to deep\x0F"));
    // The error ends the nested files only, and the statement after the outer parse still runs.
    EXPECT_EQ(shown.last(), "survived");
}

} // namespace
