// The ident daemon's client, driving the real daemon in a network of the test's own; ngircd with
// ident lookups on is the asker.
#include "Peers.h"
#include "PrivateNetwork.h"
#include "PythonTools.h"
#include "QRIdentManager.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Registers with ngircd as "probe" with the user name "login" and prints the user name the
// server gives it (its WHOIS reply): "~login" when ident did not answer.
const char* const WhoisSelf = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1]))); s.settimeout(60)
s.sendall(b"NICK probe\r\nUSER login 0 * :probe\r\n")
buffer = b""
while True:
    data = s.recv(4096)
    if not data: break
    buffer += data
    while b"\r\n" in buffer:
        line, buffer = buffer.split(b"\r\n", 1)
        words = line.split()
        if len(words) > 1 and words[1] == b"001": s.sendall(b"WHOIS probe\r\n")
        if len(words) > 4 and words[1] == b"311":
            sys.stdout.write(words[4].decode()); sys.exit(0)
)";

// Each test gets a preferences file in its own temporary folder and a manager of its own, so
// neither a name nor a running daemon is taken over from the test before.
class QRIdentManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(m_home.isValid());
        m_preferences = std::make_unique<QuorPreferences>(
            std::make_shared<UserDefaults>(m_home.filePath(QStringLiteral("Preferences.plist"))));
        // This differs from the "login" that the WHOIS script registers with, so the name the
        // server shows tells whether it came from the daemon or from the client.
        m_preferences->setIdentUser(QStringLiteral("chosen"));
        m_manager = std::make_unique<QRIdentManager>(m_preferences.get());
        m_manager->setDaemonPath(QStringLiteral(QUOR_IDENTD));
    }

    // Gives a null string when the script fails, and an empty one when the server closes the
    // connection before its 311 reply. Neither equals a name the tests expect, so a broken lookup
    // cannot pass as a result.
    QString whoisUserName(quint16 port)
    {
        bool ok = false;
        const QByteArray out = runPython(QString::fromLatin1(WhoisSelf), {QString::number(port)}, &ok);
        return ok ? QString::fromUtf8(out) : QString();
    }

    QTemporaryDir m_home;
    std::unique_ptr<QuorPreferences> m_preferences;
    // Declared last and so destroyed first: the manager was built on a raw pointer to
    // m_preferences, which has to outlive it.
    std::unique_ptr<QRIdentManager> m_manager;
};

} // namespace

TEST_F(QRIdentManagerTest, ServersSeeTheChosenNameWhileIdentRunsAndTheLoginNameWithTildeAfter)
{
    Peers::NgircdConfig config;
    config.ident = true;
    QString why;
    const auto server = Peers::startNgircd(config, &why);
    REQUIRE_PEER(server, why);

    EXPECT_FALSE(m_manager->identIsLaunched());
    EXPECT_FALSE(m_manager->startIdent()); // nothing to start without a daemon
    ASSERT_EQ(m_manager->authorizeAndLaunchIfNeeded(), 1) << m_manager->lastError().toStdString();
    EXPECT_TRUE(m_manager->identIsLaunched());
    EXPECT_EQ(m_manager->authorizeAndLaunchIfNeeded(), 1); // held already
    ASSERT_TRUE(m_manager->startIdent()) << m_manager->lastError().toStdString();
    EXPECT_EQ(whoisUserName(server->port()), QStringLiteral("chosen"));

    // Listening already: the name of the running listener stays.
    m_preferences->setIdentUser(QStringLiteral("other"));
    EXPECT_TRUE(m_manager->startIdent());
    EXPECT_EQ(whoisUserName(server->port()), QStringLiteral("chosen"));

    // Suspending gives up the listener but keeps the daemon, so the startIdent() below needs no
    // new launch. That new listener takes up "other", the name set while the earlier one was still
    // running.
    m_manager->suspendIdent();
    EXPECT_TRUE(m_manager->identIsLaunched());
    EXPECT_EQ(whoisUserName(server->port()), QStringLiteral("~login"));
    ASSERT_TRUE(m_manager->startIdent());
    EXPECT_EQ(whoisUserName(server->port()), QStringLiteral("other"));

    m_manager->quitIdent();
    EXPECT_FALSE(m_manager->identIsLaunched());
    EXPECT_EQ(whoisUserName(server->port()), QStringLiteral("~login"));
}

TEST_F(QRIdentManagerTest, ABusyPortLeavesTheDaemonNotListeningAndSaysWhy)
{
    // Holds port 113 from within the test. Launching still succeeds, because the port is first
    // needed in startIdent(), which is where the failure has to show.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 113));
    ASSERT_EQ(m_manager->authorizeAndLaunchIfNeeded(), 1);
    EXPECT_FALSE(m_manager->startIdent());
    EXPECT_TRUE(m_manager->lastError().startsWith(QStringLiteral("Port 113 cannot be used"))) << m_manager->lastError().toStdString();
    other.close();
    // The daemon launched above is still held, so once the port is free a plain retry is enough,
    // and its success clears the earlier error.
    EXPECT_TRUE(m_manager->startIdent());
    EXPECT_TRUE(m_manager->lastError().isEmpty());
}

