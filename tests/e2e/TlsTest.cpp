// TLS against real peers: stunnel in front of ngircd (directly and through a proxy), openssl
// s_server, and a scripted peer that breaks the handshake. Certificates come from a test CA made
// with the openssl command for each test.
#include "Peers.h"
#include "QRSSLCertificateParser.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "TransportHarness.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test its own folder and CA, and on request an ngircd with stunnel in front of it.
// Tests connect to m_tls's port, so the socket speaks TLS to stunnel, which passes the plain IRC
// traffic on to m_irc.
class TlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
        ASSERT_TRUE(m_dir.isValid());
        // Checked before makeCA, so a machine without openssl skips these tests instead of failing
        // them. A skip or a fatal failure in SetUp also keeps the test body from running.
        if (Peers::findProgram(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command makes the test certificates and is not installed";
        QString why;
        ASSERT_TRUE(Peers::makeCA(m_dir.path(), QStringLiteral("ca"), &m_ca, &why)) << why.toStdString();
    }

    // A server certificate for commonName, signed by the test CA (or self-signed).
    Peers::CertificateFiles certificate(const QString& name, const QString& commonName, bool selfSigned = false)
    {
        Peers::CertificateFiles files;
        QString why;
        // A null CA asks for a self-signed certificate. The function returns a value, so it has to
        // use EXPECT: a failing ASSERT would need a void function to return from.
        EXPECT_TRUE(Peers::makeServerCertificate(m_dir.path(), name, commonName,
                                                 {QStringLiteral("DNS:") + commonName, QStringLiteral("IP:127.0.0.1")},
                                                 selfSigned ? nullptr : &m_ca, &files, &why))
            << why.toStdString();
        return files;
    }

    // ngircd behind stunnel presenting files. Callers return when it did not start.
    void startServer(const Peers::CertificateFiles& files)
    {
        QString why;
        // ngircd comes first because stunnel is given its port. If it does not start, m_tls stays
        // null.
        m_irc = Peers::startNgircd({}, &why);
        REQUIRE_PEER(m_irc, why);
        m_tls = Peers::startStunnel(m_irc->port(), files.cert, files.key, &why);
        REQUIRE_PEER(m_tls, why);
    }

    // The CA certificate itself, for tests that make it a trusted root through setCACertificates.
    // Without that call the test CA is unknown to the socket.
    QList<QSslCertificate> testRoots() const { return QSslCertificate::fromPath(m_ca.cert); }

    static void connectTo(TransportThread& thread, const QString& host, quint16 port,
                          const std::function<void(QRCFSocket*)>& configure = {})
    {
        bool started = false;
        // configure runs on the socket's thread ahead of connectToHost, so roots, pins and proxy
        // settings are in place before the handshake. The lambda writes to a local that is read
        // right after, which relies on run returning only when the lambda has finished.
        thread.run([&](QRCFSocket* socket) {
            if (configure)
                configure(socket);
            started = socket->connectToHost(host, port);
        });
        ASSERT_TRUE(started);
    }

    // Members are destroyed in reverse order: stunnel goes before the ngircd it forwards to, and
    // the folder with the certificate and key files goes last.
    QTemporaryDir m_dir;
    Peers::CertificateFiles m_ca;
    std::unique_ptr<RunningPeer> m_irc;
    std::unique_ptr<RunningPeer> m_tls;
};

// Numeric 376 ends the message of the day, which a server sends only after accepting NICK and
// USER. Seeing it shows that data went both ways through TLS. A server without such a message
// sends 422 instead, which would not match.
bool registered(const RecordingDelegate& delegate)
{
    return delegate.hasLineStartingWith(":irc.quor.test 376 ");
}

