// CTCP requests as the parser takes them: actions and where they land, the answer table's display
// lines in both settings, sounds from the network, DCC offers and resumes, and the answer budget
// that keeps a flood from many nicks off the wire. What the answers say is checked on the wire
// (tests/e2e/MessagesCTCPWireTest.cpp).
#include "MessagesTestSupport.h"

#include "IRCCTCPAnswerBudget.h"
#include "QRIgnore.h"

#include <QRegularExpression>

namespace {

class CTCPTest : public MessagesTest {};

const QString NotConnected = QStringLiteral("You are not on an IRC Server!");

TEST_F(CTCPTest, ActionTextIsEverythingAfterTheCommandWord)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const struct {
        const char* sent;
        const char* shown;
    } cases[] = {
        {"smiles :)", "smiles :)"},
        {":waves", ":waves"},
        {"a :b  c ", "a :b  c "},
    };
    for (const auto& c : cases) {
        clearAll();
        feed(QByteArray(":bob!b@host PRIVMSG #c :\x01" "ACTION ") + c.sent + "\x01");
        EXPECT_EQ(linesOn(channel.get()), QStringList{"9|bob|" + QString::fromUtf8(c.shown)}) << c.sent;
        EXPECT_EQ(events.paramsOf(QStringLiteral("OnAction")).value(0), (QStringList{"bob!b@host", "#c", c.shown}));
    }
    // The same for the arguments scripts see of any other request.
    clearAll();
    feed(":bob!b@host PRIVMSG me :\x01" "FOO 1 :two\x01");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnCTCP")).value(0), (QStringList{"bob!b@host", "me", "FOO", "1 :two"}));
    EXPECT_EQ(channel->statistic(QRContext::Statistic::RActionMessages), 3u);
}

TEST_F(CTCPTest, AnActionLandsInItsChannelItsQueryOrOnTheConsole)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const QByteArray action = "\x01" "ACTION waves\x01";
    feed(":bob!b@host PRIVMSG #c :" + action);
    // To us without a query: the console.
    feed(":bob!b@host PRIVMSG ME :" + action);
    // To a target we have nothing open for: the console too.
    feed(":bob!b@host PRIVMSG #other :" + action);
    EXPECT_EQ(linesOn(channel.get()), QStringList{"9|bob|waves"});
    EXPECT_EQ(linesOn(connection.get()), (QStringList{"9|bob|waves", "9|bob|waves"}));
    QList<int> codes;
    for (const FakeActions::Evaluation& e : actions.evaluations())
        codes.append(e.event);
    EXPECT_EQ(codes, (QList<int>{IRCActions::ChannelMessage, IRCActions::PrivateMessage, IRCActions::PrivateMessage}));
    EXPECT_EQ(actions.performances().value(0).display, IRCActions::Action);
    EXPECT_EQ(actions.performances().value(1).channel, nullptr);
    EXPECT_EQ(actions.performances().value(1).context, connection.get());

    // An open query, or one the preference opens, takes it.
    clearAll();
    QuorPreferences::sharedPreferences()->setAutoOpenQueryWindow(true);
    feed(":carol!c@host PRIVMSG me :" + action);
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("carol"));
    ASSERT_TRUE(query);
    EXPECT_EQ(linesOn(query.get()), QStringList{"9|carol|waves"});
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnAction")).value(0), (QStringList{"carol!c@host", "me", "waves"}));

    // A halting handler suppresses the line; a consuming action too.
    clearAll();
    events.halting = {QStringLiteral("OnAction")};
    feed(":bob!b@host PRIVMSG #c :" + action);
    EXPECT_TRUE(shown.isEmpty());
    events.halting.clear();
    actions.consuming = {IRCActions::Action};
    feed(":bob!b@host PRIVMSG #c :" + action);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(CTCPTest, AnEncryptedActionIsDecryptedBeforeScriptsSeeIt)
{
    const std::shared_ptr<QRCryptEngine> engine = mircryption(QStringLiteral("sesame"));
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    channel->setCryptEngine(engine);
    feed(":bob!b@host PRIVMSG #c :\x01" "ACTION " + encrypted(engine, QStringLiteral("hides")).toUtf8() + "\x01");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnAction")).value(0).value(2), QStringLiteral("hides"));
    EXPECT_EQ(linesOn(channel.get()), QStringList{"9|bob|hides"});
}

