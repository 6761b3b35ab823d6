// The ident daemon as a program: started on its pipe in a network of the test's own, so port 113
// is the test's alone; asked by real connections of this user and of another user (uid 65534,
// through setpriv).
#include "PrivateNetwork.h"
#include "PythonTools.h"
#include "TestWait.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Has to differ from the uid the test itself runs as, or the two kinds of connection would have
// the same owner.
constexpr uid_t OtherUser = 65534;

// Makes a connection of its own on loopback and asks port 113 about it; prints the two ports and
// then every byte of the reply, to the end (the daemon closes after replying).
const char* const AskAboutOwnConnection = R"(
import socket, sys
server = socket.socket(); server.bind(("127.0.0.1", 0)); server.listen()
client = socket.create_connection(("127.0.0.1", server.getsockname()[1])); peer, _ = server.accept()
query = socket.create_connection(("127.0.0.1", 113)); query.settimeout(60)
query.sendall(b"%d, %d\r\n" % (client.getsockname()[1], server.getsockname()[1]))
reply = b""
while True:
    data = query.recv(512)
    if not data: break
    reply += data
sys.stdout.write("%d , %d|" % (client.getsockname()[1], server.getsockname()[1]) + reply.decode())
)";

// Holds one daemon at a time and talks to it in lines: start() or startAs() first, which also take
// the greeting, then command() for each request. Questions to port 113 go through askAs(), in a
// process of their own.
class IdentDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(QFile::exists(QStringLiteral(QUOR_IDENTD)));
    }

    // Most tests end with the daemon still listening; it is killed here so that the next test
    // finds port 113 free. m_daemon is null when a test was skipped before starting one.
    void TearDown() override
    {
        if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }

    // Starts program (the daemon) as user through setpriv, as a plain user starts it.
    void startAs(const QString& program, uid_t user)
    {
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // setpriv replaces itself with the program, so processId() is the daemon's own and
        // statusOf() can be asked about it.
        m_daemon->start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                                                    QStringLiteral("--clear-groups"), program});
        ASSERT_TRUE(m_daemon->waitForStarted(10000));
        // The greeting has to be read here, or it would be taken for the answer to the first
        // command.
        ASSERT_EQ(line(), "HELLO quor-identd");
    }

    // Starts the daemon; servingUser is handed over as pkexec would (the daemon becomes that user).
    void start(std::optional<uid_t> servingUser = std::nullopt)
    {
        m_daemon = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the environment of the test run would make the daemon serve some
        // other user, so the variable is there only when a test asks for it.
        env.remove(QStringLiteral("PKEXEC_UID"));
        if (servingUser)
            env.insert(QStringLiteral("PKEXEC_UID"), QString::number(*servingUser));
        m_daemon->setProcessEnvironment(env);
        // Standard error goes straight to the test's output, which leaves standard output to the
        // answers that line() reads.
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon->start(QStringLiteral(QUOR_IDENTD), {});
        ASSERT_TRUE(m_daemon->waitForStarted(10000));
        ASSERT_EQ(line(), "HELLO quor-identd");
    }

    // Returns the next answer without its line end. The wait also ends when the daemon has quit,
    // so a crash shows at once as an empty or unexpected answer and not after the full 30 seconds.
    QString line()
    {
        waitUntil([&] { return m_daemon->canReadLine() || m_daemon->state() == QProcess::NotRunning; }, 30000);
        return QString::fromUtf8(m_daemon->readLine()).trimmed();
    }

    // Each command is answered by exactly one line. Reading it before the next command is sent
    // keeps questions and answers paired.
    QString command(const QByteArray& text)
    {
        m_daemon->write(text + '\n');
        m_daemon->waitForBytesWritten(5000);
        return line();
    }

    // The reply to a query about a connection made by user (this test's user when none); the
    // ports of the connection come first, then "|".
    QString askAs(std::optional<uid_t> user = std::nullopt)
    {
        // The script makes both ends of its connection, so running it under another uid makes that
        // user the owner of the sockets the daemon looks up.
        QProcess asker;
        asker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (user)
            asker.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=%1").arg(*user), QStringLiteral("--regid=%1").arg(*user),
                         QStringLiteral("--clear-groups"), pythonProgram(), QStringLiteral("-c"),
                         QString::fromLatin1(AskAboutOwnConnection)});
        else
            asker.start(pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(AskAboutOwnConnection)});
        // EXPECT and not ASSERT, since ASSERT can return only from a void function. After a
        // failure the text returned does not match what the caller expects.
        EXPECT_TRUE(asker.waitForFinished(60000));
        EXPECT_EQ(asker.exitCode(), 0);
        return QString::fromUtf8(asker.readAllStandardOutput());
    }

    QString statusOf(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return status.open(QIODevice::ReadOnly) ? QString::fromLatin1(status.readAll()) : QString();
    }

    std::unique_ptr<QProcess> m_daemon;
};

