// Transfers over loopback: Quor to Quor in every mode, and against hostile peers of our own.
#include "DCCTestSupport.h"
#include "FakeAppServices.h"
#include "PythonTools.h"
#include "QRCFDCCSocket.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<QRDCCSend> makeSender(const QString& path, int blockSize, bool turbo, bool useSSL = false)
{
    auto sender = std::make_shared<QRDCCSend>(0, useSSL);
    sender->setRemoteNickname(QStringLiteral("peer"));
    sender->setBindingAddress(QStringLiteral("127.0.0.1"));
    sender->setFileName(path);
    sender->setBufferSize(blockSize);
    sender->setTurboDCC(turbo);
    sender->setNegotiation(false);
    sender->setIsPassive(true);
    sender->setUsesForSend(true);
    sender->setDCCType(QStringLiteral("SEND"));
    return sender;
}

std::shared_ptr<QRDCCSend> makeReceiver(const QString& path, int port, quint64 size, bool turbo, bool useSSL = false)
{
    auto receiver = std::make_shared<QRDCCSend>(port, useSSL);
    receiver->setRemoteNickname(QStringLiteral("peer"));
    receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
    receiver->setFileName(path);
    receiver->setFileSize(size);
    receiver->setTurboDCC(turbo);
    receiver->setIsPassive(false);
    receiver->setUsesForSend(false);
    receiver->setDCCType(QStringLiteral("RECV"));
    return receiver;
}

class DCCTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setAutoAcceptDCCRecv(true);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCOpenReceivedFile(false);
    }
    void TearDown() override { controller.closeAllAndWait(); }

    // Runs a sender and a receiver of the file against each other until both ended.
    void transfer(const QByteArray& bytes, int blockSize, bool turbo, bool useSSL = false)
    {
        const QString source = folder.filePath(QStringLiteral("source.bin"));
        writeBytes(source, bytes);
        std::shared_ptr<QRDCCSend> sender = makeSender(source, blockSize, turbo, useSSL);
        controller.runningDCCRequest(sender);
        ASSERT_TRUE(waitUntil([&] { return sender->isListen(); }));
        std::shared_ptr<QRDCCSend> receiver =
            makeReceiver(inbox.filePath(QStringLiteral("copy.bin")), sender->dccPort(), quint64(bytes.size()), turbo, useSSL);
        ASSERT_TRUE(receiver->checkFile());
        controller.runningDCCRequest(receiver);
        ASSERT_TRUE(waitUntil([&] { return sender->isFinished() && receiver->isFinished(); }, 60000));
        EXPECT_TRUE(sender->completed());
        EXPECT_TRUE(receiver->completed());
    }

    QRDCCController controller;
    QTemporaryDir folder;
    QTemporaryDir inbox;
    DisplayLines lines;
};

TEST_F(DCCTransferTest, QuorToQuorInEveryMode)
{
    const struct {
        const char* what;
        qsizetype size;
        int block;
        bool turbo;
        bool ssl;
    } rows[] = {
        {"acknowledged 4096-byte blocks", 1000 * 1000 + 17, 4096, false, false},
        {"odd blocks that cut acknowledgements", 20000, 3, false, false},
        {"turbo", 3 * 1000 * 1000 + 1, 65536, true, false},
        {"empty file", 0, 4096, false, false},
        {"TLS, acknowledged", 300 * 1000, 4096, false, true},
        {"TLS, turbo", 300 * 1000, 65536, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray bytes = randomBytes(row.size);
        FakeAppServices::instance().clearSounds();
        transfer(bytes, row.block, row.turbo, row.ssl);
        EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("copy.bin"))), bytes);
        EXPECT_TRUE(lines.contains(QStringLiteral("Reception completed (copy.bin)")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Transfer completed (source.bin)")));
        // Each side's completed transfer sounds.
        EXPECT_TRUE(waitUntil([] { return FakeAppServices::instance().soundsPlayed().count(QStringLiteral("DCCTransfer")) == 2; }))
            << FakeAppServices::instance().soundsPlayed().join(u',').toStdString();
        if (row.ssl)
            EXPECT_TRUE(lines.contains(QStringLiteral("The peer's certificate (SHA-256, not verified): ")));
        QFile::remove(inbox.filePath(QStringLiteral("copy.bin")));
    }
}

TEST_F(DCCTransferTest, ShutdownJoinsEveryTransferThread)
{
    // A sender nobody connects to, and a receiver whose peer never sends.
    const QString source = folder.filePath(QStringLiteral("source.bin"));
    writeBytes(source, randomBytes(10000));
    std::shared_ptr<QRDCCSend> sender = makeSender(source, 4096, false);
    controller.runningDCCRequest(sender);
    ASSERT_TRUE(waitUntil([&] { return sender->isListen(); }));
    controller.closeAllAndWait();
    EXPECT_TRUE(sender->isFinished() || waitUntil([&] { return sender->isFinished(); }));
    EXPECT_FALSE(sender->completed());
    EXPECT_TRUE(controller.transfers().isEmpty());
}

