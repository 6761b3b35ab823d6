// Nicks dragged from a users list onto the context outline, offscreen, against ngircd and irssi:
// dropped on a channel of the current connection they are invited there (irssi sees the
// invitation); dropped on the connection's row, their WHOIS comes back into the connection.
#include "IRCConnection.h"
#include "ScriptHostFakes.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRScriptHost.h"
#include "QuorWindowController.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "outline/QRChannelTable.h"
#include "outline/QRUsersTableModel.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

namespace {

class QRUsersDropTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irssi"), &why);
        ASSERT_TRUE(irssi) << why.toStdString();
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
        windows = std::make_unique<QuorWindowController>(&controller, &scripts);
        windows->showWindow();
    }
    void TearDown() override
    {
        windows.reset();
        SessionFixture::TearDown();
    }

    QTreeWidgetItem* rowNamed(const QString& text) const
    {
        for (QTreeWidgetItemIterator it(windows->channelTable()); *it; ++it) {
            if ((*it)->text(0) == text)
                return *it;
        }
        return nullptr;
    }

    void dropNicks(const QString& nicks, QTreeWidgetItem* item) const
    {
        QRChannelTable* outline = windows->channelTable();
        const QPoint at = outline->visualItemRect(item).center();
        QMimeData data;
        data.setData(QRUsersTableModel::UsersMimeType, nicks.toUtf8());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(outline->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(outline->viewport(), &drop);
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
};

} // namespace

TEST_F(QRUsersDropTest, NicksDroppedOnAChannelAreInvitedAndOnTheConnectionAskedWho)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("drops")));
    ASSERT_NE(connection, nullptr);
    connection->sendJOIN(QStringLiteral("#quor"));
    connection->sendJOIN(QStringLiteral("#side"));
    const IRCChannelPtr quor = joinedChannel(connection, QStringLiteral("#quor"));
    const IRCChannelPtr side = joinedChannel(connection, QStringLiteral("#side"));
    ASSERT_TRUE(quor && side);
    windows->reloadOutline();
    windows->toggleContext(quor.get());
    QApplication::processEvents();

    QTreeWidgetItem* sideRow = rowNamed(QStringLiteral("#side"));
    ASSERT_NE(sideRow, nullptr);
    dropNicks(QStringLiteral("irssi"), sideRow);
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("invites you to #side"))) << irssi->logs().toStdString();

    // The drop may rebuild the outline's rows: look the channel's row up again.
    sideRow = rowNamed(QStringLiteral("#side"));
    ASSERT_NE(sideRow, nullptr);
    QTreeWidgetItem* connectionRow = sideRow->parent();
    ASSERT_NE(connectionRow, nullptr);
    const qsizetype before = connection->textBuffer().string().size();
    dropNicks(QStringLiteral("irssi"), connectionRow);
    EXPECT_TRUE(waitUntil([&] {
        return connection->textBuffer().string().mid(before).contains(QStringLiteral("irssi"));
    })) << connection->textBuffer().string().mid(before).toStdString();
}
