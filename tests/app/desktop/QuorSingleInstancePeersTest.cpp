// One Quor per settings folder, with the real program under Xvfb, ngircd and irssi in #quor: a
// second launch with an irc:// address beside a first one that is stopped (SIGSTOP) waits for it
// and hands the address over once it runs again, or, when it never does, leaves saying why and
// the address is not opened later; and an address never goes to a socket another local user
// listens on at the program's place, nor is one taken from another user who reaches its socket.
#include "QRSingleInstance.h"
#include "QuorPeersFixture.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

class QuorSingleInstancePeersTest : public QuorPeersFixture {
protected:
    void TearDown() override
    {
        if (m_stopped)
            quor.sendSignal(SIGCONT);
        for (const auto& process : m_others) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        QuorPeersFixture::TearDown();
    }

    void stopFirst()
    {
        quor.sendSignal(SIGSTOP);
        m_stopped = true;
    }
    void continueFirst()
    {
        quor.sendSignal(SIGCONT);
        m_stopped = false;
    }
    QProcess* keep(std::unique_ptr<QProcess> process)
    {
        m_others.push_back(std::move(process));
        return m_others.back().get();
    }

    // Where the program's socket is: its runtime folder, named after its settings folder.
    QString socketPath() const
    {
        const QByteArray settings = QFile::encodeName(quor.homeDir() + QStringLiteral("/config/Quor"));
        const QByteArray hash = QCryptographicHash::hash(settings, QCryptographicHash::Sha1).toHex().left(16);
        return quor.homeDir() + QStringLiteral("/runtime/quor-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    }

    // The listening socket at path as the kernel lists it (ss): the connections waiting to be
    // taken and the process that listens; false when nothing listens there.
    static bool listening(const QString& path, int* waiting, qint64* pid)
    {
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-xlpH")});
        if (!ss.waitForFinished(10000))
            return false;
        for (const QString& line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 5 || !fields.contains(path))
                continue;
            if (waiting)
                *waiting = fields.at(2).toInt();
            if (pid) {
                const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("pid=(\\d+)")).match(line);
                *pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            }
            return true;
        }
        return false;
    }

    bool m_stopped = false;
    std::vector<std::unique_ptr<QProcess>> m_others;
};

} // namespace

TEST_F(QuorSingleInstancePeersTest, ABusyFirstInstanceTakesTheAddressOnceItRunsAgain)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    qint64 owner = 0;
    ASSERT_TRUE(waitUntil([&] { return listening(socketPath(), nullptr, &owner); }, 30000));
    EXPECT_EQ(owner, quor.pid());

    stopFirst();
    QProcess* second = keep(quor.startSecond({QStringLiteral("irc://linked@127.0.0.1:%1/quor").arg(server->port())}));
    int waiting = 0;
    ASSERT_TRUE(waitUntil([&] {
        return (listening(socketPath(), &waiting, nullptr) && waiting > 0) || second->state() == QProcess::NotRunning;
    }, 60000)) << "the second launch never reached the first";
    ASSERT_EQ(second->state(), QProcess::Running) << second->readAll().toStdString();
    // The first stays stopped a few seconds more than a launch once waited for it: a second launch
    // that gives up meanwhile takes the socket and runs as a second Quor on the same settings.
    waitUntil([&] {
        qint64 listener = 0;
        return second->state() == QProcess::NotRunning
            || (listening(socketPath(), nullptr, &listener) && listener != quor.pid());
    }, 3000);
    continueFirst();

    ASSERT_TRUE(second->waitForFinished(QRSingleInstance::HandOverTimeoutMs + 60000)) << "the second launch runs on";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
    EXPECT_TRUE(joined(QStringLiteral("linked"))) << irssi->logs().toStdString();
    ASSERT_TRUE(listening(socketPath(), nullptr, &owner));
    EXPECT_EQ(owner, quor.pid()) << "the first instance lost its socket";
    EXPECT_TRUE(quor.isRunning());
}

TEST_F(QuorSingleInstancePeersTest, AFirstInstanceThatNeverAnswersIsNotJoinedAndNotHandedTheAddressLater)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return listening(socketPath(), nullptr, nullptr); }, 30000));
    QTcpServer refused;
    ASSERT_TRUE(refused.listen(QHostAddress::LocalHost));

    stopFirst();
    // No display for the second: it says why on its error output alone.
    QProcess* second = keep(quor.startSecond({QStringLiteral("irc://refused@127.0.0.1:%1/quor").arg(refused.serverPort())},
                                             {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}));
    ASSERT_TRUE(second->waitForFinished(QRSingleInstance::HandOverTimeoutMs + 60000)) << "the second launch runs on";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second->readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("already running with the settings in %1/config/Quor").arg(quor.homeDir())))
        << said.toStdString();
    continueFirst();

    // The first, running again, still takes a launch's address; the refused one was handed over
    // before it and is never opened.
    EXPECT_EQ(quor.runSecond({QStringLiteral("irc://marker@127.0.0.1:%1/quor").arg(server->port())}), 0);
    EXPECT_TRUE(joined(QStringLiteral("marker"))) << irssi->logs().toStdString();
    EXPECT_FALSE(refused.hasPendingConnections() || refused.waitForNewConnection(0))
        << "the address of the launch that gave up was opened";
}

