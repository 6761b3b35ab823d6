// Messages and CTCP between our connection and real clients on a real ngircd: irssi's CTCP
// requests and how irssi shows our answers, actions both ways, mircryption text decrypted in our
// channel, a weechat burst against our flood protection and ignore list, a 100-line paste through
// an ngircd that paces its clients shown in full (also when the connection thread is held for two
// seconds in its middle and reads what came meanwhile at once), a sender relayed unpaced at 20 lines a second
// dropped, and a CTCP flood from a crowd of nicks against our answer budget.
#include "FakeEngineServices.h"
#include "IRCCTCPAnswerBudget.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCParser.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "MircryptionPeer.h"
#include "Peers.h"
#include "QRCryptManager.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "WeechatPeer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class MessagesPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        m_saved = {preferences->floodProtection(), preferences->floodAfter(), preferences->floodRate(),
                   preferences->floodWarning()};
        QString why;
        server = Peers::startNgircd({}, &why);
        m_why = why;
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setFloodProtection(m_saved.flood);
        preferences->setFloodAfter(m_saved.after);
        preferences->setFloodRate(m_saved.rate);
        preferences->setFloodWarning(m_saved.warning);
    }

    // The flood settings a user has who never changed them.
    static void useDefaultFloodSettings()
    {
        const QVariantMap defaults = QuorPreferences::defaultValues();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setFloodProtection(defaults.value(QStringLiteral("FloodProtection")).toBool());
        preferences->setFloodAfter(defaults.value(QStringLiteral("FloodAfter")).toInt());
        preferences->setFloodRate(defaults.value(QStringLiteral("FloodRate")).toInt());
        preferences->setFloodWarning(defaults.value(QStringLiteral("FloodWarning")).toBool());
    }

    // Our connection registered on the server and joined to channel (null when that failed).
    IRCChannelPtr joinOurs(const QString& channel)
    {
        QVariantMap profile = loopbackProfile(server->port(), QStringLiteral("quorbot"));
        profile.insert(QStringLiteral("CTCPFinger"), QStringLiteral("a quor user"));
        profile.insert(QStringLiteral("CTCPUserinfo"), QStringLiteral("likes tests"));
        return connectAndJoin(profile, channel, &connection);
    }

    // Waits until our context shows text (as a whole line).
    bool shows(QObject* context, const QString& text) const
    {
        return waitUntil([&] { return recorder.hasLine(context, text); });
    }

    std::unique_ptr<RunningPeer> server;
    IRCConnection* connection = nullptr;
    QString m_why;

private:
    struct Saved {
        bool flood;
        int after;
        int rate;
        bool warning;
    } m_saved{};
};

TEST_F(MessagesPeersTest, IrssiAsksForEveryAnswerAndShowsIt)
{
    REQUIRE_PEER(server, m_why);
    QString why;
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);
    // One person asking eight things in a row is no flood for this test.
    QuorPreferences::sharedPreferences()->setFloodProtection(false);
    ASSERT_TRUE(joinOurs(QStringLiteral("#c")));

    const struct {
        const char* command;    // what is typed into irssi
        const char* irssiShows; // part of the line irssi prints for our answer
        const char* weShow;
    } cases[] = {
        // irssi's /ping sends its clock and reads the delay from the time stamp we echo.
        {"/ping quorbot", " seconds", "CTCP PING from irsbot"},
        {"VERSION", "Quor v0.9.9 - Linux", "CTCP VERSION from irsbot"},
        {"TIME", "CTCP TIME reply from quorbot", "CTCP TIME from irsbot"},
        {"CLIENTINFO", "ACTION CLIENTINFO DCC ERRMSG FINGER PING SOUND SOURCE TIME USERINFO VERSION",
         "CTCP CLIENTINFO from irsbot"},
        {"FINGER", "a quor user :idle", "CTCP FINGER from irsbot"},
        {"USERINFO", "likes tests", "CTCP USERINFO from irsbot"},
        {"SOURCE", "\"Quor v0.9.9\" -", "CTCP SOURCE from irsbot"},
        {"FOO", "FOO unsupported command", "CTCP FOO unknown command from irsbot"},
    };
    for (const auto& c : cases) {
        // Eight things from one person in a few seconds are more than one sender's share of the
        // answers: each is asked here with the share whole again.
        std::atomic<bool> fresh{false};
        connection->performOnConnectionThread([&] {
            connection->parser()->ctcpAnswerBudget().setClock({});
            fresh = true;
        });
        ASSERT_TRUE(waitUntil([&] { return fresh.load(); }));
        const QString command = QString::fromUtf8(c.command);
        irssi->type(command.startsWith(u'/') ? command : QStringLiteral("/ctcp quorbot ") + command);
        EXPECT_TRUE(irssi->waitForLog(QString::fromUtf8(c.irssiShows))) << c.command << "\n"
                                                                         << irssi->logs().toStdString();
        EXPECT_TRUE(shows(connection, QString::fromUtf8(c.weShow))) << c.command;
    }
    EXPECT_TRUE(irssi->logs().contains(QRegularExpression(QStringLiteral("CTCP PING reply from quorbot: \\d+\\.\\d+ seconds"))))
        << irssi->logs().toStdString();
    // Idle since this session began, not since 1970, when nothing has been said yet.
    const QRegularExpressionMatch idle =
        QRegularExpression(QStringLiteral("a quor user :idle (\\d+) second")).match(irssi->logs());
    ASSERT_TRUE(idle.hasMatch());
    EXPECT_LT(idle.captured(1).toLongLong(), 3600);
}

