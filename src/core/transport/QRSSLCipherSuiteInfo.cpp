/*
 * Turns the cipher of a TLS session into a suite number and a name to show. Control runs from
 * initWithSSLContext through fromCipher, which looks up the cipher's name in a table that
 * knownSuites builds from OpenSSL on first use. The object keeps only the number and the standard
 * name; the text is worked out when asked for, with the classic name ahead of the standard one. A
 * socket without encryption counts as suite 0, whereas a missing socket or an unknown cipher gives
 * no object.
 */
#include "QRSSLCipherSuiteInfo.h"
#include "OpenSSLLibrary.h"

#include <QCoreApplication>
#include <QSslCipher>
#include <QSslSocket>
#include <mutex>
#include <openssl/ssl.h>
#include <unordered_map>

namespace {

// Only the labels in description are translated; suite names are shown as they stand.
QString tr(const char* text) { return QCoreApplication::translate("QRSSLCipherSuiteInfo", text); }

struct SuiteName {
    unsigned number;
    const char* name;
};

// classicName takes the first row with the number, so the order matters only if a number is
// repeated. Numbers without a row, such as 47, are shown by their standard name.
constexpr SuiteName ClassicNames[] = {
    {0, "NULL"},
    {1, "RSA With Null MD5"},
    {2, "RSA With Null SHA"},
    {3, "RSA EXP-RC4-MD5"},
    {4, "RSA RC4-MD5"},
    {5, "RSA RC4-SHA"},
    {6, "RSA EXP-RC2-CBC-MD5"},
    {7, "RSA IDEA-CBC-SHA"},
    {8, "RSA EXP-DES-CBC-SHA"},
    {9, "RSA DES-CBC-SHA"},
    {10, "RSA DES-EDE-CBC3-SHA"},
    {11, "EXP-DH-DSS-DES-CBC-SHA"},
    {12, "DH-DSS-DES-CBC-SHA"},
    {13, "DH-DSS-DES-CBC3-SHA"},
    {14, "EXP-DH-RSA-DES-CBC-SHA"},
    {15, "DH-RSA-DES-CBC-SHA"},
    {16, "DH-RSA-DES-CBC3-SHA"},
    {17, "EXP-EDH-DSS-DES-CBC-SHA"},
    {18, "EDH-DSS-DES-CBC-SHA"},
    {19, "EDH-DSS-DES-CBC3-SHA"},
    {20, "EXP-EDH-RSA-DES-CBC-SHA"},
    {21, "EDH-RSA-DES-CBC-SHA"},
    {22, "EDH-RSA-DES-CBC3-SHA"},
    {23, "EXP-ADH-RC4-MD5"},
    {24, "ADH-RC4-MD5"},
    {25, "EXP-ADH-DES-CBC-SHA"},
    {26, "ADH-DES-CBC-SHA"},
    {27, "ADH-DES-CBC3-SHA"},
    {28, "FZA-NULL-SHA"},
    {29, "FZA-FZA-CBC-SHA"},
    {65408, "RC2-CBC-MD5"},
    {65409, "IDEA-CBC-MD5"},
    {65410, "DES-CBC-MD5"},
    {65411, "DES-CBC3-MD5"},
    {QRSSLCipherSuiteInfo::NoSuchCipherSuite, "No such cipher suite"},
};

// standardName is null when OpenSSL has no standard name for the suite.
struct KnownSuite {
    unsigned number;
    QString standardName;
};

// Every suite this OpenSSL knows, by the name Qt reports for a session's cipher (OpenSSL's
// own name). Built once: OpenSSL's tables do not change while the program runs.
const std::unordered_map<std::string, KnownSuite>& knownSuites()
{
    static std::unordered_map<std::string, KnownSuite> suites;
    static std::once_flag once;
    // The map is written only inside this call and just read afterwards, so threads can share it
    // without a lock. A call that returns early still counts as done: the map then stays empty for
    // the rest of the run and fromCipher finds nothing.
    std::call_once(once, [] {
        if (!OpenSSLLibrary::load())
            return;
        // This context never carries a connection; it exists only so that OpenSSL lists its
        // suites.
        SSL_CTX* context = QUOR_OPENSSL(SSL_CTX_new)(QUOR_OPENSSL(TLS_method)());
        if (!context)
            return;
        QUOR_OPENSSL(SSL_CTX_set_security_level)(context, 0);
        // COMPLEMENTOFALL adds the suites that ALL leaves out, those without encryption. Level 0
        // sets no minimum strength, as the list serves to name suites and not to choose one.
        QUOR_OPENSSL(SSL_CTX_set_cipher_list)(context, "ALL:COMPLEMENTOFALL:@SECLEVEL=0");
        const STACK_OF(SSL_CIPHER)* ciphers = QUOR_OPENSSL(SSL_CTX_get_ciphers)(context);
        // sk_SSL_CIPHER_num and sk_SSL_CIPHER_value, through the library loaded on use.
        const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(ciphers);
        for (int i = 0; stack && i < QUOR_OPENSSL(OPENSSL_sk_num)(stack); ++i) {
            const auto* cipher = static_cast<const SSL_CIPHER*>(QUOR_OPENSSL(OPENSSL_sk_value)(stack, i));
            const char* standard = QUOR_OPENSSL(SSL_CIPHER_standard_name)(cipher);
            // The protocol id is the two-byte number used in the handshake, which makes it
            // comparable with ClassicNames: DES-CBC3-SHA has 10 and so reads "RSA
            // DES-EDE-CBC3-SHA".
            suites.emplace(QUOR_OPENSSL(SSL_CIPHER_get_name)(cipher),
                           KnownSuite{QUOR_OPENSSL(SSL_CIPHER_get_protocol_id)(cipher),
                                      standard ? QString::fromLatin1(standard) : QString()});
        }
        // The cipher list belongs to the context, so it must not be read after this. The map holds
        // copies of the names.
        QUOR_OPENSSL(SSL_CTX_free)(context);
    });
    return suites;
}

} // namespace

