// DCC with irssi and weechat through ngircd: files both ways, the resume handshake with the lines
// it puts on the wire, and a DCC GET typed in irssi for a shared file.
#include "../e2e/RoomPeersFixture.h"
#include "DCCTestSupport.h"
#include "HexChatPeer.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "QRWireTap.h"
#include "TestWait.h"
#include "WeechatPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Offers are taken at once into inbox, with nothing opened; offers name the loopback address, so
// no traffic leaves it. The file-type filter is left as a user has it.
void acceptOffersInto(const QString& inbox)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(true);
    preferences->setDCCAutoReceiveOperation(0);
    preferences->setDCCOpenReceivedFile(false);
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

    // Whether irssi's list of DCC transfers (its /dcc command) names file.
    bool irssiListsTransfer(const QString& file)
    {
        const QString marker = QStringLiteral("listing-%1").arg(++m_listings);
        irssi->type(QStringLiteral("/echo ") + marker + QStringLiteral("-start"));
        irssi->type(QStringLiteral("/dcc"));
        irssi->type(QStringLiteral("/echo ") + marker + QStringLiteral("-end"));
        if (!irssi->waitForLog(marker + QStringLiteral("-end"), 20000))
            return false;
        const QString logs = irssi->logs();
        const qsizetype from = logs.lastIndexOf(marker + QStringLiteral("-start"));
        const qsizetype to = logs.lastIndexOf(marker + QStringLiteral("-end"));
        return from >= 0 && to > from && logs.mid(from, to - from).contains(file);
    }

    // Runs a typed command line of the user in the connection.
    bool typed(const QString& line) { return QRUserParser::sharedUserParser()->parseUserCommand(line, connection); }

    QRDCCController dcc;
    QTemporaryDir inbox;
    QTemporaryDir outbox;
    QString downloads;
    DisplayLines lines;
    int m_listings = 0;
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
    const QByteArray bytes = randomBytes(60 * 1000 * 1000);
    const QString path = irssi->home() + QStringLiteral("/resume.bin");
    writeBytes(path, bytes);
    CTCPWire wire;
    irssi->type(QStringLiteral("/dcc send quorbot ") + path);
    // The receive is cut off by this side once some of it has arrived.
    std::shared_ptr<QRDCCSend> first;
    ASSERT_TRUE(waitUntil([&] {
        for (const std::shared_ptr<QRDCCSend>& transfer : dcc.transfers())
            if (transfer->bytesMoved() >= 256 * 1024)
                first = transfer;
        return first != nullptr;
    }, 60000)) << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    first->closeConnection();
    ASSERT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }, 30000));
    // The line comes through the main thread's queue, perhaps after the transfer has gone.
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Transfer failed: Aborted")); }))
        << lines.lines().join(u'\n').toStdString();
    const qint64 kept = QFileInfo(inbox.filePath(QStringLiteral("resume.bin"))).size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, bytes.size());
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("resume.bin"))), bytes.left(kept));

    // Offered again, it is resumed from what was kept.
    QuorPreferences::sharedPreferences()->setDCCAutoReceiveOperation(1);
    irssi->type(QStringLiteral("/dcc send quorbot ") + path);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (resume.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("DCC Resume request has been accepted for \"resume.bin\"")); }));
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("resume.bin"))), bytes);

    // The handshake on the wire: irssi's second offer, our RESUME naming its port and what we
    // held, and irssi's ACCEPT echoing both.
    const QList<QByteArray> ctcp = wire.lines();
    QByteArray port;
    for (const QByteArray& line : ctcp) {
        const QRegularExpression offer(QStringLiteral("^< :irsbot!\\S+ PRIVMSG quorbot :\\x01DCC SEND resume\\.bin (\\d+) (\\d+) 60000000\\x01$"));
        const QRegularExpressionMatch match = offer.match(QString::fromLatin1(line));
        if (match.hasMatch())
            port = match.captured(2).toLatin1();
    }
    ASSERT_FALSE(port.isEmpty()) << QByteArrayList(ctcp).join('\n').toStdString();
    const QByteArray resume = "> PRIVMSG irsbot :\x01" "DCC RESUME resume.bin " + port + " " + QByteArray::number(kept) + "\x01";
    const QByteArray accept = ":\x01" "DCC ACCEPT resume.bin " + port + " " + QByteArray::number(kept) + "\x01";
    const qsizetype resumeAt = ctcp.indexOf(resume);
    EXPECT_GE(resumeAt, 0) << QByteArrayList(ctcp).join('\n').toStdString();
    bool accepted = false;
    for (qsizetype i = resumeAt + 1; resumeAt >= 0 && i < ctcp.size(); ++i)
        accepted = accepted || (ctcp[i].startsWith("< :irsbot!") && ctcp[i].endsWith(accept));
    EXPECT_TRUE(accepted) << QByteArrayList(ctcp).join('\n').toStdString();
}

