// The peers the end-to-end tests talk to, each against a real ngircd: irssi and weechat on one
// channel, a crowd of 500 raw clients joining and leaving (as ngircd and irssi list them), and a
// user whose client speaks the mircryption forms, read back by our Blowfish engine; and a peer
// that only counts as started once it listens on its port itself.
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "MircryptionPeer.h"
#include "Peers.h"
#include "QRMIRCryption.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "WeechatPeer.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

TEST(PeersTest, IrssiAndWeechatShareAChannel)
{
    QString why;
    auto server = Peers::startNgircd(Peers::withOperator(QStringLiteral("admin"), QStringLiteral("secret")), &why);
    REQUIRE_PEER(server, why);
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);
    auto weechat = WeechatPeer::start(server->port(), QStringLiteral("weebot"), &why);
    REQUIRE_PEER(weechat, why);

    ASSERT_TRUE(irssi->join(QStringLiteral("#c"))) << irssi->screen().toStdString();
    ASSERT_TRUE(weechat->join(QStringLiteral("#c"))) << weechat->log().toStdString();

    ASSERT_TRUE(weechat->say(QStringLiteral("#c"), QStringLiteral("hello from weechat")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#c")).contains(QStringLiteral("weebot> hello from weechat"));
    })) << irssi->windowLog(QStringLiteral("#c")).toStdString();
    irssi->type(QStringLiteral("/msg #c hello from irssi; with a semicolon;"));
    EXPECT_TRUE(waitUntil([&] {
        return weechat->messagesFrom(QStringLiteral("irsbot"), QStringLiteral("#c"))
            .contains(QStringLiteral("hello from irssi; with a semicolon;"));
    })) << weechat->log(QStringLiteral("#c")).toStdString();

    // irssi made the channel, so it holds the operator status.
    EXPECT_EQ(irssi->names(QStringLiteral("#c")), QStringList({QStringLiteral("@irsbot"), QStringLiteral("weebot")}));
    irssi->type(QStringLiteral("/mode #c +kv sesame weebot"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("mode/#c [+kv sesame weebot] by irsbot")));
    EXPECT_EQ(irssi->modes(QStringLiteral("#c")), QStringLiteral("+k sesame"));
    EXPECT_EQ(irssi->names(QStringLiteral("#c")), QStringList({QStringLiteral("+weebot"), QStringLiteral("@irsbot")}));

    // A burst leaves weechat at once and reaches irssi whole: no delay on either side.
    ASSERT_TRUE(weechat->burst(QStringLiteral("#c"), 200, QStringLiteral("burst line")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#c")).count(QStringLiteral("weebot> burst line")) == 200;
    })) << irssi->windowLog(QStringLiteral("#c")).count(QStringLiteral("weebot> burst line"));

    irssi->type(QStringLiteral("/oper admin secret"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("You are now an IRC Operator"))) << irssi->logs().toStdString();
}

TEST(PeersTest, AnotherProgramListeningOnThePortIsNotTakenForThePeer)
{
    // A test running in parallel may start listening on the port a peer was given before the
    // peer gets to it; the peer then fails to bind, and this one must not count as started.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QString sleep = Peers::findProgram(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    RunningPeer peer;
    QString why;
    EXPECT_FALSE(peer.start(sleep, {QStringLiteral("30")}, other.serverPort(), &why, 800));
    EXPECT_TRUE(why.contains(QStringLiteral("did not accept"))) << why.toStdString();
    EXPECT_FALSE(peer.isRunning());
}

