// The questions the real program puts to the user under Xvfb, answered with the keyboard as a
// user answers them: the quit prompt while connections are open, a nick already taken at
// registration, and a server certificate that does not verify (stunnel with a self-signed one).
#include "QRRecentConnections.h"
#include "QuorPeersFixture.h"
#include "TestWait.h"

#include <QDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorPromptsPeersTest : public QuorPeersFixture {
protected:
    QString url(const QString& nick, quint16 port, const QString& scheme = QStringLiteral("irc")) const
    {
        return QStringLiteral("%1://%2@127.0.0.1:%3/quor").arg(scheme, nick).arg(port);
    }
    // Waits until quor shows count windows (the main window and its dialogs).
    bool windowsShown(int count, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return quor.windows().size() == count; }, timeoutMs);
    }
    // Waits until a dialog (a window beside the main one) has the keyboard, before keys are sent
    // to it.
    void settle() const
    {
        EXPECT_TRUE(waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                if (widget.active && widget.className != QStringLiteral("QMainWindow"))
                    return true;
            }
            return false;
        }, 15000)) << "no dialog has the keyboard";
    }
};

} // namespace

TEST_F(QuorPromptsPeersTest, QuittingWithTwoConnectionsAsksFirstThenBothQuit)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("first"), server->port()), url(QStringLiteral("second"), server->port())},
                           &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("first")));
    ASSERT_TRUE(joined(QStringLiteral("second")));

    // A typed line reaches the channel exactly as typed.
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    quor.type(QStringLiteral("hello irssi, this is quor: 1 + 1 = 2"));
    EXPECT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("hello irssi, this is quor: 1 + 1 = 2")); },
        15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();

    quor.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(windowsShown(2)) << quor.windows().size();
    settle();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("quit-prompt")).isEmpty());
    // Return is "No": the program keeps running.
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(windowsShown(1));
    EXPECT_TRUE(quor.isRunning());

    quor.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(windowsShown(2));
    settle();
    quor.key(QStringLiteral("Tab"));
    quor.key(QStringLiteral("space"));
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    const auto quitBoth = [&] {
        const QString log = irssi->windowLog(QStringLiteral("#quor"));
        return log.contains(QStringLiteral("first [")) && log.count(QStringLiteral("has quit")) >= 2;
    };
    EXPECT_TRUE(waitUntil(quitBoth, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
}

// Closing the main window with the window manager's close key while connected, on a desktop
// without a tray to hide into, is quitting: the quit prompt asks first; "No" keeps the window and
// the connection, "Yes" quits.
TEST_F(QuorPromptsPeersTest, ClosingTheMainWindowWithoutATrayAsksToQuit)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({url(QStringLiteral("closer"), server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("closer")));
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";

    quor.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(windowsShown(2)) << quor.windows().size();
    settle();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("close-asks")).isEmpty());
    // "No": the window stays, and so does the connection.
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(windowsShown(1));
    EXPECT_TRUE(quor.isRunning());
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    quor.type(QStringLiteral("still here"));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("still here")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();

    quor.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(windowsShown(2));
    settle();
    quor.key(QStringLiteral("Tab"));
    quor.key(QStringLiteral("space"));
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
}

TEST_F(QuorPromptsPeersTest, ANickTakenAtRegistrationAsksForAnother)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("irssi")},
                                       {QStringLiteral("DefaultAlternateNickname"), QStringLiteral("irssi")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("irssi"), server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(windowsShown(2)) << quor.output().toStdString();
    const QStringList firstPrompt = quor.windows();
    settle();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("nick-in-use")).isEmpty());
    quor.key(QStringLiteral("Return")); // "Yes": choose another nick
    // The nick input replaces the question.
    ASSERT_TRUE(waitUntil([&] { return quor.windows().size() == 2 && quor.windows() != firstPrompt; }, 20000))
        << quor.windows().size() << quor.output().toStdString();
    settle();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("enter-nick")).isEmpty());
    quor.type(QStringLiteral("freshnick"));
    EXPECT_TRUE(joined(QStringLiteral("freshnick"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

namespace {

class QuorTrustPromptTest : public QuorPromptsPeersTest {
protected:
    void SetUp() override
    {
        QuorPromptsPeersTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(Peers::makeServerCertificate(certificates.path(), QStringLiteral("self"), QStringLiteral("localhost"),
                                                 {QStringLiteral("DNS:localhost")}, nullptr, &files, &why))
            << why.toStdString();
        tls = Peers::startStunnel(server->port(), files.cert, files.key, &why);
        ASSERT_TRUE(tls) << why.toStdString();
    }
    QVariantMap profile(qlonglong id) const
    {
        return {{QStringLiteral("ConnectionID"), id},
                {QStringLiteral("ConnectionName"), QStringLiteral("tls")},
                {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("Port"), tls->port()},
                {QStringLiteral("UseSSL"), 1},
                {QStringLiteral("NickName"), QStringLiteral("tlsuser")},
                {QStringLiteral("AutoConnect"), true}};
    }
    QString storedFingerprint() const
    {
        const QVariantList connections = quor.readPreferences().value(QStringLiteral("Connections")).toList();
        return connections.isEmpty() ? QString()
                                     : connections.first().toMap().value(QStringLiteral("TrustedCertificateSHA256")).toString();
    }

    QTemporaryDir certificates;
    Peers::CertificateFiles files;
    std::unique_ptr<RunningPeer> tls;
};

} // namespace

TEST_F(QuorTrustPromptTest, ConnectOnceConnectsWithoutRememberingTheCertificate)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("tlsonce"), tls->port(), QStringLiteral("ircs"))}, &why))
        << why.toStdString();
    ASSERT_TRUE(windowsShown(2)) << quor.output().toStdString();
    settle();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("certificate")).isEmpty());
    quor.key(QStringLiteral("Return")); // "Connect once"
    EXPECT_TRUE(joined(QStringLiteral("tlsonce"))) << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorTrustPromptTest, AlwaysTrustStoresTheFingerprintInTheProfile)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("Connections"), QVariantList{profile(7)}}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(windowsShown(2)) << quor.output().toStdString();
    settle();
    quor.key(QStringLiteral("Tab")); // from "Connect once" to "Always trust"
    quor.key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return storedFingerprint().size() >= 64; }, 15000));
    EXPECT_TRUE(waitUntil([&] { return quor.windows().size() == 1; }, 15000));
    // Registered over TLS: the profile is now among the recent connections.
    const QString recent = quor.dataDir() + QStringLiteral("/RecentConnections.plist");
    EXPECT_TRUE(waitUntil([&] { return QRRecentConnections(recent).profileIDs() == QList<qlonglong>{7}; }, 15000));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorTrustPromptTest, CancelLeavesTheServerAlone)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("tlsnever"), tls->port(), QStringLiteral("ircs"))}, &why))
        << why.toStdString();
    ASSERT_TRUE(windowsShown(2));
    settle();
    quor.key(QStringLiteral("Escape")); // closing the dialog is "Cancel"
    ASSERT_TRUE(windowsShown(1));
    // irssi asks the server: the nick is not there.
    irssi->type(QStringLiteral("/whois tlsnever"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("There is no such nick tlsnever"), 15000)) << irssi->logs().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
