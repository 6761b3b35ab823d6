// The main window's input line on the offscreen platform: each context keeps the history typed
// while it was shown, Tab completes the nicks of the channel shown, a styled line reaches the
// interpreter as control-coded text and empties the line, and HISTORY and CLEAR -H of the script
// language read and forget this input line's history.
#include "../../irc/ChannelTestSupport.h"
#include "ScriptHostFakes.h"
#include "IRCUser.h"
#include "QRScriptAppBridge.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "input/QuorStylesColorsView.h"
#include "input/QuorTextView.h"

#include "outline/QRUsersTable.h"
#include "views/QRChannelView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QtTest/QTest>

namespace {

// Runs the whole window over a test connection. Lines sent from the input line end up in
// scripts.typed, where the tests read them, while lines() holds what was printed by the commands.
class QRInputLineWindowTest : public ChannelTest {
protected:
    // The base class goes first because the connection it provides is registered next, and the
    // window is built on a registry that already holds that connection.
    void SetUp() override
    {
        ChannelTest::SetUp();
        registry.addContext(connection.get());
        controller = std::make_unique<QuorWindowController>(&registry, &scripts);
        controller->showWindow();
    }
    // The reverse of SetUp: the window goes first, since it was given the addresses of registry
    // and scripts, then the connection leaves the registry before the base class cleans up.
    void TearDown() override
    {
        controller.reset();
        registry.removeContext(connection.get());
        ChannelTest::TearDown();
    }
    // Types at the caret without emptying the line first, so text already there is sent along with
    // it.
    void send(const QString& text)
    {
        QTest::keyClicks(controller->lineView(), text);
        QTest::keyClick(controller->lineView(), Qt::Key_Return);
    }
    QString shownLine() const { return controller->lineView()->toPlainText(); }

    // Members are destroyed in reverse order, so registry and scripts, declared before the
    // controller, outlive it.
    QuorConnectionController registry;
    TypedLines scripts;
    std::unique_ptr<QuorWindowController> controller;
};

} // namespace

TEST_F(QRInputLineWindowTest, EachContextKeepsItsOwnHistory)
{
    const IRCChannelPtr one = joinedChannel(QStringLiteral("#one"));
    const IRCChannelPtr two = joinedChannel(QStringLiteral("#two"));
    controller->toggleContext(one.get());
    send(QStringLiteral("said in one"));
    controller->toggleContext(two.get());
    QTest::keyClick(controller->lineView(), Qt::Key_Up);
    // The line sent in #one must not turn up here: #two has no history yet, so Up finds nothing.
    EXPECT_TRUE(shownLine().isEmpty());
    send(QStringLiteral("said in two"));

    controller->toggleContext(one.get());
    QTest::keyClick(controller->lineView(), Qt::Key_Up);
    EXPECT_EQ(shownLine(), QStringLiteral("said in one"));
    QTest::keyClick(controller->lineView(), Qt::Key_Up);
    // With a single entry, a second Up stays on the oldest line instead of emptying the input.
    EXPECT_EQ(shownLine(), QStringLiteral("said in one"));
    controller->toggleContext(two.get());
    QTest::keyClick(controller->lineView(), Qt::Key_Up);
    EXPECT_EQ(shownLine(), QStringLiteral("said in two"));
    // Recalling a line with Up does not send it, so just the two lines ended with Return were
    // recorded.
    EXPECT_EQ(scripts.typed, (QStringList{QStringLiteral("said in one"), QStringLiteral("said in two")}));
}

TEST_F(QRInputLineWindowTest, TabCompletesTheShownChannelsNicksAndAStyledLineGoesOutCoded)
{
    // The "@" marks ana's channel status and is not part of the nick, so "an" matches ana and
    // anton.
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("@ana bob anton"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"), QStringLiteral("andrea"));
    controller->toggleContext(channel.get());
    QTest::keyClicks(controller->lineView(), QStringLiteral("an"));
    QTest::keyClick(controller->lineView(), Qt::Key_Tab);
    EXPECT_EQ(shownLine(), QStringLiteral("ana"));
    QTest::keyClick(controller->lineView(), Qt::Key_Tab);
    // The second Tab replaces the first proposal. It still goes by the typed "an", not by the
    // completed "ana", which anton would not match.
    EXPECT_EQ(shownLine(), QStringLiteral("anton"));
    QTest::keyClicks(controller->lineView(), QStringLiteral(": "));
    // Set after "anton: " was typed, so the codes start just before "hi".
    controller->lineView()->setBold(true);
    controller->lineView()->setForeground(5);
    send(QStringLiteral("hi"));
    // Colour index 5 goes out as IRC colour 4. The literal is split because "\x034" would be read
    // as one longer hex escape.
    EXPECT_EQ(scripts.typed, QStringList{QStringLiteral("anton: \x02\x03" "4hi")});
    EXPECT_TRUE(shownLine().isEmpty());

    controller->toggleContext(other.get());
    // The leading space shows that completion works on the word before the caret, not on the whole
    // line; andrea comes from the channel now shown.
    QTest::keyClicks(controller->lineView(), QStringLiteral(" an"));
    QTest::keyClick(controller->lineView(), Qt::Key_Tab);
    EXPECT_EQ(shownLine(), QStringLiteral(" andrea"));
}

TEST_F(QRInputLineWindowTest, HistoryAndClearOfTheScriptLanguageUseThisInputLine)
{
    QRScriptAppBridge bridge(controller.get());
    // The script commands reach the window through this shared pointer. The bridge is a local
    // object, so the pointer has to be cleared before the test ends.
    QRScriptAppServices::setShared(&bridge);
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"));
    controller->toggleContext(channel.get());
    send(QStringLiteral("first"));
    controller->lineView()->setBold(true);
    send(QStringLiteral("second"));
    // Drops what sending the two lines printed, so that lines() holds the command's output alone.
    clearRecords();

    QRUserParser* parser = QRUserParser::sharedUserParser();
    parser->parseCommandBuffer(QStringLiteral("history 1"), channel.get());
    // Entries count from 0, so 1 is the second line, and its bold is printed as the control code.
    // One entry has a two-digit number and a colon; the full listing below uses four digits and
    // two spaces.
    EXPECT_EQ(lines(), QStringList{QStringLiteral("01: \x02second")});
    clearRecords();
    parser->parseCommandBuffer(QStringLiteral("history"), channel.get());
    EXPECT_TRUE(lines().contains(QStringLiteral("0000  first"))) << lines().join(u'|').toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("0001  \x02second")));

    parser->parseCommandBuffer(QStringLiteral("clear -h"), channel.get());
    EXPECT_TRUE(controller->lineView()->history().isEmpty());
    clearRecords();
    parser->parseCommandBuffer(QStringLiteral("history 0"), channel.get());
    // The upper bound printed is the number of entries minus one, which is -1 for the emptied
    // history.
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Number of entry must be between 0 and -1")});
    // The checks above are EXPECTs, which carry on after a failure, so this line is reached. An
    // ASSERT would return early and leave the shared pointer on a destroyed bridge.
    QRScriptAppServices::setShared(nullptr);
}