struct AnswerCase {
    const char* request;
    const char* answered; // the line shown when answered
    const char* ignored;  // the line shown with the preference on
};

TEST_F(CTCPTest, RequestsShowTheirLineAnsweredOrIgnored)
{
    IRCConnection::setLastOutgoingMessageTime(double(QDateTime::currentSecsSinceEpoch() - 5));
    const AnswerCase cases[] = {
        {"CLIENTINFO", "CTCP CLIENTINFO from bob", "CTCP CLIENTINFO from bob ignored!"},
        {"errmsg", "CTCP ERRMSG from bob", "CTCP ERRMSG from bob ignored!"},
        {"FINGER", "CTCP FINGER from bob", "CTCP FINGER from bob ignored!"},
        {"PING 123", "CTCP PING from bob", "CTCP PING from bob ignored!"},
        {"SOURCE", "CTCP SOURCE from bob", "CTCP SOURCE from bob ignored!"},
        {"TIME", "CTCP TIME from bob", "CTCP TIME from bob ignored!"},
        {"USERINFO", "CTCP USERINFO from bob", "CTCP USERINFO from bob ignored!"},
        {"Version", "CTCP VERSION from bob", "CTCP VERSION from bob ignored!"},
        // Unknown requests are answered with an error in both settings.
        {"FOO bar", "CTCP FOO unknown command from bob", "CTCP FOO unknown command from bob"},
    };
    for (bool ignoring : {false, true}) {
        QuorPreferences::sharedPreferences()->setIgnoreCTCPRequests(ignoring);
        for (const AnswerCase& c : cases) {
            clearAll();
            connection->parser()->ctcpAnswerBudget().setClock({});
            feed(QByteArray(":bob!b@host PRIVMSG me :\x01") + c.request + "\x01");
            const QString line = QString::fromUtf8(ignoring ? c.ignored : c.answered);
            // An answer is attempted (and fails here, without a server) exactly when one is due.
            const bool answers = !ignoring || QByteArray(c.request).startsWith("FOO");
            const QStringList expected = answers ? QStringList{"14||" + NotConnected, "8||" + line}
                                                 : QStringList{"8||" + line};
            EXPECT_EQ(linesOn(nullptr) + linesOn(connection.get()), expected) << c.request << " ignoring " << ignoring;
            EXPECT_EQ(events.paramsOf(QStringLiteral("OnCTCP")).size(), 1);
        }
    }
    // A halting handler: no answer and no line.
    clearAll();
    QuorPreferences::sharedPreferences()->setIgnoreCTCPRequests(false);
    events.halting = {QStringLiteral("OnCTCP")};
    feed(":bob!b@host PRIVMSG me :\x01VERSION\x01");
    EXPECT_TRUE(shown.isEmpty());
    // An empty request, and one after the user spoke in the future (a clock set back): nothing.
    clearAll();
    events.halting.clear();
    feed(":bob!b@host PRIVMSG me :\x01\x01");
    IRCConnection::setLastOutgoingMessageTime(double(QDateTime::currentSecsSinceEpoch() + 3600));
    feed(":bob!b@host PRIVMSG me :\x01" "FINGER\x01");
    EXPECT_TRUE(shown.isEmpty());
    IRCConnection::setLastOutgoingMessageTime(0.0);
}

TEST_F(CTCPTest, AFloodOfRequestsFromManyNicksGetsOnlyTheBudgetedAnswers)
{
    qint64 now = 0;
    connection->parser()->ctcpAnswerBudget().setClock([&now] { return now; });
    auto request = [this](int i) {
        feed(":crowd" + QByteArray::number(i) + "!c@host PRIVMSG #c :\x01VERSION\x01");
    };
    for (int i = 0; i < 30; ++i)
        request(i);
    auto answered = [this] {
        return lines().filter(QRegularExpression(QStringLiteral("^CTCP VERSION from crowd\\d+$"))).size();
    };
    EXPECT_EQ(answered(), IRCCTCPAnswerBudget::Burst);
    // The drop is told once for the whole flood.
    const QString dropped = QStringLiteral("Too many CTCP requests at once: the excess is not answered");
    EXPECT_EQ(lines().count(dropped), 1);
    EXPECT_EQ(linesOn(connection.get()).filter(dropped).value(0), "14||" + dropped);
    // Every request still reached the scripts.
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnCTCP")).size(), 30);

    // Time refills the bucket one answer at a time; the flood goes on without a second report.
    clearAll();
    now += IRCCTCPAnswerBudget::RefillMs;
    for (int i = 0; i < 5; ++i)
        request(i);
    EXPECT_EQ(answered(), 1);
    EXPECT_EQ(lines().count(dropped), 0);

    // Once the bucket is full again a new flood is reported again.
    clearAll();
    now += IRCCTCPAnswerBudget::RefillMs * IRCCTCPAnswerBudget::Burst;
    for (int i = 0; i < IRCCTCPAnswerBudget::Burst + 1; ++i)
        request(i);
    EXPECT_EQ(answered(), IRCCTCPAnswerBudget::Burst);
    EXPECT_EQ(lines().count(dropped), 1);
}

