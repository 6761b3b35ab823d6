// DCC chats: the byte-level line cutting, and whole chats against peers that split every byte,
// never send a line break, speak TLS (openssl s_server), and against irssi through ngircd in both
// directions.
#include "DCCRoomPeersFixture.h"
#include "DCCTestSupport.h"
#include "PythonTools.h"
#include "QRDCCChat.h"
#include "QRScriptDCCServices.h"
#include "QRCommandServices.h"
#include "QRDCCController.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TestWait.h"
#include "TextCodec.h"
#include "WeechatPeer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// --- Cutting lines -----------------------------------------------------------------------------------

QStringList feedAll(QRDCCChatLines& lines, const QList<QByteArray>& reads)
{
    // One cutter takes all the reads in turn, so a line begun in one read is finished by a later
    // one. Callers can look at what the cutter still holds afterwards, since it is passed by
    // reference.
    QStringList got;
    for (const QByteArray& read : reads)
        lines.feed(read.constData(), read.size(), [&](const QByteArray& line) { got << QString::fromUtf8(line); });
    return got;
}

// Each row gives the reads, the lines they must produce and the bytes left waiting. The rule
// behind the rows is that CR, LF and CR LF each end one line, wherever the read boundary falls.
TEST(DCCChatLinesTest, CutsOnBytesWhateverTheReadsAre)
{
    struct Case {
        const char* name;
        QList<QByteArray> reads;
        QStringList lines;
        // Bytes still waiting for a line break after the last read: for "hello\r\nwor" the line
        // "hello" is out and the 3 bytes of "wor" are held.
        qsizetype pending;
    };
    // In the row "a\r" then "\nb\n", the CR has to end "a" at once, as the last row but one shows
    // with "three\r" and nothing pending. The LF that opens the next read then belongs to that CR;
    // counted as a break of its own it would add an empty line between "a" and "b". In "x\n\n" no
    // CR comes first, so the second LF does make an empty line.
    const Case cases[] = {
        {"line break in the second read", {"hello\r\nwor", "ld\n"}, {"hello", "world"}, 0},
        {"unfinished line kept", {"hello\r\nwor"}, {"hello"}, 3},
        {"CR ends one read, LF starts the next", {"a\r", "\nb\n"}, {"a", "b"}, 0},
        {"an empty line is a line", {"\r\n"}, {""}, 0},
        {"two breaks, two lines", {"x\n\n"}, {"x", ""}, 0},
        {"lone CR and lone LF", {"one\rtwo\nthree\r"}, {"one", "two", "three"}, 0},
        {"character cut across reads", {"caf\xC3", "\xA9\r", "\n"}, {QString::fromUtf8("caf\xC3\xA9")}, 0},
    };
    for (const Case& c : cases) {
        // A new cutter for each row, because a pending tail or a remembered CR from one row would
        // change the lines of the next.
        QRDCCChatLines lines;
        EXPECT_EQ(feedAll(lines, c.reads), c.lines) << c.name;
        EXPECT_EQ(lines.pendingLength(), c.pending) << c.name;
    }
}

TEST(DCCChatLinesTest, EveryByteInItsOwnReadGivesTheSameLines)
{
    // The text mixes two- and three-byte characters, an empty line between two CR LF pairs, and a
    // last line ended by LF alone.
    const QByteArray text = "gr\xC3\xBC\xC3\x9F dich\r\n\xE2\x82\xAC 5\r\n\r\nende\n";
    QList<QByteArray> bytes;
    // Reads of one byte split every character and every CR LF pair, so nothing can depend on
    // seeing a whole pair or character in one read.
    for (char c : text)
        bytes << QByteArray(1, c);
    QRDCCChatLines lines;
    // Exactly one empty line is expected, from the second of two adjacent CR LF pairs. If a split
    // pair counted twice, an empty line would follow each of the first three lines as well.
    EXPECT_EQ(feedAll(lines, bytes), (QStringList{QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich"),
                                                   QString::fromUtf8("\xE2\x82\xAC 5"), QString(), QStringLiteral("ende")}));
}