TEST_F(TlsTest, CertificateFromATrustedCAConnectsWithoutAsking)
{
    startServer(certificate(QStringLiteral("server"), QStringLiteral("localhost")));
    // A fatal failure or skip inside startServer returns from that helper only. Without this check
    // the test would go on and dereference a null m_tls.
    if (HasFatalFailure() || IsSkipped())
        return;
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("tlsbot"));
    TransportThread thread(&delegate, true);
    const QList<QSslCertificate> roots = testRoots();
    connectTo(thread, QStringLiteral("localhost"), m_tls->port(), [&](QRCFSocket* s) { s->setCACertificates(roots); });

    ASSERT_TRUE(waitUntil([&] { return registered(delegate); })) << delegate.events().join('\n').toStdString();
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("needsTrust")));
    thread.run([](QRCFSocket* socket) {
        EXPECT_TRUE(socket->usingSSL());
        EXPECT_TRUE(socket->isConnected());
        // TLS peers settle on the highest version both allow, so this expects 1.3 to be enabled on
        // both sides.
        EXPECT_EQ(socket->negotiatedSSLProtocolName(), QStringLiteral("TLSv1.3"));
        const auto parser = socket->getSSLPeerCertificate();
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->certificate().subjectInfo(QSslCertificate::CommonName), QStringList{"localhost"});
        const auto cipher = socket->getSSLCipherInfo();
        ASSERT_TRUE(cipher);
        EXPECT_FALSE(cipher->cipherInfoForCipherSuite().isEmpty());
    });
}

TEST_F(TlsTest, SelfSignedCertificateWaitsForTheUserThenConnectsOnce)
{
    const Peers::CertificateFiles files = certificate(QStringLiteral("self"), QStringLiteral("localhost"), true);
    startServer(files);
    if (HasFatalFailure() || IsSkipped())
        return;
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("tlsbot"));
    TransportThread thread(&delegate, true);
    // No roots and no pin are configured, so nothing vouches for the self-signed certificate and
    // the decision falls to the delegate.
    connectTo(thread, QStringLiteral("localhost"), m_tls->port());

    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("needsTrust")); }));
    const auto info = delegate.trustInfo();
    ASSERT_TRUE(info);
    const QSslCertificate served = QSslCertificate::fromPath(files.cert).value(0);
    EXPECT_EQ(info->sha256Fingerprint, QRCFSocket::sha256Fingerprint(served));
    // 32 bytes of SHA-256 as two hex digits each make 64 characters, and the 31 separators between
    // them bring it to 95.
    EXPECT_EQ(info->sha256Fingerprint.size(), 32 * 3 - 1);
    EXPECT_TRUE(info->subject.contains(QStringLiteral("CN=localhost")));
    // A self-signed certificate is its own issuer, so the two names must be equal.
    EXPECT_EQ(info->issuer, info->subject);
    EXPECT_EQ(info->hostName, QStringLiteral("localhost"));
    EXPECT_FALSE(info->errors.isEmpty());

    // Until the answer comes the connection is not established and nothing is sent.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
    thread.run([](QRCFSocket* socket) {
        EXPECT_FALSE(socket->isConnected());
        // The write must be refused, not queued for later. The check for "early" at the end covers
        // the second half: a queued NICK could show up in the server's replies once the connection
        // is up.
        EXPECT_FALSE(socket->writeToSocket("NICK early\r\n"));
    });

    // Called directly instead of through run, so the decision crosses threads. The cancelling test
    // makes the same call on the socket's own thread.
    thread.transport()->setCertificateTrustDecision(QRCFSocket::TrustDecision::ConnectOnce); // from the main thread
    ASSERT_TRUE(waitUntil([&] { return registered(delegate); })) << delegate.events().join('\n').toStdString();
    EXPECT_FALSE(delegate.hasLineContaining("early"));
}

TEST_F(TlsTest, CancelledTrustEndsTheConnectionWithAnSSLError)
{
    startServer(certificate(QStringLiteral("self"), QStringLiteral("localhost"), true));
    if (HasFatalFailure() || IsSkipped())
        return;
    RecordingDelegate delegate;
    TransportThread thread(&delegate, true);
    connectTo(thread, QStringLiteral("localhost"), m_tls->port());
    // The decision answers a pending question, so the test waits for that question before
    // cancelling.
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("needsTrust")); }));
    thread.run([](QRCFSocket* socket) { socket->setCertificateTrustDecision(QRCFSocket::TrustDecision::Cancel); });
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    const auto error = delegate.disconnectError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("kCFStreamErrorDomainSSL"));
    EXPECT_TRUE(error->description.contains(QStringLiteral("not trusted")));
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
}

