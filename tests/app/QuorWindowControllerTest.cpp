// The main window on the offscreen platform: the tree follows the engine's notifications, the
// current context drives the users list, the topic and the title, and typed lines reach the
// interpreter in the current context (unless "OnTextInput" halts them).
#include "windows/WindowsTestSupport.h"
#include "views/QRChannelView.h"
#include "views/QRToolTipView.h"
#include "IRCQuery.h"
#include "QRScriptHost.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "channelbar/QRChannelBarController.h"
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRTopicField.h"
#include "TextAttributes.h"

#include <QLabel>
#include "input/QuorTextView.h"
#include "outline/QRUsersTable.h"
#include <QMainWindow>
#include <QSignalSpy>
#include <QMessageBox>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest/QTest>

namespace {

class QuorWindowControllerTest : public WindowsTest {
protected:
    QStringList treeTexts() const
    {
        QStringList texts;
        for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it)
            texts.append((*it)->text(0));
        return texts;
    }
};

} // namespace

TEST_F(QuorWindowControllerTest, StartsOnTheDefaultContextWithNoUsers)
{
    EXPECT_EQ(controller->currentContext(), QRContext::sharedDefaultContext());
    EXPECT_EQ(controller->usersTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("No users"));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quor"));
}

TEST_F(QuorWindowControllerTest, AJoinedChannelIsShownInTheTreeWithItsUsers)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#quor"));
    channel->addUser(QStringLiteral("@ana"));
    channel->addUser(QStringLiteral("bob"));
    channel->setTopic(QStringLiteral("\x02" "news\x02 of the day at www.example.org"));
    channel->setTopicBy(QStringLiteral("ana"));
    NotificationCenter::defaultCenter()->post(IRCChannel::UsersDidChange, channel.get());
    NotificationCenter::defaultCenter()->post(IRCChannel::TopicDidChange, channel.get());
    controller->toggleContext(channel.get());

    EXPECT_EQ(treeTexts(), (QStringList{QStringLiteral("srv"), QStringLiteral("#quor")}));
    EXPECT_EQ(controller->currentContext(), channel.get());
    EXPECT_EQ(registry.currentChannel(), channel);
    EXPECT_EQ(controller->usersTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (2)"));
    // The count is shown once, in the users column's header: no label in the window repeats it.
    for (const QLabel* label : controller->window()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("Users ("))) << label->text().toStdString();
    // The channel's modes are on the discs of the topic bar.
    EXPECT_TRUE(controller->channelBar()->channelModeView()->isEnabled());
    QStringList users;
    const QAbstractItemModel* model = controller->usersTable()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        users.append(model->index(row, 0).data().toString() + model->index(row, 1).data().toString());
    EXPECT_EQ(users, (QStringList{QStringLiteral("@ana"), QStringLiteral("bob")}));
    // The topic bar draws the topic's styles and marks its address as a link.
    const AttributedText& topic = controller->topicField()->topic();
    EXPECT_EQ(topic.string(), QStringLiteral("news of the day at www.example.org by ana"));
    EXPECT_TRUE(topic.attributesAt(0).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(topic.attributesAt(topic.string().indexOf(QLatin1String("of"))).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_EQ(topic.attributesAt(topic.string().indexOf(QLatin1String("www"))).value(TextAttributes::Link).toUrl(),
              QUrl(QStringLiteral("http://www.example.org")));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quor (#quor/srv)"));
    // Resting on a user shows the user tip.
    controller->showUserTip(QStringLiteral("ana"));
    EXPECT_TRUE(controller->userTip()->isVisible());
    EXPECT_TRUE(controller->userTip()->firstBlockText().startsWith(QStringLiteral("Nick: ana\n")));
    controller->userTip()->hide();
    controller->showUserTip(QStringLiteral("nobody"));
    EXPECT_FALSE(controller->userTip()->isVisible());

    // Leaving it shows the last row that is left, the connection.
    connection->removeChannel(channel.get());
    EXPECT_EQ(treeTexts(), QStringList{QStringLiteral("srv")});
    EXPECT_EQ(controller->currentContext(), connection.get());
}

TEST_F(QuorWindowControllerTest, SelectingARowShowsThatContextsLines)
{
    const IRCChannelPtr one = connection->addChannel(QStringLiteral("#one"));
    const IRCChannelPtr two = connection->addChannel(QStringLiteral("#two"));
    connection->postMessage(QStringLiteral("line of one"), QStringLiteral("ana"), QRMessage::Standard, one.get(), false);
    connection->postMessage(QStringLiteral("line of two"), QStringLiteral("bob"), QRMessage::Standard, two.get(), false);
    controller->selectContext(one.get());
    EXPECT_EQ(controller->currentContext(), one.get());
    EXPECT_TRUE(controller->channelView()->toPlainText().contains(QStringLiteral("ana: line of one")));
    EXPECT_FALSE(controller->channelView()->toPlainText().contains(QStringLiteral("line of two")));
    controller->selectContext(two.get());
    EXPECT_TRUE(controller->channelView()->toPlainText().contains(QStringLiteral("bob: line of two")));
}

// The connection's thread runs ahead of the window: when the window hears of the first join of a
// burst (one JOIN the user typed naming them all) the connection has taken them all. Each still
// adds its own row after the rows there are (the outline is never rebuilt per join), in the
// connection's order, and once the burst was taken the last channel is shown.
TEST_F(QuorWindowControllerTest, JoinsTheConnectionTookAheadOfTheWindowEachAddTheirOwnRow)
{
    const IRCChannelPtr first = connection->addChannel(QStringLiteral("#first"));
    flushMainThread();
    QTreeWidgetItem* firstRow = controller->channelTable()->topLevelItem(0)->child(0);
    ASSERT_NE(firstRow, nullptr);
    ASSERT_EQ(firstRow->text(0), QStringLiteral("#first"));

    QThread connectionThread;
    connectionThread.start();
    QObject anchor;
    anchor.moveToThread(&connectionThread);
    QList<IRCChannelPtr> joined;
    QStringList expected{QStringLiteral("srv"), QStringLiteral("#first")};
    QThread* mainThread = QThread::currentThread();
    // The main thread delivers nothing while the connection takes the burst.
    QMetaObject::invokeMethod(&anchor, [&] {
        for (int i = 0; i < 200; ++i) {
            IRCChannelPtr channel = connection->addChannel(QStringLiteral("#c%1").arg(i), JoinAsker::User);
            channel->moveToThread(mainThread);
            joined.append(channel);
            expected.append(channel->contextName());
        }
    }, Qt::BlockingQueuedConnection);
    connectionThread.quit();
    connectionThread.wait();
    ASSERT_EQ(connection->channelsAndQueries().size(), 201);

    QSignalSpy toggled(controller.get(), &QuorWindowController::contextToggled);
    flushMainThread();
    EXPECT_EQ(treeTexts(), expected);
    EXPECT_EQ(controller->channelTable()->topLevelItem(0)->child(0), firstRow) << "the outline was rebuilt";
    EXPECT_EQ(controller->currentContext(), joined.constLast().get());
    EXPECT_EQ(controller->channelTable()->currentItem()->text(0), QStringLiteral("#c199"));
    // Not every channel of the burst was shown in turn.
    EXPECT_LT(toggled.count(), 200);
}

TEST_F(QuorWindowControllerTest, TypedLinesGoToTheInterpreterInTheCurrentContext)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#quor"));
    controller->toggleContext(channel.get());
    QTest::keyClicks(controller->lineView(), QStringLiteral("hello there"));
    QTest::keyClick(controller->lineView(), Qt::Key_Return);
    EXPECT_EQ(scripts.typed, QStringList{QStringLiteral("hello there")});
    EXPECT_EQ(scripts.typedIn, QList<QRContext*>{channel.get()});
    EXPECT_TRUE(controller->lineView()->toPlainText().isEmpty());

    scripts.haltTextInput = true;
    QTest::keyClicks(controller->lineView(), QStringLiteral("dropped"));
    QTest::keyClick(controller->lineView(), Qt::Key_Return);
    EXPECT_EQ(scripts.typed.size(), 1);
    EXPECT_TRUE(controller->lineView()->toPlainText().isEmpty());
}

// A burst of joins the user asked for adds one outline row per channel: the rows already there
// stay (the same items, not a rebuilt outline), in the connection's order, and the last channel is
// shown.
TEST_F(QuorWindowControllerTest, EachJoinAddsItsOwnOutlineRow)
{
    const IRCChannelPtr first = connection->addChannel(QStringLiteral("#first"));
    flushMainThread();
    QTreeWidgetItem* firstRow = nullptr;
    for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it) {
        if ((*it)->text(0) == QStringLiteral("#first"))
            firstRow = *it;
    }
    ASSERT_NE(firstRow, nullptr);
    QStringList expected{QStringLiteral("srv"), QStringLiteral("#first")};
    QList<IRCChannelPtr> joined;
    for (int i = 0; i < 60; ++i) {
        joined.append(connection->addChannel(QStringLiteral("#c%1").arg(i), JoinAsker::User));
        expected.append(QStringLiteral("#c%1").arg(i));
    }
    flushMainThread();
    EXPECT_EQ(treeTexts(), expected);
    bool kept = false;
    for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it)
        kept = kept || *it == firstRow;
    EXPECT_TRUE(kept);
    EXPECT_EQ(controller->currentContext(), joined.constLast().get());

    // A part, a nick change and a quit in the shown channel change its rows, never reload them;
    // the outline's count follows.
    IRCChannelPtr room = joined.constLast();
    line(":ana!a@h JOIN #c59");
    line(":bob!b@h JOIN #c59");
    line(":cid!c@h JOIN #c59");
    flushMainThread();
    QSignalSpy resets(controller->usersTable()->model(), &QAbstractItemModel::modelReset);
    controller->usersTable()->selectRow(1);
    ASSERT_EQ(controller->usersTable()->nickOfSelectedUsers(), QStringList{QStringLiteral("bob")});
    line(":bob!b@h NICK :zed");
    line(":ana!a@h PART #c59 :bye");
    line(":cid!c@h QUIT :gone");
    flushMainThread();
    EXPECT_EQ(resets.count(), 0);
    const QAbstractItemModel* model = controller->usersTable()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("zed"));
    // The selection moved with the member, and the scripts' list of selected users says so.
    EXPECT_EQ(controller->usersTable()->nickOfSelectedUsers(), QStringList{QStringLiteral("zed")});
    EXPECT_EQ(room->nickOfSelectedUsers(), QStringList{QStringLiteral("zed")});
    QString count;
    for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it) {
        if ((*it)->text(0) == QStringLiteral("#c59"))
            count = (*it)->text(1);
    }
    EXPECT_EQ(count, QStringLiteral("1"));
}

