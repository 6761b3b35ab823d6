// What we say against HexChat with its FiSH plug-in and irssi on an ngircd that shows every
// client with a host of 63 characters: long lines (plain, FiSH ECB and CBC, actions) arrive
// whole and in order; FiSH text both ways, messages and actions, with keys up to 72 bytes; a topic
// set encrypted shows decrypted when the channel's topic is sent on request; a channel's key kept
// when it is left and joined again; a key kept for a nick whose query is closed.
#include "HexChatPeer.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRCryptManager.h"
#include "QRMessage.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

const QString Channel = QStringLiteral("#fish");
const QString Key = QStringLiteral("gr\u00fcne Fische schwimmen");
// ngircd's longest host: every client shows with it.
const QString CloakedHost = QString(59, u'c') + QStringLiteral(".net");

// A line of 2,000 characters of numbered words with text of two, three and four bytes a character
// in UTF-8, so that a piece lost, cut or out of order shows.
QString longText()
{
    QString text;
    for (int i = 0; text.size() < 2000; ++i)
        text += QStringLiteral("w%1-gr\u00fc\u00dfe-\u65e5\u672c-\U0001F41F ").arg(i);
    text.truncate(2000);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

// A key of size bytes in UTF-8, with characters of one and two bytes.
QString keyOfBytes(qsizetype size)
{
    QString key;
    for (int i = 0; key.toUtf8().size() + 3 <= size; ++i)
        key += (i % 2 ? QStringLiteral("\u00e4") : QStringLiteral("k")) + QString::number(i % 10);
    while (key.toUtf8().size() < size)
        key += u'x';
    return key;
}

QString withoutBlanks(QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

// The texts of the lines a HexChat log shows from nick: messages ("<nick>\ttext") or actions
// ("*\tnick text"), with the mark FiSH puts before what it decrypted ("[ECB] ", "[CBC] ") left out.
QStringList hexchatTexts(const QStringList& log, const QString& nick, bool actions)
{
    const QString head = actions ? QString(QStringLiteral("*\t") + nick + u' ') : QString(u'<' + nick + QStringLiteral(">\t"));
    QStringList texts;
    for (const QString& line : log) {
        if (!line.startsWith(head))
            continue;
        QString text = line.mid(head.size());
        for (const QLatin1String mark : {QLatin1String("[ECB] "), QLatin1String("[CBC] ")}) {
            if (text.startsWith(mark))
                text = text.mid(mark.size());
        }
        texts.append(text);
    }
    return texts;
}

// Both sides use key in the channel; an empty key: both in clear.
void useKey(IRCChannel& channel, HexChatPeer& hexchat, const QString& key)
{
    if (key.isEmpty()) {
        channel.setCryptEngine(nullptr);
        ASSERT_TRUE(hexchat.command(Channel, QStringLiteral("DELKEY ") + Channel));
        return;
    }
    channel.setCryptEngine(QRCryptManager::sharedCryptManager().newCryptEngineWithName(
        QStringLiteral("MIRCryption"), key, QString()));
    ASSERT_TRUE(hexchat.setKey(Channel, key));
}

class HexChatPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Peers::NgircdConfig config;
        config.extraOptions = QStringLiteral("CloakHost = %1\n").arg(CloakedHost);
        server = Peers::startNgircd(config, &m_why);
        if (server)
            hexchat = HexChatPeer::start(server->port(), QStringLiteral("hexy"), &m_why);
    }

    // HexChat in the channel (which it opened), then us; irssi too when asked.
    bool joinAll(bool withIrssi)
    {
        if (!hexchat->join(Channel))
            return false;
        channel = connectAndJoin(loopbackProfile(server->port(), QStringLiteral("quorbot")), Channel, &connection);
        if (!channel)
            return false;
        if (withIrssi) {
            QString why;
            irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
            if (!irssi || !irssi->join(Channel))
                return false;
        }
        return waitUntil([&] {
            return channel->hasUser(QStringLiteral("hexy")) && (!withIrssi || channel->hasUser(QStringLiteral("peerbot")));
        });
    }

    void useKey(const QString& key) { ::useKey(*channel, *hexchat, key); }

    // The own lines (messages or actions) the channel has shown, as the echo shows them.
    QStringList echoes(bool actions) const
    {
        QStringList texts;
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), channel.get())) {
            if (!posted.own)
                continue;
            if (!actions && posted.type == QRMessage::Standard)
                texts.append(posted.text);
            else if (actions && posted.type == QRMessage::Action && posted.text.startsWith(QLatin1String("-> * ")))
                texts.append(posted.text.mid(5));
        }
        return texts;
    }

    QString m_why;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<HexChatPeer> hexchat;
    std::unique_ptr<IrssiPeer> irssi;
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel;
};