TEST_F(QuorSingleInstancePeersTest, AnAddressIsNeverHandedToAnotherUsersSocket)
{
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Another user listens where the program's socket goes, keeping all it is sent.
    QTemporaryDir theirs;
    ASSERT_TRUE(theirs.isValid());
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString kept = theirs.filePath(QStringLiteral("kept"));
    QProcess* listener = keep(std::make_unique<QProcess>());
    listener->setProcessChannelMode(QProcess::MergedChannels);
    listener->start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                     QStringLiteral("--clear-groups"), QStringLiteral("socat"), QStringLiteral("-u"),
                     QStringLiteral("UNIX-LISTEN:%1,fork").arg(theirs.filePath(QStringLiteral("s"))),
                     QStringLiteral("OPEN:%1,creat,append").arg(kept)});
    ASSERT_TRUE(listener->waitForStarted(15000)) << listener->errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return listening(theirs.filePath(QStringLiteral("s")), nullptr, nullptr) || listener->state() == QProcess::NotRunning;
    }, 30000));
    ASSERT_EQ(listener->state(), QProcess::Running) << listener->readAll().toStdString();
    ASSERT_TRUE(QFile::rename(theirs.filePath(QStringLiteral("s")), socketPath()));

    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://quor@127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    EXPECT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    // The program took its place back: a later launch hands its address to it.
    EXPECT_EQ(quor.runSecond({QStringLiteral("irc://later@127.0.0.1:%1/quor").arg(server->port())}), 0);
    EXPECT_TRUE(joined(QStringLiteral("later"))) << irssi->logs().toStdString();

    QFile file(kept);
    const QByteArray got = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_TRUE(got.isEmpty()) << "another user's socket was sent: " << got.toStdString();
    EXPECT_EQ(listener->state(), QProcess::Running) << listener->readAll().toStdString();
}

// The running program reads nothing from another local user who reaches its socket (here the
// folders on the way are opened to others, as a careless mode or a shared runtime folder would):
// a hand-over of theirs, in the program's own form and confirmed, opens nothing; the user's own
// launch after it is still taken.
TEST_F(QuorSingleInstancePeersTest, TheRunningProgramTakesNoAddressFromAnotherUser)
{
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return listening(socketPath(), nullptr, nullptr); }, 30000));
    for (const QString& folder : {quor.homeDir(), quor.homeDir() + QStringLiteral("/runtime")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0) << folder.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath()).constData(), 0777), 0);

    // Their hand-over goes as a launch's does: the list, then GO once the listener answers OK.
    QByteArray list;
    QDataStream out(&list, QIODevice::WriteOnly);
    out << QStringList{QStringLiteral("irc://theirs@127.0.0.1:%1/quor").arg(server->port())};
    const QString script = QStringLiteral(
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "print('connected', flush=True)\n"
        "try:\n"
        "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
        "    answer = s.recv(2)\n"
        "except OSError:\n"
        "    answer = b''\n"
        "print('answer', answer, flush=True)\n"
        "if answer == b'OK':\n"
        "    s.sendall(b'GO')\n"
        "    s.recv(1)\n");
    QProcess* sender = keep(std::make_unique<QProcess>());
    sender->setProcessChannelMode(QProcess::MergedChannels);
    sender->start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                   QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script,
                   socketPath(), QString::fromLatin1(list.toHex())});
    ASSERT_TRUE(sender->waitForStarted(15000)) << sender->errorString().toStdString();
    ASSERT_TRUE(sender->waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(sender->readAll());
    // It reached the program, which answered nothing.
    ASSERT_TRUE(said.contains(QStringLiteral("connected"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("answer b''"))) << said.toStdString();
    // A launch refuses a runtime folder others can enter: the user's own is private again.
    for (const QString& folder : {quor.homeDir(), quor.homeDir() + QStringLiteral("/runtime")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0) << folder.toStdString();

    EXPECT_EQ(quor.runSecond({QStringLiteral("irc://mine@127.0.0.1:%1/quor").arg(server->port())}), 0);
    EXPECT_TRUE(joined(QStringLiteral("mine"))) << irssi->logs().toStdString();
    EXPECT_FALSE(joined(QStringLiteral("theirs"), 0)) << "another user's address was opened";
    EXPECT_TRUE(quor.isRunning());
}
