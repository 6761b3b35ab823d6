// Peers that misbehave, played by a small Python program of our own: names that try to leave the
// receive folder, too much data, no data, acknowledgements cut into single bytes, none at all.
// Each transfer ends with its line, and nothing is written outside the receive folder. The offers
// reach the session as a peer sends them: a plain client's CTCP through ngircd.
#include "../e2e/SessionFixture.h"
#include "DCCTestSupport.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "PythonTools.h"
#include "RequirePeer.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every file under root other than the receive folder inbox's own.
QStringList filesOutside(const QString& root, const QString& inbox)
{
    QStringList outside;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).absolutePath() != QFileInfo(inbox).absoluteFilePath())
            outside << path;
    }
    return outside;
}

const char* const PeerScript = R"PY(
import hashlib, socket, sys, time
mode = sys.argv[1]
count = int(sys.argv[2])
if mode == "blocks":  # a sender that waits for the acknowledgement of each small block
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    peer, _ = server.accept()
    sent = 0
    while sent < count:
        block = min(1000, count - sent)
        peer.sendall(b"B" * block)
        sent += block
        ack = b""
        while len(ack) < 4:
            data = peer.recv(4 - len(ack))
            if not data:
                break
            ack += data
        if len(ack) < 4 or int.from_bytes(ack, "big") != sent:
            break
    print(sent, flush=True)
    while peer.recv(65536):
        pass
elif mode in ("send", "close", "hold"):
    fill = sys.argv[3].encode() if len(sys.argv) > 3 else b"A"
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    peer, _ = server.accept()
    if mode == "send":
        peer.sendall(fill * count)
    elif mode == "hold":  # half the file, then the rest once told
        peer.sendall(fill * (count // 2))
        print("half", flush=True)
        sys.stdin.readline()
        peer.sendall(fill * (count - count // 2))
    peer.shutdown(socket.SHUT_WR)
    acks = b""
    while True:
        data = peer.recv(65536)
        if not data:
            break
        acks += data
    print(len(acks), flush=True)
else:
    port = int(sys.argv[3])
    peer = socket.socket()
    if mode == "slow":
        # A small window and a late start: the sender finds the connection full many times.
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    peer.connect(("127.0.0.1", port))
    peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    total = 0
    if mode == "ackbytes":
        while total < count:
            data = peer.recv(65536)
            if not data:
                break
            total += len(data)
            for byte in (total & 0xffffffff).to_bytes(4, "big"):
                peer.send(bytes([byte]))
                time.sleep(0.001)
        while peer.recv(65536):
            pass
    elif mode == "slow":  # a turbo receiver that reads late and little at a time
        time.sleep(0.5)
        digest = hashlib.sha256()
        while total < count:
            data = peer.recv(1024)
            if not data:
                break
            total += len(data)
            digest.update(data)
        print(digest.hexdigest(), flush=True)
    elif mode == "mute":  # connect, read and acknowledge nothing, close only when told
        print("connected", flush=True)
        sys.stdin.readline()
    else:  # "noack": take what comes without acknowledging, then give up
        # The first block is waited for however late the sender is; then half a second of
        # silence is taken as the sender waiting for an acknowledgement.
        data = peer.recv(65536)
        total += len(data)
        peer.settimeout(0.5)
        try:
            while data:
                data = peer.recv(65536)
                total += len(data)
        except socket.timeout:
            pass
    print(total, flush=True)
    peer.close()
)PY";

class Peer {
public:
    bool start(const QStringList& args)
    {
        m_process.setProgram(pythonProgram());
        m_process.setArguments(QStringList{QStringLiteral("-c"), QString::fromUtf8(PeerScript)} + args);
        m_process.start();
        return m_process.waitForStarted();
    }
    // Tells a holding peer to go on.
    void tell() { m_process.write("go\n"); }
    // The next line the peer prints.
    QString line()
    {
        waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 30000);
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }
    ~Peer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

class DCCHostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setAutoAcceptDCCRecv(true);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCOpenReceivedFile(false);
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("inbox"))));
    }
    void TearDown() override { controller.closeAllAndWait(); }

    QString inbox() const { return root.filePath(QStringLiteral("inbox")); }

    QStringList filesOutsideInbox() const { return filesOutside(root.path(), inbox()); }

    // A send of source to nick on loopback, listening for the peer to connect; null when it never
    // listens.
    std::shared_ptr<QRDCCSend> listeningSender(const QString& nick, const QString& source, int blockSize, bool turbo)
    {
        auto sender = std::make_shared<QRDCCSend>(0, false);
        sender->setRemoteNickname(nick);
        sender->setBindingAddress(QStringLiteral("127.0.0.1"));
        sender->setFileName(source);
        sender->setBufferSize(blockSize);
        sender->setTurboDCC(turbo);
        sender->setIsPassive(true);
        sender->setUsesForSend(true);
        sender->setDCCType(QStringLiteral("SEND"));
        controller.runningDCCRequest(sender);
        return waitUntil([&] { return sender->isListen(); }) ? sender : nullptr;
    }

    QTemporaryDir root;
    QRDCCController controller;
    DisplayLines lines;
};

