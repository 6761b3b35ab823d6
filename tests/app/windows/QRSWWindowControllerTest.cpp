// The separate channel window on the offscreen platform: it mirrors its channel's lines (and the
// lines for no context) beside the main window, keeps its own users order, shows the modes on its
// discs, runs typed lines in its channel, and closes when the channel goes, which only then lets
// the channel be freed.
#include "WindowsTestSupport.h"
#include "IRCQuery.h"
#include "outline/QRUsersTable.h"
#include "outline/QRUsersTableModel.h"
#include "channelbar/QRModeView.h"
#include "channelbar/QRTopicField.h"
#include "input/QuorTextView.h"
#include "views/QRChannelView.h"
#include "windows/QRDuplicateChannelAction.h"
#include "windows/QRSWWindowController.h"

#include <QApplication>
#include "QuorInputFieldSheet.h"
#include "QuorChanAttributesSheet.h"
#include <QTabWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QtTest/QTest>

namespace {

// Adds to WindowsTest a way to open separate windows and read their text. The controller, the
// connection and helpers such as joinedChannel, post and flushMainThread come from the base class,
// so the tests act on the channel or the controller and then look at what the window made of it.
class QRSWWindowControllerTest : public WindowsTest {
protected:
    // The fixture keeps no pointer to the window. A closed window is deleted once the main
    // thread's pending work has run, so a test that closes one holds the result in a QPointer and
    // checks it for null instead of using a pointer that has gone stale.
    QRSWWindowController* open(const IRCChannelPtr& channel)
    {
        auto* window = new QRSWWindowController(channel, controller.get());
        window->show();
        return window;
    }
    // This is the whole view as plain text, so the tests look for a phrase with contains() and do
    // not depend on what else stands on the line.
    static QString text(QRSWWindowController* window) { return window->channelView()->toPlainText(); }
};

} // namespace

TEST_F(QRSWWindowControllerTest, TwoWindowsMirrorTheChannelAndClosingOneLeavesTheOther)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana bob"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"));
    // The main window shows #quor too, so the test has three views of one channel: the main view
    // and two separate windows.
    controller->toggleContext(channel.get());
    QPointer<QRSWWindowController> first = open(channel);
    QPointer<QRSWWindowController> second = open(channel);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("#quor"));

    // The four posts differ in their context: the channel itself, none at all, the channel's
    // connection, and another channel. The first three must reach both windows and the last must
    // reach neither.
    post(QStringLiteral("hello from ana"), QStringLiteral("ana"), QRMessage::Standard, channel.get());
    post(QStringLiteral("to everyone"), QString(), QRMessage::Client, nullptr);
    post(QStringLiteral("server says"), QString(), QRMessage::Server, connection.get());
    post(QStringLiteral("elsewhere"), QStringLiteral("bob"), QRMessage::Standard, other.get());
    for (QRSWWindowController* window : {first.data(), second.data()}) {
        EXPECT_TRUE(text(window).contains(QStringLiteral("hello from ana")));
        EXPECT_TRUE(text(window).contains(QStringLiteral("to everyone")));
        EXPECT_TRUE(text(window).contains(QStringLiteral("server says")));
        EXPECT_FALSE(text(window).contains(QStringLiteral("elsewhere")));
    }
    // The line went to the channel's buffer once, through the main window only.
    EXPECT_EQ(channel->textBuffer().string().count(QStringLiteral("hello from ana")), 1);
    EXPECT_TRUE(controller->channelView()->toPlainText().contains(QStringLiteral("hello from ana")));

    // Closing does not clear the QPointer by itself; flushMainThread() lets the deletion happen.
    // The post after it then proves that the closed window's going took neither the second window
    // nor the main view off the channel's lines.
    first->close();
    flushMainThread();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    post(QStringLiteral("after the close"), QStringLiteral("bob"), QRMessage::Standard, channel.get());
    EXPECT_TRUE(text(second).contains(QStringLiteral("after the close")));
    EXPECT_TRUE(controller->channelView()->toPlainText().contains(QStringLiteral("after the close")));
}

