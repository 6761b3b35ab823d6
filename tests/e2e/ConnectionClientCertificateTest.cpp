// Sessions over TLS that present a client certificate to `openssl s_server -verify 1`: the server
// sees the certificate for each way the profile may name it (PEM or DER, the key in its own file or
// in the certificate's, encrypted or not, EC or RSA), and a certificate that cannot be used is a
// clear line in the connection's context with no connection made.
#include "IRCConnection.h"
#include "Peers.h"
#include "QRCFSocket.h"
#include "QRMessage.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Encrypts the test keys and is also given to the profiles. The space reaches openssl intact
// because QProcess passes each argument on its own, with no shell to split it.
const QString Password = QStringLiteral("s3cret pass");

// Gives each test its own temporary directory with a fresh CA, a server certificate for localhost
// and a client certificate, both signed by that CA. Tests derive other file forms from the client
// pair, start a server and connect a profile built by certificateProfile().
class ConnectionClientCertificateTest : public SessionFixture {
protected:
    // The base fixture is set up first. An ASSERT or the skip below returns from here only, but
    // googletest then leaves out the test body and still runs TearDown().
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        ASSERT_TRUE(m_dir.isValid());
        if (Peers::findProgram(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command is the TLS server and makes the certificates, and is not installed";
        QString why;
        ASSERT_TRUE(Peers::makeCA(m_dir.path(), QStringLiteral("ca"), &m_ca, &why)) << why.toStdString();
        ASSERT_TRUE(Peers::makeServerCertificate(m_dir.path(), QStringLiteral("server"), QStringLiteral("localhost"),
                                                 {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")},
                                                 &m_ca, &m_server, &why))
            << why.toStdString();
        ASSERT_TRUE(Peers::makeServerCertificate(m_dir.path(), QStringLiteral("client"), QStringLiteral("quor-client"),
                                                 {QStringLiteral("DNS:client.quor.test")}, &m_ca, &m_client, &why))
            << why.toStdString();
        // A profile can then name the server's certificate by its hash, since no system store
        // knows a CA made a moment ago. value(0) yields a null certificate instead of reading out
        // of range if the file holds none.
        m_serverFingerprint = QRCFSocket::sha256Fingerprint(QSslCertificate::fromPath(m_server.cert).value(0));
    }
    // The preferences are one shared object that outlives the test, so the connections are emptied
    // here to keep one test's profiles from reaching the next.
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences::sharedPreferences()->setConnections({});
    }

    // Only joins the name to the directory. The file need not exist, which the missing.pem cases
    // rely on.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs openssl and blocks for up to 30 seconds. A program that does not start, runs too long,
    // crashes or exits with a code other than 0 gives false and a non-fatal failure with its
    // stderr, so callers wrap the call in ASSERT_TRUE to stop there.
    bool openssl(const QStringList& arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        const bool done = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (!done)
            ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                          << process.readAllStandardError().toStdString();
        return done;
    }

    // Joins the parts in the order given, replacing any earlier target. Nothing is put between
    // them, so each PEM part must end with its own newline. A part that cannot be opened returns
    // false before the target is touched.
    bool concatenate(const QStringList& parts, const QString& target) const
    {
        QByteArray all;
        for (const QString& part : parts) {
            QFile file(part);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            all += file.readAll();
        }
        QFile out(target);
        return out.open(QIODevice::WriteOnly) && out.write(all) == all.size();
    }

    // With traceHandshakes the server logs every handshake message it receives ("ClientHello").
    std::unique_ptr<RunningPeer> startServer(bool traceHandshakes = false)
    {
        QString why;
        // Lower-case -verify asks the client for a certificate but does not insist on one, and a
        // chain that fails to verify is logged without ending the handshake. That is why the
        // self-signed RSA certificate can still connect. A server that does not start is reported
        // here and returned as null.
        QStringList arguments{QStringLiteral("-verify"), QStringLiteral("1"), QStringLiteral("-CAfile"), m_ca.cert};
        if (traceHandshakes)
            arguments.append(QStringLiteral("-msg"));
        auto server = Peers::startOpensslServer(m_server.cert, m_server.key, arguments, &why);
        if (!server)
            ADD_FAILURE() << why.toStdString();
        return server;
    }

    QVariantMap certificateProfile(quint16 port, const QString& nick, qlonglong id, const QVariantMap& certificate) const
    {
        QVariantMap profile = loopbackProfile(port, nick, id);
        profile.insert(QStringLiteral("IRCServerName"), QStringLiteral("localhost"));
        profile.insert(QStringLiteral("UseSSL"), QStringLiteral("1"));
        profile.insert(QStringLiteral("TrustedCertificateSHA256"), m_serverFingerprint);
        profile.insert(QStringLiteral("UseCertificate"), QStringLiteral("1"));
        profile.insert(certificate);
        return profile;
    }

    // Deletes the directory and every generated key and certificate when the fixture is destroyed,
    // so each test has to make its derived files anew.
    QTemporaryDir m_dir;
    Peers::CertificateFiles m_ca;
    Peers::CertificateFiles m_server;
    Peers::CertificateFiles m_client;
    QString m_serverFingerprint;
};

// Profile entries for a key outside the certificate's file. The password goes under
// PrivateKeyPassword, and that entry is present even when the caller gives none.
QVariantMap keyInItsOwnFile(const QString& cert, const QString& key, const QString& password = QString())
{
    return {{QStringLiteral("CertificatePath"), cert}, {QStringLiteral("UsePrivateKey"), QStringLiteral("1")},
            {QStringLiteral("PrivateKeyPath"), key}, {QStringLiteral("PrivateKeyPassword"), password}};
}

// Profile entries for a key that shares the certificate's file: UsePrivateKey is 0, no key path is
// given, and the password goes under CertificatePassword instead.
QVariantMap keyWithTheCertificate(const QString& cert, const QString& password = QString())
{
    return {{QStringLiteral("CertificatePath"), cert}, {QStringLiteral("UsePrivateKey"), QStringLiteral("0")},
            {QStringLiteral("CertificatePassword"), password}};
}

TEST_F(ConnectionClientCertificateTest, TheServerSeesTheClientCertificate)
{
    // The same certificate and key in the forms a user may have them.
    ASSERT_TRUE(openssl({QStringLiteral("x509"), QStringLiteral("-in"), m_client.cert, QStringLiteral("-outform"),
                         QStringLiteral("DER"), QStringLiteral("-out"), path(QStringLiteral("client.der"))}));
    ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_client.key, QStringLiteral("-outform"),
                         QStringLiteral("DER"), QStringLiteral("-out"), path(QStringLiteral("client-key.der"))}));
    ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_client.key, QStringLiteral("-aes256"),
                         QStringLiteral("-passout"), QStringLiteral("pass:") + Password, QStringLiteral("-out"),
                         path(QStringLiteral("client-enc.key"))}));
    // DER has no header line to announce encryption, so this file differs from the PEM one in more
    // than its encoding: a reader must tell from the PKCS#8 structure itself that a password is
    // needed. With -topk8, openssl encrypts unless told otherwise.
    ASSERT_TRUE(openssl({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-in"), m_client.key,
                         QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-passout"),
                         QStringLiteral("pass:") + Password, QStringLiteral("-out"), path(QStringLiteral("client-enc.p8"))}));
    // Certificate first, then key. The RSA file further down has them the other way round, so both
    // orders are covered.
    ASSERT_TRUE(concatenate({m_client.cert, path(QStringLiteral("client-enc.key"))}, path(QStringLiteral("both.pem"))));
    // An RSA key with its certificate in one file (self-signed: the server names it all the same).
    ASSERT_TRUE(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/O=Quor Tests/CN=rsa-client"), QStringLiteral("-keyout"), path(QStringLiteral("rsa.key")),
                         QStringLiteral("-out"), path(QStringLiteral("rsa.pem"))}));
    ASSERT_TRUE(concatenate({path(QStringLiteral("rsa.key")), path(QStringLiteral("rsa.pem"))}, path(QStringLiteral("rsa-both.pem"))));

    // The subject is the tail of the line expected in the server's log. For the first case the
    // whole text is "depth=0 O = Quor Tests, CN = quor-client".
    const struct {
        const char* name;
        QVariantMap certificate;
        QString subject;
    } cases[] = {
        {"PEM certificate, PEM key file", keyInItsOwnFile(m_client.cert, m_client.key), QStringLiteral("CN = quor-client")},
        {"DER certificate, DER key file", keyInItsOwnFile(path(QStringLiteral("client.der")), path(QStringLiteral("client-key.der"))),
         QStringLiteral("CN = quor-client")},
        {"encrypted PEM key file", keyInItsOwnFile(m_client.cert, path(QStringLiteral("client-enc.key")), Password),
         QStringLiteral("CN = quor-client")},
        {"encrypted DER key file", keyInItsOwnFile(m_client.cert, path(QStringLiteral("client-enc.p8")), Password),
         QStringLiteral("CN = quor-client")},
        {"encrypted key in the certificate's file", keyWithTheCertificate(path(QStringLiteral("both.pem")), Password),
         QStringLiteral("CN = quor-client")},
        {"RSA key before its certificate", keyWithTheCertificate(path(QStringLiteral("rsa-both.pem"))),
         QStringLiteral("CN = rsa-client")},
    };
    qlonglong id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // A new server for each case, because five of the six expect the same subject: with a
        // shared log, the first session's line would satisfy the four that follow it.
        std::unique_ptr<RunningPeer> server = startServer();
        ASSERT_TRUE(server);
        controller.connectWithProfile(certificateProfile(server->port(), QStringLiteral("cert%1").arg(id), id, c.certificate));
        IRCConnection* connection = connectionWithID(id);
        ASSERT_NE(connection, nullptr);
        // Depth 0 is the client's own certificate, while its issuer would be logged at depth 1, so
        // a match proves which certificate was presented.
        EXPECT_TRUE(waitUntil([&] { return server->log().contains(QStringLiteral("depth=0 O = Quor Tests, ") + c.subject); }))
            << server->log().toStdString();
        // The log shows only the server's side. This waits for the client to finish connecting
        // too, and matches a whole line, not part of one.
        EXPECT_TRUE(waitUntil([&] { return recorder.lines(connection).contains(QStringLiteral("Connected")); }));
    }
}

