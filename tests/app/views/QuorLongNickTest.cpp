// A server that renames the user's own nick to 10,000 characters, as a hostile server may: the
// real program under Xvfb shows the line the user then says, with that nick before it, and goes
// on answering (the nick is longer than what the view lays out of one line).
#include "QuorRun.h"
#include "ScriptedServer.h"
#include "TestWait.h"

#include <csignal>
#include <gtest/gtest.h>

TEST(QuorLongNickTest, ALineSaidAfterTheServerRenamesTheUserTo10000CharactersIsShown)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ScriptedServer server;
    // Registers the session and confirms its join of #quor, as a server does.
    server.onData = [](ScriptedServer& peer, const QByteArray& chunk) {
        const QList<QByteArray> lines = peer.receivedLines();
        for (const QByteArray& line : lines.mid(lines.size() - chunk.count('\n'))) {
            if (line.startsWith("USER "))
                peer.send(":srv 001 quor :Welcome\r\n");
            else if (line.startsWith("JOIN #quor"))
                peer.send(":quor!u@127.0.0.1 JOIN :#quor\r\n:srv 353 quor = #quor :quor\r\n"
                          ":srv 366 quor #quor :End of /NAMES list.\r\n");
            else if (line.startsWith("QUIT"))
                peer.closeClient();
        }
    };
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server.port())}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return quor.viewOf(QStringLiteral("#quor")).has_value(); })) << quor.output().toStdString();

    const QByteArray nick(10000, 'n');
    server.send(":quor!u@127.0.0.1 NICK :" + nick + "\r\n");
    ASSERT_TRUE(waitUntil([&] { return quor.viewOf(QStringLiteral("#quor"), QString::fromLatin1(nick)).has_value(); }))
        << "the nick change was not shown";
    ASSERT_TRUE(quor.type(QStringLiteral("afterwards")));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PRIVMSG #quor :afterwards"); }))
        << server.received().right(300).toStdString();
    // The line is shown with the whole nick before it, and the program still answers.
    const ShownViewLine* said = nullptr;
    std::optional<ShownView> view;
    EXPECT_TRUE(waitUntil([&] {
        view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("afterwards"));
        said = view ? view->find(QStringLiteral("afterwards")) : nullptr;
        return said != nullptr;
    })) << quor.output().toStdString();
    if (said) {
        // The nick as the program took it: the server's line cut to the transport's line limit,
        // thousands of characters still, more than a line lays out.
        const QString shownNick = said->text.section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(said->text, shownNick + QStringLiteral(":afterwards"));
        EXPECT_EQ(shownNick, QString(shownNick.size(), QLatin1Char('n')));
        EXPECT_GT(shownNick.size(), 8192);
    }
    EXPECT_TRUE(quor.isRunning()) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("long-nick"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