// The line and the topic are set before the window exists, so the window can have them only from
// the channel's stored state, not from a message it received.
TEST_F(QRSWWindowControllerTest, AWindowOpensWithTheChannelsBufferAndTopic)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    post(QStringLiteral("said before"), QStringLiteral("ana"), QRMessage::Standard, channel.get());
    channel->setTopic(QStringLiteral("the topic"));
    channel->setTopicBy(QStringLiteral("ana"));
    QRSWWindowController* window = open(channel);
    EXPECT_TRUE(text(window).contains(QStringLiteral("said before")));
    EXPECT_TRUE(window->topicField()->toolTip().startsWith(QStringLiteral("the topic by ana")));
    channel->setTopic(QStringLiteral("a new one"));
    // The test changes the topic on the channel and posts the notification itself. The author is
    // not set again, so the new tooltip must join the new topic with the old "ana".
    NotificationCenter::defaultCenter()->post(IRCChannel::TopicDidChange, channel.get());
    EXPECT_TRUE(window->topicField()->toolTip().startsWith(QStringLiteral("a new one by ana")));
}

// This follows who owns the channel through a part. The windows hide at once but are deleted
// later, and until then they must keep the channel alive, because a line can still reach them in
// between.
TEST_F(QRSWWindowControllerTest, PartingClosesTheWindowAndTheChannelIsFreedOnlyAfterIt)
{
    IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    controller->toggleContext(channel.get());
    // A weak pointer watches the channel without keeping it alive; a second shared pointer here
    // would make the last check fail.
    const std::weak_ptr<IRCChannel> watched = channel;
    QPointer<QRSWWindowController> window = open(channel);
    QPointer<QRSWWindowController> another = open(channel);

    // The part: the connection lets the channel go and says so.
    channel->setIsJoined(false);
    // The raw pointer is taken while the test still holds its own reference, so the channel is
    // alive for the whole call even if the connection drops its reference inside it.
    connection->removeChannel(channel.get());
    // With the test's reference gone, the windows are what keeps the channel from being freed,
    // which the check on watched below relies on.
    channel.reset();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(watched.expired()) << "the windows still hold the channel";
    // A line that arrives meanwhile reaches a window that is closing, and touches nothing freed.
    post(QStringLiteral("late line"), QStringLiteral("ana"), QRMessage::Standard, nullptr);

    // The deletion of both windows runs here. That the weak pointer then expires shows that no
    // owner is left, neither a window nor the main window, which was showing the channel.
    flushMainThread();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(another.isNull());
    EXPECT_TRUE(watched.expired());
}

TEST_F(QRSWWindowControllerTest, TheConnectionsCloseClosesTheWindow)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"));
    QPointer<QRSWWindowController> window = open(channel);
    // The channel stays with the connection and is held by the test, so it is this notification,
    // posted for the window's connection, that has to close the window.
    NotificationCenter::defaultCenter()->post(QuorConnectionController::ConnectionDidClose, connection.get());
    flushMainThread();
    EXPECT_TRUE(window.isNull());
}