TEST(DCCSocketTest, ABusyPortMovesToTheNextOfTheRange)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));
    const int busy = holder.serverPort();
    if (busy > 65530)
        GTEST_SKIP() << "port too high for a range";
    preferences->setDCCMinPortNumber(uint(busy));
    preferences->setDCCMaxPortNumber(uint(busy + 3));
    QRCFDCCSocket::resetNextDCCPort();
    QRCFDCCSocket socket(false);
    QString error;
    ASSERT_TRUE(socket.acceptOnPort(0, &error)) << error.toStdString();
    EXPECT_GT(socket.socketPort(), busy);
    EXPECT_LE(socket.socketPort(), busy + 3);
    // Listening twice on one socket is refused.
    EXPECT_FALSE(socket.acceptOnPort(0, &error));
    EXPECT_EQ(error, QStringLiteral("Attempting to accept while connected. Disconnect first."));
    preferences->setDCCMinPortNumber(1024);
    preferences->setDCCMaxPortNumber(65535);
    QRCFDCCSocket::resetNextDCCPort();
}

// A direct connection whose peer takes nothing for a while: what the system cannot take waits in
// order (an acknowledgement written after it goes after it), leaves when the peer reads, and a
// closing that flushes sends all of it before the end.
TEST(DCCSocketTest, ADirectConnectionKeepsWhatThePeerCannotTakeYetAndSendsItBeforeClosing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QRCFDCCSocket socket(false);
    socket.setDirect(true);
    bool connected = false;
    QString ended = QStringLiteral("not ended");
    QObject::connect(&socket, &QRCFDCCSocket::connected, [&] { connected = true; });
    QObject::connect(&socket, &QRCFDCCSocket::disconnected, [&](const QString& error) { ended = error; });
    ASSERT_TRUE(socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    ASSERT_TRUE(waitUntil([&] { return connected && server.hasPendingConnections(); }));
    EXPECT_TRUE(socket.isDirect());
    EXPECT_EQ(socket.connectedPort(), server.serverPort());
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray received;
    QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });

    // The peer reads nothing while this runs: far more than the system holds is written.
    const QByteArray payload = randomBytes(8 * 1024 * 1024);
    ASSERT_TRUE(socket.sendBytes(payload.constData(), payload.size()));
    EXPECT_GT(socket.bytesToWrite(), 0);
    ASSERT_TRUE(socket.sendAck(0x100001000ull));
    socket.disconnectFromHost(true);
    EXPECT_EQ(ended, QStringLiteral("not ended")); // the queued bytes leave first
    ASSERT_TRUE(waitUntil([&] { return ended != QStringLiteral("not ended"); }, 30000));
    EXPECT_EQ(ended, QString());
    ASSERT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState || received.size() >= payload.size() + 4; }));
    received += peer->readAll();
    ASSERT_EQ(received.size(), payload.size() + 4);
    EXPECT_TRUE(received.first(payload.size()) == payload);
    EXPECT_EQ(received.last(4), QByteArray("\x00\x00\x10\x00", 4));
    EXPECT_EQ(socket.bytesWrite(), quint64(payload.size() + 4));
}

// A direct connection to a port nobody listens on ends with the system's reason.
TEST(DCCSocketTest, ADirectConnectionRefusedEndsWithItsReason)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    holder.close();
    QRCFDCCSocket socket(false);
    socket.setDirect(true);
    QString ended = QStringLiteral("not ended");
    QObject::connect(&socket, &QRCFDCCSocket::disconnected, [&](const QString& error) { ended = error; });
    ASSERT_TRUE(socket.connectToHost(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(waitUntil([&] { return ended != QStringLiteral("not ended"); }));
    EXPECT_EQ(ended, QStringLiteral("Connection refused"));
    EXPECT_FALSE(socket.isConnected());
}

} // namespace

namespace {

// openssl s_client against a TLS listen: it reads the file of a turbo sender, and the sender's
// lines name openssl's certificate as seen from our side once the handshake is done.
TEST_F(DCCTransferTest, OpensslClientReadsATlsSend)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QByteArray bytes = randomBytes(200 * 1000);
    const QString source = folder.filePath(QStringLiteral("tls.bin"));
    writeBytes(source, bytes);
    std::shared_ptr<QRDCCSend> sender = makeSender(source, 65536, true, true);
    controller.runningDCCRequest(sender);
    ASSERT_TRUE(waitUntil([&] { return sender->isListen(); }));
    QProcess client;
    client.setStandardInputFile(QProcess::nullDevice());
    client.start(openssl, {QStringLiteral("s_client"), QStringLiteral("-connect"),
                           QStringLiteral("127.0.0.1:%1").arg(sender->dccPort()), QStringLiteral("-quiet"),
                           QStringLiteral("-ign_eof")});
    ASSERT_TRUE(client.waitForStarted());
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAllStandardOutput();
        return received.size() >= bytes.size();
    }, 30000));
    EXPECT_EQ(received, bytes);
    // The reader leaves; every byte had gone out, so the send is complete.
    client.kill();
    client.waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }));
    EXPECT_TRUE(sender->completed());
    EXPECT_TRUE(lines.contains(QStringLiteral("Transfer completed (tls.bin)")));
}