TEST(PeersTest, FiveHundredClientsJoinAndLeaveAChannel)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    auto watcher = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("watch"));
    REQUIRE_PEER(watcher, why);
    auto crowd = IrcCrowd::start(server->port(), 500, &why);
    REQUIRE_PEER(crowd, why);
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);

    ASSERT_TRUE(watcher->join(QStringLiteral("#c"))) << watcher->lastError().toStdString();
    ASSERT_TRUE(irssi->join(QStringLiteral("#c"))) << irssi->screen().toStdString();
    ASSERT_TRUE(crowd->join(QStringLiteral("#c"))) << crowd->lastError().toStdString();
    QStringList expected{QStringLiteral("@watch0"), QStringLiteral("irsbot")};
    for (int i = 0; i < crowd->count(); ++i)
        expected.append(crowd->nick(i));
    expected.sort();
    EXPECT_EQ(watcher->names(QStringLiteral("#c")), expected) << watcher->lastError().toStdString();
    // irssi's own list, many lines of columns, says the same once it has seen every JOIN.
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd499 [~crowd499@127.0.0.1] has joined #c")));
    EXPECT_EQ(irssi->names(QStringLiteral("#c")), expected);

    ASSERT_TRUE(crowd->say(QStringLiteral("#c"), QStringLiteral("hello"), 0, 9)) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->part(QStringLiteral("#c"), QStringLiteral("bye"), 0, 249)) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->quit(QStringLiteral("gone"), 250)) << crowd->lastError().toStdString();
    const QStringList remaining{QStringLiteral("@watch0"), QStringLiteral("irsbot")};
    EXPECT_EQ(watcher->names(QStringLiteral("#c")), remaining);
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd499 [~crowd499@127.0.0.1] has quit")));
    EXPECT_EQ(irssi->names(QStringLiteral("#c")), remaining);
    const QMap<QString, int> heard = watcher->heard();
    EXPECT_EQ(heard.value(QStringLiteral("JOIN")), 501); // the crowd and irssi
    EXPECT_EQ(heard.value(QStringLiteral("PRIVMSG")), 10);
    EXPECT_EQ(heard.value(QStringLiteral("PART")), 250);
    EXPECT_EQ(heard.value(QStringLiteral("QUIT")), 250);
}

TEST(PeersTest, MircryptionTextDecryptsWithOurEngine)
{
    const QString key = QStringLiteral("s\u00e9same ouvre-toi");
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    auto sender = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), key, &why);
    REQUIRE_PEER(sender, why);
    auto listener = MircryptionPeer::start(server->port(), QStringLiteral("ears"), key, &why);
    REQUIRE_PEER(listener, why);
    ASSERT_TRUE(sender->join(QStringLiteral("#c"))) << sender->lastError().toStdString();
    ASSERT_TRUE(listener->join(QStringLiteral("#c"))) << listener->lastError().toStdString();

    const QString ecbText = QStringLiteral("in ECB: gr\u00fc\u00dfe \u65e5\u672c");
    const QString cbcText = QStringLiteral("in CBC, longer than one block of eight bytes");
    const std::optional<QString> ecbWire = sender->sayECB(QStringLiteral("#c"), ecbText);
    const std::optional<QString> cbcWire = sender->sayCBC(QStringLiteral("#c"), cbcText);
    ASSERT_TRUE(ecbWire && cbcWire) << sender->lastError().toStdString();
    EXPECT_TRUE(ecbWire->startsWith(QStringLiteral("+OK ")) && !ecbWire->startsWith(QStringLiteral("+OK *")));
    EXPECT_TRUE(cbcWire->startsWith(QStringLiteral("+OK *")));

    // What arrived on the wire, read by our engine with the same key in each mode.
    ASSERT_TRUE(waitUntil([&] { return listener->heard().size() == 2; }));
    const QList<MircryptionPeer::Heard> heard = listener->heard();
    EXPECT_EQ(heard[0].from, QStringLiteral("fishy"));
    EXPECT_EQ(heard[0].wire, *ecbWire);
    EXPECT_EQ(heard[1].wire, *cbcWire);
    QString plain;
    EXPECT_EQ(QRMIRCryption(key, QString()).decryptString(heard[0].wire, plain), QRCryptEngine::StatusSuccess);
    EXPECT_EQ(plain, ecbText);
    EXPECT_EQ(QRMIRCryption(QStringLiteral("cbc:") + key, QString()).decryptString(heard[1].wire, plain),
              QRCryptEngine::StatusSuccess);
    EXPECT_EQ(plain, cbcText);

    // And the other way: text our engine encrypted, as the peer reads it.
    QString ours;
    ASSERT_EQ(QRMIRCryption(QStringLiteral("cbc:") + key, QString()).encryptString(QStringLiteral("from us"), ours),
              QRCryptEngine::StatusSuccess);
    ASSERT_TRUE(sender->sayPlain(QStringLiteral("#c"), ours));
    ASSERT_TRUE(waitUntil([&] { return listener->heard().size() == 3; }));
    EXPECT_EQ(listener->heard()[2].plain, QByteArray("from us"));
}

} // namespace