TEST_F(MessagesPeersTest, ActionsGoBothWaysWithTheirColons)
{
    REQUIRE_PEER(server, m_why);
    QString why;
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);
    ASSERT_TRUE(irssi->join(QStringLiteral("#c")));
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);

    irssi->type(QStringLiteral("/me smiles :)"));
    EXPECT_TRUE(shows(channel.get(), QStringLiteral("smiles :)")));
    irssi->type(QStringLiteral("/me :waves"));
    EXPECT_TRUE(shows(channel.get(), QStringLiteral(":waves")));
    const QList<PostedNotification> posted = recorder.named(QStringLiteral("MessageNeedDisplay"), channel.get());
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_EQ(posted.last().type, 9);
    EXPECT_EQ(posted.last().from, QStringLiteral("irsbot"));

    connection->sendCTCPACTION(QStringLiteral("nods :D"), QStringLiteral("#c"));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#c")).contains(QStringLiteral("quorbot nods :D")); }))
        << irssi->windowLog(QStringLiteral("#c")).toStdString();
}

TEST_F(MessagesPeersTest, MircryptionTextIsReadInAChannelWithTheKey)
{
    REQUIRE_PEER(server, m_why);
    const QString key = QStringLiteral("s\u00e9same ouvre-toi");
    QString why;
    auto fishy = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), key, &why);
    REQUIRE_PEER(fishy, why);
    ASSERT_TRUE(fishy->join(QStringLiteral("#c"))) << fishy->lastError().toStdString();
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);
    QRCryptManager& crypt = QRCryptManager::sharedCryptManager();

    channel->setCryptEngine(crypt.newCryptEngineWithName(QStringLiteral("MIRCryption"), key, key));
    ASSERT_TRUE(fishy->sayECB(QStringLiteral("#c"), QStringLiteral("in ECB: gr\u00fc\u00dfe")));
    EXPECT_TRUE(shows(channel.get(), QStringLiteral("in ECB: gr\u00fc\u00dfe")));

    const QString cbcKey = QStringLiteral("cbc:") + key;
    channel->setCryptEngine(crypt.newCryptEngineWithName(QStringLiteral("MIRCryption"), cbcKey, cbcKey));
    ASSERT_TRUE(fishy->sayCBC(QStringLiteral("#c"), QStringLiteral("in CBC, more than one block")));
    EXPECT_TRUE(shows(channel.get(), QStringLiteral("in CBC, more than one block")));

    // Without the key the text is shown as it came.
    channel->setCryptEngine(nullptr);
    const std::optional<QString> wire = fishy->sayECB(QStringLiteral("#c"), QStringLiteral("sealed"));
    ASSERT_TRUE(wire);
    EXPECT_TRUE(shows(channel.get(), *wire));
}

