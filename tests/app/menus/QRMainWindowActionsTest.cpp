// The main window's own controls and menu actions against a real server (ngircd), offscreen: the
// nick button renames through NICK (a nick with blanks is refused with a line, nothing sent), a
// click on the topic opens the styled topic sheet whose text becomes the topic (an emptied sheet
// clears it), and the users list's selection becomes the channel's selected users; the channel-mode
// discs set and clear the flags, the key and the limit as the server confirms; the user-mode discs
// and the away question mark the connection; the log, file, close and highlight items act on the
// current channel.
#include "IRCConnection.h"
#include "ScriptHostFakes.h"
#include "Peers.h"
#include "IrssiPeer.h"
#include "QRCryptManager.h"
#include "channelbar/QRTopicField.h"
#include "input/QuorStylesColorsSheet.h"
#include "input/QuorStylesColorsView.h"
#include "input/QuorTextView.h"
#include "menus/QRMainWindowActions.h"
#include "outline/QRUsersTable.h"
#include "QRScriptHost.h"
#include "QuorWindowController.h"
#include "SessionFixture.h"
#include "QuorAwaySheet.h"
#include "QuorChanAttributesSheet.h"
#include <QTabWidget>
#include "QuorInputFieldSheet.h"
#include "TestWait.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

class QRMainWindowActionsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        windows = std::make_unique<QuorWindowController>(&controller, &scripts);
        actions = std::make_unique<QRMainWindowActions>(windows.get(), &controller);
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
        auto* question = qobject_cast<QuorInputFieldSheet*>(actions->openQuestion());
        ASSERT_NE(question, nullptr);
        question->setInputString(text);
        question->accept();
        QCoreApplication::processEvents();
    }
    QuorInputFieldSheet* question() const { return qobject_cast<QuorInputFieldSheet*>(actions->openQuestion()); }

    // A registered session in channel, shown in the window.
    IRCChannelPtr joinShown(const QString& nick, const QString& name, IRCConnection** connection)
    {
        IRCChannelPtr channel = connectAndJoin(loopbackProfile(server->port(), nick), name, connection);
        if (channel)
            windows->toggleContext(channel.get());
        return channel;
    }

    std::unique_ptr<RunningPeer> server;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
    std::unique_ptr<QRMainWindowActions> actions;
};

} // namespace

TEST_F(QRMainWindowActionsTest, NickButtonTopicAndSelectionReachTheServerAndTheChannel)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel = joinShown(QStringLiteral("actions"), QStringLiteral("#actions"), &connection);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(windows->nickButton()->isEnabled());

    // The nick button: blanks are refused with a line in the connection, a plain nick is sent.
    QTest::mouseClick(windows->nickButton(), Qt::LeftButton);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->sheetTitle(), QStringLiteral("Enter your nick"));
    EXPECT_EQ(question()->inputString(), QStringLiteral("actions"));
    EXPECT_EQ(question()->windowModality(), Qt::WindowModal);
    answer(QStringLiteral("two words"));
    EXPECT_TRUE(waitUntil([&] { return connection->textBuffer().string().contains(QStringLiteral("a nick cannot contain blanks")); }));
    QTest::mouseClick(windows->nickButton(), Qt::LeftButton);
    answer(QStringLiteral("renamed"));
    EXPECT_TRUE(waitUntil([&] { return connection->nickname() == QStringLiteral("renamed"); })) << connection->nickname().toStdString();

    // The topic: written with styles in the topic sheet (its line break becomes a blank), shown
    // again with its styles, then cleared by an emptied sheet.
    QTest::mouseClick(windows->topicField(), Qt::LeftButton);
    auto* sheet = qobject_cast<QuorStylesColorsSheet*>(actions->openQuestion());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Topic for the channel #actions"));
    QuorTextView* editor = sheet->stylesColorsView()->textView();
    editor->setBold(true);
    QTest::keyClicks(editor, QStringLiteral("bold"));
    editor->setBold(false);
    QTest::keyClicks(editor, QStringLiteral(" news"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("today"));
    QString topic = sheet->ircString();
    ASSERT_TRUE(topic.startsWith(QStringLiteral("\x02" "bold"))) << topic.toStdString();
    topic.replace(QLatin1Char('\n'), QLatin1Char(' '));
    sheet->done(QuorStylesColorsSheet::DefaultReturn);
    EXPECT_TRUE(waitUntil([&] { return channel->topic() == topic; })) << channel->topic().toStdString();
    QTest::mouseClick(windows->topicField(), Qt::LeftButton);
    sheet = qobject_cast<QuorStylesColorsSheet*>(actions->openQuestion());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->stylesColorsView()->textView()->toPlainText(), QStringLiteral("bold news today"));
    EXPECT_EQ(sheet->ircString(), topic);
    sheet->stylesColorsView()->setString(QString());
    sheet->done(QuorStylesColorsSheet::DefaultReturn);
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