// A session on ngircd that takes DCC offers into a receive folder, and plain clients ("evil0" to
// "evil5") that send it offers of their own making.
class DCCHostileOfferTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        // Offers of one client in quick succession would be taken for a CTCP flood.
        crowd = IrcCrowd::start(server->port(), 6, &why, QStringLiteral("evil"));
        REQUIRE_PEER(crowd, why);
        ASSERT_TRUE(QDir().mkpath(inbox()));
        dcc.registerShared();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setAutoAcceptDCCRecv(true);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCOpenReceivedFile(false);
        preferences->setDCCRecvFilePath(inbox());
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        QuorPreferences::sharedPreferences()->setAutoAcceptDCCRecv(false);
        SessionFixture::TearDown();
    }

    QString inbox() const { return root.filePath(QStringLiteral("inbox")); }

    QStringList filesOutsideInbox() const { return filesOutside(root.path(), inbox()); }

    // Client index offers name (as it stands on the wire) at address and port, announcing size.
    bool offer(const QString& name, const QString& address, const QString& port, const QString& size, int index = 0)
    {
        return crowd->raw(index, QStringLiteral("PRIVMSG quorbot :\x01" "DCC SEND %1 %2 %3 %4\x01").arg(name, address, port, size));
    }
    bool offer(const QString& name, int port, quint64 size, int index = 0)
    {
        return offer(name, QStringLiteral("2130706433"), QString::number(port), QString::number(size), index);
    }
    // Waits until no transfer runs (its file closed, an unused one removed).
    bool transfersEnded() { return waitUntil([&] { return dcc.transfers().isEmpty(); }, 30000); }

    QTemporaryDir root;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
};

