// Peers that misbehave, played by a small Python program of our own: names that try to leave the
// receive folder, too much data, no data, acknowledgements cut into single bytes, none at all.
// Each transfer ends with its line, and nothing is written outside the receive folder.
#include "DCCTestSupport.h"
#include "PythonTools.h"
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
elif mode in ("send", "close"):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    peer, _ = server.accept()
    if mode == "send":
        peer.sendall(b"A" * count)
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
    else:  # "noack": take what comes without acknowledging, then give up
        peer.settimeout(0.5)
        try:
            while True:
                data = peer.recv(65536)
                if not data:
                    break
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

    // Everything under root other than the receive folder's own files.
    QStringList filesOutsideInbox() const
    {
        QStringList outside;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).absolutePath() != QFileInfo(inbox()).absoluteFilePath())
                outside << path;
        }
        return outside;
    }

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

// A receiving transfer of an offer as the offer handler makes it: the name as the peer gave it.
std::shared_ptr<QRDCCSend> offered(int port, const QString& name, quint64 size)
{
    auto receiver = std::make_shared<QRDCCSend>(port, false);
    receiver->setRemoteNickname(QStringLiteral("evil"));
    receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
    receiver->setFileName(name.mid(name.lastIndexOf(u'/') + 1));
    receiver->setFileSize(size);
    receiver->setUsesForSend(false);
    receiver->setIsPassive(false);
    receiver->setDCCType(QStringLiteral("RECV"));
    return receiver;
}

TEST_F(DCCHostilePeerTest, ReceivesEndWithTheirLineAndStayInTheFolder)
{
    QuorPreferences::sharedPreferences()->setDCCRecvFilePath(inbox());
    const struct {
        const char* what;
        const char* mode;
        qint64 sends;
        QString name;
        quint64 announced;
        const char* line;
        QString storedAs;
        qint64 storedSize;
    } rows[] = {
        {"traversal", "send", 100, QStringLiteral("../../x"), 100, "Reception completed (x)", QStringLiteral("x"), 100},
        {"absolute", "send", 100, QStringLiteral("/etc/passwd"), 100, "Reception completed (passwd)", QStringLiteral("passwd"), 100},
        {"dot file", "send", 10, QStringLiteral(".bashrc"), 10, "Reception completed (bashrc)", QStringLiteral("bashrc"), 10},
        {"option-like", "send", 10, QStringLiteral("-rf"), 10, "Reception completed (rf)", QStringLiteral("rf"), 10},
        {"control bytes", "send", 10, QStringLiteral("a\r\nb\x01" "c"), 10, "Reception completed (abc)", QStringLiteral("abc"), 10},
        {"past the size", "send", 70000, QStringLiteral("past.bin"), 1000, "The peer sent more than the announced 1000 bytes",
         QStringLiteral("past.bin"), 1000},
        {"size 0: the close ends it", "send", 1000, QStringLiteral("zero.bin"), 0, "Reception completed (zero.bin)",
         QStringLiteral("zero.bin"), 1000},
        {"4 GiB offer, short", "send", 5000, QStringLiteral("huge.iso"), 4294967296ull + 7, "Transfer failed: Aborted",
         QStringLiteral("huge.iso"), 5000},
        {"closes at once", "close", 0, QStringLiteral("nothing.bin"), 10, "Transfer failed: Aborted",
         QStringLiteral("nothing.bin"), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Peer local;
        ASSERT_TRUE(local.start({QString::fromLatin1(row.mode), QString::number(row.sends)}));
        const int port = local.line().toInt();
        ASSERT_GT(port, 0);
        std::shared_ptr<QRDCCSend> receiver = offered(port, row.name, row.announced);
        ASSERT_TRUE(receiver->checkFile());
        controller.runningDCCRequest(receiver);
        ASSERT_TRUE(waitUntil([&] { return receiver->isFinished(); }, 30000));
        EXPECT_TRUE(lines.contains(QString::fromLatin1(row.line))) << lines.lines().join(u'\n').toStdString();
        const QString stored = inbox() + u'/' + row.storedAs;
        EXPECT_EQ(QFileInfo(stored).size(), row.storedSize);
        // "Reception completed" is said only for a whole file.
        EXPECT_EQ(receiver->completed(), QString::fromLatin1(row.line).startsWith(QLatin1String("Reception"))
                                             || QString::fromLatin1(row.line).startsWith(QLatin1String("The peer sent")));
        // The acknowledgements the peer read count what was stored, 4 bytes per read.
        const int acks = local.line().toInt();
        EXPECT_EQ(acks % 4, 0);
        QFile::remove(stored);
    }
    EXPECT_EQ(filesOutsideInbox(), QStringList());
    EXPECT_FALSE(lines.contains(QStringLiteral("Reception completed (huge.iso)")));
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
