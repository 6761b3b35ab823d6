// Cipher-suite names: the classic numbered table, and live sessions with `openssl s_server` on a
// loopback port whose suites are checked against `openssl ciphers -stdname -V`.

#include "TestWait.h"
#include "QRSSLCertificateParser.h"
#include "QRSSLCipherSuiteInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The table's answer has three forms: a stored name, the fixed phrase for 65535, and an empty
// string for a number it doesn't hold, such as 30 or 0x1301. The empty string is what makes
// description() turn to the standard name.
TEST(QRSSLCipherSuiteInfoTest, ClassicTable)
{
    const std::pair<unsigned, const char*> cases[] = {
        {0, "NULL"},
        {4, "RSA RC4-MD5"},
        {10, "RSA DES-EDE-CBC3-SHA"},
        {29, "FZA-FZA-CBC-SHA"},
        {65408, "RC2-CBC-MD5"},
        {65411, "DES-CBC3-MD5"},
        {65535, "No such cipher suite"},
        {30, ""},
        {0x1301, ""},
    };
    for (const auto& [number, name] : cases) {
        const QRSSLCipherSuiteInfo info(number);
        EXPECT_EQ(info.cipherInfoForCipherSuite(), QString::fromLatin1(name)) << number;
    }
    // A hex escape in C++ takes in every hex digit that follows it. Here T and the backslash of \n
    // end \x02; a word starting with A to F directly after it would be swallowed into the escape.
    EXPECT_EQ(QRSSLCipherSuiteInfo(4).description(),
              QStringLiteral("\x02Transmission cipher\x02\nCipher: RSA RC4-MD5\n"));
    // A suite the table does not know goes by its standard name.
    EXPECT_EQ(QRSSLCipherSuiteInfo(0x1301, QStringLiteral("TLS_AES_128_GCM_SHA256")).description(),
              QStringLiteral("\x02Transmission cipher\x02\nCipher: TLS_AES_128_GCM_SHA256\n"));
}

// No socket and a null cipher both give no object, while a socket that has not connected gives one
// with number 0, which the table names "NULL". Callers therefore can't take a present value as
// proof of an encrypted session.
TEST(QRSSLCipherSuiteInfoTest, NoSessionYet)
{
    EXPECT_FALSE(QRSSLCipherSuiteInfo::initWithSSLContext(nullptr).has_value());
    QSslSocket socket;
    const auto info = QRSSLCipherSuiteInfo::initWithSSLContext(&socket);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->cipherSuite(), 0u);
    EXPECT_EQ(info->cipherInfoForCipherSuite(), QStringLiteral("NULL"));
    EXPECT_FALSE(QRSSLCipherSuiteInfo::fromCipher(QSslCipher()).has_value());
}