// The kernel picks the ports, so the expected text takes them from the answer itself. For "40001 ,
// 35000|..." it is "40001 , 35000|40001 , 35000 : USERID : UNIX : " and the name: the reply must
// repeat the ports the script really used.
QString expectedUserId(const QString& asked, const QString& name)
{
    const QString ports = asked.section(QLatin1Char('|'), 0, 0);
    return ports + QStringLiteral("|") + ports + QStringLiteral(" : USERID : UNIX : ") + name + QStringLiteral("\r\n");
}

QString expectedNoUser(const QString& asked)
{
    const QString ports = asked.section(QLatin1Char('|'), 0, 0);
    return ports + QStringLiteral("|") + ports + QStringLiteral(" : ERROR : NO-USER\r\n");
}

} // namespace

TEST_F(IdentDaemonTest, BecomesTheUserWhoAskedForItAndAnswersForThatUsersConnectionsOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing to another user needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    start(OtherUser);
    // A name with line ends and colons cannot add to the reply.
    EXPECT_EQ(command("ENV IdentUser=ch\rosen:"), "OK");
    EXPECT_EQ(command("LAUNCH"), "OK");
    EXPECT_EQ(command("RUNNING"), "1");

    // Read while the daemon is listening, as RUNNING has just confirmed, so it shows the rights
    // held after the bind.
    const QString status = statusOf(m_daemon->processId());
    // The four numbers are the real, effective, saved and file system uid. With the saved one
    // changed as well, the process has no way back to root by setting its uid.
    EXPECT_TRUE(status.contains(QStringLiteral("Uid:\t65534\t65534\t65534\t65534"))) << status.toStdString();
    // Only the right to bind a low port is kept, and it is not in effect while listening.
    EXPECT_TRUE(status.contains(QStringLiteral("CapPrm:\t0000000000000400"))) << status.toStdString();
    // 0x400 is bit 10, CAP_NET_BIND_SERVICE. Being in the permitted set lets the daemon raise it
    // again for a later bind; an empty effective set means it has no force until then.
    EXPECT_TRUE(status.contains(QStringLiteral("CapEff:\t0000000000000000"))) << status.toStdString();

    const QString theirs = askAs(OtherUser);
    EXPECT_EQ(theirs, expectedUserId(theirs, QStringLiteral("chosen")));
    // This connection belongs to root, which the daemon served until it changed user; now it has
    // to count as someone else's.
    const QString mine = askAs();
    EXPECT_EQ(mine, expectedNoUser(mine));
}

TEST_F(IdentDaemonTest, SilentPeersDoNotStopTheAnswersToOthers)
{
    start();
    EXPECT_EQ(command("ENV IdentUser=chosen"), "OK");
    ASSERT_EQ(command("LAUNCH"), "OK");
    // The sockets stay in this vector to the end of the test, so all three connections are open
    // and waiting while the others are answered.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), 113);
        ASSERT_TRUE(silent.back()->waitForConnected(10000));
    }
    // A query that is no query gets no reply, and its connection is closed.
    QTcpSocket noComma;
    noComma.connectToHost(QStringLiteral("127.0.0.1"), 113);
    ASSERT_TRUE(noComma.waitForConnected(10000));
    noComma.write("6193 23\r\n");
    EXPECT_TRUE(waitUntil([&] { return noComma.state() == QAbstractSocket::UnconnectedState; }, 30000));
    EXPECT_TRUE(noComma.readAll().isEmpty());

    const QString mine = askAs();
    EXPECT_EQ(mine, expectedUserId(mine, QStringLiteral("chosen")));
    for (const auto& socket : silent)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
}