// With the settings a user starts with, offers of the commonest file types are put to the user,
// one question at a time in the order they came; an accepted one arrives, and a refused one is
// refused to irssi, which ends its offer.
TEST_F(DCCPeersTest, OffersOfCommonFileTypesAreAskedAboutWithTheDefaults)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(false);
    CTCPWire wire;
    const QStringList names = {QStringLiteral("pic.bmp"),   QStringLiteral("anim.gif"),  QStringLiteral("photo.jpg"),
                               QStringLiteral("server.log"), QStringLiteral("tune.mid"), QStringLiteral("song.mp3"),
                               QStringLiteral("notes.txt"), QStringLiteral("sound.wav"), QStringLiteral("music.wma"),
                               QStringLiteral("pack.zip")};
    QMap<QString, QByteArray> contents;
    for (const QString& name : names) {
        contents[name] = randomBytes(5000);
        writeBytes(irssi->home() + u'/' + name, contents[name]);
        irssi->type(QStringLiteral("/dcc send quorbot ") + irssi->home() + u'/' + name);
    }
    // The questions about offers, in the order they were asked.
    const auto asked = [&] {
        QList<QVariantMap> found;
        for (const PostedNotification& n : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            if (n.userInfo.value(QStringLiteral("Code")).toInt() == 1009)
                found.append(n.userInfo);
        return found;
    };
    // Every offer has come before the first is answered.
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("file pack.zip size 5000 bytes")); }, 30000))
        << lines.lines().join(u'\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("rejected!"))) << lines.lines().join(u'\n').toStdString();
    ASSERT_TRUE(irssiListsTransfer(QStringLiteral("pack.zip")));
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        ASSERT_TRUE(waitUntil([&] { return asked().size() == i + 1; }, 30000)) << asked().size();
        const QVariantMap question = asked().at(i);
        EXPECT_TRUE(question.value(QStringLiteral("Message")).toString().contains(QStringLiteral(" offer you the file ") + names[i] + u'?'))
            << question.value(QStringLiteral("Message")).toString().toStdString();
        // The next question waits for this one's answer.
        EXPECT_EQ(asked().size(), i + 1);
        const bool accept = names[i] == QStringLiteral("notes.txt");
        dcc.offerAnswered(connection, accept ? 1 : 0, question);
        if (accept) {
            ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (notes.txt)")); }, 30000))
                << lines.lines().join(u'\n').toStdString();
        } else {
            ASSERT_TRUE(waitUntil([&] {
                return wire.lines().contains(QByteArray("> NOTICE irsbot :\x01" "DCC REJECT SEND ") + names[i].toLatin1() + '\x01');
            })) << QByteArrayList(wire.lines()).join('\n').toStdString();
        }
    }
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("notes.txt"))), contents.value(QStringLiteral("notes.txt")));
    // irssi ends the offers refused to it: they are no longer in its list of transfers.
    // irssi takes the refusal from the server after Quor has sent it.
    EXPECT_TRUE(waitUntil([&] { return !irssiListsTransfer(QStringLiteral("pack.zip")); })) << irssi->logs().toStdString();
    EXPECT_FALSE(QFileInfo::exists(inbox.filePath(QStringLiteral("pack.zip"))));
    preferences->setAutoAcceptDCCRecv(true);
}