TEST(DCCChatLinesTest, AnEndlessLineIsShownInPiecesNeverCuttingACharacter)
{
    // Three-byte characters after one ASCII byte: the limit falls inside a character.
    QByteArray endless = "x";
    // One byte plus 33333 characters of three bytes makes exactly 100000 bytes, with no line break
    // anywhere.
    while (endless.size() < 100000)
        endless += "\xE2\x82\xAC";
    QRDCCChatLines lines;
    QList<QByteArray> got;
    // The read size does not match the character size either: the first 7000 bytes end on a
    // character boundary (1 + 3 × 2333), but the next read ends one byte into a character. The
    // last read is only 2000 bytes, hence the qMin.
    for (qsizetype at = 0; at < endless.size(); at += 7000)
        lines.feed(endless.constData() + at, qMin<qsizetype>(7000, endless.size() - at),
                   [&](const QByteArray& line) { got << line; });
    ASSERT_FALSE(got.isEmpty());
    QByteArray joined;
    for (const QByteArray& line : got) {
        // A piece may not exceed the limit, and may fall short of it only by the bytes given up to
        // reach a character boundary. With three-byte characters that is at most two; the bound of
        // three also leaves room for four-byte ones.
        EXPECT_LE(line.size(), QRDCCChatLines::MaxLineBytes);
        EXPECT_GE(line.size(), QRDCCChatLines::MaxLineBytes - 3);
        // Strict UTF-8 decoding gives no value if a piece starts or ends inside a character, so
        // this checks both ends of each cut.
        EXPECT_TRUE(TextCodec::decode(line, TextCodec::UTF8).has_value());
        joined += line;
    }
    // Reaching the limit has to release a piece, so what stays pending is below it even though no
    // break ever came.
    EXPECT_LT(lines.pendingLength(), QRDCCChatLines::MaxLineBytes);
    // Together these two checks show that no byte is lost, repeated or reordered: the joined
    // pieces are a prefix of the input, and the pending bytes account for the rest of its length.
    EXPECT_EQ(joined.size() + lines.pendingLength(), endless.size());
    EXPECT_TRUE(endless.startsWith(joined));
}

// UTF-8 is tried first whatever encoding the chat has. The bytes C3 A9 would also be valid
// Latin-1, as two characters, so the first check fails if the chat's encoding wins over valid
// UTF-8. A lone E9 at the end is an incomplete UTF-8 sequence and goes to the fallback.
TEST(DCCChatLinesTest, ALineIsUTF8WhenItIsValidElseTheChatsEncoding)
{
    EXPECT_EQ(QRDCCChat::decodeLine("caf\xC3\xA9", TextCodec::ISOLatin1), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(QRDCCChat::decodeLine("caf\xE9", TextCodec::ISOLatin1), QString::fromUtf8("caf\xC3\xA9"));
    // A context in UTF-8 still shows a Latin-1 peer's line rather than losing it.
    EXPECT_EQ(QRDCCChat::decodeLine("caf\xE9", TextCodec::UTF8), QString::fromUtf8("caf\xC3\xA9"));
}

TEST(DCCChatLinesTest, OnlyTheCTCPActionFormIsAnAction)
{
    // No value means the line is ordinary text or another CTCP; an empty string means an action
    // without words, as in the row with only "ACTION". "ACTIONS x" guards against matching the
    // bare prefix, and the leading space against finding the marker anywhere but at the start. The
    // literals are split after \x01 because the A and C of "ACTION" are hex digits and would be
    // read as part of the escape.
    const struct {
        const char* line;
        std::optional<QString> action;
    } cases[] = {
        {"\x01" "ACTION waves\x01", QStringLiteral("waves")},
        {"\x01" "ACTION waves", QStringLiteral("waves")}, // the closing byte is optional
        {"CTCP_MESSAGE \x01" "ACTION waves\x01", QStringLiteral("waves")}, // as irssi frames it
        {"CTCP_MESSAGE \x01" "VERSION\x01", std::nullopt},
        {"\x01" "ACTION\x01", QString()},
        {"\x01" "ACTIONS x\x01", std::nullopt},
        {"\x01" "VERSION\x01", std::nullopt},
        {"ACTION waves", std::nullopt},
        {" \x01" "ACTION waves\x01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRDCCChat::actionText(QString::fromLatin1(c.line)), c.action) << c.line;
}

// --- Whole chats -------------------------------------------------------------------------------------

// The display lines posted for one object, with their senders.
class ChatLines : public QObject {
public:
    struct Line {
        QString text;
        QString from;
        // Holds a QRMessage type; the tests tell chat text, actions and status lines apart by it.
        int type = 0;
        bool own = false;
    };
    ChatLines()
    {
        // Observes without naming a sender, so lines of all chats arrive here and are sorted out
        // later by of(). Messages are copied into plain Line values, which stay readable after the
        // message and the chat are gone.
        NotificationCenter::defaultCenter()->addObserver(this, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                m_lines.append({n.object.data(),
                                {(*message)->message(), (*message)->from(), (*message)->type(), (*message)->isOwnMessage()}});
        });
        // Closing is recorded by address, so closed() can still be asked once the chat itself has
        // been released.
        NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("DCCConnectionDidClose"), nullptr,
                                                         [this](const Notification& n) { m_closed << n.object.data(); });
    }
    // The observer lambdas capture this, so they must be removed before the lists they write to
    // are destroyed.
    ~ChatLines() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    // Lines come back in the order they were posted, which the tests rely on when they take the
    // first or the last one.
    QList<Line> of(const QObject* object) const
    {
        QList<Line> found;
        for (const auto& [owner, line] : m_lines)
            if (owner == object)
                found << line;
        return found;
    }
    // Takes only ordinary chat text from one nickname: status lines and actions have other types
    // and are left out. The chat's own messages are found the same way, under the local nickname.
    QStringList textsFrom(const QObject* object, const QString& nick) const
    {
        QStringList found;
        for (const Line& line : of(object))
            if (line.from == nick && line.type == QRMessage::DCCChat)
                found << line.text;
        return found;
    }
    // Matches part of a line from any sender and of any type, which is how the tests find status
    // lines such as "Error: remote end closed connection".
    bool has(const QObject* object, const QString& text) const
    {
        for (const Line& line : of(object))
            if (line.text.contains(text))
                return true;
        return false;
    }
    // Text for failure messages. Lines are cut to 200 characters because the flood test produces
    // very long ones.
    QString dump(const QObject* object) const
    {
        QStringList texts;
        for (const Line& line : of(object))
            texts << line.from + QStringLiteral("> ") + line.text.left(200);
        return texts.join(u'\n');
    }
    bool closed(const QObject* object) const { return m_closed.contains(object); }

private:
    // The pointers here and in the list of closed chats serve as keys to compare with and are not
    // dereferenced, so they may outlive their objects.
    QList<std::pair<const QObject*, Line>> m_lines;
    QList<const QObject*> m_closed;
};

// Run with a mode and the port to connect to. "bytes" sends each byte by itself, with TCP_NODELAY
// and a short sleep so that the system is less likely to join them, then reads one answer up to CR
// LF and prints it as hex, which keeps its line break and non-ASCII bytes intact on the way
// through stdout. The other mode sends a million bytes without a break. In both, reading stdin
// keeps the connection open until the test writes a newline, so the test decides when the peer
// leaves.
const char* const ChatPeerScript = R"PY(
import socket, sys, time
mode = sys.argv[1]
port = int(sys.argv[2])
peer = socket.create_connection(("127.0.0.1", port))
peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
if mode == "bytes":
    for byte in "grüß dich\r\n€ 5\r\n\r\nlast\r".encode("utf-8") + b"\n":
        peer.send(bytes([byte]))
        time.sleep(0.002)
    got = b""
    while not got.endswith(b"\r\n"):
        data = peer.recv(4096)
        if not data:
            break
        got += data
    print(got.hex(), flush=True)
    sys.stdin.readline()
else:
    peer.sendall(b"B" * 1000000)
    sys.stdin.readline()
peer.close()
)PY";

