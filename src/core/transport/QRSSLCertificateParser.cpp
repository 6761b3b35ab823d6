/*
 * Decodes a certificate's DER bytes with OpenSSL into display strings and dates, and lays them out
 * as one block of text. Control enters at initWithCertificate, which loads the library, builds the
 * parser and runs extract once; the object is handed out only if that succeeds, so its getters
 * read finished values. extract fills the members through the helpers in the unnamed namespace,
 * and these call back into the class's static functions for display names, value text and hex.
 * Subject and issuer are stored under translated attribute names, so description must translate
 * its keys in the same way to find them again.
 */
#include "QRSSLCertificateParser.h"
#include "OpenSSLLibrary.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <ctime>
#include <optional>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace {

// The QT_TRANSLATE_NOOP marks below must repeat this text as a literal, because Qt's extraction
// tool reads the source and cannot follow a constant. If the two differ, the lookup in tr misses
// and the English text appears.
const char* const Context = "QRSSLCertificateParser";

// Translates at the time of the call, which lets the tables hold plain literals. Text without a
// translation comes back unchanged.
QString tr(const char* text) { return QCoreApplication::translate(Context, text); }

// A row that attributeDisplayName searches by OID; displayName is the untranslated source text.
struct AttributeName {
    const char* oid;
    const char* displayName;
};