#define REQUIRE_PEERS()                                                                           \
    do {                                                                                          \
        if (!server || !hexchat) {                                                                \
            if (peerMissing(m_why))                                                               \
                GTEST_SKIP() << m_why.toStdString();                                              \
            FAIL() << m_why.toStdString();                                                        \
        }                                                                                         \
    } while (false)

} // namespace

// Each long line goes out in pieces that fit once the server has put our prefix (with its host of
// 63 characters) before them, measured as they go out: in clear, or grown by FiSH's ECB (3/2)
// or CBC (a starting block, then base64), behind "\1ACTION " for an action. HexChat shows every
// piece whole and in order, and so does our own window.
TEST_F(HexChatPeersTest, LongLinesArriveWholeAndInOrder)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(true)) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_TRUE(connection->ownUserHost().endsWith(u'@' + CloakedHost)) << connection->ownUserHost().toStdString();

    const QString text = longText();
    const struct {
        const char* name;
        QString key;
    } forms[] = {{"plain", QString()}, {"ECB", Key}, {"CBC", QStringLiteral("cbc:") + Key}};
    for (const auto& form : forms) {
        for (const bool action : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (action ? " action" : " message"));
            useKey(form.key);
            const qsizetype shown = echoes(action).size();
            const qsizetype heard = hexchatTexts(hexchat->windowLog(Channel), QStringLiteral("quorbot"), action).size();
            const SendResult sent = action ? connection->sendCTCPACTION(text, Channel)
                                           : connection->sendPRIVMSG(Channel, text);
            ASSERT_EQ(sent, SendResult::Sent);

            // Our window shows the pieces that went out: together, the line as typed.
            QStringList pieces;
            ASSERT_TRUE(waitUntil([&] {
                pieces = echoes(action).mid(shown);
                return pieces.join(QString()) == text;
            })) << pieces.join(u'|').toStdString();
            EXPECT_GT(pieces.size(), 4);

            // HexChat shows each piece whole, in order.
            QStringList received;
            EXPECT_TRUE(hexchat->waitForLog(Channel, [&](const QStringList& log) {
                received = hexchatTexts(log, QStringLiteral("quorbot"), action).mid(heard);
                return received.size() >= pieces.size();
            })) << received.join(u'\n').toStdString();
            EXPECT_EQ(received.size(), pieces.size()) << received.join(u'\n').toStdString();
            for (qsizetype i = 0; i < std::min(pieces.size(), received.size()); ++i)
                EXPECT_EQ(received.at(i).trimmed(), pieces.at(i).trimmed()) << "piece " << i;
            EXPECT_EQ(withoutBlanks(received.join(QString())), withoutBlanks(text));
        }
    }

    // irssi, in clear, reads the same pieces whole.
    const QString plainLine = QStringLiteral("irssi: ") + text;
    useKey(QString());
    ASSERT_EQ(connection->sendPRIVMSG(Channel, plainLine), SendResult::Sent);
    QString joined;
    EXPECT_TRUE(waitUntil([&] {
        joined.clear();
        const QStringList lines = irssi->windowLog(Channel).split(u'\n');
        for (const QString& line : lines) {
            const qsizetype at = line.indexOf(QLatin1String("quorbot> "));
            if (at >= 0 && (!joined.isEmpty() || line.contains(QLatin1String("quorbot> irssi: "))))
                joined += line.mid(at + 9);
        }
        return withoutBlanks(joined) == withoutBlanks(plainLine);
    }, 30000)) << joined.toStdString();
}