class DCCChatTest : public ::testing::Test {
protected:
    void SetUp() override { QuorConnectionController::sharedConnectionController(); }
    // Chats are closed while the fixture's observer still exists, before the members are
    // destroyed.
    void TearDown() override { controller.closeAllAndWait(); }

    // A chat that listens on loopback without an offer line (as "/dcc.chat -n"), or connects.
    std::shared_ptr<QRDCCChat> startChat(bool listen, int port = 0, bool useSSL = false)
    {
        // For a listening chat the port stays 0 and the one actually in use is read from dccPort()
        // afterwards; for a connecting chat the caller gives the peer's port and no binding
        // address is set.
        QRDCCTransferRequest request;
        request.nickname = QStringLiteral("me");
        request.ipAddress = QStringLiteral("127.0.0.1");
        request.remoteNickname = QStringLiteral("peer");
        request.remoteIPAddress = QStringLiteral("127.0.0.1");
        request.bindingAddress = listen ? QStringLiteral("127.0.0.1") : QString();
        request.port = port;
        request.useSSL = useSSL;
        request.passive = listen;
        request.negotiation = false;
        QString error;
        // This has to be EXPECT, since fatal gtest assertions need a function returning void. A
        // chat that never appears therefore comes back as null, and callers assert on the result.
        EXPECT_TRUE(controller.runChat(request, &error)) << error.toStdString();
        std::shared_ptr<QRDCCChat> chat;
        // A listening chat is returned only once it listens, so that dccPort() can be given to a
        // peer. A connecting chat is returned as soon as it is in the controller's list; its
        // caller must still wait for isConnected().
        waitUntil([&] {
            const QList<std::shared_ptr<QRDCCChat>> chats = controller.chats();
            chat = chats.isEmpty() ? nullptr : chats.constLast();
            return chat && (!listen || chat->isListen());
        });
        return chat;
    }

    QRDCCController controller;
    ChatLines lines;
};