TEST_F(QRMainWindowActionsTest, ChannelModeDiscsSetAndClearWhatTheServerConfirms)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel = joinShown(QStringLiteral("discs"), QStringLiteral("#discs"), &connection);
    ASSERT_TRUE(channel);

    const struct {
        int index;
        bool (IRCChannel::*flag)() const;
    } flags[] = {{1, &IRCChannel::topicOnlyOperator}, {3, &IRCChannel::secretChannel},
                 {4, &IRCChannel::inviteChannel}, {6, &IRCChannel::moderatedChannel}};
    for (const auto& f : flags) {
        const bool before = (channel.get()->*f.flag)();
        actions->channelMode(f.index, before);
        EXPECT_TRUE(waitUntil([&] { return (channel.get()->*f.flag)() != before; })) << f.index;
        actions->channelMode(f.index, !before);
        EXPECT_TRUE(waitUntil([&] { return (channel.get()->*f.flag)() == before; })) << f.index;
    }
    // The n disc is on for a channel that refuses outside messages.
    const bool outside = channel->outMessagesChannel();
    actions->channelMode(2, !outside);
    EXPECT_TRUE(waitUntil([&] { return channel->outMessagesChannel() != outside; }));

    // The key: asked, set; the disc on, asked again with the key and taken off.
    actions->channelMode(7, false);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->sheetTitle(), QStringLiteral("Enter the channel key:"));
    answer(QStringLiteral("sesame"));
    EXPECT_TRUE(waitUntil([&] { return channel->keyedChannel() && channel->channelKey() == QStringLiteral("sesame"); }));
    actions->channelMode(7, true);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->inputString(), QStringLiteral("sesame"));
    answer(QStringLiteral("sesame"));
    EXPECT_TRUE(waitUntil([&] { return !channel->keyedChannel(); }));

    // The limit: a number is sent, anything else is refused with a line.
    actions->channelMode(8, false);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->sheetTitle(), QStringLiteral("New users limit:"));
    answer(QStringLiteral("many"));
    EXPECT_TRUE(waitUntil([&] { return channel->textBuffer().string().contains(QStringLiteral("the users limit must be a number")); }));
    actions->channelMode(8, false);
    answer(QStringLiteral("5"));
    EXPECT_TRUE(waitUntil([&] { return channel->maxUsers() == 5; })) << channel->maxUsers();

    // No disc hit: nothing asked; the lock opens the channel modes sheet on its encryption tab.
    actions->channelMode(QRMainWindowActions::NoDisc, false);
    EXPECT_EQ(question(), nullptr);
    actions->channelMode(0, false);
    auto* modes = windows->window()->findChild<QuorChanAttributesSheet*>();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->channel(), channel.get());
    EXPECT_EQ(modes->tabs()->currentIndex(), int(QuorChanAttributesSheet::EncryptionTab));
    delete modes;
}

TEST_F(QRMainWindowActionsTest, UserModeDiscsAndTheAwayQuestionMarkTheConnection)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel = joinShown(QStringLiteral("away"), QStringLiteral("#away"), &connection);
    ASSERT_TRUE(channel);
    actions->userMode(2, false);
    EXPECT_TRUE(waitUntil([&] { return connection->wallops(); }));
    actions->userMode(2, true);
    EXPECT_TRUE(waitUntil([&] { return !connection->wallops(); }));

    // The away disc: away with the default message, then back.
    actions->userMode(0, false);
    EXPECT_TRUE(waitUntil([&] { return connection->isAway(); }));
    actions->userMode(0, true);
    EXPECT_TRUE(waitUntil([&] { return !connection->isAway(); }));

    // The away item asks for the message and may send it to the channels as well and keep the
    // away time; chosen again while away, it comes back at once.
    EXPECT_FALSE(connection->awayTime());
    actions->setAwayAction();
    auto* sheet = qobject_cast<QuorAwaySheet*>(actions->openQuestion());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->title(), QStringLiteral("Away message for users"));
    // A line break typed in the message never makes a second line on the wire.
    sheet->setAttributedString(AttributedText(QStringLiteral("gone\nfishing\r\nQUIT :bye")));
    sheet->findChild<QCheckBox*>(QStringLiteral("sendOnChannels"))->setChecked(true);
    QCheckBox* awayTime = sheet->findChild<QCheckBox*>(QStringLiteral("showAwayTime"));
    ASSERT_NE(awayTime, nullptr);
    EXPECT_FALSE(awayTime->isChecked());
    awayTime->setChecked(true);
    sheet->accept();
    EXPECT_TRUE(waitUntil([&] { return connection->isAway(); }));
    EXPECT_TRUE(connection->awayTime());
    EXPECT_EQ(connection->awayMessage(), QStringLiteral("gone fishing QUIT :bye"));
    EXPECT_TRUE(waitUntil([&] { return channel->textBuffer().string().contains(QStringLiteral("gone fishing QUIT :bye")); }));
    EXPECT_EQ(connection->status(), QRContext::stsR);
    actions->setAwayAction();
    EXPECT_EQ(actions->openQuestion(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !connection->isAway(); }));
}