// FiSH text both ways, in ECB and CBC, with a short key and with long ones (56 to 72 bytes, which
// HexChat's FiSH plug-in uses whole): what we
// send HexChat decrypts (messages and actions, whose encrypted word ends before a blank as FiSH
// reads it), and what HexChat sends we show decrypted, while irssi, without the key, sees only
// FiSH's text.
TEST_F(HexChatPeersTest, FishTextBothWays)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(true)) << recorder.lines(connection).join(u'\n').toStdString();
    for (const QString& key : {Key, QStringLiteral("cbc:") + Key, keyOfBytes(56), QStringLiteral("cbc:") + keyOfBytes(56),
                               keyOfBytes(57), QStringLiteral("cbc:") + keyOfBytes(64), keyOfBytes(72),
                               QStringLiteral("cbc:") + keyOfBytes(72)}) {
        const bool cbc = key.startsWith(QLatin1String("cbc:"));
        SCOPED_TRACE((cbc ? "CBC, key " : "ECB, key ") + key.toStdString());
        useKey(key);
        const QString mark = cbc ? QStringLiteral("[CBC] ") : QStringLiteral("[ECB] ");
        const QString round = QStringLiteral("%1 %2 ").arg(cbc ? QStringLiteral("cbc") : QStringLiteral("ecb")).arg(key.toUtf8().size());
        const QString said = round + QStringLiteral("gr\u00fc\u00df dich, Fisch");
        const QString done = round + QStringLiteral("winkt mit der Flosse");

        ASSERT_EQ(connection->sendPRIVMSG(Channel, said), SendResult::Sent);
        ASSERT_EQ(connection->sendCTCPACTION(done, Channel), SendResult::Sent);
        EXPECT_TRUE(hexchat->waitForLogLine(Channel, QStringLiteral("<quorbot>\t") + mark + said))
            << hexchat->windowLog(Channel).join(u'\n').toStdString();
        EXPECT_TRUE(hexchat->waitForLogLine(Channel, QStringLiteral("*\tquorbot ") + mark + done))
            << hexchat->windowLog(Channel).join(u'\n').toStdString();

        const QString hexSaid = QStringLiteral("hexchat says ") + said;
        const QString hexDid = QStringLiteral("hexchat ") + done;
        ASSERT_TRUE(hexchat->say(Channel, hexSaid));
        ASSERT_TRUE(hexchat->me(Channel, hexDid));
        EXPECT_TRUE(waitUntil([&] {
            return recorder.hasLine(channel.get(), hexSaid) && recorder.hasLineContaining(channel.get(), hexDid);
        }, 30000)) << recorder.lines(channel.get()).join(u'\n').toStdString();
        // On the wire it was FiSH's text: irssi shows it encrypted.
        EXPECT_TRUE(irssi->waitForLog(QStringLiteral("hexy> +OK ") + (cbc ? QStringLiteral("*") : QString())))
            << irssi->windowLog(Channel).toStdString();
        EXPECT_FALSE(irssi->logs().contains(hexSaid));
    }
}

// A topic set with FiSH's TOPIC+ is shown decrypted when the server sends the channel's topic, as
// on joining, like a topic change.
TEST_F(HexChatPeersTest, AnEncryptedTopicShowsDecryptedWhenSent)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(false));
    useKey(Key);
    const QString topic = QStringLiteral("Pl\u00e4ne f\u00fcr morgen");
    ASSERT_TRUE(hexchat->setEncryptedTopic(Channel, topic));
    // The change, decrypted as it came.
    ASSERT_TRUE(waitUntil([&] { return channel->topic() == topic; })) << channel->topic().toStdString();
    // The topic the server sends on request (and to whoever joins).
    channel->setTopic(QString());
    ASSERT_EQ(connection->sendTOPIC(Channel), SendResult::Sent);
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), QStringLiteral("Topic for channel is: ") + topic); }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    EXPECT_EQ(channel->topic(), topic);
}

