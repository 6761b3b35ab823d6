// Commands typed while the connection registers, in the real program under Xvfb against ngircd,
// with a relay that holds the server's replies back until the test lets them through (as a real
// network's server takes seconds to welcome a client): a /join and a /msg typed right after the
// connect are said to wait, and are carried out in order once the welcome comes (irssi in the
// channel sees the join, then the line), and a /part typed after the /join leaves the channel
// (irssi sees the join, then the part, and quor's outline has no such channel); when the server
// ends the link before its welcome instead, the command is refused in the window where it was
// typed, with the reason.
#include "HeldRelay.h"
#include "QuorPeersFixture.h"

#include <gtest/gtest.h>

namespace {

const QString HeldText = QStringLiteral("will be carried out as soon as the server welcomes the connection");

class QuorHeldCommandsPeersTest : public QuorPeersFixture {
protected:
    // Starts quor connecting through relay (nothing joined at start), and waits until the link
    // is up: the server's replies, its welcome among them, wait in the relay.
    void startThrough(const HeldRelay& relay)
    {
        ASSERT_NE(relay.port(), 0);
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1").arg(relay.port())}, &why)) << why.toStdString();
        ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), QStringLiteral("Connected"), 30000)) << quor.describe().toStdString();
        ASSERT_TRUE(waitUntil([&] { return relay.heldBytes() > 0; })) << "the server never answered the relay";
    }
};

} // namespace

TEST_F(QuorHeldCommandsPeersTest, CommandsTypedBeforeTheWelcomeAreCarriedOutInOrderOnceItComes)
{
    HeldRelay relay(server->port());
    startThrough(relay);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor")));
    ASSERT_TRUE(quor.type(QStringLiteral("/msg #quor typed before the welcome")));
    // Each says in the connection's window that it waits.
    ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), QStringLiteral("\"/join #quor\" ") + HeldText))
        << quor.describe().toStdString();
    ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), QStringLiteral("\"/msg #quor typed before the welcome\" ") + HeldText));
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")));

    relay.release();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString() << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("typed before the welcome"));
    })) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    const QString log = irssi->windowLog(QStringLiteral("#quor"));
    EXPECT_LT(log.indexOf(QStringLiteral("-!- quor [")), log.indexOf(QStringLiteral("typed before the welcome")));
    // The channel's view opened in the window.
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QString())) << quor.describe().toStdString();
    quor.screenshot(QStringLiteral("held-commands-joined"));
}

TEST_F(QuorHeldCommandsPeersTest, APartTypedAfterAJoinBeforeTheWelcomeLeavesTheChannel)
{
    HeldRelay relay(server->port());
    startThrough(relay);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor")));
    ASSERT_TRUE(quor.type(QStringLiteral("/part #quor")));
    ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), QStringLiteral("\"/part #quor\" ") + HeldText))
        << quor.describe().toStdString();

    relay.release();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString() << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor ["))
            && irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has left #quor"));
    })) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    // A channel joined after them is answered after them: by then no #quor opened in the window.
    ASSERT_TRUE(irssi->join(QStringLiteral("#after")));
    ASSERT_TRUE(quor.type(QStringLiteral("/join #after")));
    ASSERT_TRUE(joinedIn(QStringLiteral("#after"), QStringLiteral("quor")));
    std::optional<ShownItems> outline;
    ASSERT_TRUE(waitUntil([&] {
        outline = quor.itemView(QStringLiteral("QRChannelTable"));
        return outline && outline->find(QStringLiteral("#after"));
    })) << quor.describe().toStdString();
    EXPECT_EQ(outline->find(QStringLiteral("#quor")), nullptr);
    EXPECT_FALSE(quor.viewOf(QStringLiteral("#quor")));
    quor.screenshot(QStringLiteral("held-commands-parted"));
}

TEST_F(QuorHeldCommandsPeersTest, ACommandTypedBeforeTheServerEndsTheLinkIsRefusedWhereItWasTyped)
{
    // This server wants a password quor does not send: it ends the link instead of welcoming it.
    Peers::NgircdConfig config;
    config.password = QStringLiteral("sesame");
    QString why;
    const std::unique_ptr<RunningPeer> guarded = Peers::startNgircd(config, &why);
    ASSERT_TRUE(guarded) << why.toStdString();
    HeldRelay relay(guarded->port());
    startThrough(relay);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor")));
    ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), QStringLiteral("\"/join #quor\" ") + HeldText))
        << quor.describe().toStdString();

    relay.release();
    const QString refused = QStringLiteral("\"/join #quor\" was not carried out: the connection ended before the "
                                           "server welcomed it (");
    ASSERT_TRUE(shows(QStringLiteral("127.0.0.1"), refused)) << quor.describe().toStdString();
    // The reason is the server's own.
    const std::optional<ShownView> view = quor.viewOf(QStringLiteral("127.0.0.1"), refused);
    ASSERT_TRUE(view && view->find(refused));
    EXPECT_TRUE(view->find(refused)->text.contains(QLatin1String("password"), Qt::CaseInsensitive))
        << view->find(refused)->text.toStdString();
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")));
    quor.screenshot(QStringLiteral("held-commands-refused"));
}
