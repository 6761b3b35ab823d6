// The DCC chat sheet and the DCC send panel over a session registered on ngircd: the recent nicks
// list and its menu, the connection lists by context id (a connection closed meanwhile is gone
// from the list), the panel's presets and its refusal of a file without a nick.
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"
#include "QuorDCCChatSheet.h"
#include "QuorDCCSendPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Exercises two DCC dialogs through their accessors, with key clicks where Return matters. The
// first test calls a static list helper and needs no session; the others need the registered
// connection that SetUp prepares by joining a room as quorbot. The dialogs find that connection
// through the shared controller, so closing it there must show up in an open sheet. Recent nicks
// live in the shared preferences: SetUp empties them, and the test reads back from there what the
// sheet recorded.
TEST(QuorDCCChatSheetTest, RecentNicksAreNewestFirstAtMostTenAndCaseBlind)
{
    QStringList ten;
    // The list runs from newest to oldest, so nick9 is the oldest here and the one an eleventh
    // name pushes out.
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("nick%1").arg(i);
    // The blanks around the name are trimmed before it is stored, so "newbie" comes first.
    const QStringList eleven = QuorDCCChatSheet::listWithRecentNick(ten, QStringLiteral("  newbie "));
    ASSERT_EQ(eleven.size(), 10);
    EXPECT_EQ(eleven.first(), QStringLiteral("newbie"));
    EXPECT_FALSE(eleven.contains(QStringLiteral("nick9")));
    // BOB matches the stored bob, which is already first, so the list keeps its length, its order
    // and the old spelling.
    EXPECT_EQ(QuorDCCChatSheet::listWithRecentNick({QStringLiteral("bob"), QStringLiteral("ann")}, QStringLiteral("BOB")),
              (QStringList{QStringLiteral("bob"), QStringLiteral("ann")}));
    // A name that is empty once trimmed adds nothing.
    EXPECT_EQ(QuorDCCChatSheet::listWithRecentNick({QStringLiteral("bob")}, QStringLiteral("   ")), QStringList{QStringLiteral("bob")});
}

class QuorDCCSheetsPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        // A skip or fatal assertion inside the base SetUp leaves only that function, so this one
        // has to stop by itself before it uses server.
        if (!peersUp())
            return;
        ASSERT_TRUE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))));
        QuorPreferences::sharedPreferences()->setRecentNicks({});
    }
    QString itemOfConnection() const
    {
        // The nick in this text is the one SetUp registers with; change both together.
        return QStringLiteral("%1 (quorbot:%2)").arg(connection->contextName(), connection->realIRCHostName());
    }
    static QStringList menuNicks(QMenu* menu)
    {
        QStringList nicks;
        // Actions that carry no data are not nicks and are passed over, while menu order is kept
        // for the comparison.
        for (QAction* action : menu->actions())
            if (action->data().isValid())
                nicks << action->data().toString();
        return nicks;
    }
};

TEST_F(QuorDCCSheetsPeersTest, TheChatSheetListsRegisteredConnectionsAndRecordsNicksOnReturn)
{
    QuorDCCChatSheet sheet(QStringLiteral("DCC Chat..."), QuorConnectionController::sharedConnectionController());
    sheet.show();
    ASSERT_EQ(sheet.connectionsPopUp()->count(), 1);
    EXPECT_EQ(sheet.connectionsPopUp()->currentText(), itemOfConnection());
    EXPECT_EQ(sheet.connectionID(), connection->contextID());
    EXPECT_EQ(sheet.sslSwitch()->text(), QStringLiteral("Use secure connection (SSL/TLS)"));
    // Accept needs a nick.
    EXPECT_FALSE(sheet.acceptButton()->isEnabled());
    // Each Return records one nick, so afterwards old9 is first and old0 last. The list is then
    // full, and irsbot has to push old0 out.
    for (int i = 0; i < 10; ++i) {
        sheet.setNick(QStringLiteral("old%1").arg(i));
        QTest::keyClick(sheet.nickField(), Qt::Key_Return);
    }
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    sheet.setResult(0);
    sheet.show();
    sheet.setNick(QStringLiteral("irsbot"));
    EXPECT_TRUE(sheet.acceptButton()->isEnabled());
    QTest::keyClick(sheet.nickField(), Qt::Key_Return);
    const QStringList recent = QuorPreferences::sharedPreferences()->recentNicks();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), QStringLiteral("irsbot"));
    EXPECT_FALSE(recent.contains(QStringLiteral("old0")));
    EXPECT_EQ(menuNicks(sheet.recentNicksMenu()), recent);
    EXPECT_EQ(sheet.nick(), QStringLiteral("irsbot"));
    EXPECT_FALSE(sheet.useSSL());

    // The connection closes while the sheet is open: it leaves the list and accept goes grey.
    QuorConnectionController::sharedConnectionController()->closeConnection(connection, QString());
    // The closing is waited for with a time limit, since the list need not be empty as soon as the
    // call returns.
    ASSERT_TRUE(waitUntil([&] { return sheet.connectionsPopUp()->count() == 0; }, 20000));
    EXPECT_EQ(sheet.connectionID(), 0);
    // The nick is still irsbot, so it is the lack of a connection that turns accept off.
    EXPECT_FALSE(sheet.acceptButton()->isEnabled());
}

TEST_F(QuorDCCSheetsPeersTest, TheSendPanelStartsFromItsPresetsEveryTime)
{
    QTemporaryDir folder;
    // A new panel is built in each round. The buffer changed at the end of the first round must
    // not show in the second, which expects 8192 again.
    for (bool visor : {true, false}) {
        QuorDCCSendPanel panel(QuorConnectionController::sharedConnectionController(), visor ? QStringLiteral("irsbot") : QString(),
                               folder.path(), connection->contextID(), visor);
        EXPECT_EQ(panel.nick(), visor ? QStringLiteral("irsbot") : QString());
        EXPECT_EQ(panel.bufferPopUp()->currentText(), QStringLiteral("8192"));
        EXPECT_EQ(panel.bufferSize(), 8192);
        EXPECT_FALSE(panel.turbo());
        EXPECT_FALSE(panel.useSSL());
        EXPECT_EQ(panel.openDCCVisor(), visor);
        EXPECT_EQ(panel.sslBox()->text(), QStringLiteral("Use secure connection (SSL/TLS)"));
        EXPECT_EQ(panel.connectionsPopUp()->currentText(), itemOfConnection());
        EXPECT_EQ(panel.connectionID(), connection->contextID());
        // The argument is a choice and not a size: 7 gives 65536.
        panel.setSendBuffer(7);
        EXPECT_EQ(panel.bufferSize(), 65536);
    }
}

TEST_F(QuorDCCSheetsPeersTest, TheSendPanelTakesNoFileWithoutANick)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QuorDCCSendPanel panel(QuorConnectionController::sharedConnectionController(), QString(), folder.path(),
                           connection->contextID(), false);
    panel.show();
    panel.selectFile(path);
    // With no nick, accept leaves the panel open and its result unset, although a file is
    // selected.
    panel.accept();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_NE(panel.result(), QDialog::Accepted);
    panel.setTargetNick(QStringLiteral("irsbot"));
    panel.selectFile(path);
    panel.accept();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.selectedFiles(), QStringList{path});
}

} // namespace