// A burst of joins and parts sets each channel's users count in the outline once, shown or not,
// to the count after the burst.
TEST_F(QuorWindowControllerTest, ABurstOfJoinsAndPartsSetsEachOutlineCountOnce)
{
    const IRCChannelPtr shown = joinedChannel(QStringLiteral("#shown"), QStringLiteral("me"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"), QStringLiteral("me"));
    controller->toggleContext(shown.get());
    flushMainThread();
    const auto rowOf = [this](const QString& name) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(controller->channelTable()); *it; ++it) {
            if ((*it)->text(0) == name)
                return *it;
        }
        return nullptr;
    };
    QTreeWidgetItem* shownRow = rowOf(QStringLiteral("#shown"));
    QTreeWidgetItem* otherRow = rowOf(QStringLiteral("#other"));
    ASSERT_NE(shownRow, nullptr);
    ASSERT_NE(otherRow, nullptr);
    QMap<QTreeWidgetItem*, int> counted;
    QObject::connect(controller->channelTable()->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int column = from.column(); column <= to.column(); ++column) {
                             if (column == 1)
                                 ++counted[controller->channelTable()->itemFromIndex(from)];
                         }
                     });
    for (int i = 0; i < 20; ++i) {
        line(QStringLiteral(":u%1!u@h JOIN #shown").arg(i));
        line(QStringLiteral(":u%1!u@h JOIN #other").arg(i));
    }
    line(":u3!u@h PART #shown :bye");
    flushMainThread();
    EXPECT_EQ(shown->numberOfUsers(), 20);
    EXPECT_EQ(shownRow->text(1), QStringLiteral("20"));
    EXPECT_EQ(otherRow->text(1), QStringLiteral("21"));
    EXPECT_EQ(counted.value(shownRow), 1);
    EXPECT_EQ(counted.value(otherRow), 1);
}