TEST_F(IdentDaemonTest, SuspendingFreesThePortAndALaunchListensAgain)
{
    start();
    // ENV without an assignment is accepted and sets no name, which is why the reply at the end
    // carries the default, Quor.
    EXPECT_EQ(command("ENV"), "OK");
    ASSERT_EQ(command("LAUNCH"), "OK");
    EXPECT_EQ(command("LAUNCH"), "OK"); // already listening: nothing changes
    EXPECT_EQ(command("SUSPEND"), "OK");
    EXPECT_EQ(command("RUNNING"), "0");
    QTcpServer other;
    // Binding the port from here proves that SUSPEND closed the listening socket, which the
    // daemon's own "0" could not.
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113)) << other.errorString().toStdString();
    // Without this the LAUNCH that follows would find the port taken.
    other.close();

    EXPECT_EQ(command("LAUNCH"), "OK");
    EXPECT_EQ(command("RUNNING"), "1");
    const QString mine = askAs();
    EXPECT_EQ(mine, expectedUserId(mine, QStringLiteral("Quor")));
}

TEST_F(IdentDaemonTest, ABusyPortIsReportedAndNothingListens)
{
    // Takes the port before the daemon is told to launch, so its bind is the one that fails.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    start();
    // The error is the errno value in decimal, 98 on Linux. The daemon survives it and goes on
    // answering, as the next two commands show.
    EXPECT_EQ(command("LAUNCH"), QStringLiteral("ERROR %1").arg(EADDRINUSE));
    EXPECT_EQ(command("RUNNING"), "0");
    EXPECT_EQ(command("FLY"), "ERROR unknown command");
}

TEST_F(IdentDaemonTest, QuitsWhenItsClientGoesAndOnQuit)
{
    start();
    ASSERT_EQ(command("LAUNCH"), "OK");
    // The daemon sees end of file on its standard input, just as it does when the program that
    // started it dies.
    m_daemon->closeWriteChannel();
    ASSERT_TRUE(m_daemon->waitForFinished(30000));
    EXPECT_EQ(m_daemon->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_daemon->exitCode(), 0);

    start();
    ASSERT_EQ(command("LAUNCH"), "OK");
    EXPECT_EQ(command("QUIT"), "OK");
    // The OK to QUIT comes before the exit, so the port is tried only once the process has ended.
    ASSERT_TRUE(m_daemon->waitForFinished(30000));
    EXPECT_EQ(m_daemon->exitCode(), 0);
    QTcpServer free;
    EXPECT_TRUE(free.listen(QHostAddress::AnyIPv4, 113));
}

TEST_F(IdentDaemonTest, AsAPlainUserItBindsThePortOnlyWithTheCapabilityAndKeepsNothingElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file a capability needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("setcap")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setcap or setpriv is not installed";
    // QTemporaryDir makes its folder for the owner alone, which would keep OtherUser from starting
    // anything in it.
    QTemporaryDir dir;
    // The other user must reach the programs.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                      | QFile::ExeOther));
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    // Two copies of one program that differ only in the capability, so a difference in behaviour
    // has no other cause.
    const QString plain = dir.filePath(QStringLiteral("plain-identd"));
    const QString capable = dir.filePath(QStringLiteral("quor-identd"));
    for (const QString& copy : {plain, capable}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_IDENTD), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, runnable));
    }
    // Set last, on the finished copy, because the capability belongs to this file and not to its
    // contents. Some file systems cannot store it.
    if (QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_bind_service=+ep"), capable}) != 0)
        GTEST_SKIP() << "this file system keeps no capabilities";

    startAs(plain, OtherUser);
    // EACCES is what the kernel gives for a bind to a port below 1024 without the right to it. The
    // daemon reports it and still obeys QUIT.
    EXPECT_EQ(command("LAUNCH"), QStringLiteral("ERROR %1").arg(EACCES));
    EXPECT_EQ(command("QUIT"), "OK");
    ASSERT_TRUE(m_daemon->waitForFinished(30000));

    startAs(capable, OtherUser);
    EXPECT_EQ(command("LAUNCH"), "OK");
    // The effective flag in "+ep" starts the program with the right in force, so the empty CapEff
    // below shows that the daemon itself put it down.
    const QString status = statusOf(m_daemon->processId());
    EXPECT_TRUE(status.contains(QStringLiteral("CapPrm:\t0000000000000400"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("CapEff:\t0000000000000000"))) << status.toStdString();
    // Suspended and launched again: the right is still there for the next bind.
    EXPECT_EQ(command("SUSPEND"), "OK");
    EXPECT_EQ(command("LAUNCH"), "OK");
    EXPECT_EQ(command("RUNNING"), "1");
}