TEST_F(ConnectionClientCertificateTest, ACertificateThatCannotBeUsedIsAnErrorAndNothingConnects)
{
    // A second pair from the same CA, so that its key is valid in itself and fails only because it
    // does not match the client certificate.
    Peers::CertificateFiles other;
    QString why;
    ASSERT_TRUE(Peers::makeServerCertificate(m_dir.path(), QStringLiteral("other"), QStringLiteral("other-client"),
                                             {QStringLiteral("DNS:other.quor.test")}, &m_ca, &other, &why))
        << why.toStdString();
    ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_client.key, QStringLiteral("-aes256"),
                         QStringLiteral("-passout"), QStringLiteral("pass:") + Password, QStringLiteral("-out"),
                         path(QStringLiteral("client-enc.key"))}));
    const QString missing = path(QStringLiteral("missing.pem"));
    const QString encrypted = path(QStringLiteral("client-enc.key"));

    // Each line is only the start of what must be shown. After "Cannot read the private key file
    // ...: " comes a reason whose wording is left open. The case without a certificate passes the
    // client's key file as the certificate, so the file is readable PEM of the wrong kind.
    const struct {
        const char* name;
        QVariantMap certificate;
        QString line;
    } cases[] = {
        {"unreadable certificate file", keyInItsOwnFile(missing, m_client.key),
         QStringLiteral("Cannot read the client certificate file %1: ").arg(missing)},
        {"unreadable key file", keyInItsOwnFile(m_client.cert, missing),
         QStringLiteral("Cannot read the private key file %1: ").arg(missing)},
        {"no certificate in the file", keyInItsOwnFile(m_client.key, m_client.key),
         QStringLiteral("The file %1 holds no certificate (PEM or DER).").arg(m_client.key)},
        {"no key in the certificate's file", keyWithTheCertificate(m_client.cert),
         QStringLiteral("The file %1 holds no private key (PEM or DER).").arg(m_client.cert)},
        {"wrong password", keyInItsOwnFile(m_client.cert, encrypted, QStringLiteral("wrong")),
         QStringLiteral("The password for the private key in %1 is wrong.").arg(encrypted)},
        {"no password", keyInItsOwnFile(m_client.cert, encrypted),
         QStringLiteral("The private key in %1 is encrypted and no password is set for it.").arg(encrypted)},
        {"key of another certificate", keyInItsOwnFile(m_client.cert, other.key),
         QStringLiteral("The private key in %1 does not belong to the certificate in %2.").arg(other.key, m_client.cert)},
        {"no key file named", keyInItsOwnFile(m_client.cert, QString()),
         QStringLiteral("No private key file is set in the connection profile.")},
    };
    // One server serves all the cases, unlike in the test above, because what is checked at the
    // end is that its whole log stays free of handshakes.
    std::unique_ptr<RunningPeer> server = startServer(true);
    ASSERT_TRUE(server);
    qlonglong id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        controller.connectWithProfile(certificateProfile(server->port(), QStringLiteral("bad%1").arg(id), id, c.certificate));
        IRCConnection* connection = connectionWithID(id);
        ASSERT_NE(connection, nullptr);
        QString shown;
        // The predicate may run many times while the line is on its way. It looks only at lines
        // posted for this connection and keeps the last one that matches, for the check of its
        // ending.
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& line : recorder.lines(connection)) {
                if (line.startsWith(c.line))
                    shown = line;
            }
            return !shown.isEmpty();
        })) << recorder.lines(connection).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" Not connecting."))) << shown.toStdString();
        // The line is shown instead of any transport being started.
        EXPECT_EQ(connection->status(), QRContext::stsO);
        EXPECT_FALSE(connection->isConnected());
        // The recorder keeps history, so an empty list also rules out a connection that was
        // established and dropped again, which the state checks above would miss.
        EXPECT_TRUE(recorder.named(IRCConnection::ConnectionDidEstablished, connection).isEmpty());
        EXPECT_FALSE(recorder.lines(connection).contains(QStringLiteral("Connected")));
    }
    // None of them reached the server, with or without a certificate; a client that does is seen.
    EXPECT_FALSE(server->log().contains(QStringLiteral("ClientHello"))) << server->log().toStdString();
    // Proves that the trace would have shown a handshake, so the check above cannot pass merely
    // because nothing is logged. It has to come second, as it puts a ClientHello in the log
    // itself.
    QProcess client;
    client.start(QStringLiteral("openssl"), {QStringLiteral("s_client"), QStringLiteral("-connect"),
                                             QStringLiteral("127.0.0.1:%1").arg(server->port()), QStringLiteral("-quiet")});
    ASSERT_TRUE(client.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return server->log().contains(QStringLiteral("ClientHello")); }));
    // With -quiet, s_client does not quit at the end of its input, so it is killed, then waited
    // for before the QProcess is destroyed.
    client.kill();
    client.waitForFinished();
}

} // namespace