// A key set in a channel stays with the channel's name on the connection: left and joined again,
// the channel has it before its first line, so the topic the server sends on joining shows
// decrypted, and what we send, topic and text, goes out encrypted. HexChat shows both decrypted
// while irssi, without the key, sees only FiSH's text; what HexChat says shows decrypted here.
TEST_F(HexChatPeersTest, AKeyStaysWithItsChannelWhenItIsLeftAndJoinedAgain)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(true)) << recorder.lines(connection).join(u'\n').toStdString();
    useKey(Key);
    const QString topic = QStringLiteral("Pl\u00e4ne f\u00fcr morgen");
    ASSERT_TRUE(hexchat->setEncryptedTopic(Channel, topic));
    ASSERT_TRUE(waitUntil([&] { return channel->topic() == topic; })) << channel->topic().toStdString();

    // As typed: the channel's window closes, and the channel is opened anew.
    QRUserParser* parser = QRUserParser::sharedUserParser();
    parser->parseUserCommand(QStringLiteral("/part"), channel.get());
    ASSERT_TRUE(waitUntil([&] { return !connection->channelWithName(Channel); }));
    channel.reset();
    parser->parseUserCommand(QStringLiteral("/join ") + Channel, connection);
    channel = joinedChannel(connection, Channel);
    ASSERT_TRUE(channel) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_TRUE(channel->cryptEngine());
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), QStringLiteral("Topic for channel is: ") + topic); }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    EXPECT_EQ(channel->topic(), topic);

    const QString ourTopic = QStringLiteral("Fische zuerst, dann \u00c4pfel");
    const QString said = QStringLiteral("wieder da, gr\u00fc\u00df dich");
    parser->parseUserCommand(QStringLiteral("/topic ") + Channel + u' ' + ourTopic, channel.get());
    parser->parseUserCommand(said, channel.get());
    EXPECT_TRUE(hexchat->waitForLogLine(Channel, QStringLiteral("<quorbot>\t[ECB] ") + said))
        << hexchat->windowLog(Channel).join(u'\n').toStdString();
    EXPECT_TRUE(hexchat->waitForLogLine(Channel, ourTopic)) << hexchat->windowLog(Channel).join(u'\n').toStdString();
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quorbot> +OK "))) << irssi->windowLog(Channel).toStdString();
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("to: +OK "))) << irssi->windowLog(Channel).toStdString();
    EXPECT_FALSE(irssi->logs().contains(said));
    EXPECT_FALSE(irssi->logs().contains(ourTopic));

    const QString hexSaid = QStringLiteral("hexchat sagt hallo");
    ASSERT_TRUE(hexchat->say(Channel, hexSaid));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), hexSaid); }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
}

// HexChat's FiSH plug-in measures the pieces of a long action for a short host: on this server
// the server cuts each at its limit, closing byte and all. Each piece still shows as an action,
// decrypted when it can be and told as not decryptable when it cannot, never as a message of
// ciphertext.
TEST_F(HexChatPeersTest, AnEncryptedActionCutByTheServerShowsAsAnAction)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(false)) << recorder.lines(connection).join(u'\n').toStdString();
    useKey(Key);
    const auto fromHexChat = [&](int type) {
        QStringList texts;
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), channel.get())) {
            if (posted.from == QLatin1String("hexy") && posted.type == type)
                texts.append(posted.text);
        }
        return texts;
    };
    const QString failed = QStringLiteral("The following message appears to be encrypted, but the crypto engine failed "
                                          "to decode it: ");
    ASSERT_TRUE(hexchat->me(Channel, longText().left(900)));
    // An action short enough for the server to leave whole decrypts.
    const QString whole = QStringLiteral("nickt kurz");
    ASSERT_TRUE(hexchat->me(Channel, whole));
    ASSERT_TRUE(hexchat->say(Channel, QStringLiteral("after the action")));
    ASSERT_TRUE(waitUntil([&] { return fromHexChat(QRMessage::Standard).contains(QStringLiteral("after the action")); }, 120000))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    const QStringList actions = fromHexChat(QRMessage::Action);
    EXPECT_GT(actions.size(), 1);
    const qsizetype undecrypted = std::count_if(actions.cbegin(), actions.cend(), [](const QString& text) {
        return text.startsWith(QLatin1String("+OK "));
    });
    EXPECT_EQ(recorder.lines(channel.get()).filter(failed).size(), undecrypted);
    // What decrypted is what HexChat typed: a stretch of the long action, or the short one.
    const QString typed = withoutBlanks(longText().left(900));
    for (const QString& action : actions) {
        if (!action.startsWith(QLatin1String("+OK ")) && action != whole)
            EXPECT_TRUE(typed.contains(withoutBlanks(action))) << action.toStdString();
    }
    EXPECT_TRUE(actions.contains(whole)) << actions.join(u'\n').toStdString();
    EXPECT_EQ(fromHexChat(QRMessage::Standard), QStringList{QStringLiteral("after the action")});
}