// A TLS receive connecting to openssl s_server, which sends the file: the line shows the
// server certificate's fingerprint exactly as openssl computes it.
TEST_F(DCCTransferTest, ATlsReceiveFromOpensslServerShowsItsFingerprint)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    ASSERT_EQ(QProcess::execute(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                          QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                                          QStringLiteral("-subj"), QStringLiteral("/CN=peer"), QStringLiteral("-keyout"),
                                          key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                                          QStringLiteral("2")}),
              0);
    QProcess digest;
    digest.start(openssl, {QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-noout"),
                           QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    ASSERT_TRUE(digest.waitForFinished());
    const QString fingerprint = QString::fromLatin1(digest.readAllStandardOutput()).section(u'=', 1).trimmed();
    ASSERT_FALSE(fingerprint.isEmpty());

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    // Digits and line ends only: s_server takes some letters at the start of what it reads as
    // commands of its own.
    QByteArray bytes;
    for (int i = 0; bytes.size() < 100 * 1000; ++i)
        bytes += QByteArray::number(qint64(i) * 7919) + '\n';
    // The payload goes through a pipe held open until the receive has ended: s_server drops the
    // connection as soon as its input ends, without a TLS close and with the acknowledgements it
    // has not read yet, so the kernel resets it and what it had not sent is lost. Fed from a
    // file, a receiver slower than s_server's reading (a loaded machine) lost the end of it.
    QProcess server;
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"), QString::number(port),
                           QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key,
                           QStringLiteral("-naccept"), QStringLiteral("1")});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += server.readAllStandardOutput();
        return said.contains("ACCEPT");
    }));
    std::shared_ptr<QRDCCSend> receiver = makeReceiver(inbox.filePath(QStringLiteral("tls-in.bin")), port,
                                                       quint64(bytes.size()), true, true);
    ASSERT_TRUE(receiver->checkFile());
    controller.runningDCCRequest(receiver);
    // The payload once s_server has finished its handshake (it then prints the cipher), as a
    // person types into it. With input waiting at the connect, s_server ran the handshake inside
    // its first write, sent that record of 16 KB and then blocked reading the socket for a record
    // that never came, nothing left in either socket's queue (6 times in 833 runs on a busy machine).
    ASSERT_TRUE(waitUntil([&] {
        said += server.readAllStandardOutput();
        return said.contains("CIPHER is");
    })) << "s_server did not finish its handshake: " << said.toStdString() << lines.lines().join(u'\n').toStdString();
    ASSERT_EQ(server.write(bytes), bytes.size());
    // Longer than a stalled transfer takes to end (QRDCCSend::StallTimeoutMs): a receive that stops
    // ends with its line, which the failure shows.
    //
    // What each side holds while nothing moves tells a receiver that stopped reading (bytes
    // waiting in its socket) from a sender that stopped sending (nothing queued anywhere): both
    // sockets' queues as the system has them after 20 s without a byte, kept for the failure with
    // the bytes taken, what s_server printed (the acknowledgements it read, any "Write BLOCK") and
    // the transfer's lines.
    const auto socketQueues = [port] {
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-tnie"), QStringLiteral("sport = :%1 or dport = :%1").arg(port)});
        ss.waitForFinished(5000);
        return ss.readAllStandardOutput().toStdString();
    };
    std::string whileStill;
    quint64 lastMoved = 0;
    QElapsedTimer still;
    still.start();
    const bool finished = waitUntil([&] {
        if (receiver->bytesMoved() != lastMoved) {
            lastMoved = receiver->bytesMoved();
            still.restart();
        } else if (whileStill.empty() && still.elapsed() > 20000) {
            whileStill = socketQueues();
        }
        return receiver->isFinished();
    }, 90000);
    said += server.readAllStandardOutput();
    const std::string state = lines.lines().join(u'\n').toStdString() + "\nreceived "
        + std::to_string(receiver->bytesMoved()) + " of " + std::to_string(bytes.size())
        + " bytes\nsockets after 20 s without a byte:\n" + whileStill + "sockets at the end:\n" + socketQueues() + "s_server: "
        + said.right(2000).toPercentEncoding(" \n:=-_./").toStdString() + server.readAllStandardError().toStdString();
    ASSERT_TRUE(finished) << state;
    server.kill();
    server.waitForFinished();
    EXPECT_TRUE(lines.contains(QStringLiteral("The peer's certificate (SHA-256, not verified): ") + fingerprint))
        << lines.lines().join(u'\n').toStdString();
    EXPECT_TRUE(readBytes(inbox.filePath(QStringLiteral("tls-in.bin"))) == bytes) << state;
    EXPECT_TRUE(receiver->completed()) << state;
}

} // namespace
