// The toolbar against a real server (ngircd), offscreen: the connection item reads Disconnect
// while a session is registered, Reconnect once the server dropped it and reconnects it, and
// disconnects it; the join field joins a channel on the server and opens the query of a nick.
#include "IRCConnection.h"
#include "ScriptHostFakes.h"
#include "IRCQuery.h"
#include "Peers.h"
#include "QRScriptHost.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "toolbar/QRComboTextField.h"
#include "toolbar/QRToolbarController.h"
#include "QRToolbarItems.h"

#include <QAction>

namespace {

class QRToolbarPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd(Peers::withOperator(QStringLiteral("admin"), QStringLiteral("secret")), &why);
        ASSERT_TRUE(server) << why.toStdString();
        windows = std::make_unique<QuorWindowController>(&controller, &scripts);
        toolbar = windows->toolbarController();
        windows->showWindow();
    }
    void TearDown() override
    {
        windows.reset();
        SessionFixture::TearDown();
    }

    QAction* connectionItem() const { return toolbar->itemForIdentifier(QRToolbarItems::Connection); }

    // Waits until the connection item reads label (validated as the mouse coming to it would).
    bool connectionItemReads(const QString& label)
    {
        return waitUntil([&] {
            toolbar->validateVisibleItems();
            return connectionItem()->text() == label;
        }, 15000);
    }

    std::unique_ptr<RunningPeer> server;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
    QRToolbarController* toolbar = nullptr;
};

} // namespace

TEST_F(QRToolbarPeersTest, TheConnectionItemFollowsTheSessionAndActsOnIt)
{
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    EXPECT_EQ(connectionItem()->text(), QStringLiteral("Connect"));
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("tooly")));
    ASSERT_NE(connection, nullptr);
    // Registered, the window shows the connection (from its first attempt on), and the item and
    // the join field follow without being asked.
    ASSERT_TRUE(waitUntil([&] { return windows->currentContext() == connection; }));
    EXPECT_TRUE(waitUntil([&] {
        return connectionItem()->text() == QStringLiteral("Disconnect") && !toolbar->joinField()->isReadOnly();
    })) << connectionItem()->text().toStdString();

    // The server drops the session: the item offers to reconnect, and does.
    connection->sendCommand(QStringLiteral("OPER admin secret"));
    connection->sendCommand(QStringLiteral("KILL tooly :dropped by the test"));
    ASSERT_TRUE(connectionItemReads(QStringLiteral("Reconnect"))) << connectionItem()->text().toStdString();
    EXPECT_TRUE(toolbar->joinField()->isReadOnly());
    connectionItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return connection->isRegistered(); }, 20000));
    EXPECT_TRUE(connectionItemReads(QStringLiteral("Disconnect")));

    // Disconnect closes it: no connection is left, so the item reads Connect.
    connectionItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return controller.numberOfRunningConnections() == 0; }, 15000));
    EXPECT_TRUE(connectionItemReads(QStringLiteral("Connect")));
}

TEST_F(QRToolbarPeersTest, TheJoinFieldJoinsAChannelAndOpensTheQueryOfANick)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("joiner")));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return windows->currentContext() == connection; }));
    toolbar->joinField()->setText(QStringLiteral("#fromfield"));
    Q_EMIT toolbar->joinField()->returnPressed();
    const IRCChannelPtr channel = joinedChannel(connection, QStringLiteral("#fromfield"));
    ASSERT_TRUE(channel);
    // A joined channel is shown, and the focus goes back to the input line.
    EXPECT_TRUE(waitUntil([&] { return windows->currentContext() == channel.get(); }));

    toolbar->joinField()->setText(QStringLiteral("somebody"));
    Q_EMIT toolbar->joinField()->returnPressed();
    ASSERT_TRUE(waitUntil([&] {
        auto* query = qobject_cast<IRCQuery*>(windows->currentContext());
        return query && query->contextName() == QStringLiteral("somebody");
    })) << (windows->currentContext() ? windows->currentContext()->contextName().toStdString() : "none");
    EXPECT_EQ(toolbar->joinField()->recentChannels(), (QStringList{QStringLiteral("somebody"), QStringLiteral("#fromfield")}));
}