// A file type the user ticked in the filter is refused at once, and irssi is told.
TEST_F(DCCPeersTest, AFileTheFilterRefusesIsRejectedToIrssi)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QList<QVariantMap> types = preferences->dccFileTypes();
    preferences->setDCCFileTypesEnabled(true);
    preferences->setDCCFileTypes({{{QStringLiteral("Type"), QStringLiteral("*.exe")}, {QStringLiteral("Ignore"), QStringLiteral("1")}}});
    CTCPWire wire;
    writeBytes(irssi->home() + QStringLiteral("/setup.exe"), randomBytes(3000));
    irssi->type(QStringLiteral("/dcc send quorbot ") + irssi->home() + QStringLiteral("/setup.exe"));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("DCC Send offer from irsbot@127.0.0.1 file setup.exe, rejected!")); }))
        << lines.lines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return wire.lines().contains(QByteArray("> NOTICE irsbot :\x01" "DCC REJECT SEND setup.exe\x01")); }))
        << QByteArrayList(wire.lines()).join('\n').toStdString();
    EXPECT_FALSE(irssiListsTransfer(QStringLiteral("setup.exe"))) << irssi->logs().toStdString();
    EXPECT_TRUE(dcc.transfers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inbox.filePath(QStringLiteral("setup.exe"))));
    preferences->setDCCFileTypes(types);
}

// irssi refuses a file offered to it: the offer ends at once and says so, instead of waiting.
TEST_F(DCCPeersTest, IrssisRefusalEndsTheOffer)
{
    const QString path = outbox.filePath(QStringLiteral("notes.txt"));
    writeBytes(path, randomBytes(2000));
    ASSERT_TRUE(typed(QStringLiteral("/dcc.send -a=127.0.0.1 irsbot ") + path));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("notes.txt"), 20000)) << irssi->logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return dcc.transfers().size() == 1; }));
    irssi->type(QStringLiteral("/dcc close get quorbot notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("irsbot refused the file notes.txt")); }, 20000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }));
    EXPECT_FALSE(lines.contains(QStringLiteral("Unknown reply"))) << lines.lines().join(u'\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("Transfer failed"))) << lines.lines().join(u'\n').toStdString();
}

// irssi's passive offer (port 0 and a token): this side listens and answers with the offer's
// name, its own address, the port, the size and irssi's token; irssi connects and the file
// arrives. A resume of a passive offer carries port 0 and the token both ways.
TEST_F(DCCPeersTest, APassiveOfferFromIrssiArrivesAndResumes)
{
    const QByteArray bytes = randomBytes(3 * 1000 * 1000 + 11);
    const QString path = irssi->home() + QStringLiteral("/passive.bin");
    writeBytes(path, bytes);
    CTCPWire wire;
    irssi->type(QStringLiteral("/dcc send -passive quorbot ") + path);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (passive.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("passive.bin"))), bytes);
    const QRegularExpression offer(QStringLiteral("^< :irsbot!\\S+ PRIVMSG quorbot :\\x01DCC SEND passive\\.bin \\d+ 0 %1 (\\d+)\\x01$")
                                       .arg(bytes.size()));
    const QRegularExpression reply(QStringLiteral("^> PRIVMSG irsbot :\\x01DCC SEND passive\\.bin \\d+ (\\d+) %1 (\\d+)\\x01$")
                                       .arg(bytes.size()));
    QString token;
    QString answeredToken;
    for (const QByteArray& line : wire.lines()) {
        if (const QRegularExpressionMatch m = offer.match(QString::fromLatin1(line)); m.hasMatch())
            token = m.captured(1);
        if (const QRegularExpressionMatch m = reply.match(QString::fromLatin1(line)); m.hasMatch()) {
            EXPECT_GE(m.captured(1).toInt(), 1024);
            answeredToken = m.captured(2);
        }
    }
    ASSERT_FALSE(token.isEmpty()) << QByteArrayList(wire.lines()).join('\n').toStdString();
    EXPECT_EQ(answeredToken, token) << QByteArrayList(wire.lines()).join('\n').toStdString();

    // Half of it is kept, and the passive offer made again is resumed from there.
    const qint64 kept = bytes.size() / 2;
    QFile file(inbox.filePath(QStringLiteral("passive.bin")));
    ASSERT_TRUE(file.resize(kept));
    QuorPreferences::sharedPreferences()->setDCCAutoReceiveOperation(1);
    DisplayLines again;
    irssi->type(QStringLiteral("/dcc send -passive quorbot ") + path);
    ASSERT_TRUE(waitUntil([&] { return again.contains(QStringLiteral("Reception completed (passive.bin)")); }, 60000))
        << again.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return again.contains(QStringLiteral("DCC Resume request has been accepted for \"passive.bin\"")); }));
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("passive.bin"))), bytes);
    bool resumed = false;
    for (const QByteArray& line : wire.lines())
        resumed = resumed || QRegularExpression(QStringLiteral("^> PRIVMSG irsbot :\\x01DCC RESUME passive\\.bin 0 %1 \\d+\\x01$").arg(kept))
                                 .match(QString::fromLatin1(line)).hasMatch();
    EXPECT_TRUE(resumed) << QByteArrayList(wire.lines()).join('\n').toStdString();
}

