// irc:// and ircs:// addresses handed to the real program under Xvfb, as the desktop's URL
// handler hands them (the first start, then a second launch that passes them to the running
// one), against ngircd, stunnel and irssi: a keyed channel is joined in the clear and through
// TLS, and a table of hostile addresses connects without joining anything or running anything.
#include "QuorPeersFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class QuorURLPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(irssi->join(QStringLiteral("#test")));
        irssi->type(QStringLiteral("/mode #test +k k"));
        ASSERT_TRUE(irssi->waitForLog(QStringLiteral("+k k")));
    }

    // Waits until irssi sees nick join #test.
    bool joinedTest(const QString& nick, int timeoutMs = 30000) const { return joinedIn(QStringLiteral("#test"), nick, timeoutMs); }
};

} // namespace

TEST_F(QuorURLPeersTest, KeyedChannelIsJoinedInTheClearAndThroughTLS)
{
    QTemporaryDir certificates;
    Peers::CertificateFiles ca;
    Peers::CertificateFiles files;
    QString why;
    ASSERT_TRUE(Peers::makeCA(certificates.path(), QStringLiteral("ca"), &ca, &why)) << why.toStdString();
    ASSERT_TRUE(Peers::makeServerCertificate(certificates.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"),
                                             {QStringLiteral("IP:127.0.0.1")}, &ca, &files, &why))
        << why.toStdString();
    const std::unique_ptr<RunningPeer> tls = Peers::startStunnel(server->port(), files.cert, files.key, &why);
    ASSERT_TRUE(tls) << why.toStdString();
    quor.setEnvironmentVariable(QStringLiteral("SSL_CERT_FILE"), ca.cert);
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));

    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/test?key=k").arg(server->port())}, &why))
        << why.toStdString();
    EXPECT_TRUE(joinedTest(QStringLiteral("quor"))) << irssi->logs().toStdString();

    EXPECT_EQ(quor.runSecond({QStringLiteral("ircs://secure@127.0.0.1:%1/%2test?key=k").arg(tls->port()).arg(QStringLiteral("%23"))}), 0);
    // The test CA is not the system's: the user is asked about the certificate and connects once
    // (as many times as the connection asks: each question's button clicked once).
    EXPECT_TRUE(quor.repeatUntil(QStringLiteral("connecting once"), [&] {
        if (const std::optional<ShownWidget> button = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Connect once"));
            button && button->enabled)
            (void)quor.clickOnce(*button);
    }, [&] { return irssi->windowLog(QStringLiteral("#test")).contains(QStringLiteral("-!- secure [")); }, 40000));
}

TEST_F(QuorURLPeersTest, HostileAddressesJoinNothingAndRunNothing)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    const auto address = [this](const QString& nick, const QString& path) {
        return QStringLiteral("irc://%1@127.0.0.1:%2/").arg(nick).arg(server->port()) + path;
    };
    // Each would run "msg irssi owned" or join #test if a part of it were read as script text.
    const QStringList paths{
        QStringLiteral("test;msg%20irssi%20owned"),
        QStringLiteral("test%3Bmsg%20irssi%20owned"),
        QStringLiteral("$test"),
        QStringLiteral("test%7Bmsg%20irssi%20owned%7D"),
        QStringLiteral("test%0d%0aJOIN%20%23test%20k"),
        QStringLiteral("test%22;msg%20irssi%20owned;%22"),
        QStringLiteral("test'x"),
        QStringLiteral("test?key=k;msg%20irssi%20owned"),
        QStringLiteral("irssi,isuser%22;msg%20irssi%20owned;%22"),
    };
    for (int i = 0; i < paths.size(); ++i) {
        const QString nick = QStringLiteral("h%1").arg(i);
        EXPECT_EQ(quor.runSecond({address(nick, paths.at(i))}), 0) << paths.at(i).toStdString();
        // Each still connects: only the joining is refused.
        EXPECT_TRUE(onServer(nick)) << paths.at(i).toStdString();
    }
    // A nick or password that would put a line of its own on the wire refuses the whole address.
    EXPECT_EQ(quor.runSecond({QStringLiteral("irc://bad%0D%0AJOIN%20%23test%20k@127.0.0.1:%1/test?key=k").arg(server->port())}), 0);
    EXPECT_EQ(quor.runSecond({QStringLiteral("irc://pw:x%0AJOIN%20%23test%20k@127.0.0.1:%1/").arg(server->port())}), 0);

    // A plain address after them joins: once it has, the others had their chance.
    EXPECT_EQ(quor.runSecond({address(QStringLiteral("good"), QStringLiteral("test?key=k"))}), 0);
    ASSERT_TRUE(joinedTest(QStringLiteral("good"))) << irssi->logs().toStdString();
    const QString log = irssi->windowLog(QStringLiteral("#test"));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_FALSE(log.contains(QStringLiteral("-!- h%1 [").arg(i))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("-!- bad")));
    EXPECT_FALSE(log.contains(QStringLiteral("-!- pw")));
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("owned"))) << irssi->logs().toStdString();
}