// X.520 and PKCS #9 attribute types by OID.
constexpr AttributeName AttributeNames[] = {
    {"2.5.4.3", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Common Name")},
    {"2.5.4.10", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Organisation")},
    {"2.5.4.6", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Country")},
    {"2.5.4.8", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "State")},
    {"2.5.4.4", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Surname")},
    {"2.5.4.5", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Serial Number")},
    {"2.5.4.7", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Locality")},
    {"2.5.4.8.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective State")},
    {"2.5.4.9", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Street Address")},
    {"2.5.4.9.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Street Address")},
    {"2.5.4.10.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Organisation Name")},
    {"2.5.4.11", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Organisational Unit Name")},
    {"2.5.4.11.1",
     QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Organisational Unit Name")},
    {"2.5.4.12", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Title")},
    {"2.5.4.13", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Description")},
    {"2.5.4.15", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Business Category")},
    {"2.5.4.16", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Postal Address")},
    {"2.5.4.16.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Postal Address")},
    {"2.5.4.17", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Postcode")},
    {"2.5.4.17.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Postcode")},
    {"2.5.4.18", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Post Office Box")},
    {"2.5.4.18.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Post Office Box")},
    {"2.5.4.19", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Physical Delivery Office Name")},
    {"2.5.4.19.1",
     QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Physical Delivery Office Name")},
    {"2.5.4.20", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Telephone Number")},
    {"2.5.4.20.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Telephone Number")},
    {"2.5.4.23", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Fax Number")},
    {"2.5.4.23.1",
     QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Collective Fax Telephone Number")},
    {"2.5.4.41", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Name")},
    {"2.5.4.42", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Given Name")},
    {"2.5.4.43", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Initials")},
    {"1.2.840.113549.1.9.1", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Email Address")},
    {"1.2.840.113549.1.9.2", QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Unstructured Name")},
    {"1.2.840.113549.1.9.8",
     QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Unstructured Address")},
};

// A row that algorithmName searches by NID. One name may stand in several rows, because OpenSSL
// gives an algorithm registered under two OIDs two numbers, as with NID_rsaEncryption and NID_rsa.
struct AlgorithmName {
    int nid;
    const char* name;
};

// The classic names; every other algorithm goes by OpenSSL's long name.
constexpr AlgorithmName AlgorithmNames[] = {
    {NID_md2, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD2")},
    {NID_md4, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD4")},
    {NID_md5, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD5")},
    {NID_rsaEncryption, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "RSA")},
    {NID_rsa, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "RSA")},
    {NID_md2WithRSAEncryption, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD2 with RSA")},
    {NID_md4WithRSAEncryption, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD4 with RSA")},
    {NID_md5WithRSAEncryption, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "MD5 with RSA")},
    {NID_sha1WithRSAEncryption, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "SHA1 with RSA")},
    {NID_sha1WithRSA, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "SHA1 with RSA")},
    {NID_dhKeyAgreement, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "DH")},
    {NID_dhpublicnumber, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "DH")},
    {NID_dsa, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "DSA")},
    {NID_dsa_2, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "DSA")},
    {NID_dsaWithSHA1, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "SHA1 with DSA")},
    {NID_dsaWithSHA1_2, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "SHA1 with DSA")},
    {NID_sha1, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "SHA1")},
    {NID_X9_62_id_ecPublicKey, QT_TRANSLATE_NOOP("QRSSLCertificateParser", "ECDSA")},
};

// Copies the content with its explicit length, since an ASN.1 string may contain zero bytes. The
// value is dereferenced, so it must not be null.
QByteArray stringBytes(const ASN1_STRING* value)
{
    return QByteArray(reinterpret_cast<const char*>(QUOR_OPENSSL(ASN1_STRING_get0_data)(value)),
                      QUOR_OPENSSL(ASN1_STRING_length)(value));
}

QString dottedOid(const ASN1_OBJECT* object)
{
    char buffer[128] = {};
    const int length = QUOR_OPENSSL(OBJ_obj2txt)(buffer, sizeof buffer, object, 1);
    // The returned length is what the full text needs, not what was written. A length of 128 or
    // more therefore means a cut-off OID, which could read as a different one, so it is dropped.
    if (length <= 0 || length >= int(sizeof buffer))
        return {};
    return QString::fromLatin1(buffer, length);
}

// Tries the name first, then the dotted OID, then "Unknown". An algorithm OpenSSL has no NID for
// can thus still be identified by its number.
QString algorithmNameForObject(const ASN1_OBJECT* object)
{
    const int nid = object ? QUOR_OPENSSL(OBJ_obj2nid)(object) : NID_undef;
    if (nid != NID_undef)
        return QRSSLCertificateParser::algorithmName(nid);
    const QString dotted = object ? dottedOid(object) : QString();
    return dotted.isEmpty() ? tr("Unknown") : dotted;
}

bool isAscii(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xE9 would compare as a negative number and pass as
        // ASCII; the cast makes it 233.
        if (static_cast<unsigned char>(byte) > 0x7F)
            return false;
    }
    return true;
}

std::optional<QString> decodeStrict(QStringDecoder::Encoding encoding, const QByteArray& bytes)
{
    // Stateless makes a sequence that is cut off at the end of the bytes an error. Without it the
    // decoder would keep the partial character for a next call and report nothing.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object, and the assignment to a QString is what runs the conversion.
    // hasError means something only after this line, so the type must not become auto.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The text of a character-string value, when its bytes are valid for its type.
std::optional<QString> characterText(int type, const QByteArray& bytes)
{
    switch (type) {
    case V_ASN1_PRINTABLESTRING:
        return QString::fromLatin1(bytes);
    case V_ASN1_UTF8STRING:
        return decodeStrict(QStringDecoder::Utf8, bytes);
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
        // These three types are 7-bit. A higher byte makes valueText show hex instead of a guessed
        // character.
        if (!isAscii(bytes))
            return std::nullopt;
        return QString::fromLatin1(bytes);
    case V_ASN1_T61STRING:
        // Teletex names in the wild are Latin-1, as OpenSSL reads them.
        return QString::fromLatin1(bytes);
    case V_ASN1_BMPSTRING:
        // Each code unit takes two bytes, high byte first, so an odd count such as 3 cannot be a
        // whole string.
        if (bytes.size() % 2)
            return std::nullopt;
        return decodeStrict(QStringDecoder::Utf16BE, bytes);
    case V_ASN1_UNIVERSALSTRING:
        // Here each character takes four bytes, so 4 or 8 bytes can be text and 6 cannot.
        if (bytes.size() % 4)
            return std::nullopt;
        return decodeStrict(QStringDecoder::Utf32BE, bytes);
    // Types that hold no text, such as INTEGER or OCTET STRING, end here, and valueText then shows
    // their type name and hex.
    default:
        return std::nullopt;
    }
}

// A certificate's names end up in a text block shown as lines: a line break or a formatting code
// in a name must not forge further lines or styles there.
QString escapeControls(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Covers the control codes below 0x20, DEL, and 0x80 to 0x9F. A line feed becomes the four
        // characters \x0A, and the bold code that description uses becomes \x02. The halves of a
        // surrogate pair start at 0xD800, so characters outside the basic plane pass through
        // whole.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            escaped += QStringLiteral("\\x%1").arg(QString::number(u, 16).toUpper().rightJustified(2, u'0'));
        else
            escaped += c;
    }
    return escaped;
}

// Gives an invalid QDateTime for any time it cannot read. extract stores that without failing, so
// an odd date leaves a blank in the description but does not hide the rest of the certificate.
QDateTime readTime(const ASN1_TIME* time)
{
    // The accessors below dereference the pointer, and ASN1_TIME_to_tm would take null to mean the
    // current time.
    if (!time)
        return {};
    const int type = QUOR_OPENSSL(ASN1_STRING_type)(time);
    const int length = QUOR_OPENSSL(ASN1_STRING_length)(time);
    const unsigned char* data = QUOR_OPENSSL(ASN1_STRING_get0_data)(time);
    // The length is tested before data[length - 1] is read, since an empty string has no last
    // byte. The closing Z marks UTC; a time with an offset such as +0100, or with no zone at all,
    // is refused.
    if ((type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) || length < 1
        || data[length - 1] != 'Z')
        return {};
    // OpenSSL applies the RFC 5280 window to two-digit years (50 to 99 are 1950 to 1999).
    std::tm parts{};
    if (QUOR_OPENSSL(ASN1_TIME_to_tm)(time, &parts) != 1)
        return {};
    // std::tm counts years from 1900 and months from 0: 5 March 2024 arrives as 124, 2, 5 and
    // becomes QDate(2024, 3, 5).
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    const QTime clock(parts.tm_hour, parts.tm_min, parts.tm_sec);
    // Without Qt::UTC the fields would be taken as local time and the date would shift by the
    // zone's offset.
    return QDateTime(date, clock, Qt::UTC);
}

// The content octets of an INTEGER as the certificate stores them (two's complement, so a
// leading zero byte stays).
QByteArray integerContent(const ASN1_INTEGER* integer)
{
    if (!integer)
        return {};
    unsigned char* der = nullptr;
    // Because der is null, OpenSSL allocates the buffer, and this function has to free it. It
    // receives the whole encoding including tag and length: 255 gives 02 02 00 FF.
    const int length = QUOR_OPENSSL(i2d_ASN1_INTEGER)(integer, &der);
    if (length <= 0)
        return {};
    // ASN1_get_object moves the pointer it is given, while der must keep the start of the buffer
    // for the release below.
    const unsigned char* cursor = der;
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    QByteArray content;
    // The 0x80 bit reports a header that could not be read; content then stays empty. Otherwise
    // cursor now stands behind the header, so 02 02 00 FF yields the two bytes 00 FF.
    if (!(QUOR_OPENSSL(ASN1_get_object)(&cursor, &contentLength, &tag, &tagClass, length) & 0x80))
        content = QByteArray(reinterpret_cast<const char*>(cursor), qsizetype(contentLength));
    // OPENSSL_free is a macro around this function, and a macro has no symbol to call through
    // QUOR_OPENSSL.
    QUOR_OPENSSL(CRYPTO_free)(der, OPENSSL_FILE, OPENSSL_LINE);
    return content;
}

// Keys are the translated display names, so the map is sorted by them and not in the certificate's
// order. All attributes that AttributeNames does not list share the one key "Unknown". A null name
// gives an empty map.
QMap<QString, QString> readName(const X509_NAME* name)
{
    QMap<QString, QString> entries;
    const int count = name ? QUOR_OPENSSL(X509_NAME_entry_count)(name) : 0;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = QUOR_OPENSSL(X509_NAME_get_entry)(name, i);
        const QString oid = dottedOid(QUOR_OPENSSL(X509_NAME_ENTRY_get_object)(entry));
        // A name that holds an attribute twice shows the later value.
        entries.insert(QRSSLCertificateParser::attributeDisplayName(oid.toLatin1()),
                       QRSSLCertificateParser::valueText(QUOR_OPENSSL(X509_NAME_ENTRY_get_data)(entry)));
    }
    return entries;
}

} // namespace

// Only stores the certificate; m_x509 stays null until extract has decoded it.
QRSSLCertificateParser::QRSSLCertificateParser(const QSslCertificate& certificate)
    : m_certificate(certificate)
{
}

QRSSLCertificateParser::~QRSSLCertificateParser()
{
    // Null when decoding failed. If a later step of extract fails, the handle already exists and
    // is released here, when initWithCertificate drops its pointer.
    if (m_x509)
        QUOR_OPENSSL(X509_free)(m_x509);
}

std::unique_ptr<QRSSLCertificateParser> QRSSLCertificateParser::initWithCertificate(
    const QSslCertificate& certificate, int* error)
{
    if (error)
        *error = 0;
    // *error stays 0 on this path, so a caller must test the returned pointer and not the code to
    // learn whether reading worked.
    if (certificate.isNull() || !OpenSSLLibrary::load())
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<QRSSLCertificateParser> parser(new QRSSLCertificateParser(certificate));
    // OpenSSL's error queue belongs to the thread and may hold entries from earlier work. Emptying
    // it first ties the code read below to this run.
    QUOR_OPENSSL(ERR_clear_error)();
    if (!parser->extract()) {
        if (error)
            *error = int(QUOR_OPENSSL(ERR_peek_last_error)());
        // An entry left behind could be taken by the thread's next OpenSSL user for a failure of
        // its own.
        QUOR_OPENSSL(ERR_clear_error)();
        return nullptr;
    }
    return parser;
}

// Stops at the first required part that is missing. Members set before that keep their values, but
// the caller then discards the whole object.
bool QRSSLCertificateParser::extract()
{
    const QByteArray der = m_certificate.toDer();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances the pointer it is given, hence the separate cursor. The result holds its
    // own copies, so der may go away afterwards.
    m_x509 = QUOR_OPENSSL(d2i_X509)(nullptr, &cursor, long(der.size()));
    if (!m_x509)
        return false;

    for (int i = 0; i < QUOR_OPENSSL(X509_get_ext_count)(m_x509); ++i) {
        const X509_EXTENSION* extension = QUOR_OPENSSL(X509_get_ext)(m_x509, i);
        const ASN1_OBJECT* object = QUOR_OPENSSL(X509_EXTENSION_get_object)(const_cast<X509_EXTENSION*>(extension));
        Field field;
        field.oid = QByteArray(reinterpret_cast<const char*>(QUOR_OPENSSL(OBJ_get0_data)(object)),
                               int(QUOR_OPENSSL(OBJ_length)(object)));
        field.value = stringBytes(QUOR_OPENSSL(X509_EXTENSION_get_data)(const_cast<X509_EXTENSION*>(extension)));
        m_fields.append(field);
    }

    m_version = QString::number(QUOR_OPENSSL(X509_get_version)(m_x509));
    m_subject = readName(QUOR_OPENSSL(X509_get_subject_name)(m_x509));
    m_issuer = readName(QUOR_OPENSSL(X509_get_issuer_name)(m_x509));

    // The algorithm comes from the key's stored header and not from the decoded key, so it can be
    // named even when the key cannot be decoded. keyAlgorithm points into m_x509 and must not be
    // freed.
    X509_PUBKEY* publicKey = QUOR_OPENSSL(X509_get_X509_PUBKEY)(m_x509);
    ASN1_OBJECT* keyAlgorithm = nullptr;
    if (!publicKey || QUOR_OPENSSL(X509_PUBKEY_get0_param)(&keyAlgorithm, nullptr, nullptr, nullptr, publicKey) != 1)
        return false;
    // A key type OpenSSL cannot decode still has a name; its size is then unknown (0).
    const EVP_PKEY* key = QUOR_OPENSSL(X509_get0_pubkey)(m_x509);
    const int bits = key ? QUOR_OPENSSL(EVP_PKEY_get_bits)(key) : 0;
    m_publickey = QStringLiteral("%1 (%2 bits)").arg(algorithmNameForObject(keyAlgorithm)).arg(bits);
    // A key that could not be decoded leaves an error in the queue although it is no failure here.
    // Without this, initWithCertificate could report it as the cause of a later one.
    QUOR_OPENSSL(ERR_clear_error)();

    const QByteArray serialBytes = integerContent(QUOR_OPENSSL(X509_get0_serialNumber)(m_x509));
    // Even a serial number of 0 has one content byte, 00, so an empty result means that the number
    // could not be read.
    if (serialBytes.isEmpty())
        return false;
    m_serialNumber = hexGroups(serialBytes);

    const X509_ALGOR* signatureAlgorithm = nullptr;
    // Hands out a pointer into m_x509, so there is nothing to free. The null argument skips the
    // signature bits, which are not shown.
    QUOR_OPENSSL(X509_get0_signature)(nullptr, &signatureAlgorithm, m_x509);
    const ASN1_OBJECT* signatureObject = nullptr;
    if (!signatureAlgorithm)
        return false;
    QUOR_OPENSSL(X509_ALGOR_get0)(&signatureObject, nullptr, nullptr, signatureAlgorithm);
    m_signature = algorithmNameForObject(signatureObject);

    m_notBefore = readTime(QUOR_OPENSSL(X509_get0_notBefore)(m_x509));
    m_notAfter = readTime(QUOR_OPENSSL(X509_get0_notAfter)(m_x509));
    return true;
}

const QRSSLCertificateParser::Field* QRSSLCertificateParser::findOID(const QByteArray& oid) const
{
    for (const Field& field : m_fields) {
        if (field.oid == oid)
            return &field;
    }
    return nullptr;
}

QString QRSSLCertificateParser::attributeDisplayName(const QByteArray& dottedOid)
{
    for (const AttributeName& attribute : AttributeNames) {
        if (dottedOid == attribute.oid)
            return tr(attribute.displayName);
    }
    return tr("Unknown");
}

QString QRSSLCertificateParser::valueText(const ASN1_STRING* value)
{
    if (!value)
        return {};
    const int type = QUOR_OPENSSL(ASN1_STRING_type)(value);
    const QByteArray bytes = stringBytes(value);
    if (const auto text = characterText(type, bytes))
        return escapeControls(*text);
    // OpenSSL marks a negative INTEGER or ENUMERATED by adding V_ASN1_NEG to its type, and the
    // mask restores the plain tag: 0x102 becomes 2, "int". An OCTET STRING of the bytes 1 to 5
    // reads "(Octet String) <01020304 05>".
    return QStringLiteral("(%1) %2").arg(typeName(type & ~V_ASN1_NEG), hexGroups(bytes));
}

// These names are not translated. For a tag without a name, valueText shows empty brackets before
// the hex.
QString QRSSLCertificateParser::typeName(int tag)
{
    switch (tag) {
    case 1: return QStringLiteral("BOOL");
    case 2: return QStringLiteral("int");
    case 3: return QStringLiteral("Bit String");
    case 4: return QStringLiteral("Octet String");
    case 5: return QStringLiteral("NULL");
    case 6: return QStringLiteral("OID");
    case 7: return QStringLiteral("Object Descriptor");
    case 8: return QStringLiteral("External");
    case 9: return QStringLiteral("Real");
    case 10: return QStringLiteral("Enumerated");
    case 12: return QStringLiteral("PKIX UTF8 String");
    case 16: return QStringLiteral("Sequence");
    case 17: return QStringLiteral("Set");
    case 18: return QStringLiteral("Numeric String");
    case 19: return QStringLiteral("Printable String");
    case 20: return QStringLiteral("T61/Teletex String");
    case 21: return QStringLiteral("Videotext String");
    case 22: return QStringLiteral("IA5 String");
    case 23: return QStringLiteral("UTC Time");
    case 24: return QStringLiteral("Generalized Time");
    case 25: return QStringLiteral("Graphic String");
    case 26: return QStringLiteral("ISO646/Visible String");
    case 27: return QStringLiteral("General String");
    case 28: return QStringLiteral("PKIX Universal String");
    case 30: return QStringLiteral("PKIX BMP String");
    default: return {};
    }
}

QString QRSSLCertificateParser::algorithmName(int nid)
{
    for (const AlgorithmName& algorithm : AlgorithmNames) {
        if (algorithm.nid == nid)
            return tr(algorithm.name);
    }
    // OBJ_nid2ln would answer "undefined" for NID_undef, so that number is kept away from it and
    // ends as "Unknown".
    const char* longName = nid != NID_undef ? QUOR_OPENSSL(OBJ_nid2ln)(nid) : nullptr;
    if (longName && *longName)
        return tr(longName);
    return tr("Unknown");
}

QString QRSSLCertificateParser::hexGroups(const QByteArray& bytes)
{
    QString text = QStringLiteral("<");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A space goes before bytes 4, 8 and so on, never at the front or the end. Empty input
        // gives "<>".
        if (i > 0 && i % 4 == 0)
            text += u' ';
        // The cast keeps 0xA0 from turning negative, and the padding restores the zero that number
        // drops: 5 becomes "05".
        text += QString::number(static_cast<unsigned char>(bytes[i]), 16).rightJustified(2, u'0');
    }
    text += u'>';
    return text;
}

QString QRSSLCertificateParser::dateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const std::time_t seconds = std::time_t(date.toSecsSinceEpoch());
    std::tm local{};
    // localtime_r writes into the caller's structure, so threads formatting dates at the same time
    // do not overwrite each other's result.
    if (!localtime_r(&seconds, &local))
        return {};
    char buffer[128] = {};
    // strftime returns 0 when the text does not fit, which gives an empty string and not a cut-off
    // date.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%c", &local);
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}

QString QRSSLCertificateParser::description() const
{
    const auto nameLines = [](const QMap<QString, QString>& name) {
        // Looks the value up under the translated key, as readName stored it. If the translation
        // changes between parsing and this call, the lookup misses. A missing attribute still gets
        // its line, with nothing after the equals sign.
        const auto line = [&name](const char* label, const char* key) {
            return QStringLiteral("%1= %2\n").arg(tr(label), name.value(tr(key)));
        };
        // The second argument must match a displayName in AttributeNames letter for letter. The
        // first is only the label and may differ, as "State or province" does from "State".
        return line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Country"), "Country")
            + line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "State or province"), "State")
            + line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Locality"), "Locality")
            + line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Organisation"), "Organisation")
            + line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Organisational unit"),
                   "Organisational Unit Name")
            + line(QT_TRANSLATE_NOOP("QRSSLCertificateParser", "Common name"), "Common Name");
    };
    QString text;
    // The code \002 switches bold on and then off again, so only the title is bold.
    text += QStringLiteral("\002%1\002\n").arg(tr("Server X509 certificate"));
    text += QStringLiteral("%1: %2\n").arg(tr("Version"), m_version);
    text += QStringLiteral("%1: %2\n").arg(tr("Serial number"), m_serialNumber);
    // The names are appended after arg has run, so a "%1" inside a certificate's name is not taken
    // for a placeholder.
    text += QStringLiteral("%1:\n").arg(tr("Subject")) + nameLines(m_subject);
    text += QStringLiteral("%1:\n").arg(tr("Issuer")) + nameLines(m_issuer);
    text += QStringLiteral("%1: %2\n").arg(tr("Public key algorithm"), m_publickey);
    text += QStringLiteral("%1 %2\n").arg(tr("Signature type"), m_signature);
    text += QStringLiteral("%1 %2 %3 %4\n")
                .arg(tr("Valid since"), dateText(m_notBefore), tr("to"), dateText(m_notAfter));
    return text;
}