// A key set in a query stays with the nick when the query is closed: what HexChat then sends us
// with FiSH, a message, a notice and an action, shows decrypted on the console (no query opens),
// never as FiSH's text.
TEST_F(HexChatPeersTest, AKeptKeyDecryptsWhatTheNickSendsWhileItsQueryIsClosed)
{
    REQUIRE_PEERS();
    ASSERT_TRUE(joinAll(false)) << recorder.lines(connection).join(u'\n').toStdString();
    ASSERT_FALSE(QuorPreferences::sharedPreferences()->autoOpenQueryWindow());

    // As typed: the query opens, its key is set, and it is closed.
    QRUserParser* parser = QRUserParser::sharedUserParser();
    parser->parseUserCommand(QStringLiteral("/query hexy"), connection);
    std::shared_ptr<IRCQuery> query;
    ASSERT_TRUE(waitUntil([&] { return (query = connection->queryWithName(QStringLiteral("hexy"))) != nullptr; }));
    // A key of one word: the command reads a second word as the decoding key.
    const QString key = QStringLiteral("gr\u00fcneFische");
    parser->parseUserCommand(QStringLiteral("/crypto MIRCryption ") + key, query.get());
    ASSERT_TRUE(waitUntil([&] { return query->cryptEngine() != nullptr; }));
    parser->parseUserCommand(QStringLiteral("/part"), query.get());
    ASSERT_TRUE(waitUntil([&] { return !connection->queryWithName(QStringLiteral("hexy")); }));
    query.reset();

    ASSERT_TRUE(hexchat->setKey(QStringLiteral("quorbot"), key));
    const QString said = QStringLiteral("geheim: gr\u00fc\u00df dich");
    const QString noted = QStringLiteral("geheim: eine Notiz");
    const QString done = QStringLiteral("winkt geheim");
    ASSERT_TRUE(hexchat->command(QString(), QStringLiteral("MSG+ quorbot ") + said));
    ASSERT_TRUE(hexchat->command(QString(), QStringLiteral("NOTICE+ quorbot ") + noted));
    ASSERT_TRUE(hexchat->command(QString(), QStringLiteral("QUERY quorbot")));
    ASSERT_TRUE(waitUntil([&] { return hexchat->me(QStringLiteral("quorbot"), done); }));

    const auto fromHexChat = [&](int type) {
        QStringList texts;
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), connection)) {
            if (posted.from == QLatin1String("hexy") && posted.type == type)
                texts.append(posted.text);
        }
        return texts;
    };
    EXPECT_TRUE(waitUntil([&] {
        return fromHexChat(QRMessage::Private).contains(said) && fromHexChat(QRMessage::Notice).contains(noted)
            && !fromHexChat(QRMessage::Action).filter(done).isEmpty();
    }, 30000)) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_TRUE(recorder.lines(connection).filter(QStringLiteral("+OK ")).isEmpty())
        << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_FALSE(connection->queryWithName(QStringLiteral("hexy")));
}

// A long line typed in HexChat (HexChat cuts it into pieces itself, and FiSH encrypts each piece
// where a key is set) shows whole and in order, as a message and as an action, with nothing left
// encrypted: in clear, in ECB and in CBC. HexChat sends a long piece every few seconds, on each
// server at its own pace: the six lines are typed at the same time, each by a HexChat of its own
// to our session on a server of their own, so that the test waits for that pace once, not six
// times. FiSH measures its pieces for a short host: on a server that shows a long one, the server
// cuts them, so this runs with the host ngircd gives by default.
class HexChatLongLinesTest : public SessionFixture {
protected:
    // One line typed in one form: HexChat and our session in the channel on a server of their own,
    // both with the form's key.
    struct Line {
        Line(const char* form, const QString& key, bool action) : form(form), key(key), action(action) {}

        std::string name() const { return std::string(form) + (action ? " action" : " message"); }