QRSSLCipherSuiteInfo::QRSSLCipherSuiteInfo(unsigned cipherSuite, const QString& standardName)
    : m_cipherSuite(cipherSuite)
    , m_standardName(standardName)
{
}

std::optional<QRSSLCipherSuiteInfo> QRSSLCipherSuiteInfo::initWithSSLContext(const QSslSocket* socket)
{
    if (!socket)
        return std::nullopt;
    // Suite 0 is shown as "NULL", which tells a plain connection apart from a cipher that could
    // not be identified.
    if (!socket->isEncrypted())
        return QRSSLCipherSuiteInfo(0);
    return fromCipher(socket->sessionCipher());
}

std::optional<QRSSLCipherSuiteInfo> QRSSLCipherSuiteInfo::fromCipher(const QSslCipher& cipher)
{
    if (cipher.isNull())
        return std::nullopt;
    const auto& suites = knownSuites();
    // The match is exact and by OpenSSL's own name, because a QSslCipher offers no suite number.
    const auto found = suites.find(cipher.name().toStdString());
    if (found == suites.end())
        return std::nullopt;
    return QRSSLCipherSuiteInfo(found->second.number, found->second.standardName);
}

QString QRSSLCipherSuiteInfo::classicName(unsigned cipherSuite)
{
    for (const SuiteName& suite : ClassicNames) {
        if (suite.number == cipherSuite)
            return QString::fromLatin1(suite.name);
    }
    // Empty means that there is no row. Suite 0 cannot be confused with that, since its text is
    // the word "NULL".
    return QStringLiteral("");
}

// Suite 10 is found in the classic table; suite 4865 is not, and gives its standard name,
// TLS_AES_128_GCM_SHA256. With neither name the result is empty but not null.
QString QRSSLCipherSuiteInfo::cipherInfoForCipherSuite() const
{
    const QString classic = classicName(m_cipherSuite);
    if (!classic.isEmpty())
        return classic;
    // Every suite of TLS 1.2 and 1.3 lies outside the classic table.
    return m_standardName.isNull() ? QStringLiteral("") : m_standardName;
}

QString QRSSLCipherSuiteInfo::description() const
{
    // All three texts go in through one arg call, so a percent sign in one of them is not replaced
    // by another.
    return QStringLiteral("\002%1\002\n%2: %3\n")
        .arg(tr("Transmission cipher"), tr("Cipher"), cipherInfoForCipherSuite());
}
