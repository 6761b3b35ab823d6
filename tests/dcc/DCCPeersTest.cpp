// DCC with irssi and weechat through ngircd: files both ways, the resume handshake with the lines
// it puts on the wire, and a DCC GET typed in irssi for a shared file.
#include "../e2e/RoomPeersFixture.h"
#include "DCCTestSupport.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "QRWireTap.h"
#include "TestWait.h"
#include "WeechatPeer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Offers are taken at once into inbox, with nothing opened; offers name the loopback address, so
// no traffic leaves it.
void acceptOffersInto(const QString& inbox)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(true);
    preferences->setDCCAutoReceiveOperation(0);
    preferences->setDCCOpenReceivedFile(false);
    preferences->setDCCFileTypesEnabled(false);
    preferences->setDCCRecvFilePath(inbox);
    preferences->setDCCLocalAddress(QStringLiteral("127.0.0.1"));
}

// The CTCP lines of a connection's wire, both ways, as they crossed the socket.
class CTCPWire {
public:
    CTCPWire()
    {
        m_id = QRWireTap::addListener([this](const QRWireTap::Line& line) {
            if (!line.bytes.contains('\x01'))
                return;
            QMutexLocker locker(&m_mutex);
            m_lines << (line.direction == QRWireTap::Direction::Sent ? QByteArrayLiteral("> ") : QByteArrayLiteral("< "))
                           + line.bytes;
        });
    }
    ~CTCPWire() { QRWireTap::removeListener(m_id); }
    QList<QByteArray> lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

private:
    int m_id = 0;
    mutable QMutex m_mutex;
    QList<QByteArray> m_lines;
};

class DCCPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        dcc.registerShared();
        acceptOffersInto(inbox.path());
        ASSERT_NE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))), nullptr);
        downloads = irssi->home() + QStringLiteral("/downloads");
        QDir().mkpath(downloads);
        irssi->type(QStringLiteral("/set dcc_download_path ") + downloads);
        irssi->type(QStringLiteral("/set dcc_autoget off"));
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        RoomPeersFixture::TearDown();
    }

    // Runs a typed command line of the user in the connection.
    bool typed(const QString& line) { return QRUserParser::sharedUserParser()->parseUserCommand(line, connection); }

    QRDCCController dcc;
    QTemporaryDir inbox;
    QTemporaryDir outbox;
    QString downloads;
    DisplayLines lines;
};

TEST_F(DCCPeersTest, AFileFromIrssiArrivesWhole)
{
    const QByteArray bytes = randomBytes(10 * 1000 * 1000);
    const QString path = irssi->home() + QStringLiteral("/from irssi.bin");
    writeBytes(path, bytes);
    irssi->type(QStringLiteral("/dcc send quorbot \"") + path + u'"');
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed")); }, 60000))
        << lines.lines().join(u'\n').toStdString();
    const QStringList names = QDir(inbox.path()).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(readBytes(inbox.filePath(names.first())), bytes);
}

TEST_F(DCCPeersTest, AFileFromQuorArrivesWholeAtIrssi)
{
    const QByteArray bytes = randomBytes(10 * 1000 * 1000);
    const QString path = outbox.filePath(QStringLiteral("to_irssi.bin"));
    writeBytes(path, bytes);
    ASSERT_TRUE(typed(QStringLiteral("/dcc.send -a=127.0.0.1 irsbot ") + path));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("to_irssi.bin"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/dcc get quorbot to_irssi.bin"));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Transfer completed (to_irssi.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(downloads + QStringLiteral("/to_irssi.bin")).size() == bytes.size(); }));
    EXPECT_EQ(readBytes(downloads + QStringLiteral("/to_irssi.bin")), bytes);
}

TEST_F(DCCPeersTest, AnInterruptedReceiveResumesWhereItStopped)
{
    const QByteArray bytes = randomBytes(10 * 1000 * 1000);
    const QString path = irssi->home() + QStringLiteral("/resume.bin");
    writeBytes(path, bytes);
    // What a receive that was cut half-way left behind.
    writeBytes(inbox.filePath(QStringLiteral("resume.bin")), bytes.left(4321 * 1000));
    QuorPreferences::sharedPreferences()->setDCCAutoReceiveOperation(1);
    CTCPWire wire;
    irssi->type(QStringLiteral("/dcc send quorbot ") + path);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (resume.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("DCC Resume request has been accepted for \"resume.bin\"")));
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("resume.bin"))), bytes);

    // The handshake on the wire: irssi's offer, our RESUME naming its port and what we hold, and
    // irssi's ACCEPT echoing both.
    const QList<QByteArray> ctcp = wire.lines();
    QByteArray port;
    for (const QByteArray& line : ctcp) {
        const QRegularExpression offer(QStringLiteral("^< :irsbot!\\S+ PRIVMSG quorbot :\\x01DCC SEND resume\\.bin (\\d+) (\\d+) 10000000\\x01$"));
        const QRegularExpressionMatch match = offer.match(QString::fromLatin1(line));
        if (match.hasMatch())
            port = match.captured(2).toLatin1();
    }
    ASSERT_FALSE(port.isEmpty()) << QByteArrayList(ctcp).join('\n').toStdString();
    const QByteArray resume = "> PRIVMSG irsbot :\x01" "DCC RESUME resume.bin " + port + " 4321000\x01";
    const QByteArray accept = ":\x01" "DCC ACCEPT resume.bin " + port + " 4321000\x01";
    const qsizetype resumeAt = ctcp.indexOf(resume);
    EXPECT_GE(resumeAt, 0) << QByteArrayList(ctcp).join('\n').toStdString();
    bool accepted = false;
    for (qsizetype i = resumeAt + 1; resumeAt >= 0 && i < ctcp.size(); ++i)
        accepted = accepted || (ctcp[i].startsWith("< :irsbot!") && ctcp[i].endsWith(accept));
    EXPECT_TRUE(accepted) << QByteArrayList(ctcp).join('\n').toStdString();
}