TEST(CTCPAnswerBudgetTest, TheBucketRefillsByWholePeriodsUpToItsSize)
{
    qint64 now = 1000;
    IRCCTCPAnswerBudget budget;
    budget.setClock([&now] { return now; });
    using V = IRCCTCPAnswerBudget::Verdict;
    // Each request from a nick of its own: only the connection's bucket counts.
    int asked = 0;
    const auto take = [&] { return budget.take(QStringLiteral("nick%1").arg(asked++)); };
    for (int i = 0; i < IRCCTCPAnswerBudget::Burst; ++i)
        EXPECT_EQ(take(), V::Answer) << i;
    EXPECT_EQ(take(), V::DropAndWarn);
    EXPECT_EQ(take(), V::Drop);
    now += IRCCTCPAnswerBudget::RefillMs - 1;
    EXPECT_EQ(take(), V::Drop);
    now += 1;
    EXPECT_EQ(take(), V::Answer);
    EXPECT_EQ(take(), V::Drop);
    // Half a period waited before the next one counts towards it.
    now += IRCCTCPAnswerBudget::RefillMs * 5 / 2;
    EXPECT_EQ(budget.available(), 2);
    now += IRCCTCPAnswerBudget::RefillMs / 2;
    EXPECT_EQ(budget.available(), 3);
    // A long quiet saves up no more than one burst.
    now += IRCCTCPAnswerBudget::RefillMs * 1000;
    EXPECT_EQ(budget.available(), IRCCTCPAnswerBudget::Burst);
    // A clock that jumps back neither stalls nor refills the bucket.
    for (int i = 0; i < IRCCTCPAnswerBudget::Burst; ++i)
        take();
    now -= 100000;
    EXPECT_EQ(take(), V::DropAndWarn);
    now += IRCCTCPAnswerBudget::RefillMs;
    EXPECT_EQ(take(), V::Answer);
}

TEST(CTCPAnswerBudgetTest, OneSenderTakesNoMoreThanItsShareOfTheConnections)
{
    qint64 now = 1000;
    IRCCTCPAnswerBudget budget;
    budget.setClock([&now] { return now; });
    using V = IRCCTCPAnswerBudget::Verdict;
    const QString evil = QStringLiteral("Evil");
    for (int i = 0; i < IRCCTCPAnswerBudget::SenderBurst; ++i)
        EXPECT_EQ(budget.take(evil), V::Answer) << i;
    // Its nick in another case is the same sender.
    EXPECT_EQ(budget.take(QStringLiteral("eVIL")), V::DropAndWarn);
    EXPECT_EQ(budget.take(evil), V::Drop);
    // The others are answered from what it left.
    EXPECT_EQ(budget.available(), IRCCTCPAnswerBudget::Burst - IRCCTCPAnswerBudget::SenderBurst);
    EXPECT_EQ(budget.take(QStringLiteral("friend")), V::Answer);
    // Its own bucket refills at half the connection's pace: one period later it is still out.
    now += IRCCTCPAnswerBudget::RefillMs;
    EXPECT_EQ(budget.take(evil), V::Drop);
    now += IRCCTCPAnswerBudget::SenderRefillMs - IRCCTCPAnswerBudget::RefillMs;
    EXPECT_EQ(budget.take(evil), V::Answer);
    EXPECT_EQ(budget.take(evil), V::Drop);
    // Meanwhile the connection's bucket gained more than it took.
    EXPECT_EQ(budget.available(), IRCCTCPAnswerBudget::Burst - IRCCTCPAnswerBudget::SenderBurst - 1 - 1 + 2);
}