TEST_F(QRSWWindowControllerTest, HeaderClicksOrderOnlyThisWindowsList)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences are a shared object, so a known order is written first: ascending by nick.
    // The window starts from it, and the result does not depend on what was stored before.
    preferences->setUsersTableSettings({{QStringLiteral("OrderedColumn"), QStringLiteral("Users")},
                                        {QStringLiteral("AscendingOrder"), true}});
    // A copy taken before the clicks, to compare with the preferences after them.
    const QVariantMap stored = preferences->usersTableSettings();
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("carl @bob ana"));
    QRSWWindowController* window = open(channel);
    const QRUsersTableModel* model = window->usersTable()->usersModel();
    // Reads row 0 anew at each call, so it follows the model as the clicks reorder it. At the
    // start the order is ana, bob, carl: bob's operator status does not lift him while the list is
    // ordered by nick.
    auto firstNick = [&] { return model->userAtRow(0).nick(); };
    EXPECT_EQ(firstNick(), QStringLiteral("ana"));
    EXPECT_EQ(window->usersTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (3)"));
    // The count shows once: in the table's header, in no label beside it.
    for (const QLabel* label : window->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("Users"))) << label->text().toStdString();

    // The rows build on each other and cannot be reordered. From ascending by nick, the first
    // click on the same column turns the order round (carl first), the second turns it back (ana
    // first), and the third changes the column but stays ascending (bob first).
    const struct {
        int column;
        QString first;
        QString orderedColumn;
        bool ascending;
    } clicks[] = {
        {QRUsersTableModel::UsersColumn, QStringLiteral("carl"), QStringLiteral("Users"), false},
        {QRUsersTableModel::UsersColumn, QStringLiteral("ana"), QStringLiteral("Users"), true},
        // Another column keeps the direction; by status the operator comes first.
        {QRUsersTableModel::StatusColumn, QStringLiteral("bob"), QStringLiteral("Status"), true},
    };
    for (const auto& click : clicks) {
        // The handler is called directly with the column number, so the test needs no header
        // geometry.
        window->usersTableHeaderClicked(click.column);
        EXPECT_EQ(firstNick(), click.first) << click.column;
        EXPECT_EQ(window->usersTableSettings().value(QStringLiteral("OrderedColumn")).toString(), click.orderedColumn);
        EXPECT_EQ(window->usersTableSettings().value(QStringLiteral("AscendingOrder")).toBool(), click.ascending);
    }
    EXPECT_EQ(preferences->usersTableSettings(), stored);
    // The main window's list keeps its order.
    controller->toggleContext(channel.get());
    // The separate window is now ordered by status with bob first, so ana in the main list's first
    // row shows that the two lists do not share their order.
    EXPECT_EQ(controller->usersTable()->usersModel()->userAtRow(0).nick(), QStringLiteral("ana"));
}

TEST_F(QRSWWindowControllerTest, DiscsShowTheModesAndAClickAsksForTheOpposite)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"));
    QRSWWindowController* window = open(channel);
    using W = QRSWWindowController;
    // The change offered is the opposite of the present state: the topic mode is off on this new
    // channel, so it is "+t". Once the mode is set below, the same disc offers "-t".
    EXPECT_EQ(window->channelModeChange(W::TopicDisc), QStringLiteral("+t"));

    channel->setTopicOnlyOperator(true);
    // This flag has the opposite sense of its disc: false, no messages from outside, is what
    // lights NoOutsideDisc and makes its change "-n".
    channel->setOutMessagesChannel(false);
    channel->setMaxUsers(12);
    NotificationCenter::defaultCenter()->post(IRCChannel::ChannelModeDidChange, channel.get());
    // An empty change means that a click cannot be answered by a plain plus or minus. The limit
    // disc shows that this does not depend on the light: it is lit by the 12 users set above and
    // still has no change. The key, limit and lock discs open a question or a sheet instead.
    const struct {
        int disc;
        bool lit;
        std::optional<QString> change;
    } discs[] = {
        {W::TopicDisc, true, QStringLiteral("-t")},
        {W::NoOutsideDisc, true, QStringLiteral("-n")},
        {W::SecretDisc, false, QStringLiteral("+s")},
        {W::ModeratedDisc, false, QStringLiteral("+m")},
        {W::KeyDisc, false, std::nullopt},
        {W::LimitDisc, true, std::nullopt},
        {W::LockDisc, false, std::nullopt},
    };
    for (const auto& d : discs) {
        EXPECT_EQ(window->channelModes()->modeAtIndex(d.disc), d.lit) << d.disc;
        EXPECT_EQ(window->channelModeChange(d.disc), d.change) << d.disc;
    }
    // A click asks; the disc changes only when the server's MODE comes back.
    QRModeView* row = window->channelModes();
    // The click lands in the middle of the disc: its left edge plus half its size across, and half
    // the row's height down. The position comes from the row itself, so the test holds when the
    // layout of the discs changes.
    QTest::mouseClick(row, Qt::LeftButton, {},
                      QPoint(row->discX(W::SecretDisc) + QRModeView::DiscSize / 2, row->height() / 2));
    EXPECT_EQ(row->indexOfClickedMode(), int(W::SecretDisc));
    EXPECT_FALSE(window->channelModes()->modeAtIndex(W::SecretDisc));

    connection->setInvisible(true);
    // The user's own modes have their own notification, posted for the connection, and their own
    // row of discs. Away offers no mode change, unlike invisible and wallops.
    NotificationCenter::defaultCenter()->post(IRCConnection::YourModeDidChange, connection.get());
    EXPECT_TRUE(window->yourAttrs()->modeAtIndex(W::InvisibleDisc));
    EXPECT_EQ(window->userModeChange(W::InvisibleDisc), QStringLiteral("-i"));
    EXPECT_EQ(window->userModeChange(W::WallopsDisc), QStringLiteral("+w"));
    EXPECT_EQ(window->userModeChange(W::AwayDisc), std::nullopt);
}