TEST_F(TlsTest, PinnedFingerprintConnectsWithoutAsking)
{
    const Peers::CertificateFiles files = certificate(QStringLiteral("self"), QStringLiteral("localhost"), true);
    startServer(files);
    if (HasFatalFailure() || IsSkipped())
        return;
    // Taken from the certificate file that stunnel serves. Removing the 31 colons from the 95
    // characters leaves 64 hex digits, the bare form of the pin passed below.
    const QString pin = QRCFSocket::sha256Fingerprint(QSslCertificate::fromPath(files.cert).value(0));
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("pinned"));
    TransportThread thread(&delegate, true);
    // Stored pins may come without separators and in lower case.
    connectTo(thread, QStringLiteral("localhost"), m_tls->port(),
              [&](QRCFSocket* s) { s->setTrustedCertificateSHA256(pin.toLower().remove(QLatin1Char(':'))); });
    ASSERT_TRUE(waitUntil([&] { return registered(delegate); }));
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("needsTrust")));

    // Another certificate does not match the pin: it is put to the user.
    RecordingDelegate other;
    TransportThread second(&other, true);
    connectTo(second, QStringLiteral("localhost"), m_tls->port(), [](QRCFSocket* s) {
        // 64 hex digits are a well-formed SHA-256 value, so this pin is turned down for not
        // matching and not for its form. The server and its certificate are the same as above.
        s->setTrustedCertificateSHA256(QString(64, QLatin1Char('a')));
    });
    EXPECT_TRUE(waitUntil([&] { return other.hasEvent(QStringLiteral("needsTrust")); }));
}

TEST_F(TlsTest, WrongHostNameFailsVerification)
{
    // Signed by the trusted CA, but for another name.
    startServer(certificate(QStringLiteral("other"), QStringLiteral("irc.example.invalid")));
    if (HasFatalFailure() || IsSkipped())
        return;
    RecordingDelegate delegate;
    delegate.decideTrustLater = false; // a delegate that does not put certificates to the user
    TransportThread thread(&delegate, true);
    const QList<QSslCertificate> roots = testRoots();
    // Trusting the CA removes the unknown issuer as a cause, so the host name is what is left to
    // fail.
    connectTo(thread, QStringLiteral("localhost"), m_tls->port(), [&](QRCFSocket* s) { s->setCACertificates(roots); });
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    // The trust details are recorded even though this delegate leaves no decision pending, and
    // they carry the reason for the refusal.
    ASSERT_TRUE(delegate.trustInfo());
    EXPECT_TRUE(delegate.trustInfo()->errors.join(' ').contains(QStringLiteral("host name"), Qt::CaseInsensitive))
        << delegate.trustInfo()->errors.join('\n').toStdString();
    ASSERT_TRUE(delegate.disconnectError());
    EXPECT_EQ(delegate.disconnectError()->domain, QStringLiteral("kCFStreamErrorDomainSSL"));
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
}

TEST_F(TlsTest, TlsRunsOverTheProxyTunnel)
{
    startServer(certificate(QStringLiteral("server"), QStringLiteral("localhost")));
    if (HasFatalFailure() || IsSkipped())
        return;
    QString why;
    auto proxy = Peers::startTinyproxy(m_tls->port(), &why);
    REQUIRE_PEER(proxy, why);
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("tunnel"));
    TransportThread thread(&delegate, true);
    const QList<QSslCertificate> roots = testRoots();
    const QVariantMap settings{{QStringLiteral("ProxyHostname"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("ProxyPort"), proxy->port()},
                               {QStringLiteral("ProxyProtocol"), int(QRCFSocket::ProxyHTTP)}};
    // The certificate names the IRC server, not the proxy the socket is connected to.
    connectTo(thread, QStringLiteral("localhost"), m_tls->port(), [&](QRCFSocket* s) {
        s->setCACertificates(roots);
        s->setProxySettings(settings);
    });
    ASSERT_TRUE(waitUntil([&] { return registered(delegate); })) << delegate.events().join('\n').toStdString();
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("needsTrust")));
    // Registration alone would prove little, since stunnel can also be reached directly. This
    // single message shows that the HTTP proxy was used.
    EXPECT_EQ(delegate.messages(), QStringList{QStringLiteral("Using HTTP Protocol...")});
    thread.run([](QRCFSocket* socket) { EXPECT_FALSE(socket->negotiatedSSLProtocolName().isEmpty()); });
}