TEST_F(DCCChatTest, AnAcceptedChatIsNamedByThePeersEndOfTheLink)
{
    std::shared_ptr<QRDCCChat> chat = startChat(true);
    ASSERT_TRUE(chat && chat->isListen());
    // Kept now because dccPort() changes its meaning on accept: before, it is the port listened
    // on; after, the peer's own port.
    const int listening = chat->dccPort();
    EXPECT_EQ(chat->contextName(), QStringLiteral("peer@127.0.0.1:%1").arg(listening));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(listening));
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::ConnectedState && chat->isConnected(); }));
    // Without two different ports the checks below would pass even if the chat kept its old name.
    ASSERT_NE(peer.localPort(), listening);
    EXPECT_EQ(chat->dccPort(), peer.localPort());
    EXPECT_EQ(chat->contextName(), QStringLiteral("peer@127.0.0.1:%1").arg(peer.localPort()));
}

TEST_F(DCCChatTest, APeerSplittingEveryByteIsReadWholeAndAnsweredInUTF8)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    std::shared_ptr<QRDCCChat> chat = startChat(true);
    ASSERT_TRUE(chat);
    QProcess peer;
    peer.start(pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(ChatPeerScript), QStringLiteral("bytes"),
                                 QString::number(chat->dccPort())});
    ASSERT_TRUE(peer.waitForStarted());
    // Four lines, not three: the empty one between the two CR LF pairs counts. Waiting for the
    // number first lets the next check compare the whole list, including its order.
    ASSERT_TRUE(waitUntil([&] { return lines.textsFrom(chat.get(), QStringLiteral("peer")).size() == 4; }, 20000))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(lines.textsFrom(chat.get(), QStringLiteral("peer")),
              (QStringList{QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich"), QString::fromUtf8("\xE2\x82\xAC 5"), QString(),
                           QStringLiteral("last")}));
    EXPECT_EQ(chat->status(), QRContext::stsC);
    // The peer has connected, so dccPort() is the peer's end by now and the name must follow it.
    EXPECT_EQ(chat->contextName(), QStringLiteral("peer@127.0.0.1:%1").arg(chat->dccPort()));

    // Nothing to send is no error and sends nothing; the peer reads the next line only.
    EXPECT_TRUE(chat->sendMessage(QString()));
    EXPECT_TRUE(chat->sendMessage(QString::fromUtf8("r\xC3\xA9ponse \xE2\x82\xAC")));
    ASSERT_TRUE(waitUntil([&] { return peer.canReadLine(); }, 20000));
    // The chat adds the CR LF itself. trimmed() removes only the newline that Python's print
    // added, because the answer's own line break is inside the hex.
    EXPECT_EQ(QByteArray::fromHex(peer.readLine().trimmed()), QByteArray("r\xC3\xA9ponse \xE2\x82\xAC\r\n"));
    // "me" is the nickname given in the request; a sent message is also shown in the chat's own
    // window, marked as own.
    ASSERT_TRUE(waitUntil([&] { return !lines.textsFrom(chat.get(), QStringLiteral("me")).isEmpty(); }));
    EXPECT_TRUE(lines.of(chat.get()).constLast().own);

    // The peer leaves: the chat says so and stays, offline, until this side closes it.
    peer.write("\n");
    // The newline ends the script's wait on stdin, after which it closes the socket.
    ASSERT_TRUE(waitUntil([&] { return lines.has(chat.get(), QStringLiteral("Error: remote end closed connection")); }))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(chat->status(), QRContext::stsO);
    EXPECT_FALSE(chat->isConnected());
    EXPECT_FALSE(chat->sendMessage(QStringLiteral("anyone?")));
    // A chat ended by the peer is still held by the controller and still known as a context. Both
    // go only after closeConnection() below.
    EXPECT_EQ(controller.chats().size(), 1);
    EXPECT_TRUE(QuorConnectionController::sharedConnectionController()->contextExists(chat.get()));

    // The address is kept for the lookups after the test's shared pointer is dropped. From then on
    // it may point to a released object and must not be dereferenced here.
    QRDCCChat* raw = chat.get();
    chat->closeConnection();
    chat.reset();
    ASSERT_TRUE(waitUntil([&] { return controller.chats().isEmpty(); }));
    EXPECT_TRUE(lines.closed(raw));
    EXPECT_FALSE(QuorConnectionController::sharedConnectionController()->contextExists(raw));
    peer.waitForFinished();
}