TEST_F(QRSWWindowControllerTest, TheKeyAndLimitDiscsAskOfferingTheCurrentValue)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"));
    // The values are set before the window opens and no mode notification is posted, so the
    // questions must take what they offer from the channel.
    channel->setMaxUsers(12);
    channel->setChannelKey(QStringLiteral("sesame"));
    QRSWWindowController* window = open(channel);
    // Unregistered, the discs ask nothing and say why.
    window->channelMode(QRSWWindowController::KeyDisc);
    EXPECT_EQ(window->openQuestion(), nullptr);
    EXPECT_TRUE(text(window).contains(QStringLiteral("You are not on an IRC Server!")));
    // This status counts as registered, and from here on the same call that only printed a message
    // opens a question.
    connection->setStatus(QRContext::stsR);
    const struct {
        int disc;
        QString label;
        QString offered;
    } questions[] = {
        {QRSWWindowController::LimitDisc, QStringLiteral("New users limit:"), QStringLiteral("12")},
        {QRSWWindowController::KeyDisc, QStringLiteral("Enter the channel key:"), QStringLiteral("sesame")},
    };
    for (const auto& q : questions) {
        window->channelMode(q.disc);
        // The cast gives null both when no question is open and when it is of another kind, so the
        // one assertion below covers both.
        auto* question = qobject_cast<QuorInputFieldSheet*>(window->openQuestion());
        ASSERT_NE(question, nullptr) << q.disc;
        EXPECT_EQ(question->sheetTitle(), q.label);
        EXPECT_EQ(question->inputString(), q.offered);
        // The question is dismissed and its removal allowed to run before the next disc is asked,
        // so openQuestion() cannot return the one from the round before.
        question->reject();
        flushMainThread();
    }
    // The lock opens the channel modes sheet on its encryption tab, over this window.
    window->channelMode(QRSWWindowController::LockDisc);
    // Searching among the window's children also proves that the sheet belongs to this window and
    // not to the main one.
    auto* sheet = window->findChild<QuorChanAttributesSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->channel(), channel.get());
    EXPECT_EQ(sheet->tabs()->currentIndex(), int(QuorChanAttributesSheet::EncryptionTab));
    delete sheet;
}

TEST_F(QRSWWindowControllerTest, TypedLinesRunInTheWindowsChannel)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("@ana bob anton"));
    // The main window is put on the server's console, so a line that ran in the controller's
    // current context instead of the window's channel would show up in typedIn.
    controller->toggleContext(connection.get());
    QRSWWindowController* window = open(channel);
    QuorTextView* line = window->lineView();
    QTest::keyClicks(line, QStringLiteral("hello there"));
    QTest::keyClick(line, Qt::Key_Return);
    // The scripts object records each line run and, at the same position in typedIn, the context
    // it ran in.
    EXPECT_EQ(scripts.typed, QStringList{QStringLiteral("hello there")});
    EXPECT_EQ(scripts.typedIn, QList<QRContext*>{channel.get()});
    EXPECT_TRUE(line->toPlainText().isEmpty());
    EXPECT_EQ(window->closeChannelTitle(), QStringLiteral("Close #quor"));

    // Tab completes this window's channel's nicks while the main window shows the server; a
    // styled line goes out with its control codes.
    QTest::keyClicks(line, QStringLiteral("an"));
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(line->toPlainText(), QStringLiteral("ana"));
    QTest::keyClicks(line, QStringLiteral(": "));
    // Bold is switched on after "ana: " is typed, so the control code \x02 stands just before "hi"
    // and none is expected at the end of the line. In the expected string the escape ends at the h
    // because h is no hex digit; a word beginning with a to f would be read as part of the code.
    line->setBold(true);
    QTest::keyClicks(line, QStringLiteral("hi"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(scripts.typed.value(1), QStringLiteral("ana: \x02hi"));
    EXPECT_EQ(scripts.typedIn.value(1), channel.get());

    // The window's history is its own: the main window's line never saw these lines.
    QTest::keyClick(line, Qt::Key_Up);
    // The first Up brings back the newest line, the styled one, and the second the line before it,
    // "hello there".
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->toPlainText(), QStringLiteral("hello there"));
    EXPECT_TRUE(controller->lineView()->history().isEmpty());
}

