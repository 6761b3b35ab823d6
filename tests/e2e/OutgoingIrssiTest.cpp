// What the outgoing commands do, seen by a second real client (irssi in tmux) on the same ngircd:
// channel and private messages, a notice, a message split into lines, and a CTCP request that
// irssi answers.
#include "ConnectionHarness.h"
#include "IRCConnection.h"
#include "Peers.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TransportHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// irssi in a detached tmux session, logging every window to files in its home.
class IrssiPeer {
public:
    bool start(quint16 port, const QString& nick, QString* why)
    {
        m_tmux = Peers::findProgram(QStringLiteral("tmux"));
        const QString irssi = Peers::findProgram(QStringLiteral("irssi"));
        if (m_tmux.isEmpty() || irssi.isEmpty()) {
            *why = QStringLiteral("tmux or irssi is not installed");
            return false;
        }
        QFile startup(m_home.filePath(QStringLiteral("startup")));
        if (!startup.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write the irssi start-up file");
            return false;
        }
        // "$$" stands for one "$" in irssi commands: the path keeps "$0", the name of each window.
        startup.write("/set autolog on\n/set autolog_level all\n/set autolog_path " + logDir().toUtf8()
                      + "/$$0.log\n");
        startup.close();
        m_session = QStringLiteral("quor-irssi-%1").arg(port);
        const QString command = QStringLiteral("%1 --home=%2 -c 127.0.0.1 -p %3 -n %4")
                                    .arg(irssi, m_home.path())
                                    .arg(port)
                                    .arg(nick);
        return tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), m_session,
                     QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("50"), command},
                    why);
    }
    ~IrssiPeer()
    {
        if (!m_session.isEmpty())
            QProcess::execute(m_tmux, {QStringLiteral("kill-session"), QStringLiteral("-t"), m_session});
    }
    void type(const QString& text)
    {
        QString why;
        tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), m_session, text, QStringLiteral("Enter")}, &why);
    }
    QString logDir() const { return m_home.filePath(QStringLiteral("logs")); }
    // Everything irssi logged, every window.
    QString logs() const
    {
        QString all;
        QDirIterator it(logDir(), {QStringLiteral("*.log")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

private:
    bool tmux(const QStringList& arguments, QString* why)
    {
        QProcess process;
        process.start(m_tmux, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            *why = QStringLiteral("tmux failed: ") + QString::fromUtf8(process.readAllStandardError());
            return false;
        }
        return true;
    }

    QTemporaryDir m_home;
    QString m_tmux;
    QString m_session;
};

TEST(OutgoingIrssiTest, MessagesNoticesAndCtcpReachARealClient)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    IrssiPeer irssi;
    if (!irssi.start(server->port(), QStringLiteral("peerbot"), &why))
        GTEST_SKIP() << why.toStdString();

    NotificationRecorder recorder;
    QuorConnectionController controller;
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    IRCConnection* c = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (c = recorder.firstConnection()) && c->isRegistered(); }));

    // We join first, then irssi (invisible users are listed only to members of the channel).
    ASSERT_EQ(c->sendJOIN(QStringLiteral("#quor")), SendResult::Sent);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(c, QStringLiteral(":quorbot!")); }));
    ASSERT_TRUE(waitUntil([&] {
        irssi.type(QStringLiteral("/join #quor"));
        return waitUntil([&] { return recorder.hasLineContaining(c, QStringLiteral(":peerbot!")); }, 1000);
    }, 20000)) << recorder.lines(c).join(u'\n').toStdString();

    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#quor"), QStringLiteral("hello channel")), SendResult::Sent);
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("peerbot"), QStringLiteral("hello nick")), SendResult::Sent);
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#quor"), QStringLiteral("first part\nsecond part")), SendResult::Sent);
    EXPECT_EQ(c->sendNOTICE(QStringLiteral("#quor"), QStringLiteral("a channel notice")), SendResult::Sent);
    EXPECT_EQ(c->sendCTCPVERSION(QStringLiteral("peerbot")), SendResult::Sent);

    EXPECT_TRUE(waitUntil([&] {
        const QString logs = irssi.logs();
        return logs.contains(QStringLiteral("quorbot> hello channel")) && logs.contains(QStringLiteral("<quorbot> hello nick"))
            && logs.contains(QStringLiteral("quorbot> first part")) && logs.contains(QStringLiteral("quorbot> second part"))
            && logs.contains(QStringLiteral("-quorbot:#quor- a channel notice"));
    }, 15000)) << irssi.logs().toStdString();
    // irssi answers the CTCP request with a notice of its version.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(c, QStringLiteral("NOTICE quorbot :\x01VERSION irssi"));
    }, 15000));

    server->stop();
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
}

} // namespace
