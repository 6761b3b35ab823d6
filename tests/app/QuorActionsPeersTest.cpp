// The user's action rules in the real program under Xvfb: an "Actions.plist" in the data folder
// is read at start-up, and what irssi says in #quor is answered, highlighted or hidden by it.
#include "QRActionManager.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class QuorActionsPeersTest : public QuorPeersFixture {
protected:
    // Writes the rules into the program's data folder as the program itself stores them.
    bool writeActions(const QList<QRActionPtr>& rules) const
    {
        if (!QDir().mkpath(quor.dataDir()))
            return false;
        QRActionManager manager(QDir(quor.dataDir()).filePath(QRActionManager::FileName));
        for (const QRActionPtr& rule : rules)
            manager.addAction(rule);
        return manager.saveActions();
    }

    static QRActionPtr rule(const QString& word, const QRActionResponse& response)
    {
        auto action = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
        action->setActionDescription(QStringLiteral("when someone says ") + word);
        action->setAllConditionsMustBeSatisfied(true);
        action->addConditionMessage(word, QRAction::Contains);
        action->addResponse(response);
        return action;
    }
};

} // namespace

TEST_F(QuorActionsPeersTest, RulesFromTheFileAnswerHighlightAndHideChannelLines)
{
    QRActionResponse highlight(QRActionResponse::Highlight);
    highlight.setHighlightColor(QColor(230, 40, 40));
    highlight.setHighlightStyle(QRActionResponse::BoldStyle);
    QRActionResponse pong(QRActionResponse::SendChannelMessage);
    pong.setChannelMessage(QStringLiteral("pong %nick"));
    QRActionResponse hide(QRActionResponse::IgnoreMessage);
    hide.setIgnoreMessage(true);
    // A user script the response loads and runs.
    const QString userScript = QDir(quor.homeDir()).filePath(QStringLiteral("greet.js"));
    QFile scriptFile(userScript);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write("function run() { quor.print('greeted by the user script ' + String.fromCharCode(0x263A)) }\n");
    scriptFile.close();
    QRActionResponse run(QRActionResponse::RunUserScript);
    run.setAppleScriptPath(userScript);
    ASSERT_TRUE(writeActions({rule(QStringLiteral("quor"), highlight), rule(QStringLiteral("ping"), pong),
                              rule(QStringLiteral("secret"), hide), rule(QStringLiteral("greet"), run)}));
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("FloodProtection"), false},
                                       {QStringLiteral("EnableLogs"), true},
                                       {QStringLiteral("ChannelLog"), true},
                                       {QStringLiteral("LogsPath"), quor.logsDir()}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();

    irssi->type(QStringLiteral("/msg #quor a line before"));
    irssi->type(QStringLiteral("/msg #quor hello quor, this line is for you"));
    irssi->type(QStringLiteral("/msg #quor a secret nobody sees"));
    irssi->type(QStringLiteral("/msg #quor ping"));
    irssi->type(QStringLiteral("/msg #quor greet me"));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("quor> pong irssi")); },
                          15000))
        << irssi->logs().toStdString() << quor.output().toStdString();
    irssi->type(QStringLiteral("/msg #quor a line after"));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi:a line after")); }, 15000))
        << quor.output().toStdString();
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("hello quor, this line is for you")));
    EXPECT_FALSE(someFileContains(quor.logsDir(), QStringLiteral("a secret nobody sees")));
    EXPECT_TRUE(waitUntil([&] {
        return someFileContains(quor.logsDir(),
                                QStringLiteral("greeted by the user script \u263A"));
    }, 15000)) << quor.output().toStdString();
    // The view shows the line after; the secret line is not among the lines shown.
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("a line after")));
    const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->find(QStringLiteral("hello quor, this line is for you")));
    EXPECT_FALSE(view->find(QStringLiteral("a secret nobody sees")));
    // The highlighted line framed in red, in bold; no secret line between "ping" and the lines around.
    quor.screenshot(QStringLiteral("actions-highlight"));
}
