#pragma once
// Names the cipher suite a TLS session negotiated, for the connection window.

#include <QString>
#include <optional>

class QSslCipher;
class QSslSocket;

class QRSSLCipherSuiteInfo {
public:
    // The suite number that names no suite.
    static constexpr unsigned NoSuchCipherSuite = 65535;

    // standardName is the suite's standard (IANA) name, shown for suites the classic table has
    // no name for.
    explicit QRSSLCipherSuiteInfo(unsigned cipherSuite, const QString& standardName = {});

    // The session's suite: suite 0 while the socket is not encrypted; none when there is no
    // socket or an encrypted session names no cipher.
    static std::optional<QRSSLCipherSuiteInfo> initWithSSLContext(const QSslSocket* socket);
    // The suite of a cipher as Qt reports it (by its OpenSSL name); none for a null cipher or
    // one OpenSSL does not know.
    static std::optional<QRSSLCipherSuiteInfo> fromCipher(const QSslCipher& cipher);

    unsigned cipherSuite() const { return m_cipherSuite; }
    // The classic name of the suite; the standard name for suites without one; "" when neither
    // is known.
    QString cipherInfoForCipherSuite() const;
    // The text block shown when a TLS connection is established, titled in bold.
    QString description() const;

    // The classic name of a suite number, "" for numbers without one.
    static QString classicName(unsigned cipherSuite);

private:
    unsigned m_cipherSuite;
    QString m_standardName;
};
