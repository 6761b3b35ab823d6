// The main window's own controls against a real server (ngircd), offscreen: the nick button
// renames through NICK (a nick with blanks is refused with a line, nothing sent), a click on the
// topic sets the topic and an emptied field clears it, and the users list's selection becomes the
// channel's selected users.
#include "IRCConnection.h"
#include "Peers.h"
#include "QRMainWindowActions.h"
#include "outline/QRUsersTable.h"
#include "QRScriptHost.h"
#include "QuorWindowController.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

class NoScripts : public QRScriptHost {
public:
    void parseUserCommand(const QString&, QRContext*) override {}
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
    bool runScriptFile(const QString&, QRContext*) override { return true; }
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    void displayLine(const QString&, QRContext*) override {}
};

class QRMainWindowActionsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        windows = std::make_unique<QuorWindowController>(&controller, &scripts);
        actions = std::make_unique<QRMainWindowActions>(windows.get());
        windows->showWindow();
    }
    void TearDown() override
    {
        actions.reset();
        windows.reset();
        SessionFixture::TearDown();
    }

    // Answers the open question with text (the question must be open).
    void answer(const QString& text)
    {
        QInputDialog* question = actions->openQuestion();
        ASSERT_NE(question, nullptr);
        question->setTextValue(text);
        question->accept();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<RunningPeer> server;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
    std::unique_ptr<QRMainWindowActions> actions;
};

} // namespace

TEST_F(QRMainWindowActionsTest, NickButtonTopicAndSelectionReachTheServerAndTheChannel)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("actions")));
    ASSERT_NE(connection, nullptr);
    connection->sendJOIN(QStringLiteral("#actions"));
    const IRCChannelPtr channel = joinedChannel(connection, QStringLiteral("#actions"));
    ASSERT_TRUE(channel);
    windows->toggleContext(channel.get());
    ASSERT_TRUE(windows->nickButton()->isEnabled());

    // The nick button: blanks are refused with a line in the connection, a plain nick is sent.
    QTest::mouseClick(windows->nickButton(), Qt::LeftButton);
    ASSERT_NE(actions->openQuestion(), nullptr);
    EXPECT_EQ(actions->openQuestion()->labelText(), QStringLiteral("Enter your nick"));
    EXPECT_EQ(actions->openQuestion()->textValue(), QStringLiteral("actions"));
    EXPECT_EQ(actions->openQuestion()->windowModality(), Qt::WindowModal);
    answer(QStringLiteral("two words"));
    EXPECT_TRUE(waitUntil([&] { return connection->textBuffer().string().contains(QStringLiteral("a nick cannot contain blanks")); }));
    QTest::mouseClick(windows->nickButton(), Qt::LeftButton);
    answer(QStringLiteral("renamed"));
    EXPECT_TRUE(waitUntil([&] { return connection->nickname() == QStringLiteral("renamed"); })) << connection->nickname().toStdString();

    // The topic: set with its styles, then cleared by an emptied field.
    const QString topic = QStringLiteral("\x02" "bold\x02 news");
    QTest::mouseClick(windows->topicField(), Qt::LeftButton);
    ASSERT_NE(actions->openQuestion(), nullptr);
    EXPECT_EQ(actions->openQuestion()->labelText(), QStringLiteral("Topic for the channel #actions"));
    answer(topic);
    EXPECT_TRUE(waitUntil([&] { return channel->topic() == topic; })) << channel->topic().toStdString();
    QTest::mouseClick(windows->topicField(), Qt::LeftButton);
    ASSERT_NE(actions->openQuestion(), nullptr);
    EXPECT_EQ(actions->openQuestion()->textValue(), topic);
    answer(QString());
    EXPECT_TRUE(waitUntil([&] { return channel->topic().isEmpty(); })) << channel->topic().toStdString();

    // The users list's selection is the channel's.
    ASSERT_TRUE(waitUntil([&] { return windows->usersTable()->model()->rowCount() == 1; }));
    windows->usersTable()->selectRow(0);
    EXPECT_EQ(channel->nickOfSelectedUsers(), QStringList{QStringLiteral("renamed")});
    // A reload of the list (a join, a mode change) keeps it.
    windows->reloadUsersTable();
    EXPECT_EQ(windows->usersTable()->numberOfSelectedUsers(), 1);
    EXPECT_EQ(channel->nickOfSelectedUsers(), QStringList{QStringLiteral("renamed")});
    windows->usersTable()->clearSelection();
    EXPECT_TRUE(channel->nickOfSelectedUsers().isEmpty());
}