// An encrypted line whose text has a stray Latin-1 byte among UTF-8 is read as a line in clear
// is: the UTF-8 as UTF-8, the byte as its Latin character. It is shown, not refused.
TEST_F(MessagesPeersTest, AnEncryptedLineWithAStrayLatin1ByteIsReadAsALineInClear)
{
    REQUIRE_PEER(server, m_why);
    const QString key = QStringLiteral("s\u00e9same ouvre-toi");
    QString why;
    auto fishy = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), key, &why);
    REQUIRE_PEER(fishy, why);
    ASSERT_TRUE(fishy->join(QStringLiteral("#c"))) << fishy->lastError().toStdString();
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);
    QRCryptManager& crypt = QRCryptManager::sharedCryptManager();
    for (const bool cbc : {false, true}) {
        SCOPED_TRACE(cbc ? "CBC" : "ECB");
        const QString usedKey = cbc ? QStringLiteral("cbc:") + key : key;
        channel->setCryptEngine(crypt.newCryptEngineWithName(QStringLiteral("MIRCryption"), usedKey, usedKey));
        const QByteArray bytes = cbc ? QByteArrayLiteral("caf\xe9 cbc cr\xc3\xa8me") : QByteArrayLiteral("caf\xe9 ecb cr\xc3\xa8me");
        ASSERT_TRUE(fishy->sayBytes(QStringLiteral("#c"), bytes, cbc)) << fishy->lastError().toStdString();
        EXPECT_TRUE(shows(channel.get(), cbc ? QStringLiteral("caf\u00e9 cbc cr\u00e8me") : QStringLiteral("caf\u00e9 ecb cr\u00e8me")))
            << recorder.lines(channel.get()).join(u'\n').toStdString();
    }
    EXPECT_TRUE(recorder.lines(channel.get()).filter(QStringLiteral("failed to decode")).isEmpty())
        << recorder.lines(channel.get()).join(u'\n').toStdString();
}

TEST_F(MessagesPeersTest, AWeechatBurstTripsFloodProtectionOnceAndIgnoredSendersAreDropped)
{
    REQUIRE_PEER(server, m_why);
    QString why;
    auto weechat = WeechatPeer::start(server->port(), QStringLiteral("weebot"), &why);
    REQUIRE_PEER(weechat, why);
    auto watcher = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("watch"));
    REQUIRE_PEER(watcher, why);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setFloodProtection(true);
    preferences->setFloodAfter(3);
    preferences->setFloodRate(3);
    preferences->setFloodWarning(true);
    ASSERT_TRUE(weechat->join(QStringLiteral("#c")));
    ASSERT_TRUE(watcher->join(QStringLiteral("#c")));
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);

    ASSERT_TRUE(weechat->burst(QStringLiteral("#c"), 30, QStringLiteral("burst line")));
    // The watcher heard the whole burst, so the server has sent it to us too; its own line then
    // comes after it.
    ASSERT_TRUE(waitUntil([&] { return watcher->heard().value(QStringLiteral("PRIVMSG")) == 30; }));
    ASSERT_TRUE(watcher->say(QStringLiteral("#c"), QStringLiteral("after the burst")));
    ASSERT_TRUE(shows(channel.get(), QStringLiteral("after the burst")));
    const qsizetype shownBurst = recorder.lines(channel.get()).count(QStringLiteral("burst line"));
    EXPECT_GE(shownBurst, 3);
    EXPECT_LT(shownBurst, 30);
    EXPECT_EQ(recorder.lines(connection).count(QStringLiteral("PUBLIC flooding detected from weebot")), 1);

    // An ignored sender's messages never reach the channel.
    connection->ignoreManager()->addIgnore(QStringLiteral("weebot!*@*"), QRIgnore::Public, 0);
    ASSERT_TRUE(weechat->say(QStringLiteral("#c"), QStringLiteral("you cannot hear me")));
    ASSERT_TRUE(waitUntil([&] { return watcher->heard().value(QStringLiteral("PRIVMSG")) == 31; }));
    ASSERT_TRUE(watcher->say(QStringLiteral("#c"), QStringLiteral("but you hear me")));
    ASSERT_TRUE(shows(channel.get(), QStringLiteral("but you hear me")));
    EXPECT_FALSE(recorder.hasLine(channel.get(), QStringLiteral("you cannot hear me")));
    connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("weebot!*@*"));
}