TEST_F(DCCChatTest, AMegabyteWithoutALineBreakIsShownInBoundedLines)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    std::shared_ptr<QRDCCChat> chat = startChat(true);
    ASSERT_TRUE(chat);
    QProcess peer;
    // "flood" has no branch of its own in the script: any mode other than "bytes" sends the
    // million bytes.
    peer.start(pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(ChatPeerScript), QStringLiteral("flood"),
                                 QString::number(chat->dccPort())});
    ASSERT_TRUE(peer.waitForStarted());
    // The flood is plain ASCII, so characters in the shown text equal bytes received and the sum
    // can be compared with 1000000.
    auto received = [&] {
        qsizetype total = 0;
        for (const QString& text : lines.textsFrom(chat.get(), QStringLiteral("peer")))
            total += text.size();
        return total;
    };
    // All but the last unfinished piece are shown while the peer is still connected.
    ASSERT_TRUE(waitUntil([&] { return received() > 1000000 - QRDCCChatLines::MaxLineBytes; }, 30000)) << received();
    // Here the pieces have exactly the maximum length, as single-byte characters never force a cut
    // to move back. This must be checked before the peer goes, since the remainder shown then may
    // be shorter.
    for (const QString& text : lines.textsFrom(chat.get(), QStringLiteral("peer")))
        EXPECT_EQ(text.size(), QRDCCChatLines::MaxLineBytes);
    // The rest is shown when the peer goes.
    peer.write("\n");
    // Closing must release the pending remainder as a last line; otherwise the total would stop
    // short of the full million.
    ASSERT_TRUE(waitUntil([&] { return received() == 1000000; }, 30000)) << received();
    peer.waitForFinished();
}

TEST_F(DCCChatTest, ATlsChatWithOpensslServer)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    // Makes a throwaway self-signed certificate, with an unencrypted key so that the server can
    // start without asking for a passphrase. Both files are removed with the temporary folder.
    ASSERT_EQ(QProcess::execute(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                          QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                                          QStringLiteral("-subj"), QStringLiteral("/CN=peer"), QStringLiteral("-keyout"),
                                          key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                                          QStringLiteral("2")}),
              0);
    // s_server needs its port on the command line, so the system is asked for a free one first.
    // The probe has to be closed before the server can bind to the same number.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    QProcess server;
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"), QString::number(port),
                           QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key, QStringLiteral("-naccept"),
                           QStringLiteral("1")});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray said;
    // s_server prints ACCEPT when it is ready for a connection; connecting earlier would be
    // refused. The output is accumulated because a word can arrive split over several reads.
    ASSERT_TRUE(waitUntil([&] {
        said += server.readAllStandardOutput();
        return said.contains("ACCEPT");
    }));
    std::shared_ptr<QRDCCChat> chat = startChat(false, port, true);
    ASSERT_TRUE(chat);
    // startChat() does not wait for an outgoing chat to connect, and the TLS handshake has to
    // finish as well.
    ASSERT_TRUE(waitUntil([&] { return chat->isConnected(); }, 20000)) << lines.dump(chat.get()).toStdString();
    // The certificate is self-signed, yet the chat connects: it shows the fingerprint and says
    // that it was not verified instead of refusing.
    EXPECT_TRUE(waitUntil([&] { return lines.has(chat.get(), QStringLiteral("The peer's certificate (SHA-256, not verified): ")); }))
        << lines.dump(chat.get()).toStdString();
    EXPECT_TRUE(chat->sendMessage(QString::fromUtf8("\xC3\xBC" "ber TLS")));
    // s_server writes the decrypted bytes to its stdout, so the text and the CR LF added by the
    // chat can be checked as the peer got them.
    ASSERT_TRUE(waitUntil([&] {
        said += server.readAllStandardOutput();
        return said.contains("\xC3\xBC" "ber TLS\r\n");
    })) << said.toHex().toStdString();
    // s_server takes certain letters at the start of an input line as commands of its own; a line
    // that begins with a digit goes to the peer as text.
    server.write("4711 s\xC3\xA9rveur\n");
    ASSERT_TRUE(waitUntil([&] { return !lines.textsFrom(chat.get(), QStringLiteral("peer")).isEmpty(); }))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(lines.textsFrom(chat.get(), QStringLiteral("peer")).first(), QString::fromUtf8("4711 s\xC3\xA9rveur"));
    chat->closeConnection();
    server.kill();
    server.waitForFinished();
}

// --- With irssi through ngircd -------------------------------------------------------------------------

class DCCChatPeersTest : public DCCRoomPeersFixture {
protected:
    // Hands the fixture the setter of the preference these tests depend on: where irssi makes the
    // offer, no step on this side accepts it.
    DCCChatPeersTest() : DCCRoomPeersFixture(&QuorPreferences::setAutoAcceptDCCChat) {}
    // Goes through the parser for user input. The context stands for the window typed in: the IRC
    // connection for commands to the server, a chat for text meant for its peer.
    bool typed(const QString& line, QRContext* context)
    {
        return QRUserParser::sharedUserParser()->parseUserCommand(line, context);
    }
    std::shared_ptr<QRDCCChat> connectedChat()
    {
        std::shared_ptr<QRDCCChat> chat;
        waitUntil([&] {
            const QList<std::shared_ptr<QRDCCChat>> chats = dcc.chats();
            chat = chats.isEmpty() ? nullptr : chats.constLast();
            return chat && chat->isConnected();
        }, 20000);
        // Checked again because after a timeout the variable may hold a chat that exists but never
        // connected; callers get null in that case.
        return chat && chat->isConnected() ? chat : nullptr;
    }