// A passive offer the user refuses is refused to irssi as other offers are: irssi ends it.
TEST_F(DCCPeersTest, ARefusedPassiveOfferIsRejectedToIrssi)
{
    QuorPreferences::sharedPreferences()->setAutoAcceptDCCRecv(false);
    CTCPWire wire;
    writeBytes(irssi->home() + QStringLiteral("/unwanted.txt"), randomBytes(5000));
    irssi->type(QStringLiteral("/dcc send -passive quorbot ") + irssi->home() + QStringLiteral("/unwanted.txt"));
    QVariantMap asked;
    ASSERT_TRUE(waitUntil([&] {
        for (const PostedNotification& n : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            if (n.userInfo.value(QStringLiteral("Code")).toInt() == 1009)
                asked = n.userInfo;
        return !asked.isEmpty();
    }, 30000)) << lines.lines().join(u'\n').toStdString();
    ASSERT_TRUE(irssiListsTransfer(QStringLiteral("unwanted.txt")));
    dcc.offerAnswered(connection, 0, asked);
    ASSERT_TRUE(waitUntil([&] { return wire.lines().contains(QByteArray("> NOTICE irsbot :\x01" "DCC REJECT SEND unwanted.txt\x01")); }))
        << QByteArrayList(wire.lines()).join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return !irssiListsTransfer(QStringLiteral("unwanted.txt")); })) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }));
    QuorPreferences::sharedPreferences()->setAutoAcceptDCCRecv(true);
}

// irssi's empty file: the receive ends at once as completed with the empty file, and irssi,
// which waits for this side to close, ends its send too.
TEST_F(DCCPeersTest, AnEmptyFileFromIrssiCompletesAtOnce)
{
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "plain");
        const QString name = passive ? QStringLiteral("empty-passive.txt") : QStringLiteral("empty.txt");
        writeBytes(irssi->home() + u'/' + name, QByteArray());
        DisplayLines shown;
        irssi->type(QStringLiteral("/dcc send ") + (passive ? QStringLiteral("-passive ") : QString()) + QStringLiteral("quorbot ")
                    + irssi->home() + u'/' + name);
        ASSERT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("Reception completed (%1)").arg(name)); }, 30000))
            << shown.lines().join(u'\n').toStdString() << irssi->logs().toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Transfer failed"))) << shown.lines().join(u'\n').toStdString();
        ASSERT_TRUE(QFileInfo::exists(inbox.filePath(name)));
        EXPECT_EQ(QFileInfo(inbox.filePath(name)).size(), 0);
        EXPECT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return !irssiListsTransfer(name); })) << irssi->logs().toStdString();
    }
}

