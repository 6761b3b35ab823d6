#pragma once
// Describes a server's X.509 certificate for the connection window: version, serial number,
// subject, issuer, public key, signature algorithm and validity, read with OpenSSL from the
// certificate's DER encoding so that every name entry keeps its ASN.1 string type.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <memory>

typedef struct x509_st X509;
typedef struct asn1_string_st ASN1_STRING;

class QRSSLCertificateParser {
public:
    // One extension of the certificate: its OID (the DER content bytes, e.g. 55 1d 11 for
    // subjectAltName) and its DER-encoded value.
    struct Field {
        QByteArray oid;
        QByteArray value;
    };

    // Reads certificate; null when it is empty or OpenSSL cannot decode it or one of the fields
    // described. *error (when given) receives OpenSSL's error code of the failure, else 0.
    static std::unique_ptr<QRSSLCertificateParser> initWithCertificate(
        const QSslCertificate& certificate, int* error = nullptr);
    ~QRSSLCertificateParser();

    QRSSLCertificateParser(const QRSSLCertificateParser&) = delete;
    QRSSLCertificateParser& operator=(const QRSSLCertificateParser&) = delete;

    const QSslCertificate& certificate() const { return m_certificate; }
    // The decoded certificate; owned by the parser.
    X509* cryptoHandle() const { return m_x509; }

    unsigned numberOfFields() const { return unsigned(m_fields.size()); }
    const QList<Field>& fields() const { return m_fields; }
    // The first field whose OID has exactly these bytes, or null.
    const Field* findOID(const QByteArray& oid) const;

    // The stored X.509 version number ("2" for a version 3 certificate).
    QString version() const { return m_version; }
    // The serial number's bytes in hex: "<0102a0b1 c2>".
    QString serialNumber() const { return m_serialNumber; }
    // Display name of each attribute ("Common Name", "Country", ...) to its value text.
    const QMap<QString, QString>& subject() const { return m_subject; }
    const QMap<QString, QString>& issuer() const { return m_issuer; }
    // "RSA (2048 bits)".
    QString publickey() const { return m_publickey; }
    // The signature algorithm's name ("SHA1 with RSA", "sha256WithRSAEncryption").
    QString signature() const { return m_signature; }
    // In UTC; invalid when the certificate's time is not a UTC or generalized time in "Z" form.
    QDateTime notBefore() const { return m_notBefore; }
    QDateTime notAfter() const { return m_notAfter; }

    // The text block shown when a TLS connection is established, titled in bold.
    QString description() const;

    // The display name of a name attribute given as a dotted OID; "Unknown" for other OIDs.
    static QString attributeDisplayName(const QByteArray& dottedOid);
    // A name entry's value as text: character strings as their text; any other type, or bytes
    // that are not valid in their type, as "(type name) <hex>".
    static QString valueText(const ASN1_STRING* value);
    // The name of an ASN.1 universal tag ("Printable String" for 19); empty for unknown tags.
    static QString typeName(int tag);
    // The display name of a key or signature algorithm by OpenSSL NID: the classic names first,
    // then OpenSSL's own long name; "Unknown" only when OpenSSL has none.
    static QString algorithmName(int nid);
    // Bytes in hex, in groups of four bytes: "<01020304 05>".
    static QString hexGroups(const QByteArray& bytes);
    // A date as the description shows it: local time, in the C library's "%c" form.
    static QString dateText(const QDateTime& date);

private:
    explicit QRSSLCertificateParser(const QSslCertificate& certificate);
    bool extract();

    QSslCertificate m_certificate;
    X509* m_x509 = nullptr;
    QList<Field> m_fields;
    QString m_version;
    QMap<QString, QString> m_issuer;
    QMap<QString, QString> m_subject;
    QString m_serialNumber;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
    QString m_signature;
    QString m_publickey;
};