TEST_F(QRSWWindowControllerTest, ANewWindowStartsWithTheContextsInputHistory)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"));
    controller->toggleContext(channel.get());
    QTest::keyClicks(controller->lineView(), QStringLiteral("said in the main window"));
    QTest::keyClick(controller->lineView(), Qt::Key_Return);
    // Leaving the channel stores the main window's history in it.
    controller->toggleContext(connection.get());
    // The window must be opened after the main window has left the channel, since it takes the
    // history that the channel holds at that moment. One Up is enough, as one line was typed.
    QRSWWindowController* window = open(channel);
    QTest::keyClick(window->lineView(), Qt::Key_Up);
    EXPECT_EQ(window->lineView()->toPlainText(), QStringLiteral("said in the main window"));
}

TEST_F(QRSWWindowControllerTest, WideningTheWindowWidensOnlyTheMessages)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    QRSWWindowController* window = open(channel);
    window->resize(600, 400);
    // The pending events are run after both resizes, so that the splitters have settled before
    // their sizes are read.
    QApplication::processEvents();
    const QList<int> before = window->chanSplitView()->sizes();
    const QList<int> inputBefore = window->lineSplitView()->sizes();
    window->resize(900, 600);
    QApplication::processEvents();
    const QList<int> after = window->chanSplitView()->sizes();
    // The second pane holds the users list and must keep its width, so what the 300 added pixels
    // give goes to the first pane, the messages. In the same way the 200 added pixels of height
    // must leave the input line's pane as it was.
    EXPECT_EQ(after.at(1), before.at(1));
    EXPECT_GT(after.at(0), before.at(0));
    EXPECT_EQ(window->lineSplitView()->sizes().at(1), inputBefore.at(1));
}

TEST_F(QRSWWindowControllerTest, DraggedUsersLeaveAsTheirNicksInRowOrder)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("carl bob ana dave"));
    QRSWWindowController* window = open(channel);
    const QRUsersTableModel* model = window->usersTable()->usersModel();
    // The indexes come out of order, and row 0 comes twice, through two of its columns. With rows
    // ana, bob, carl, dave the text must still name each nick once, from the top down: rows 2, 0,
    // 1, 0 give "ana,bob,carl". The caller owns the returned object, hence the unique_ptr.
    const std::unique_ptr<QMimeData> three(
        model->mimeData({model->index(2, 1), model->index(0, 0), model->index(1, 1), model->index(0, 1)}));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->text(), QStringLiteral("ana,bob,carl"));
    const std::unique_ptr<QMimeData> one(model->mimeData({model->index(3, 1)}));
    EXPECT_EQ(one->text(), QStringLiteral("dave"));
    // With nothing to drag the model returns null rather than empty data.
    EXPECT_EQ(model->mimeData({}), nullptr);
    EXPECT_TRUE(window->usersTable()->dragEnabled());

    // The window's selection is the channel's, which $selected and the popups read.
    window->usersTable()->selectRow(1);
    EXPECT_EQ(channel->nickOfSelectedUsers(), QStringList{QStringLiteral("bob")});
}