// A file that is whole already is not resumed: the receive ends at once as completed, saying so,
// and irssi's offer (plain or passive) is refused, so that its side ends too.
TEST_F(DCCPeersTest, AResumeOfAWholeFileFromIrssiCompletes)
{
    QuorPreferences::sharedPreferences()->setDCCAutoReceiveOperation(1);
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "plain");
        const QString name = passive ? QStringLiteral("whole-passive.bin") : QStringLiteral("whole.bin");
        const QByteArray bytes = randomBytes(200 * 1000);
        writeBytes(irssi->home() + u'/' + name, bytes);
        writeBytes(inbox.filePath(name), bytes);
        DisplayLines shown;
        CTCPWire wire;
        irssi->type(QStringLiteral("/dcc send ") + (passive ? QStringLiteral("-passive ") : QString()) + QStringLiteral("quorbot ")
                    + irssi->home() + u'/' + name);
        ASSERT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("Reception completed (%1)").arg(name)); }, 30000))
            << shown.lines().join(u'\n').toStdString() << QByteArrayList(wire.lines()).join('\n').toStdString()
            << irssi->logs().toStdString();
        EXPECT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("The file %1 is whole already: nothing more to receive").arg(name)); }));
        EXPECT_FALSE(shown.contains(QStringLiteral("Transfer failed"))) << shown.lines().join(u'\n').toStdString();
        EXPECT_TRUE(waitUntil([&] { return wire.lines().contains(QByteArray("> NOTICE irsbot :\x01" "DCC REJECT SEND ") + name.toLatin1() + '\x01'); }))
            << QByteArrayList(wire.lines()).join('\n').toStdString();
        EXPECT_EQ(readBytes(inbox.filePath(name)), bytes);
        EXPECT_TRUE(waitUntil([&] { return dcc.transfers().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return !irssiListsTransfer(name); })) << irssi->logs().toStdString();
    }
}

TEST_F(DCCPeersTest, AGetTypedInIrssiIsAnsweredWithAnOffer)
{
    const QByteArray bytes = randomBytes(300 * 1000);
    const QString path = outbox.filePath(QStringLiteral("shared.bin"));
    writeBytes(path, bytes);
    ASSERT_TRUE(dcc.shareFile(QStringLiteral("shared.bin"), path, quint64(bytes.size()), QString(), 300));
    irssi->type(QStringLiteral("/ctcp quorbot DCC GET shared.bin"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("DCC SEND from quorbot"), 20000)) << irssi->logs().toStdString();
    // Told on the main thread, perhaps after irssi has the offer.
    EXPECT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Accepting file request from irsbot")); }));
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

// HexChat's passive send ("/dcc psend"), as a user runs it: the offer names port 0 and a token;
// this side listens and answers where, HexChat connects and the file arrives whole.
class DCCHexChatTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        hexchat = HexChatPeer::start(server->port(), QStringLiteral("hexy"), &why);
        REQUIRE_PEER(hexchat, why);
        dcc.registerShared();
        acceptOffersInto(inbox.path());
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        SessionFixture::TearDown();
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<HexChatPeer> hexchat;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
    QTemporaryDir inbox;
    DisplayLines lines;
};

TEST_F(DCCHexChatTest, APassiveSendFromHexChatArrivesWhole)
{
    const QByteArray bytes = randomBytes(2 * 1000 * 1000 + 3);
    // In HexChat's own folder, which HexChat may read whoever it runs as.
    const QString path = hexchat->configDir() + QStringLiteral("/psend.bin");
    writeBytes(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    CTCPWire wire;
    ASSERT_TRUE(hexchat->command(QString(), QStringLiteral("DCC PSEND quorbot ") + path));
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Reception completed (psend.bin)")); }, 60000))
        << lines.lines().join(u'\n').toStdString() << QByteArrayList(wire.lines()).join('\n').toStdString()
        << hexchat->output().toStdString();
    EXPECT_EQ(readBytes(inbox.filePath(QStringLiteral("psend.bin"))), bytes);
    // The offer named port 0 and a token, which the answer carried back.
    const QRegularExpression offer(QStringLiteral("^< :hexy!\\S+ PRIVMSG quorbot :\\x01DCC SEND psend\\.bin \\d+ 0 %1 (\\d+)\\x01$")
                                       .arg(bytes.size()));
    QString token;
    for (const QByteArray& line : wire.lines())
        if (const QRegularExpressionMatch m = offer.match(QString::fromLatin1(line)); m.hasMatch())
            token = m.captured(1);
    ASSERT_FALSE(token.isEmpty()) << QByteArrayList(wire.lines()).join('\n').toStdString();
    bool answered = false;
    for (const QByteArray& line : wire.lines())
        answered = answered
            || QRegularExpression(QStringLiteral("^> PRIVMSG hexy :\\x01DCC SEND psend\\.bin \\d+ \\d+ %1 %2\\x01$").arg(bytes.size()).arg(token))
                   .match(QString::fromLatin1(line)).hasMatch();
    EXPECT_TRUE(answered) << QByteArrayList(wire.lines()).join('\n').toStdString();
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
