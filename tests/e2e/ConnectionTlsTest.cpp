// A session over TLS (stunnel in front of ngircd) whose server shows a self-signed certificate:
// the session asks the user with a prompt, and carries out each answer; a fingerprint the user
// chose to trust lets a later connect through without asking, and the TLS lines are shown.
#include "IRCConnection.h"
#include "Peers.h"
#include "QRCFSocket.h"
#include "QRMessage.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ConnectionTlsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        ASSERT_TRUE(m_dir.isValid());
        if (Peers::findProgram(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command makes the test certificate and is not installed";
        QString why;
        ASSERT_TRUE(Peers::makeServerCertificate(m_dir.path(), QStringLiteral("self"), QStringLiteral("localhost"),
                                                 {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")},
                                                 nullptr, &m_files, &why))
            << why.toStdString();
        m_fingerprint = QRCFSocket::sha256Fingerprint(QSslCertificate::fromPath(m_files.cert).value(0));
        m_irc = Peers::startNgircd({}, &why);
        REQUIRE_PEER(m_irc, why);
        m_tls = Peers::startStunnel(m_irc->port(), m_files.cert, m_files.key, &why);
        REQUIRE_PEER(m_tls, why);
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences::sharedPreferences()->setConnections({});
    }

    QVariantMap tlsProfile(const QString& nick, qlonglong id) const
    {
        QVariantMap profile = loopbackProfile(m_tls->port(), nick, id);
        // The certificate names localhost, the name the connection checks it against.
        profile.insert(QStringLiteral("IRCServerName"), QStringLiteral("localhost"));
        profile.insert(QStringLiteral("UseSSL"), 1);
        return profile;
    }

    QList<QVariantMap> prompts(const IRCConnection* connection) const
    {
        QList<QVariantMap> sheets;
        for (const PostedNotification& posted : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            sheets.append(posted.userInfo);
        return sheets;
    }

    QTemporaryDir m_dir;
    Peers::CertificateFiles m_files;
    QString m_fingerprint;
    std::unique_ptr<RunningPeer> m_irc;
    std::unique_ptr<RunningPeer> m_tls;
};

TEST_F(ConnectionTlsTest, EachAnswerToTheTrustPromptIsCarriedOut)
{
    const struct {
        const char* name;
        int answer;
        bool connects;
        bool trusted;
    } cases[] = {
        {"connect once", 1, true, false},
        {"cancel", -1, false, false},
        {"always trust", 0, true, true},
    };
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    QList<QVariantMap> stored;
    for (qlonglong id = 1; id <= 3; ++id)
        stored.append(tlsProfile(QStringLiteral("tls%1").arg(id), id));
    // A profile of its own for the same server, used after "Always trust".
    stored.append(tlsProfile(QStringLiteral("tlsother"), 5));
    preferences->setConnections(stored);
    // A refused certificate is not asked again by an automatic reconnect.
    preferences->setReconnectOnDisconnect(true);

    qlonglong id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        controller.connectWithProfile(stored[int(id - 1)]);
        IRCConnection* connection = connectionWithID(id);
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(waitUntil([&] { return prompts(connection).size() == 1; }));
        const QVariantMap prompt = prompts(connection).first();
        EXPECT_EQ(prompt.value(QStringLiteral("Code")).toInt(), IRCConnection::CertificateTrustPrompt);
        EXPECT_TRUE(prompt.value(QStringLiteral("Title")).toString().contains(QStringLiteral("localhost")));
        const QString message = prompt.value(QStringLiteral("Message")).toString();
        const QStringList lines = message.split(QLatin1Char('\n'));
        // Self-signed: the issuer is the subject.
        const QString subject = QStringLiteral("CN=localhost, O=Quor Tests");
        EXPECT_TRUE(lines.contains(QStringLiteral("Subject: ") + subject)) << message.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Issuer: ") + subject)) << message.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("SHA-256 fingerprint: ") + m_fingerprint)) << message.toStdString();
        EXPECT_EQ(prompt.value(QStringLiteral("DefAnswer")).toString(), QStringLiteral("Connect once"));
        EXPECT_EQ(prompt.value(QStringLiteral("AltAnswer")).toString(), QStringLiteral("Always trust"));
        EXPECT_EQ(prompt.value(QStringLiteral("ThirdAnswer")).toString(), QStringLiteral("Cancel"));
        // Nothing goes out while the question is open.
        EXPECT_FALSE(connection->isConnected());

        connection->sheetDidEnd(c.answer, prompt);
        if (c.connects) {
            EXPECT_TRUE(waitUntil([&] { return connection->isRegistered(); }));
        } else {
            EXPECT_TRUE(waitUntil([&] {
                return connection->status() == QRContext::stsO
                    && recorder.named(IRCConnection::ConnectionSocketError, connection).size() == 1;
            }));
            waitUntil([] { return false; }, IRCConnection::ReconnectDelayMs + 1000);
            EXPECT_EQ(recorder.named(IRCConnection::ConnectionWillEstablishing, connection).size(), 1);
            EXPECT_EQ(prompts(connection).size(), 1);
        }
        const QString pinned = c.trusted ? m_fingerprint : QString();
        EXPECT_EQ(connection->attribute(QStringLiteral("TrustedCertificateSHA256")).toString(), pinned);
        EXPECT_EQ(preferences->connections()
                      .value(int(id - 1))
                      .value(QStringLiteral("TrustedCertificateSHA256"))
                      .toString(),
                  pinned);
    }
    // A later session from the profile the user chose to trust asks nothing.
    QVariantMap again = preferences->connections().value(2);
    again.insert(QStringLiteral("ConnectionID"), 4);
    again.insert(QStringLiteral("NickName"), QStringLiteral("tlsagain"));
    controller.connectWithProfile(again);
    IRCConnection* later = connectionWithID(4);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(waitUntil([&] { return later->isRegistered(); }));
    EXPECT_TRUE(prompts(later).isEmpty());
    // Another profile for the server, not yet connected when the user chose to always trust its
    // certificate: that answer is its answer too, kept in its profile; it asks nothing.
    controller.connectWithProfile(stored[3]);
    IRCConnection* other = connectionWithID(5);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(waitUntil([&] { return other->isRegistered(); }));
    EXPECT_TRUE(prompts(other).isEmpty());
    EXPECT_EQ(other->attribute(QStringLiteral("TrustedCertificateSHA256")).toString(), m_fingerprint);
    EXPECT_EQ(preferences->connections().value(3).value(QStringLiteral("TrustedCertificateSHA256")).toString(),
              m_fingerprint);
}

TEST_F(ConnectionTlsTest, AStoredFingerprintConnectsWithoutAskingAndShowsTheTlsLines)
{
    QVariantMap profile = tlsProfile(QStringLiteral("pinned"), 9);
    // Stored pins may come in lower case and without separators.
    profile.insert(QStringLiteral("TrustedCertificateSHA256"), m_fingerprint.toLower().remove(QLatin1Char(':')));
    controller.connectWithProfile(profile);
    IRCConnection* connection = connectionWithID(9);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return connection->isRegistered(); }));
    EXPECT_TRUE(prompts(connection).isEmpty());

    // Right after "Connected", three lines from "SSL": the protocol, the cipher, the certificate.
    QList<PostedNotification> shown;
    for (const PostedNotification& posted : recorder.named(QRMessageNeedDisplay, connection))
        shown.append(posted);
    qsizetype connected = -1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].text == QStringLiteral("Connected"))
            connected = i;
    }
    ASSERT_GE(connected, 0);
    ASSERT_GE(shown.size(), connected + 4);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(shown[connected + i].from, QStringLiteral("SSL"));
    EXPECT_EQ(shown[connected + 1].text, QStringLiteral("Negotiated protocol: TLSv1.3"));
    EXPECT_FALSE(shown[connected + 2].text.isEmpty());
    EXPECT_NE(shown[connected + 2].text, QStringLiteral("The peer didn't provide a cipher"));
    EXPECT_TRUE(shown[connected + 3].text.contains(QStringLiteral("localhost"))) << shown[connected + 3].text.toStdString();
    EXPECT_NE(shown[connected + 3].text, QStringLiteral("The peer didn't provide a certificate"));
}

} // namespace