    ChatLines lines;
};

TEST_F(DCCChatPeersTest, QuorOffersIrssiAcceptsTheyTalkAndIrssiCloses)
{
    ASSERT_TRUE(typed(QStringLiteral("/dcc.chat irsbot"), connection));
    // The offer must have reached irssi before the next command. In irssi "/dcc chat" accepts a
    // waiting offer from that nickname, but makes a new offer if there is none.
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT from quorbot"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/dcc chat quorbot"));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return lines.has(chat.get(), QStringLiteral("Sent DCC CHAT request to irsbot")); }))
        << lines.dump(chat.get()).toStdString();

    // In irssi a name with "=" in front means the DCC chat with that nickname, so the text does
    // not travel through the IRC server.
    irssi->type(QString::fromUtf8("/msg =quorbot gr\xC3\xBC\xC3\x9F aus irssi"));
    ASSERT_TRUE(waitUntil([&] { return !lines.textsFrom(chat.get(), QStringLiteral("irsbot")).isEmpty(); }, 20000))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(lines.textsFrom(chat.get(), QStringLiteral("irsbot")).first(), QString::fromUtf8("gr\xC3\xBC\xC3\x9F aus irssi"));

    // Typed in the chat's window: plain text goes to the peer.
    ASSERT_TRUE(typed(QString::fromUtf8("s\xC3\xA9 from quor"), chat.get()));
    ASSERT_TRUE(irssi->waitForLog(QString::fromUtf8("s\xC3\xA9 from quor"), 20000)) << irssi->logs().toStdString();

    irssi->type(QStringLiteral("/dcc close chat quorbot"));
    ASSERT_TRUE(waitUntil([&] { return lines.has(chat.get(), QStringLiteral("Error: remote end closed connection")); }))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(chat->status(), QRContext::stsO);
    // As with the scripted peer, a chat closed by the other end goes offline but stays in the
    // list.
    EXPECT_EQ(dcc.chats().size(), 1);
}