TEST_F(MessagesPeersTest, AHundredLinePasteThroughNgircdIsShownInFullWithTheDefaultSettings)
{
    // ngircd as installed: it paces each client, relaying a paste three lines at each second.
    Peers::NgircdConfig paced;
    paced.maxPenaltyTime = -1;
    QString why;
    const std::unique_ptr<RunningPeer> pacing = Peers::startNgircd(paced, &why);
    REQUIRE_PEER(pacing, why);
    auto paster = IrcCrowd::start(pacing->port(), 1, &why, QStringLiteral("paster"));
    REQUIRE_PEER(paster, why);
    useDefaultFloodSettings();
    ASSERT_TRUE(paster->join(QStringLiteral("#c")));
    const IRCChannelPtr channel =
        connectAndJoin(loopbackProfile(pacing->port(), QStringLiteral("quorbot")), QStringLiteral("#c"), &connection);
    ASSERT_TRUE(channel);

    // A connection thread kept busy for two seconds in the middle of the paste (once the tenth line
    // is shown) reads the lines ngircd relayed meanwhile at once, as a loaded machine makes it do.
    bool held = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!held && recorder.lines(channel.get()).contains(QStringLiteral("pasted line 10"))) {
            held = true;
            watch.stop();
            connection->performOnConnectionThread([] { QThread::sleep(2); });
        }
    });
    watch.start();
    ASSERT_TRUE(paster->paste(0, QStringLiteral("#c"), 100, QStringLiteral("pasted line"))) << paster->lastError().toStdString();
    ASSERT_TRUE(paster->say(QStringLiteral("#c"), QStringLiteral("paste over")));
    ASSERT_TRUE(shows(channel.get(), QStringLiteral("paste over")));
    EXPECT_TRUE(held) << "the tenth line was not shown while the paste came in";
    QStringList shown = recorder.lines(channel.get()).filter(QRegularExpression(QStringLiteral("^pasted line \\d+$")));
    EXPECT_EQ(shown.size(), 100);
    QStringList expected;
    for (int i = 1; i <= 100; ++i)
        expected.append(QStringLiteral("pasted line %1").arg(i));
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("PUBLIC flooding detected from paster0")));
}

TEST_F(MessagesPeersTest, TwentyLinesASecondRelayedUnpacedAreDroppedAndTheFloodIsToldInItsChannel)
{
    // The test server relays without pacing, as a server or bouncer that does not pace its clients.
    REQUIRE_PEER(server, m_why);
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 2, &why, QStringLiteral("flooder"));
    REQUIRE_PEER(crowd, why);
    useDefaultFloodSettings();
    ASSERT_TRUE(crowd->join(QStringLiteral("#c")));
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);

    ASSERT_TRUE(crowd->pace(0, QStringLiteral("#c"), 100, 20.0, QStringLiteral("fast line"))) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->say(QStringLiteral("#c"), QStringLiteral("flood over"), 1, 1));
    ASSERT_TRUE(shows(channel.get(), QStringLiteral("flood over")));
    const qsizetype shownFast =
        recorder.lines(channel.get()).filter(QRegularExpression(QStringLiteral("^fast line \\d+$"))).size();
    EXPECT_GE(shownFast, QuorPreferences::sharedPreferences()->floodAfter());
    EXPECT_LT(shownFast, 50);
    // Told in the channel and the console, once a flood, not once a dropped line (a sender that
    // the machine's load holds up for a moment makes two floods of one).
    const QString warning = QStringLiteral("PUBLIC flooding detected from flooder0");
    const qsizetype warnings = recorder.lines(channel.get()).count(warning);
    EXPECT_GE(warnings, 1);
    EXPECT_LT(warnings, (100 - shownFast) / 4);
    EXPECT_EQ(recorder.lines(connection).count(warning), warnings);
}

TEST_F(MessagesPeersTest, ACTCPFloodFromACrowdGetsOnlyTheBudgetedAnswers)
{
    REQUIRE_PEER(server, m_why);
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 40, &why);
    REQUIRE_PEER(crowd, why);
    ASSERT_TRUE(crowd->join(QStringLiteral("#c"))) << crowd->lastError().toStdString();
    const IRCChannelPtr channel = joinOurs(QStringLiteral("#c"));
    ASSERT_TRUE(channel);
    FakeScriptEvents events;

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(crowd->say(QStringLiteral("#c"), QStringLiteral("\x01VERSION\x01"))) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->raw(0, QStringLiteral("PRIVMSG #c :flood over")));
    ASSERT_TRUE(shows(channel.get(), QStringLiteral("flood over")));
    const qint64 refills = clock.elapsed() / IRCCTCPAnswerBudget::RefillMs;

    // What went out, as the send layer shows it to scripts.
    int answers = 0;
    for (const FakeScriptEvents::Call& call : events.calls()) {
        if (call.type == QStringLiteral("OnSendRaw") && call.params.value(0).startsWith(QStringLiteral("NOTICE crowd")))
            ++answers;
    }
    EXPECT_GE(answers, IRCCTCPAnswerBudget::Burst);
    EXPECT_LE(answers, IRCCTCPAnswerBudget::Burst + refills);
    EXPECT_EQ(recorder.lines(connection).count(QStringLiteral("Too many CTCP requests at once: the excess is not answered")),
              1);
    // Every request still reached the scripts.
    int requests = 0;
    for (const FakeScriptEvents::Call& call : events.calls())
        requests += call.type == QStringLiteral("OnCTCP") ? 1 : 0;
    EXPECT_EQ(requests, crowd->count());
}

} // namespace