struct SoundCase {
    bool ignoreRequests;
    bool ignoreSound;
    const char* name;
    QStringList lines;
    QStringList played;
};

TEST_F(CTCPTest, SoundRequestsPlayOnlyPlainNamesOfExistingSounds)
{
    FakeAppServices::instance().setSystemSounds({QStringLiteral("Glass"), QStringLiteral("../Glass"),
                                                 QStringLiteral("/usr/share/sounds/x.wav"), QStringLiteral(".Glass")});
    const SoundCase cases[] = {
        {false, false, "Glass", {"CTCP SOUND from bob", "Play sound \"Glass\""}, {"system:Glass"}},
        {false, false, "Missing", {"CTCP SOUND from bob", "Sound \"Missing\", not found"}, {"system:Missing"}},
        // A path never reaches the sound layer, even where it would name a sound.
        {false, false, "../Glass", {"CTCP SOUND from bob", "Sound \"../Glass\", not found"}, {}},
        {false, false, "/usr/share/sounds/x.wav", {"CTCP SOUND from bob", "Sound \"/usr/share/sounds/x.wav\", not found"}, {}},
        {false, false, ".Glass", {"CTCP SOUND from bob", "Sound \".Glass\", not found"}, {}},
        {false, false, "", {"CTCP SOUND from bob", "Sound \"\", not found"}, {}},
        {false, true, "Glass", {}, {}},
        {true, true, "Glass", {"CTCP SOUND from bob ignored!"}, {}},
        {true, false, "Glass", {}, {}},
    };
    for (const SoundCase& c : cases) {
        clearAll();
        QuorPreferences::sharedPreferences()->setIgnoreCTCPRequests(c.ignoreRequests);
        QuorPreferences::sharedPreferences()->setIgnoreCTCPSound(c.ignoreSound);
        feed(QByteArray(":bob!b@host PRIVMSG me :\x01SOUND ") + c.name + "\x01");
        EXPECT_EQ(lines(), c.lines) << c.name << " " << c.ignoreRequests << c.ignoreSound;
        EXPECT_EQ(sounds(), c.played) << c.name;
        for (const ShownLine& line : shown)
            EXPECT_EQ(line.type, 8);
    }
}

struct DCCCase {
    const char* request;
    const char* kind;
    QStringList args;
    bool turbo;
    bool ssl;
};