TEST_F(TlsTest, ProtocolNameFollowsTheNegotiatedVersion)
{
    const Peers::CertificateFiles files = certificate(QStringLiteral("server"), QStringLiteral("localhost"));
    QString why;
    // The -tls1_2 option holds the server to that version, so the result cannot be 1.3 as with
    // stunnel. s_server speaks no IRC, which is why the test waits for "connected" and not for
    // registration.
    auto server = Peers::startOpensslServer(files.cert, files.key, {QStringLiteral("-tls1_2")}, &why);
    REQUIRE_PEER(server, why);
    RecordingDelegate delegate;
    TransportThread thread(&delegate, true);
    const QList<QSslCertificate> roots = testRoots();
    connectTo(thread, QStringLiteral("localhost"), server->port(), [&](QRCFSocket* s) { s->setCACertificates(roots); });
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));
    thread.run([](QRCFSocket* socket) {
        EXPECT_EQ(socket->negotiatedSSLProtocol(), QSsl::TlsV1_2);
        EXPECT_EQ(socket->negotiatedSSLProtocolName(), QStringLiteral("TLSv1.2"));
    });
}

struct BrokenPeer {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::function<void(ScriptedServer&)> onHello;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BrokenPeer's namespace.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BrokenPeer& peer, std::ostream* os)
{
    *os << peer.name;
}

// Not based on TlsTest: the handshake breaks before any certificate is needed, so these cases run
// without the openssl command.
class BrokenHandshakes : public testing::TestWithParam<BrokenPeer> {};

TEST_P(BrokenHandshakes, EndWithAnSSLErrorAndNoConnection)
{
    ScriptedServer peer;
    // In TLS the client speaks first, so the first data to arrive here is its ClientHello and the
    // handshake is already under way when the scripted action runs.
    peer.onData = [&](ScriptedServer& server, const QByteArray&) {
        if (GetParam().onHello) {
            GetParam().onHello(server);
            peer.onData = nullptr;
        }
    };
    RecordingDelegate delegate;
    TransportThread thread(&delegate, true);
    thread.run([&](QRCFSocket* socket) { ASSERT_TRUE(socket->connectToHost(QStringLiteral("127.0.0.1"), peer.port())); });
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }))
        << delegate.events().join('\n').toStdString();
    const auto error = delegate.disconnectError();
    ASSERT_TRUE(error) << "a broken handshake must not look like a clean end";
    EXPECT_FALSE(error->description.isEmpty());
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
    // Bytes received before TLS is up must not reach the delegate as IRC lines. This matters most
    // for the peer that answers with a valid NOTICE in plain text.
    EXPECT_TRUE(delegate.lines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scripted, BrokenHandshakes, testing::Values(
    BrokenPeer{"ResetMidHandshake", [](ScriptedServer& server) { server.closeClient(true); }},
    BrokenPeer{"ClosedMidHandshake", [](ScriptedServer& server) { server.closeClient(false); }},
    BrokenPeer{"AnswersPlainText", [](ScriptedServer& server) {
        // The client expects a TLS record, whose first byte is a content type such as 22 for a
        // handshake. The ':' here is byte 58, which is no such type, so the handshake fails
        // although the peer leaves the connection open.
        server.send(":irc.example.test NOTICE * :not TLS\r\n");
    }}
), [](const testing::TestParamInfo<BrokenPeer>& info) { return std::string(info.param.name); });

} // namespace