        const char* form;
        QString key;
        bool action;
        std::unique_ptr<RunningPeer> server;
        std::unique_ptr<HexChatPeer> hexchat;
        IRCConnection* connection = nullptr;
        IRCChannelPtr channel;
        // What the channel has shown from HexChat before the line, and of the line.
        qsizetype before = 0;
        QStringList pieces;
    };

    // What the channel has shown from HexChat: its messages, or its actions.
    QStringList fromHexChat(const IRCChannel& channel, bool actions) const
    {
        QStringList texts;
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), &channel)) {
            if (!posted.own && posted.from == QLatin1String("hexy")
                && posted.type == (actions ? QRMessage::Action : QRMessage::Standard))
                texts.append(posted.text);
        }
        return texts;
    }

    // Kept until the sessions are closed.
    Line lines[6] = {{"plain", QString(), false},
                     {"plain", QString(), true},
                     {"ECB", Key, false},
                     {"ECB", Key, true},
                     {"CBC", QStringLiteral("cbc:") + Key, false},
                     {"CBC", QStringLiteral("cbc:") + Key, true}};
};

TEST_F(HexChatLongLinesTest, ArriveWholeAndInOrder)
{
    QString why;
    QList<HexChatPeer::Client> clients;
    for (Line& line : lines) {
        line.server = Peers::startNgircd(Peers::NgircdConfig(), &why);
        REQUIRE_PEER(line.server, why);
        clients.append({line.server->port(), QStringLiteral("hexy")});
    }
    std::vector<std::unique_ptr<HexChatPeer>> hexchats = HexChatPeer::startAll(clients, &why);
    REQUIRE_PEER(!hexchats.empty(), why);
    for (std::size_t i = 0; i < hexchats.size(); ++i)
        lines[i].hexchat = std::move(hexchats[i]);
    qlonglong profileID = 0;
    for (Line& line : lines) {
        SCOPED_TRACE(line.name());
        ASSERT_TRUE(line.hexchat->join(Channel));
        line.channel = connectAndJoin(loopbackProfile(line.server->port(), QStringLiteral("quorbot"), ++profileID),
                                      Channel, &line.connection);
        ASSERT_TRUE(line.channel && waitUntil([&] { return line.channel->hasUser(QStringLiteral("hexy")); }))
            << recorder.lines(line.connection).join(u'\n').toStdString();
        useKey(*line.channel, *line.hexchat, line.key);
        ASSERT_FALSE(HasFatalFailure());
    }

    // Every HexChat types its line, then all are waited for at once.
    const QString text = longText();
    for (Line& line : lines) {
        SCOPED_TRACE(line.name());
        line.before = fromHexChat(*line.channel, line.action).size();
        ASSERT_TRUE(line.action ? line.hexchat->me(Channel, text) : line.hexchat->say(Channel, text));
    }
    const auto whole = [&](const QStringList& pieces) {
        return withoutBlanks(pieces.join(QString())).size() >= withoutBlanks(text).size();
    };
    waitUntil([&] {
        bool done = true;
        for (Line& line : lines) {
            line.pieces = fromHexChat(*line.channel, line.action).mid(line.before);
            done = done && whole(line.pieces);
        }
        return done;
    }, 180000);

    for (const Line& line : lines) {
        SCOPED_TRACE(line.name());
        const QStringList& pieces = line.pieces;
        EXPECT_TRUE(whole(pieces)) << pieces.join(u'\n').toStdString();
        EXPECT_GT(pieces.size(), 3) << pieces.join(u'\n').toStdString();
        for (const QString& piece : pieces) {
            EXPECT_FALSE(piece.contains(QLatin1String("+OK"))) << piece.toStdString();
            EXPECT_FALSE(piece.contains(QChar::ReplacementCharacter)) << piece.toStdString();
        }
        EXPECT_EQ(withoutBlanks(pieces.join(QString())), withoutBlanks(text)) << pieces.join(u'\n').toStdString();
        // FiSH cuts what it encrypts wherever a piece is full, blanks and all: every piece shows as
        // it was cut, so together they are the line, a piece that begins with a blank keeping it.
        if (!line.key.isEmpty())
            EXPECT_EQ(pieces.join(QString()), text);
    }
}