TEST_F(DCCPeersTest, AGetTypedInIrssiIsAnsweredWithAnOffer)
{
    const QByteArray bytes = randomBytes(300 * 1000);
    const QString path = outbox.filePath(QStringLiteral("shared.bin"));
    writeBytes(path, bytes);
    ASSERT_TRUE(dcc.shareFile(QStringLiteral("shared.bin"), path, quint64(bytes.size()), QString(), 300));
    irssi->type(QStringLiteral("/ctcp quorbot DCC GET shared.bin"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC SEND from quorbot"), 20000)) << irssi->logs().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Accepting file request from irsbot")));
    irssi->type(QStringLiteral("/dcc get quorbot shared.bin"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(downloads + QStringLiteral("/shared.bin")).size() == bytes.size(); }, 30000))
        << irssi->logs().toStdString();
    EXPECT_EQ(readBytes(downloads + QStringLiteral("/shared.bin")), bytes);
}

// A file past 4 GiB each way: the offer's 64-bit size, acks modulo 2^32 as irssi sends them, and
// completion judged on the 64-bit count. It moves 10 GiB through the disk, so it runs only when
// QUOR_DCC_LARGE is set.
TEST_F(DCCPeersTest, AFilePastFourGibibytesCrossesBothWays)
{
    if (qEnvironmentVariableIsEmpty("QUOR_DCC_LARGE"))
        GTEST_SKIP() << "set QUOR_DCC_LARGE=1 to move 10 GiB through the disk";
    const qint64 size = 5LL * 1024 * 1024 * 1024 + 12345;
    // Sparse files with a few real bytes at the start, across the 4 GiB mark and at the end.
    auto makeLarge = [&](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return false;
        for (const qint64 at : {qint64(0), (qint64(1) << 32) - 3, size - 7}) {
            file.seek(at);
            file.write("QUOR5G!", 7);
        }
        return true;
    };
    const QString fromIrssi = irssi->home() + QStringLiteral("/large_in.bin");
    ASSERT_TRUE(makeLarge(fromIrssi));
    irssi->type(QStringLiteral("/dcc send quorbot ") + fromIrssi);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (large_in.bin)")); }, 900000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_EQ(QFileInfo(inbox.filePath(QStringLiteral("large_in.bin"))).size(), size);
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {fromIrssi, inbox.filePath(QStringLiteral("large_in.bin"))}), 0);
    QFile::remove(inbox.filePath(QStringLiteral("large_in.bin")));

    const QString toIrssi = outbox.filePath(QStringLiteral("large_out.bin"));
    ASSERT_TRUE(makeLarge(toIrssi));
    ASSERT_TRUE(typed(QStringLiteral("/dcc.send -a=127.0.0.1 irsbot ") + toIrssi));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("large_out.bin"), 20000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/dcc get quorbot large_out.bin"));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Transfer completed (large_out.bin)")); }, 900000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    const QString received = downloads + QStringLiteral("/large_out.bin");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(received).size() == size; }, 60000));
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {toIrssi, received}), 0);
}

// weechat (its xfer plugin) as the other end: a file each way.
class DCCWeechatTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        weechat = WeechatPeer::start(server->port(), QStringLiteral("weebot"), &why);
        REQUIRE_PEER(weechat, why);
        dcc.registerShared();
        acceptOffersInto(inbox.path());
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
        downloads = weechat->home() + QStringLiteral("/downloads");
        QDir().mkpath(downloads);
        ASSERT_TRUE(weechat->command(QStringLiteral("/set xfer.file.download_path ") + downloads));
        ASSERT_TRUE(weechat->command(QStringLiteral("/set xfer.file.auto_accept_files on")));
        // Files keep the offered name (weechat puts the sender's nick in front by default).
        ASSERT_TRUE(weechat->command(QStringLiteral("/set xfer.file.use_nick_in_filename off")));
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        SessionFixture::TearDown();
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<WeechatPeer> weechat;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
    QTemporaryDir inbox;
    QTemporaryDir outbox;
    QString downloads;
    DisplayLines lines;
};

TEST_F(DCCWeechatTest, AFileFromWeechatArrivesWhole)
{
    const QByteArray bytes = randomBytes(10 * 1000 * 1000);
    const QString path = weechat->home() + QStringLiteral("/from_weechat.bin");
    writeBytes(path, bytes);
    ASSERT_TRUE(weechat->command(QStringLiteral("/dcc send quorbot ") + path));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (from_weechat.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << weechat->log().toStdString();
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("from_weechat.bin"))), bytes);
}

TEST_F(DCCWeechatTest, AFileFromQuorArrivesWholeAtWeechat)
{
    const QByteArray bytes = randomBytes(10 * 1000 * 1000);
    const QString path = outbox.filePath(QStringLiteral("to_weechat.bin"));
    writeBytes(path, bytes);
    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.send -a=127.0.0.1 weebot ") + path,
                                                                  connection));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Transfer completed (to_weechat.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << weechat->log().toStdString();
    const QString received = downloads + QStringLiteral("/to_weechat.bin");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(received).size() == bytes.size(); }));
    EXPECT_EQ(readBytes(received), bytes);
}

} // namespace
