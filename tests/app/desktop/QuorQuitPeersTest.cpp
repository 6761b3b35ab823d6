// SIGTERM to the real program under Xvfb, connected to ngircd with irssi in #quor. While its quit
// waits on a server that does not answer (ngircd stopped), an irc:// address handed over as a
// second launch hands it is not opened: nothing connects to that address's server, a script file
// handed over with it is not run, and the program leaves. A quit held for good (a shutdown handler that never returns) still ends.
#include "DBusPeer.h"
#include "QRSingleInstance.h"
#include "QuorPeersFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorQuitPeersTest : public QuorPeersFixture {
protected:
    void TearDown() override
    {
        if (server && server->pid() > 0)
            ::kill(pid_t(server->pid()), SIGCONT);
        QuorPeersFixture::TearDown();
    }

    // Hands arguments to the running program as a second launch does (its own hand-over, with its
    // time-out, run in the program's settings and runtime folders); whether the program took them.
    bool handOver(const QStringList& arguments)
    {
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(quor.homeDir() + QStringLiteral("/config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(quor.homeDir() + QStringLiteral("/runtime")));
        const bool taken = QRSingleInstance::sendToRunningInstance(arguments);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        return taken;
    }
};

} // namespace

TEST_F(QuorQuitPeersTest, AnAddressHandedOverWhileQuittingIsNotOpened)
{
    DBusPeer bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    quor.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    startWithDrawer();
    if (HasFatalFailure())
        return;
    // The program's service on the bus goes first when the quit starts: that is how the test
    // sees the quit under way.
    QDBusConnection watcher = QDBusConnection::connectToBus(bus.address(), QStringLiteral("quit-watcher"));
    ASSERT_TRUE(watcher.isConnected());
    const auto serviceUp = [&] { return watcher.interface()->isServiceRegistered(QStringLiteral("com.Korvane.Quor")).value(); };
    ASSERT_TRUE(waitUntil(serviceUp, 30000));
    // The server of the address handed over: any connection to it is counted.
    QTcpServer late;
    ASSERT_TRUE(late.listen(QHostAddress::LocalHost));

    // The server stops answering: the QUIT of the quit waits for it.
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    quor.sendSignal(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return !serviceUp(); }, 30000)) << "the quit did not start";
    EXPECT_TRUE(quor.isRunning()) << "the quit ended before the address was handed over";
    // The quitting program still answers a second launch, and opens nothing of what it hands over:
    // neither the address nor a script file (which would change a setting, saved as the quit ends).
    const QString script = quor.homeDir() + QStringLiteral("/late.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%taken = $setdefault(historyLines,4242)\n");
    file.close();
    EXPECT_TRUE(handOver({QStringLiteral("irc://late@127.0.0.1:%1/late").arg(late.serverPort()), script}));

    EXPECT_NE(quor.waitForExit(120000), -1) << "the program did not leave";
    EXPECT_FALSE(late.waitForNewConnection(0)) << "the quitting program connected to the address handed over";
    EXPECT_NE(quor.readPreferences().value(QStringLiteral("HistoryLines")).toInt(), 4242)
        << "the quitting program ran the script file handed over";
    QDBusConnection::disconnectFromBus(QStringLiteral("quit-watcher"));
}

TEST_F(QuorQuitPeersTest, AQuitThatNeverEndsOfItselfStillEnds)
{
    // A shutdown handler that never returns holds the quit on the main thread for good.
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    const QString script = scripts.filePath(QStringLiteral("hold.qrs"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("event(OnQuorShutdown, hold) { while (1) { } }\n");
    file.close();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why)) << why.toStdString();
    // The script file runs while the program starts, before it connects.
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_NE(quor.waitForExit(120000), -1) << "the program did not leave after SIGTERM";
}