TEST_F(QRMainWindowActionsTest, TheAwaySheetsMessageReachesWhoisAndEachChannelAsTypedTextWouldGo)
{
    QString why;
    std::unique_ptr<IrssiPeer> irssi = IrssiPeer::start(server->port(), QStringLiteral("watcher"), &why);
    if (!irssi)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(irssi->join(QStringLiteral("#plain")));
    ASSERT_TRUE(irssi->join(QStringLiteral("#secret")));
    IRCConnection* connection = nullptr;
    const IRCChannelPtr plain = joinShown(QStringLiteral("leaver"), QStringLiteral("#plain"), &connection);
    ASSERT_TRUE(plain);
    connection->sendJOIN(QStringLiteral("#secret"));
    const IRCChannelPtr secret = joinedChannel(connection, QStringLiteral("#secret"));
    ASSERT_TRUE(secret);
    const QString engineName = QRCryptManager::availableEngines().first();
    const QString key = QStringLiteral("a shared key");
    secret->setCryptEngine(QRCryptManager::sharedCryptManager().newCryptEngineWithName(engineName, key, key));

    actions->setAwayAction();
    auto* sheet = qobject_cast<QuorAwaySheet*>(actions->openQuestion());
    ASSERT_NE(sheet, nullptr);
    sheet->setAttributedString(AttributedText(QStringLiteral("out for lunch\nback at two")));
    sheet->sendOnChannelsSwitch()->setChecked(true);
    sheet->accept();
    ASSERT_TRUE(waitUntil([&] { return connection->isAway(); }));

    // One line everywhere: the whois, the plain channel in clear.
    irssi->type(QStringLiteral("/whois leaver"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("out for lunch back at two")));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("leaver> out for lunch back at two")));
    // The encrypted channel gets it encrypted: never in clear, and the engine reads it back.
    QString wire;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& line : irssi->windowLog(QStringLiteral("#secret")).split(u'\n')) {
            const qsizetype at = line.indexOf(QStringLiteral("leaver> "));
            if (at >= 0)
                wire = line.mid(at + 8);
        }
        return !wire.isEmpty();
    }));
    EXPECT_FALSE(wire.contains(QStringLiteral("lunch"))) << wire.toStdString();
    QString plainText;
    const std::shared_ptr<QRCryptEngine> reader =
        QRCryptManager::sharedCryptManager().newCryptEngineWithName(engineName, key, key);
    EXPECT_EQ(reader->decryptString(wire.trimmed(), plainText), QRCryptEngine::StatusSuccess) << wire.toStdString();
    EXPECT_EQ(plainText, QStringLiteral("out for lunch back at two"));
}

TEST_F(QRMainWindowActionsTest, LogFileHighlightAndCloseItemsActOnTheCurrentChannel)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel = joinShown(QStringLiteral("closer"), QStringLiteral("#closer"), &connection);
    ASSERT_TRUE(channel);
    actions->toggleChannelLogAction();
    EXPECT_TRUE(channel->logIsOpen());
    actions->toggleChannelLogAction();
    EXPECT_FALSE(channel->logIsOpen());

    // A file that is not text is refused; a text file goes line by line, its blank line left out.
    QTemporaryDir dir;
    QFile binary(dir.filePath(QStringLiteral("image.bin")));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    binary.close();
    actions->sendFileAction();
    ASSERT_NE(qobject_cast<QFileDialog*>(actions->openQuestion()), nullptr);
    // It opens in the home folder, not in the folder the program was started from.
    ASSERT_NE(QDir::current().canonicalPath(), QDir::home().canonicalPath());
    EXPECT_EQ(qobject_cast<QFileDialog*>(actions->openQuestion())->directory().canonicalPath(),
              QDir::home().canonicalPath());
    Q_EMIT qobject_cast<QFileDialog*>(actions->openQuestion())->fileSelected(binary.fileName());
    actions->openQuestion()->reject();
    EXPECT_TRUE(waitUntil([&] { return channel->textBuffer().string().contains(QStringLiteral("is not a text file")); }));

    QFile file(dir.filePath(QStringLiteral("lines.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first line\n\nsecond line caf\xc3\xa9\n");
    file.close();
    actions->sendFileAction();
    auto* panel = qobject_cast<QFileDialog*>(actions->openQuestion());
    ASSERT_NE(panel, nullptr);
    Q_EMIT panel->fileSelected(file.fileName());
    panel->reject();
    EXPECT_TRUE(waitUntil([&] {
        const QString text = channel->textBuffer().string();
        return text.contains(QStringLiteral("first line")) && text.contains(QStringLiteral("second line caf\u00e9"));
    })) << channel->textBuffer().string().toStdString();

    channel->setStatistic(QRContext::Statistic::UnreadHighlights, 3);
    actions->clearHighlightsInAllChannel();
    EXPECT_TRUE(waitUntil([&] { return channel->statistic(QRContext::Statistic::UnreadHighlights) == 0; }));

    actions->closeCurrentChannel();
    EXPECT_TRUE(waitUntil([&] { return !connection->channelWithName(QStringLiteral("#closer")); }));
    windows->toggleContext(connection);
    // The connection goes once it is closed.
    const QPointer<IRCConnection> held(connection);
    actions->closeCurrentConnection();
    EXPECT_TRUE(waitUntil([&] { return !held || held->status() != QRContext::stsR; }));
}