TEST_F(CTCPTest, DCCOffersReachTheirHandlerWithTheirArgumentsAndFlags)
{
    const DCCCase cases[] = {
        {"CHAT chat 2130706433 5000", "CHAT", {"chat", "2130706433", "5000"}, false, false},
        {"SCHAT chat 2130706433 5000", "CHAT", {"chat", "2130706433", "5000"}, false, true},
        {"SEND a.txt 2130706433 5000 10", "SEND", {"a.txt", "2130706433", "5000", "10"}, false, false},
        {"ssend a 1 2 3", "SEND", {"a", "1", "2", "3"}, false, true},
        {"TSEND a 1 2 3", "SEND", {"a", "1", "2", "3"}, true, false},
        {"TSSEND a 1 2 3", "SEND", {"a", "1", "2", "3"}, true, true},
        {"STSEND a 1 2 3", "SEND", {"a", "1", "2", "3"}, true, true},
        {"RSEND a 10", "RSEND", {"a", "10"}, false, false},
        {"SRSEND a", "RSEND", {"a"}, false, true},
        {"TRSEND a", "RSEND", {"a"}, true, false},
        {"TSRSEND a", "RSEND", {"a"}, true, true},
        {"STRSEND a", "RSEND", {"a"}, true, true},
        {"RECV a 1 2", "RECV", {"a", "1", "2"}, false, false},
        {"SRECV a 1 2", "RECV", {"a", "1", "2"}, false, true},
        {"TRECV a 1 2", "RECV", {"a", "1", "2"}, true, false},
        {"TSRECV a 1 2", "RECV", {"a", "1", "2"}, true, true},
        {"STRECV a 1 2", "RECV", {"a", "1", "2"}, true, true},
        {"AUDIO 1 2", "AUDIO", {"1", "2"}, false, false},
        {"GET a", "GET", {"a"}, false, false},
        {"SGET a", "GET", {"a"}, false, true},
        {"TGET a", "GET", {"a"}, true, false},
        {"TSGET a", "GET", {"a"}, true, true},
        {"STGET a", "GET", {"a"}, true, true},
        // Only the first argument may be a quoted name; its quotes go, its spaces stay.
        {"SEND \"a b.txt\" 2130706433 5000 10", "SEND", {"a b.txt", "2130706433", "5000", "10"}, false, false},
        {"SEND \"a  b c.txt\" 1 2 3", "SEND", {"a  b c.txt", "1", "2", "3"}, false, false},
        {"SEND \"\"a.txt\"\" 1 2 3", "SEND", {"a.txt", "1", "2", "3"}, false, false},
        {"SEND \"no end 1 2 3", "SEND", {"no end 1 2 3"}, false, false},
        {"SEND a \"b c\" 2", "SEND", {"a", "\"b", "c\"", "2"}, false, false},
        // A colon is part of an argument; doubled and trailing spaces make no arguments.
        {"SEND :a.txt 1  2 3 ", "SEND", {":a.txt", "1", "2", "3"}, false, false},
    };
    for (const DCCCase& c : cases) {
        clearAll();
        feed(QByteArray(":bob!b@host PRIVMSG me :\x01" "DCC ") + c.request + "\x01");
        ASSERT_EQ(dcc.offers().size(), 1) << c.request;
        const FakeDCCServices::Offer offer = dcc.offers().first();
        EXPECT_EQ(offer.kind, QString::fromUtf8(c.kind)) << c.request;
        EXPECT_EQ(offer.args, c.args) << c.request;
        EXPECT_EQ(offer.turbo, c.turbo) << c.request;
        EXPECT_EQ(offer.useSSL, c.ssl) << c.request;
        EXPECT_EQ(offer.source, QStringLiteral("bob!b@host"));
        EXPECT_TRUE(shown.isEmpty()) << c.request;
        // A chat or voice chat offer sounds; file offers do not.
        const bool chat = offer.kind == QStringLiteral("CHAT") || offer.kind == QStringLiteral("AUDIO");
        EXPECT_EQ(sounds(), chat ? QStringList{QStringLiteral("DCCChat")} : QStringList()) << c.request;
    }

    clearAll();
    feed(":bob!b@host PRIVMSG me :\x01" "DCC FOO a\x01");
    EXPECT_EQ(lines(), QStringList{"Unknown DCC type 'FOO'"});
    clearAll();
    QuorPreferences::sharedPreferences()->setIgnoreDCCRequests(true);
    feed(":bob!b@host PRIVMSG me :\x01" "DCC SEND a 1 2 3\x01");
    EXPECT_EQ(lines(), QStringList{"DCC SEND request from bob ignored!"});
    EXPECT_TRUE(dcc.offers().isEmpty());
}

TEST_F(CTCPTest, ResumeRequestsAreOfferedToEachTransferUntilOneTakesThem)
{
    for (int i = 0; i < 3; ++i)
        dcc.transfers.append(std::make_shared<FakeDCCTransfer>());
    dcc.transfers[1]->takes = true;
    feed(":bob!b@host PRIVMSG me :\x01" "DCC RESUME \"big file.iso\" 5000 5000000000\x01");
    feed(":bob!b@host PRIVMSG me :\x01" "DCC ACCEPT file.iso 5000 0\x01");
    // A passive offer's resume carries port 0 and the offer's token.
    feed(":bob!b@host PRIVMSG me :\x01" "DCC ACCEPT file.iso 0 100 42\x01");
    const QStringList taken{"resume big file.iso 5000000000 5000", "accept file.iso 5000", "accept file.iso 0 42"};
    EXPECT_EQ(dcc.transfers[0]->requests(), taken);
    EXPECT_EQ(dcc.transfers[1]->requests(), taken);
    EXPECT_TRUE(dcc.transfers[2]->requests().isEmpty());

    // Any other number of arguments, numbers that are none, or a token that is no number reach no
    // transfer.
    for (const char* request : {"RESUME a 5000", "RESUME a 5000 1 2 3", "RESUME a 5000 1 x", "ACCEPT a 5000",
                                "RESUME a port 1", "RESUME a 70000 1", "ACCEPT a 5000 -1", "ACCEPT a 0 1 -2"}) {
        feed(QByteArray(":bob!b@host PRIVMSG me :\x01" "DCC ") + request + "\x01");
    }
    EXPECT_EQ(dcc.transfers[0]->requests().size(), 3);
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