TEST_F(DCCHostileOfferTest, ReceivesEndWithTheirLineAndStayInTheFolder)
{
    const struct {
        const char* what;
        const char* mode;
        qint64 sends;
        QString name;
        quint64 announced;
        const char* line;
        QString storedAs;
        qint64 storedSize; // -1: no file is left
    } rows[] = {
        {"traversal", "send", 100, QStringLiteral("../../x"), 100, "Reception completed (x)", QStringLiteral("x"), 100},
        {"quoted traversal", "send", 100, QStringLiteral("\"../../y\""), 100, "Reception completed (y)", QStringLiteral("y"), 100},
        {"backslashes", "send", 100, QStringLiteral("..\\..\\win.ini"), 100, "Reception completed (win.ini)",
         QStringLiteral("win.ini"), 100},
        {"absolute", "send", 100, QStringLiteral("/etc/passwd"), 100, "Reception completed (passwd)", QStringLiteral("passwd"), 100},
        {"dot file", "send", 10, QStringLiteral(".bashrc"), 10, "Reception completed (bashrc)", QStringLiteral("bashrc"), 10},
        {"option-like", "send", 10, QStringLiteral("-rf"), 10, "Reception completed (rf)", QStringLiteral("rf"), 10},
        {"control bytes", "send", 10, QStringLiteral("a\x02" "b\x07" "c"), 10, "Reception completed (abc)", QStringLiteral("abc"), 10},
        // An empty file is whole once connected: whatever the peer sends is not stored.
        {"size 0: done at once", "send", 1000, QStringLiteral("zero.bin"), 0, "Reception completed (zero.bin)",
         QStringLiteral("zero.bin"), 0},
        // Invisible format characters are not kept: the override would turn the name around.
        {"right-to-left override", "send", 10, QString::fromUtf8("live\u202Egpj.exe"), 10, "Reception completed (livegpj.exe)",
         QStringLiteral("livegpj.exe"), 10},
        {"isolates and zero widths", "send", 10, QString::fromUtf8("a\u2066b\u200Bc\u2069\u200Fd\u061C\uFEFF.txt"), 10,
         "Reception completed (abcd.txt)", QStringLiteral("abcd.txt"), 10},
        // A right-to-left name is kept, and set apart in the line so it never turns the text around.
        {"right-to-left letters", "send", 10, QString::fromUtf8("\"\u05E9\u05DC\u05D5\u05DD 2.txt\""), 10,
         "Reception completed (\u2068\u05E9\u05DC\u05D5\u05DD 2.txt\u2069)", QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD 2.txt"), 10},
        // A peer that breaks the protocol has not delivered its file.
        {"past the size", "send", 400000, QStringLiteral("more.bin"), 100000,
         "The peer sent more than the announced 100000 bytes", QStringLiteral("more.bin"), 100000},
        {"4 GiB offer, short", "send", 5000, QStringLiteral("huge.iso"), 4294967296ull + 7, "Transfer failed: Aborted",
         QStringLiteral("huge.iso"), 5000},
        // Nothing arrived: no empty file is left behind.
        {"closes at once", "close", 0, QStringLiteral("nothing.bin"), 10, "Transfer failed: Aborted",
         QStringLiteral("nothing.bin"), -1},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DisplayLines lines;
        Peer local;
        ASSERT_TRUE(local.start({QString::fromLatin1(row.mode), QString::number(row.sends)}));
        const int port = local.line().toInt();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(offer(row.name, port, row.announced, index++ % crowd->count())) << crowd->lastError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return lines.contains(QString::fromUtf8(row.line)); }, 30000))
            << lines.lines().join(u'\n').toStdString();
        ASSERT_TRUE(transfersEnded());
        // A receive either completes or fails, never both.
        const bool completes = QString::fromLatin1(row.line).startsWith(QLatin1String("Reception"));
        EXPECT_EQ(lines.contains(QStringLiteral("Reception completed")), completes) << lines.lines().join(u'\n').toStdString();
        EXPECT_EQ(lines.contains(QStringLiteral("Transfer failed: Aborted")), !completes) << lines.lines().join(u'\n').toStdString();
        const QString stored = inbox() + u'/' + row.storedAs;
        if (row.storedSize < 0)
            EXPECT_FALSE(QFileInfo::exists(stored));
        else
            EXPECT_EQ(QFileInfo(stored).size(), row.storedSize);
        // The acknowledgements the peer read count what was stored, 4 bytes per read.
        const int acks = local.line().toInt();
        EXPECT_EQ(acks % 4, 0);
        QFile::remove(stored);
    }
    EXPECT_EQ(filesOutsideInbox(), QStringList());
    EXPECT_EQ(QDir(inbox()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// An offer that names a port no peer may use or the address 0 is refused at once with a line that
// says why, and nothing is contacted.
TEST_F(DCCHostileOfferTest, AnOfferOfAnUnusablePortOrAddressIsRefusedAtOnce)
{
    // Only port 0 with a token asks this side to listen; any other port must be one to contact.
    const struct {
        const char* address;
        const char* port; // the port field and what follows the size
        const char* line;
    } rows[] = {
        {"2130706433", "80", "names no usable port (80): it was not taken"},
        {"2130706433", "1023", "names no usable port (1023): it was not taken"},
        {"2130706433", "65536", "names no usable port (65536): it was not taken"},
        {"2130706433", "99999999999", "names no usable port (99999999999): it was not taken"},
        {"2130706433", "-5", "names no usable port (-5): it was not taken"},
        {"2130706433", "abc", "names no usable port (abc): it was not taken"},
        {"2130706433", "+5000", "names no usable port (+5000): it was not taken"},
        {"2130706433", "0", "names no usable port (0): it was not taken"},
        {"2130706433", "0|x1", "names no usable port (0): it was not taken"},
        {"2130706433", "-0|7", "names no usable port (-0): it was not taken"},
        {"0", "5000", "names no usable address (0.0.0.0): it was not taken"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        DisplayLines lines;
        const QStringList fields = QString::fromLatin1(row.port).split(u'|');
        const QString nick = crowd->nick(index % crowd->count());
        const QString size = fields.size() > 1 ? QStringLiteral("100 ") + fields.at(1) : QStringLiteral("100");
        ASSERT_TRUE(offer(QStringLiteral("file.bin"), QString::fromLatin1(row.address), fields.at(0), size, index++ % crowd->count()));
        const QString line = QStringLiteral("The DCC Send offer from %1 %2").arg(nick, QString::fromLatin1(row.line));
        ASSERT_TRUE(waitUntil([&] { return lines.contains(line); }, 20000)) << lines.lines().join(u'\n').toStdString();
        EXPECT_TRUE(dcc.transfers().isEmpty());
        EXPECT_FALSE(lines.contains(QStringLiteral("Contacting host"))) << lines.lines().join(u'\n').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("Listening on interface"))) << lines.lines().join(u'\n').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(inbox() + QStringLiteral("/file.bin")));
}

// Two offers of one name received at the same time: the second never overwrites or removes the
// file the first is still writing; it is stored under a name of its own, whether the preferences
// say overwrite or the user answers Overwrite when asked.
class OverwritePrompts : public QRDCCUserPrompts {
public:
    int asked = 0;
    ExistingFileAnswer askExistingFile(const QString&) override
    {
        ++asked;
        return ExistingFileAnswer::Overwrite;
    }
    QString chooseSavePath(const QString&, const QString&) override { return QString(); }
    void alert(const QString&) override {}
    void openFile(const QString&) override {}
};

TEST_F(DCCHostileOfferTest, TwoReceivesOfOneNameKeepBothFiles)
{
    OverwritePrompts prompts;
    QRDCCUserPrompts::setShared(&prompts);
    for (const bool autoAccept : {true, false}) {
        SCOPED_TRACE(autoAccept ? "auto-accepted, overwrite" : "asked, Overwrite answered");
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setAutoAcceptDCCRecv(autoAccept);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCManuallyReceiveOperation(2);
        int answered = 0;
        // The user accepts every offer the connection asks about.
        const auto acceptOffers = [&] {
            const QList<PostedNotification> sheets = recorder.named(IRCConnection::ConnectionDidReceiveError, connection);
            for (; answered < sheets.size(); ++answered)
                dcc.offerAnswered(connection, 1, sheets[answered].userInfo);
            return true;
        };
        const qsizetype sheetsBefore = recorder.named(IRCConnection::ConnectionDidReceiveError, connection).size();
        answered = int(sheetsBefore);
        DisplayLines lines;
        Peer first;
        ASSERT_TRUE(first.start({QStringLiteral("hold"), QStringLiteral("200000"), QStringLiteral("F")}));
        const int firstPort = first.line().toInt();
        ASSERT_TRUE(offer(QStringLiteral("twice.bin"), firstPort, 200000));
        ASSERT_TRUE(waitUntil([&] { return acceptOffers() && QFileInfo(inbox() + QStringLiteral("/twice.bin")).size() == 100000; }, 30000));
        ASSERT_EQ(first.line(), QStringLiteral("half"));

        Peer second;
        ASSERT_TRUE(second.start({QStringLiteral("send"), QStringLiteral("3000"), QStringLiteral("S")}));
        ASSERT_TRUE(offer(QStringLiteral("twice.bin"), second.line().toInt(), 3000, 1));
        ASSERT_TRUE(waitUntil([&] { return acceptOffers() && lines.contains(QStringLiteral("Reception completed (twice-1.bin)")); }, 30000))
            << lines.lines().join(u'\n').toStdString();
        first.tell();
        ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (twice.bin)")); }, 30000))
            << lines.lines().join(u'\n').toStdString();
        ASSERT_TRUE(transfersEnded());
        EXPECT_EQ(readBytes(inbox() + QStringLiteral("/twice.bin")), QByteArray(200000, 'F'));
        EXPECT_EQ(readBytes(inbox() + QStringLiteral("/twice-1.bin")), QByteArray(3000, 'S'));
        QFile::remove(inbox() + QStringLiteral("/twice.bin"));
        QFile::remove(inbox() + QStringLiteral("/twice-1.bin"));
    }
    // Nobody was asked about a file that another transfer is writing.
    EXPECT_EQ(prompts.asked, 0);
    QRDCCUserPrompts::setShared(nullptr);
}

// A receiving transfer as the offer handler makes it.
std::shared_ptr<QRDCCSend> offered(int port, const QString& name, quint64 size)
{
    auto receiver = std::make_shared<QRDCCSend>(port, false);
    receiver->setRemoteNickname(QStringLiteral("evil"));
    receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
    receiver->setFileName(name);
    receiver->setFileSize(size);
    receiver->setUsesForSend(false);
    receiver->setIsPassive(false);
    receiver->setDCCType(QStringLiteral("RECV"));
    return receiver;
}

// A receiver woken only for many bytes at a time still serves a peer that sends a small block and
// waits for its acknowledgement before the next: every block is acknowledged exactly and the file
// arrives whole.
TEST_F(DCCHostilePeerTest, AReceiveFromABlockByBlockSenderArrivesWhole)
{
    QuorPreferences::sharedPreferences()->setDCCRecvFilePath(inbox());
    Peer local;
    ASSERT_TRUE(local.start({QStringLiteral("blocks"), QStringLiteral("20500")}));
    const int port = local.line().toInt();
    ASSERT_GT(port, 0);
    std::shared_ptr<QRDCCSend> receiver = offered(port, QStringLiteral("blocks.bin"), 20500);
    ASSERT_TRUE(receiver->checkFile());
    controller.runningDCCRequest(receiver);
    ASSERT_TRUE(waitUntil([&] { return receiver->isFinished(); }, 30000));
    EXPECT_TRUE(receiver->completed());
    EXPECT_TRUE(lines.contains(QStringLiteral("Reception completed (blocks.bin)"))) << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(readBytes(inbox() + QStringLiteral("/blocks.bin")), QByteArray(20500, 'B'));
    // The peer saw the acknowledgement of every block it sent.
    EXPECT_EQ(local.line(), QStringLiteral("20500"));
}

TEST_F(DCCHostilePeerTest, SendsSurviveSplitAcknowledgementsAndStopWithoutThem)
{
    const QString source = root.filePath(QStringLiteral("source.bin"));
    const QByteArray bytes = randomBytes(50000);
    writeBytes(source, bytes);
    const struct {
        const char* mode;
        bool completes;
        const char* line;
    } rows[] = {
        {"ackbytes", true, "Transfer completed (source.bin)"},
        {"noack", false, "Transfer failed: Aborted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        const std::shared_ptr<QRDCCSend> sender = listeningSender(QStringLiteral("evil"), source, 4096, false);
        ASSERT_TRUE(sender);
        Peer local;
        ASSERT_TRUE(local.start({QString::fromLatin1(row.mode), QString::number(bytes.size()), QString::number(sender->dccPort())}));
        const qint64 received = local.line().toLongLong();
        ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }, 30000));
        EXPECT_EQ(sender->completed(), row.completes);
        EXPECT_TRUE(lines.contains(QString::fromLatin1(row.line))) << lines.lines().join(u'\n').toStdString();
        // Without acknowledgements exactly one block goes out.
        EXPECT_EQ(received, row.completes ? bytes.size() : 4096);
    }
}

