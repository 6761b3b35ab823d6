// DCC with irssi through ngircd: files both ways, the resume handshake, and a DCC GET typed in
// irssi for a shared file.
#include "../e2e/RoomPeersFixture.h"
#include "DCCTestSupport.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class DCCPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        dcc.registerShared();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setAutoAcceptDCCRecv(true);
        preferences->setDCCAutoReceiveOperation(0);
        preferences->setDCCOpenReceivedFile(false);
        preferences->setDCCFileTypesEnabled(false);
        preferences->setDCCRecvFilePath(inbox.path());
        // Offers name the loopback address: no traffic leaves it.
        preferences->setDCCLocalAddress(QStringLiteral("127.0.0.1"));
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
    irssi->type(QStringLiteral("/dcc send quorbot ") + path);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (resume.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("DCC Resume request has been accepted for \"resume.bin\"")));
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("resume.bin"))), bytes);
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

} // namespace