// Each test gets its own key, certificate and server process. QProcess and QTemporaryDir clean up
// in their destructors, and members are destroyed in reverse order, so m_server must stay declared
// after m_dir: the process goes before the folder it works in.
class QRSSLCipherSuiteLiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with a server that was never started.
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "Qt has no TLS backend here";
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (m_openssl.isEmpty())
            GTEST_SKIP() << "the openssl command is not installed to serve TLS";
        ASSERT_TRUE(m_dir.isValid());
        QProcess make;
        make.setWorkingDirectory(m_dir.path());
        // -nodes leaves the key unencrypted, so neither this command nor s_server stops to ask for
        // a passphrase. The CN given here is the one expectSession reads back from the peer
        // certificate.
        make.start(m_openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                               QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/C=GB/O=Ex/CN=irc.example.org")});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0);
    }

    void TearDown() override
    {
        // With -naccept 1 the server may already have ended by itself after its one connection.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Serves TLS on a loopback port it picks, limited by the given options.
    quint16 serve(const QStringList& options)
    {
        m_server.setWorkingDirectory(m_dir.path());
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free port, so the number is known only from the ACCEPT
        // line the server prints.
        m_server.start(m_openssl, QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                              QStringLiteral("127.0.0.1:0"), QStringLiteral("-cert"),
                                              QStringLiteral("cert.pem"), QStringLiteral("-key"),
                                              QStringLiteral("key.pem"), QStringLiteral("-naccept"),
                                              QStringLiteral("1")}
                                      + options);
        static const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        quint16 port = 0;
        waitUntil([&] {
            // readAll empties the process's buffer, so the text is gathered for later matches and
            // for the failure message.
            output += m_server.readAll();
            const auto match = accept.match(QString::fromLatin1(output));
            port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            // A server that exits early, for instance over an option it rejects, ends the wait at
            // once.
            return port != 0 || m_server.state() == QProcess::NotRunning;
        });
        // ASSERT macros return without a value and can't be used in this function, so the caller
        // has to check for port 0.
        EXPECT_NE(port, 0) << output.toStdString();
        return port;
    }

    // OpenSSL's own numbering and standard name of a suite it calls openSSLName.
    std::pair<unsigned, QString> reference(const QString& openSSLName)
    {
        QProcess ciphers;
        ciphers.start(m_openssl, {QStringLiteral("ciphers"), QStringLiteral("-stdname"),
                                  QStringLiteral("-V"), QStringLiteral("-s"),
                                  QStringLiteral("ALL:COMPLEMENTOFALL")});
        EXPECT_TRUE(ciphers.waitForFinished(10000));
        // "0xC0,0x2F - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 - ECDHE-RSA-AES128-GCM-SHA256 ..."
        static const QRegularExpression line(
            QStringLiteral("0x([0-9A-F]{2}),0x([0-9A-F]{2}) - (\\S+)\\s+- (\\S+)"));
        for (const QString& text : QString::fromLatin1(ciphers.readAllStandardOutput()).split(u'\n')) {
            const auto match = line.match(text);
            // For 0xC0,0x2F the result is (0xC0 << 8) | 0x2F = 0xC02F, or 49199.
            if (match.hasMatch() && match.captured(4) == openSSLName)
                return {(match.captured(1).toUInt(nullptr, 16) << 8) | match.captured(2).toUInt(nullptr, 16),
                        match.captured(3)};
        }
        // The empty name marks a failed lookup; the number can't, since 0 is also a suite's
        // number.
        return {0, QString()};
    }

    void expectSession(const QStringList& serverOptions)
    {
        const quint16 port = serve(serverOptions);
        ASSERT_NE(port, 0);
        QSslSocket socket;
        // The test's certificate is its own; what is checked here is the description.
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(waitUntil([&socket] { return socket.isEncrypted(); }))
            << socket.errorString().toStdString();

        const auto info = QRSSLCipherSuiteInfo::initWithSSLContext(&socket);
        ASSERT_TRUE(info.has_value());
        // The expected values come from the openssl command, given only the session's OpenSSL
        // name, so they don't depend on the class under test.
        const auto [number, standardName] = reference(socket.sessionCipher().name());
        ASSERT_FALSE(standardName.isEmpty()) << socket.sessionCipher().name().toStdString();
        EXPECT_EQ(info->cipherSuite(), number);
        EXPECT_EQ(info->cipherInfoForCipherSuite(), standardName);

        const auto certificate = QRSSLCertificateParser::initWithCertificate(socket.peerCertificate());
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(certificate->subject().value(QStringLiteral("Common Name")),
                  QStringLiteral("irc.example.org"));
        socket.abort();
    }

    QString m_openssl;
    QTemporaryDir m_dir;
    QProcess m_server;
};

TEST_F(QRSSLCipherSuiteLiveTest, Tls12SuiteGoesByItsStandardName)
{
    // -cipher governs suites up to TLS 1.2, so the version is pinned; otherwise both ends could
    // settle on TLS 1.3 and ignore it.
    expectSession({QStringLiteral("-tls1_2"), QStringLiteral("-cipher"),
                   QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256")});
}

TEST_F(QRSSLCipherSuiteLiveTest, Tls13SuiteGoesByItsStandardName)
{
    // TLS 1.3 suites are chosen with -ciphersuites, and OpenSSL's own name for them equals the
    // standard one.
    expectSession({QStringLiteral("-tls1_3"), QStringLiteral("-ciphersuites"),
                   QStringLiteral("TLS_CHACHA20_POLY1305_SHA256")});
}

} // namespace