// A transfer across which nothing moves any more ends after the stall timeout, with a line that
// says so: a receive whose peer stops sending halfway, a send whose peer acknowledges nothing.
TEST_F(DCCHostilePeerTest, ATransferThatStallsEndsSayingWhy)
{
    QRDCCSend::setStallTimeoutForTests(1500);
    QuorPreferences::sharedPreferences()->setDCCRecvFilePath(inbox());
    {
        SCOPED_TRACE("receive");
        Peer local;
        ASSERT_TRUE(local.start({QStringLiteral("hold"), QStringLiteral("200000"), QStringLiteral("H")}));
        std::shared_ptr<QRDCCSend> receiver = offered(local.line().toInt(), QStringLiteral("held.bin"), 200000);
        ASSERT_TRUE(receiver->checkFile());
        controller.runningDCCRequest(receiver);
        ASSERT_EQ(local.line(), QStringLiteral("half"));
        ASSERT_TRUE(waitUntil([&] { return receiver->isFinished(); }, 30000)) << lines.lines().join(u'\n').toStdString();
        EXPECT_FALSE(receiver->completed());
        EXPECT_TRUE(lines.contains(QStringLiteral("Transfer stalled: nothing came from evil for 2 seconds (held.bin)")))
            << lines.lines().join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Transfer failed: Aborted (held.bin)")));
        EXPECT_EQ(readBytes(inbox() + QStringLiteral("/held.bin")), QByteArray(100000, 'H'));
        local.tell();
    }
    {
        SCOPED_TRACE("send");
        const QString source = root.filePath(QStringLiteral("unread.bin"));
        writeBytes(source, randomBytes(50000));
        const std::shared_ptr<QRDCCSend> sender = listeningSender(QStringLiteral("mute"), source, 4096, false);
        ASSERT_TRUE(sender);
        Peer local;
        ASSERT_TRUE(local.start({QStringLiteral("mute"), QStringLiteral("50000"), QString::number(sender->dccPort())}));
        ASSERT_EQ(local.line(), QStringLiteral("connected"));
        ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }, 30000)) << lines.lines().join(u'\n').toStdString();
        EXPECT_FALSE(sender->completed());
        EXPECT_TRUE(lines.contains(QStringLiteral("Transfer stalled: nothing reached mute for 2 seconds (unread.bin)")))
            << lines.lines().join(u'\n').toStdString();
        local.tell();
    }
    QRDCCSend::setStallTimeoutForTests(0);
}

// A turbo sender whose receiver takes the data late and slowly: whatever the connection could not
// take at once goes out later, in order, with no gap and nothing twice.
TEST_F(DCCHostilePeerTest, ATurboSendToASlowReaderArrivesWhole)
{
    const QString source = root.filePath(QStringLiteral("source.bin"));
    const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 5);
    writeBytes(source, bytes);
    const std::shared_ptr<QRDCCSend> sender = listeningSender(QStringLiteral("slow"), source, 65536, true);
    ASSERT_TRUE(sender);
    Peer local;
    ASSERT_TRUE(local.start({QStringLiteral("slow"), QString::number(bytes.size()), QString::number(sender->dccPort())}));
    EXPECT_EQ(local.line(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(local.line().toLongLong(), bytes.size());
    ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }, 30000));
    EXPECT_TRUE(sender->completed());
    EXPECT_TRUE(lines.contains(QStringLiteral("Transfer completed (source.bin)"))) << lines.lines().join(u'\n').toStdString();
}

} // namespace