TEST_F(DCCChatPeersTest, IrssiOffersQuorAcceptsAndQuorCloses)
{
    // No offer is waiting this time, so the same irssi command makes one.
    irssi->type(QStringLiteral("/dcc chat quorbot"));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << irssi->logs().toStdString();
    EXPECT_EQ(chat->remoteNickname(), QStringLiteral("irsbot"));
    // This side can be connected before irssi has finished its own; the log line shows that irssi
    // has the chat as well.
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT connection with quorbot"), 20000)) << irssi->logs().toStdString();

    ASSERT_TRUE(chat->sendMessage(QString::fromUtf8("\xE2\x82\xAC from quor")));
    ASSERT_TRUE(irssi->waitForLog(QString::fromUtf8("\xE2\x82\xAC from quor"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/msg =quorbot back from irssi"));
    ASSERT_TRUE(waitUntil([&] { return lines.textsFrom(chat.get(), QStringLiteral("irsbot")).contains(QStringLiteral("back from irssi")); }, 20000))
        << lines.dump(chat.get()).toStdString();

    // Closed from this side: the registry lets it go and irssi sees the chat end.
    QuorConnectionController::sharedConnectionController()->closeConnection(chat.get(), QString());
    ASSERT_TRUE(waitUntil([&] { return dcc.chats().isEmpty(); }));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("DCC lost chat to quorbot"), 20000)) << irssi->logs().toStdString();
}

// Typed in a chat's window, the chat command offers a new chat through the IRC connection the
// chat came by.
TEST_F(DCCChatPeersTest, TheChatCommandTypedInAChatOffersThroughTheChatsConnection)
{
    irssi->type(QStringLiteral("/dcc chat quorbot"));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << irssi->logs().toStdString();
    ASSERT_TRUE(typed(QStringLiteral("/dcc.chat irsbot"), chat.get()));
    std::shared_ptr<QRDCCChat> offered;
    // Two chats are in the list by now, so the new one is recognised by not being the first and by
    // its own "Sent" line. It need not be accepted: the offer alone shows which connection was
    // used.
    ASSERT_TRUE(waitUntil([&] {
        for (const std::shared_ptr<QRDCCChat>& other : dcc.chats())
            if (other != chat && lines.has(other.get(), QStringLiteral("Sent DCC CHAT request to irsbot")))
                offered = other;
        return offered != nullptr;
    })) << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(offered->ircConnection(), connection);
}

// What the program's command services answer for chats: the DCC side's answers, as the app's do.
class DCCChatCommandServices : public QRCommandServices {
public:
    bool isDCCChat(const QRContext* context) const override { return dcc()->isChat(context); }
    bool isDCCChatConnected(const QRContext* context) const override { return dcc()->chatIsConnected(context); }
    bool sendDCCChatMessage(QRContext* context, const QString& text) override { return dcc()->sendChatMessage(context, text); }
    void manualConnection() override {}
    void terminateApplication() override {}

private:
    // Looked up on each call, so no pointer to the shared services is kept from one test to the
    // next.
    static QRScriptDCCServices* dcc() { return QRScriptDCCServices::shared(); }
};

TEST_F(DCCChatPeersTest, ActionsCrossAsActionsBothWays)
{
    DCCChatCommandServices services;
    QRCommandServices::setShared(&services);
    // A shared_ptr runs its deleter even for a null pointer, which makes this a scope guard. It is
    // declared after services and so runs first, and it also runs when a failed ASSERT leaves the
    // test early; the global pointer therefore never refers to a destroyed object.
    const std::shared_ptr<void> unregister(nullptr, [](void*) { QRCommandServices::setShared(nullptr); });
    irssi->type(QStringLiteral("/dcc chat quorbot"));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << irssi->logs().toStdString();
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC CHAT connection with quorbot"), 20000)) << irssi->logs().toStdString();
    // ChatLines::textsFrom() leaves actions out, so they are collected here by their own type.
    const auto actionsFrom = [&](const QString& nick) {
        QStringList found;
        for (const ChatLines::Line& line : lines.of(chat.get()))
            if (line.from == nick && line.type == QRMessage::Action)
                found << line.text;
        return found;
    };

    irssi->type(QString::fromUtf8("/action =quorbot winkt gr\xC3\xBC\xC3\x9F"));
    ASSERT_TRUE(waitUntil([&] { return !actionsFrom(QStringLiteral("irsbot")).isEmpty(); }, 20000))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(actionsFrom(QStringLiteral("irsbot")), QStringList{QString::fromUtf8("winkt gr\xC3\xBC\xC3\x9F")});
    // The CTCP marker bytes must be gone from the shown text, along with the framing that irssi
    // puts in front.
    EXPECT_FALSE(lines.has(chat.get(), QStringLiteral("\x01")));

    // /me typed in the chat's window: irssi shows an action, and so does the chat.
    ASSERT_TRUE(typed(QStringLiteral("/me dances"), chat.get()));
    ASSERT_TRUE(waitUntil([&] { return actionsFrom(QStringLiteral("quorbot")) == QStringList{QStringLiteral("dances")}; }, 20000))
        << lines.dump(chat.get()).toStdString();
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("quorbot dances"), 20000)) << irssi->logs().toStdString();
    // Had irssi taken the line for plain text, its log would show the word ACTION as part of the
    // message.
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("ACTION dances"))) << irssi->logs().toStdString();
}

// --- With weechat through ngircd -------------------------------------------------------------------------

class DCCChatWeechatTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        // The order matters: weechat needs the server's port, and this side connects last, when
        // weechat is ready for chats and the preferences are set, so no offer can come in before
        // that.
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        weechat = WeechatPeer::start(server->port(), QStringLiteral("weebot"), &why);
        REQUIRE_PEER(weechat, why);
        ASSERT_TRUE(weechat->enableChats());
        dcc.registerShared();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        // Offers carry this address, and all the programs run on one machine, so loopback is where
        // weechat can reach the chat.
        preferences->setDCCLocalAddress(QStringLiteral("127.0.0.1"));
        preferences->setAutoAcceptDCCChat(true);
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        // Chats are closed while weechat and the server still run. gtest calls TearDown even when
        // SetUp failed or skipped, so either peer may be null here, which reset() accepts.
        dcc.closeAllAndWait();
        // The preferences are shared by the whole process, so a value left on would carry over
        // into later tests.
        QuorPreferences::sharedPreferences()->setAutoAcceptDCCChat(false);
        weechat.reset();
        server.reset();
        SessionFixture::TearDown();
    }
    std::shared_ptr<QRDCCChat> connectedChat()
    {
        std::shared_ptr<QRDCCChat> chat;
        waitUntil([&] {
            const QList<std::shared_ptr<QRDCCChat>> chats = dcc.chats();
            chat = chats.isEmpty() ? nullptr : chats.constLast();
            return chat && chat->isConnected();
        }, 20000);
        // Null if the chat did not connect in time, even when one is in the list.
        return chat && chat->isConnected() ? chat : nullptr;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<WeechatPeer> weechat;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
    ChatLines lines;
};