TEST_F(QRIdentManagerTest, ADaemonFileOthersCouldChangeIsNeverStarted)
{
    QTemporaryDir dir;
    // A copy is used because the test changes the file's mode and owner, which must not happen to
    // the real daemon.
    const QString copy = dir.filePath(QStringLiteral("quor-identd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_IDENTD), copy));
    m_manager->setDaemonPath(copy);

    // Each case breaks one rule: writable by others, writable by the group, or owned by someone
    // else. The last has the same mode as the file that is accepted at the end, so its owner alone
    // causes the refusal.
    struct Case {
        QFile::Permissions permissions;
        uid_t owner;
        const char* reason;
    } const cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ExeOther, ::getuid(),
         "Others may change"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup, ::getuid(), "Others may change"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther, 12345, "belongs to another user"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(copy, c.permissions));
        // A group of -1 leaves the group as it is. Without root, giving the file to its present
        // owner still works, so the first two cases are checked before the third one skips the
        // rest of the test.
        if (::chown(QFile::encodeName(copy).constData(), c.owner, gid_t(-1)) != 0)
            GTEST_SKIP() << "changing the owner of a file needs root";
        EXPECT_EQ(m_manager->authorizeAndLaunchIfNeeded(), -1) << c.reason;
        EXPECT_TRUE(m_manager->lastError().contains(QLatin1String(c.reason))) << m_manager->lastError().toStdString();
        EXPECT_FALSE(m_manager->identIsLaunched());
    }
    m_manager->setDaemonPath(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(m_manager->authorizeAndLaunchIfNeeded(), -1);
    EXPECT_TRUE(m_manager->lastError().contains(QLatin1String("is missing")));

    // The same file, the user's own and closed to others, starts.
    ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), ::getuid(), gid_t(-1)), 0);
    // Others may still execute the file; it is write access for the group or others that leads to
    // a refusal.
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
    m_manager->setDaemonPath(copy);
    EXPECT_EQ(m_manager->authorizeAndLaunchIfNeeded(), 1) << m_manager->lastError().toStdString();
}

// A user who is not root starts the daemon through pkexec; pkexec's answer that the user did not
// authorise it (status 126) is told as such. Run as root, the test runs itself again as nobody,
// with a pkexec of its own first on PATH that refuses.
TEST(QRIdentManagerPkexecTest, AnAuthorisationRefusedThroughPkexecIsToldAsSuch)
{
    if (::geteuid() != 0) {
        // The variable marks the run started by the root half below. An ordinary run without root
        // lacks it and stops here, before it could reach the system's real pkexec.
        if (qEnvironmentVariableIsEmpty("QUOR_TEST_REFUSING_PKEXEC"))
            GTEST_SKIP() << "run as root: the test runs itself as another user";
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QuorPreferences preferences(std::make_shared<UserDefaults>(home.filePath(QStringLiteral("Preferences.plist"))));
        QRIdentManager manager(&preferences);
        manager.setDaemonPath(QStringLiteral(QUOR_IDENTD));
        // Checked before launching, since the refusal expected below means something only if the
        // launch goes through pkexec.
        ASSERT_EQ(manager.launchMethod(), QRIdentManager::LaunchMethod::ThroughPkexec);
        EXPECT_EQ(manager.authorizeAndLaunchIfNeeded(), -1);
        EXPECT_EQ(manager.lastError(), QStringLiteral("The ident daemon was not authorised."));
        EXPECT_FALSE(manager.identIsLaunched());
        return;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // QTemporaryDir makes a folder that its owner alone may enter, so without this the other user
    // could not reach the script inside.
    QFile::setPermissions(bin.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile pkexec(bin.filePath(QStringLiteral("pkexec")));
    ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
    // Ignores its arguments and ends with 126, so no daemon is started and nobody is asked for a
    // password.
    pkexec.write("#!/bin/sh\necho \"$@\" > /dev/null\nexit 126\n");
    pkexec.close();
    ASSERT_TRUE(pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    QProcess asNobody;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUOR_TEST_REFUSING_PKEXEC"), QStringLiteral("1"));
    // The folder with the refusing script comes first, so a search for pkexec finds it before an
    // installed one.
    environment.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    asNobody.setProcessEnvironment(environment);
    asNobody.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv wants to be told what to do with the supplementary groups when the group changes;
    // clearing them also drops those of root. The filter keeps the second run to this one test.
    asNobody.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                             QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                             QStringLiteral("--gtest_filter=QRIdentManagerPkexecTest.*")});
    ASSERT_TRUE(asNobody.waitForFinished(120000));
    const QString output = QString::fromUtf8(asNobody.readAll());
    EXPECT_EQ(asNobody.exitCode(), 0) << output.toStdString();
    // A skipped test also exits with 0, but gtest then counts 0 passed tests. This line proves
    // that the half without root really ran to its end.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