// Lines of a burst are each kept and counted as they come; the window resets the counts of the
// channel the user reads with each line, and tells the outline and the listeners of each channel's
// new lines once, when the event loop comes round, in the order the channels first got one.
TEST_F(QuorWindowControllerTest, ABurstOfLinesIsCountedPerLineAndAnnouncedOncePerChannel)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const bool floodProtection = preferences->floodProtection();
    preferences->setFloodProtection(false);
    const IRCChannelPtr shown = joinedChannel(QStringLiteral("#shown"), QStringLiteral("me ana"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"), QStringLiteral("me ana"));
    controller->toggleContext(shown.get());
    flushMainThread();
    QList<QRContext*> announced;
    QObject::connect(controller.get(), &QuorWindowController::contextReceivedLine,
                     [&](QRContext* context) { announced.append(context); });
    for (int i = 0; i < 5; ++i) {
        line(QStringLiteral(":ana!a@h PRIVMSG #other :other %1").arg(i));
        line(QStringLiteral(":ana!a@h PRIVMSG #shown :shown %1").arg(i));
    }
    line(":ana!a@h PRIVMSG #other :other 5");
    flushMainThread();
    preferences->setFloodProtection(floodProtection);
    EXPECT_EQ(announced, (QList<QRContext*>{other.get(), shown.get()}));
    EXPECT_EQ(other->statistic(QRContext::Statistic::UnreadMessages), 6u);
    EXPECT_EQ(shown->statistic(QRContext::Statistic::UnreadMessages), 0u);
    EXPECT_EQ(other->numberOfLines(), 6);
    EXPECT_EQ(shown->numberOfLines(), 5);
    EXPECT_TRUE(other->lastMessage().string().endsWith(QStringLiteral("other 5\n")));
    EXPECT_TRUE(controller->channelView()->toPlainText().contains(QStringLiteral("ana: shown 4")));
}

// A nick link shows the query with that nick, and the next typed line goes there; one's own nick
// opens no query with oneself.
TEST_F(QuorWindowControllerTest, ANickLinkShowsItsQueryButNotOneWithOneself)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana me"));
    controller->toggleContext(channel.get());

    controller->messageViewClickedOnLink(QStringLiteral("Me"), false);
    ASSERT_NE(controller->queryWarning(), nullptr);
    EXPECT_EQ(controller->queryWarning()->text(), QStringLiteral("You may not send a message or open query to yourself!"));
    EXPECT_EQ(connection->queryWithName(QStringLiteral("me")), nullptr);
    EXPECT_EQ(controller->currentContext(), channel.get());
    controller->queryWarning()->close();

    controller->messageViewClickedOnLink(QStringLiteral("ana"), false);
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("ana"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(controller->currentContext(), query.get());
    QTest::keyClicks(controller->lineView(), QStringLiteral("just for ana"));
    QTest::keyClick(controller->lineView(), Qt::Key_Return);
    EXPECT_EQ(scripts.typedIn, QList<QRContext*>{query.get()});
}