TEST_F(DCCChatWeechatTest, QuorOffersWeechatTakesItTheyTalkInUTF8AndQuorCloses)
{
    // The test has no accepting step: after enableChats() weechat is expected to take the offer by
    // itself.
    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.chat weebot"), connection));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << weechat->log().toStdString();
    ASSERT_TRUE(chat->sendMessage(QString::fromUtf8("gr\xC3\xBC\xC3\x9F aus quor")));
    // The log is fetched anew on each try, since weechat writes to it in its own time.
    ASSERT_TRUE(waitUntil([&] { return weechat->chatLog(QStringLiteral("quorbot")).contains(QString::fromUtf8("gr\xC3\xBC\xC3\x9F aus quor")); }, 20000))
        << weechat->chatLog(QStringLiteral("quorbot")).toStdString();
    ASSERT_TRUE(weechat->sayInChat(QStringLiteral("quorbot"), QString::fromUtf8("r\xC3\xA9ponse \xE2\x82\xAC")));
    ASSERT_TRUE(waitUntil([&] { return !lines.textsFrom(chat.get(), QStringLiteral("weebot")).isEmpty(); }, 20000))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(lines.textsFrom(chat.get(), QStringLiteral("weebot")).first(), QString::fromUtf8("r\xC3\xA9ponse \xE2\x82\xAC"));
    chat->closeConnection();
    ASSERT_TRUE(waitUntil([&] { return dcc.chats().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return weechat->chatLog(QStringLiteral("quorbot")).contains(QStringLiteral("chat closed")); }, 20000))
        << weechat->chatLog(QStringLiteral("quorbot")).toStdString();
}

TEST_F(DCCChatWeechatTest, WeechatOffersQuorTakesItAndWeechatCloses)
{
    ASSERT_TRUE(weechat->command(QStringLiteral("/dcc chat quorbot")));
    std::shared_ptr<QRDCCChat> chat = connectedChat();
    ASSERT_TRUE(chat) << weechat->log().toStdString();
    EXPECT_EQ(chat->remoteNickname(), QStringLiteral("weebot"));
    // Text typed into weechat's chat before its side is connected could be lost, so its log is
    // awaited first.
    ASSERT_TRUE(waitUntil([&] { return weechat->chatLog(QStringLiteral("quorbot")).contains(QStringLiteral("connected")); }, 20000));
    ASSERT_TRUE(weechat->sayInChat(QStringLiteral("quorbot"), QString::fromUtf8("\xC3\xA7" "a va?")));
    ASSERT_TRUE(waitUntil([&] { return !lines.textsFrom(chat.get(), QStringLiteral("weebot")).isEmpty(); }, 20000))
        << lines.dump(chat.get()).toStdString();
    EXPECT_EQ(lines.textsFrom(chat.get(), QStringLiteral("weebot")).first(), QString::fromUtf8("\xC3\xA7" "a va?"));
    ASSERT_TRUE(chat->sendMessage(QString::fromUtf8("tr\xC3\xA8s bien")));
    ASSERT_TRUE(waitUntil([&] { return weechat->chatLog(QStringLiteral("quorbot")).contains(QString::fromUtf8("tr\xC3\xA8s bien")); }, 20000));
    // Actions both ways: weechat's /me shows as an action here, ours (the form /me sends) there.
    ASSERT_TRUE(weechat->sayInChat(QStringLiteral("quorbot"), QStringLiteral("/me nods")));
    // Sender, type and text must all match on one line; the word alone could also be found in
    // ordinary text.
    ASSERT_TRUE(waitUntil([&] {
        for (const ChatLines::Line& line : lines.of(chat.get()))
            if (line.from == QStringLiteral("weebot") && line.type == QRMessage::Action && line.text == QStringLiteral("nods"))
                return true;
        return false;
    }, 20000)) << lines.dump(chat.get()).toStdString();
    // Sent with the marker bytes already in place, without going through the command parser, so
    // this covers the wire form alone. The irssi test covers "/me" as typed.
    ASSERT_TRUE(chat->sendMessage(QStringLiteral("\x01" "ACTION smiles\x01")));
    ASSERT_TRUE(waitUntil([&] { return weechat->chatLog(QStringLiteral("quorbot")).contains(QStringLiteral("quorbot smiles")); }, 20000))
        << weechat->chatLog(QStringLiteral("quorbot")).toStdString();
    // Closing the chat's buffer makes weechat end the connection, which must look here like any
    // other close by the peer: an error line, then offline.
    ASSERT_TRUE(weechat->sayInChat(QStringLiteral("quorbot"), QStringLiteral("/buffer close")));
    ASSERT_TRUE(waitUntil([&] { return lines.has(chat.get(), QStringLiteral("Error: remote end closed connection")); }, 20000))
        << lines.dump(chat.get()).toStdString() << weechat->chatLog(QStringLiteral("quorbot")).toStdString()
        << weechat->log().toStdString();
    EXPECT_EQ(chat->status(), QRContext::stsO);
}

} // namespace