TEST_F(QRSWWindowControllerTest, ANickLinkWithTheMainWindowHiddenOpensTheQueryInAWindowOfItsOwn)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    QRSWWindowController* window = open(channel);
    // With the main window hidden, showing the query there would leave the user with nothing to
    // see, which is why a separate window is expected. The controller's current context moves to
    // the query all the same.
    controller->window()->hide();
    window->messageViewClickedOnLink(QStringLiteral("ana"), false);
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("ana"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(controller->currentContext(), query.get());
    QRSWWindowController* opened = nullptr;
    // The click returns no window, so the new one is looked for among the top-level widgets. The
    // window that was clicked in is also there but is passed over, because its context is the
    // channel.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QRSWWindowController*>(top); candidate && candidate->currentContext() == query.get())
            opened = candidate;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("ana"));
    // A query has no members and no channel modes.
    EXPECT_FALSE(opened->channelModes()->isEnabled());
    EXPECT_EQ(opened->usersTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("No users"));
}

TEST_F(QRSWWindowControllerTest, ADoubleClickedUserGetsAQueryButNotTheUserThemself)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana me"));
    controller->toggleContext(channel.get());
    QRSWWindowController* window = open(channel);
    QRUsersTable* users = window->usersTable();
    // Finds the nick's row through the model, so the order of the list does not matter, and sends
    // a click and then a double click to the middle of its cell. visualRect() is in the viewport's
    // coordinates, so the events go to the viewport and not to the table.
    const auto doubleClick = [&](const QString& nick) {
        for (int row = 0; row < users->model()->rowCount(); ++row) {
            const QModelIndex index = users->model()->index(row, QRUsersTableModel::UsersColumn);
            if (index.data(QRUsersTableModel::NickRole).toString() != nick)
                continue;
            QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, users->visualRect(index).center());
            QTest::mouseDClick(users->viewport(), Qt::LeftButton, {}, users->visualRect(index).center());
        }
    };

    doubleClick(QStringLiteral("me"));
    QMessageBox* warning = controller->queryWarning();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), QStringLiteral("You may not send a message or open query to yourself!"));
    // The controller keeps the warning, but its parent is the window where the user clicked, so it
    // appears over that window and not over the main one.
    EXPECT_EQ(warning->parentWidget(), window);
    EXPECT_FALSE(connection->queryWithName(QStringLiteral("me")));
    warning->close();

    // The main window shows the query; it is visible, so no window of the query's own opens.
    controller->window()->show();
    doubleClick(QStringLiteral("ana"));
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("ana"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(controller->currentContext(), query.get());
    // The reverse of the search in the test before: here no separate window at all, shown or
    // hidden, may have the query as its context.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* other = qobject_cast<QRSWWindowController*>(top)) {
            EXPECT_NE(other->currentContext(), query.get());
        }
    }
}

// The window has no menu bar; the File menu's Close key works in it: it leaves the channel, which
// closes the window.
TEST_F(QRSWWindowControllerTest, TheCloseKeyLeavesTheChannelAndClosesTheWindow)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    channel->setIsJoined(true);
    QPointer<QRSWWindowController> window = open(channel);
    window->activateWindow();
    // Qt gives a shortcut to the active window, so the key is sent only once the window has become
    // active; otherwise the test stops here instead of failing later for an unclear reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->lineView(), Qt::Key_W, Qt::ControlModifier);
    flushMainThread();
    EXPECT_TRUE(window.isNull());
    // The window's going alone would not prove a part, since closing it could leave the channel
    // open; the connection must no longer know the channel either.
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#quor")), nullptr);
}

TEST_F(QRSWWindowControllerTest, TheMessageViewsCornerButtonOpensTheShownChannelInASeparateWindow)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    // The action is made before the button is looked up and stays in scope until the test ends, so
    // it is still there when the button is clicked.
    QRDuplicateChannelAction duplicate(controller.get());
    QToolButton* button = controller->channelView()->duplicateButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Duplicate the channel in a separate window"));
    // The button follows the context the main window shows: off on the console, on again when the
    // channel comes back.
    controller->toggleContext(connection.get());
    EXPECT_FALSE(button->isEnabled()) << "a console has no separate window";
    controller->toggleContext(channel.get());
    ASSERT_TRUE(button->isEnabled());
    button->click();
    QRSWWindowController* opened = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* separate = qobject_cast<QRSWWindowController*>(window); separate && separate->isVisible())
            opened = separate;
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->currentContext(), channel.get());
    // The separate window's own view has no such button.
    EXPECT_EQ(opened->channelView()->duplicateButton(), nullptr);
}