TEST_F(QRInputLineWindowTest, PageUpAndPageDownShowTheRowAboveAndBelow)
{
    const IRCChannelPtr one = joinedChannel(QStringLiteral("#one"));
    const IRCChannelPtr two = joinedChannel(QStringLiteral("#two"));
    // PageUp and PageDown move by outline rows, so the new channels need their rows first: the
    // connection, then #one, then #two.
    controller->reloadOutline();
    controller->toggleContext(one.get());
    QTest::keyClick(controller->lineView(), Qt::Key_PageDown);
    EXPECT_EQ(controller->currentContext(), two.get());
    QTest::keyClick(controller->lineView(), Qt::Key_PageDown);
    // The last row is the end; PageDown does not wrap round to the connection.
    EXPECT_EQ(controller->currentContext(), two.get());
    QTest::keyClick(controller->lineView(), Qt::Key_PageUp);
    QTest::keyClick(controller->lineView(), Qt::Key_PageUp);
    // Two steps up from #two: #one, then the connection's own row.
    EXPECT_EQ(controller->currentContext(), connection.get());
}

// Rows dragged out of the users table carry their nicks in the form the input line takes.
TEST_F(QRInputLineWindowTest, NicksDraggedFromTheUsersTableJoinTheLine)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("@ana bob carl"));
    controller->toggleContext(channel.get());
    QAbstractItemModel* users = controller->usersTable()->model();
    ASSERT_EQ(users->rowCount(), 3);
    const auto dropRows = [&](const QList<int>& rows) {
        QModelIndexList indexes;
        // Both columns of a row are passed, as when whole rows are dragged, yet each nick must
        // join the line once.
        for (int row : rows)
            indexes << users->index(row, 0) << users->index(row, 1);
        // mimeData() hands ownership to the caller. The events below keep a plain pointer to the
        // data, so it has to live until both are delivered.
        std::unique_ptr<QMimeData> data(users->mimeData(indexes));
        ASSERT_TRUE(data);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // A scroll area receives drags through its viewport, and the enter event comes before the
        // drop as in a real drag.
        QApplication::sendEvent(controller->lineView()->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(controller->lineView()->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    dropRows({1});
    EXPECT_EQ(shownLine(), QStringLiteral("bob: "));
    // The rows are given as 2, 0 but the nicks come out in table order. Several nicks are joined
    // with a comma and end in a space; a single nick starting an empty line gets ": " instead.
    dropRows({2, 0});
    EXPECT_EQ(shownLine(), QStringLiteral("bob: ana,carl "));
}

TEST_F(QRInputLineWindowTest, TypingIntoTheMessageViewTypesIntoTheInputLine)
{
    controller->channelView()->setFocus();
    // Every key is sent to the message view, including those after the focus has moved, and all of
    // them must arrive in the line.
    QTest::keyClicks(controller->channelView(), QStringLiteral("hey you"));
    EXPECT_EQ(shownLine(), QStringLiteral("hey you"));
    // Asks the window for its focus widget, which does not depend on the window being the active
    // one.
    EXPECT_EQ(controller->window()->focusWidget(), controller->lineView());
    // The view's own keys stay with it.
    controller->channelView()->setFocus();
    QTest::keyClick(controller->channelView(), Qt::Key_C, Qt::ControlModifier);
    // In the input line PageUp would change the context; here it belongs to the view, so neither
    // the text nor the focus moves.
    QTest::keyClick(controller->channelView(), Qt::Key_PageUp);
    EXPECT_EQ(shownLine(), QStringLiteral("hey you"));
    EXPECT_EQ(controller->window()->focusWidget(), controller->channelView());
}
