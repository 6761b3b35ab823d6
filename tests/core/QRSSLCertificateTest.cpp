// Certificate descriptions checked against what `openssl x509 -text` says of the same
// certificates, made here with the openssl command and with OpenSSL's API.

#include "QRSSLCertificateParser.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The fields as `openssl x509 -text` shows them.
struct OpenSSLView {
    QString version;                 // the stored number ("2" for "Version: 3 (0x2)")
    QByteArray serial;               // lower-case hex without leading zeros
    QMap<QString, QString> subject;  // OpenSSL's long attribute name to value
    QMap<QString, QString> issuer;
    QString keyAlgorithm;
    int keyBits = -1;                // -1 when OpenSSL shows no size
    QString signature;
    QDateTime notBefore;
    QDateTime notAfter;
};

// OpenSSL pads the day with a space, as in "Mar  5", so the text is simplified to single spaces
// before matching the format. The parsed time is then relabelled as UTC, which keeps the clock
// reading and converts nothing. The caller has already cut off the " GMT" ending.
QDateTime gmt(const QString& text)
{
    QDateTime date = QDateTime::fromString(text.simplified(), QStringLiteral("MMM d HH:mm:ss yyyy"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Reads the attribute lines that follow a heading. On entry i is the heading's index; on return it
// is the last line consumed, so the caller's own ++i goes on with the first line that is not an
// attribute. An attribute that occurs twice keeps its last value, as insert replaces.
QMap<QString, QString> readNameLines(const QStringList& lines, qsizetype& i)
{
    // The leading white space is part of the pattern, so lines must be passed untrimmed. Only the
    // first "= " after the name splits the line; a value may contain more of them.
    static const QRegularExpression entry(QStringLiteral("^\\s+(\\S+)\\s+= (.*)$"));
    QMap<QString, QString> name;
    for (; i + 1 < lines.size(); ++i) {
        const auto match = entry.match(lines[i + 1]);
        if (!match.hasMatch())
            break;
        name.insert(match.captured(1), match.captured(2));
    }
    return name;
}

// Walks the text once, line by line, and picks each field by its label. Fields whose label is not
// found stay at their defaults.
OpenSSLView parseOpenSSLText(const QString& text)
{
    OpenSSLView view;
    const QStringList lines = text.split(u'\n');
    // The hexadecimal number in brackets is the stored one; the decimal before it is one higher.
    static const QRegularExpression version(QStringLiteral("Version: \\d+ \\(0x([0-9a-f]+)\\)"));
    // A short serial is printed on the heading's line, as in "32513 (0x7f01)". A longer one
    // follows on the next line as hex bytes joined by colons, which is handled as a separate case
    // below.
    static const QRegularExpression inlineSerial(QStringLiteral("Serial Number: \\d+ \\(0x([0-9a-f]+)\\)"));
    static const QRegularExpression bits(QStringLiteral("Public-Key: \\((\\d+) bit\\)"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // The order and the guards matter. The signature algorithm is printed more than once, so
        // the first is kept, and so is the first key size. The numbers passed to mid are the label
        // lengths, for example 12 for "Not Before: ", and chopped(4) drops " GMT". Issuer and
        // Subject move i past the lines they read.
        if (auto m = version.match(line); m.hasMatch())
            view.version = QString::number(m.captured(1).toInt(nullptr, 16));
        else if (auto s = inlineSerial.match(line); s.hasMatch())
            view.serial = s.captured(1).toLatin1();
        else if (line == u"Serial Number:" && i + 1 < lines.size())
            view.serial = lines[i + 1].trimmed().remove(u':').toLatin1();
        else if (line.startsWith(u"Signature Algorithm: ") && view.signature.isEmpty())
            view.signature = line.mid(21).trimmed();
        else if (line == u"Issuer:")
            view.issuer = readNameLines(lines, i);
        else if (line == u"Subject:")
            view.subject = readNameLines(lines, i);
        else if (line.startsWith(u"Not Before: "))
            view.notBefore = gmt(line.mid(12).chopped(4));
        else if (line.startsWith(u"Not After : "))
            view.notAfter = gmt(line.mid(12).chopped(4));
        else if (line.startsWith(u"Public Key Algorithm: "))
            view.keyAlgorithm = line.mid(22).trimmed();
        else if (auto b = bits.match(line); b.hasMatch() && view.keyBits < 0)
            view.keyBits = b.captured(1).toInt();
    }
    // Stops at one digit, so a serial of zero stays "0" instead of becoming empty.
    while (view.serial.startsWith('0') && view.serial.size() > 1)
        view.serial.remove(0, 1);
    return view;
}

// OpenSSL's names for the algorithms that have a classic name of their own.
QString expectedAlgorithmName(const QString& openSSLName)
{
    // Names missing from this table, such as ED25519, are expected to be shown exactly as OpenSSL
    // writes them.
    static const QMap<QString, QString> classic = {
        {QStringLiteral("rsaEncryption"), QStringLiteral("RSA")},
        {QStringLiteral("id-ecPublicKey"), QStringLiteral("ECDSA")},
        {QStringLiteral("dsaEncryption"), QStringLiteral("DSA")},
        {QStringLiteral("dsaWithSHA1"), QStringLiteral("SHA1 with DSA")},
        {QStringLiteral("sha1WithRSAEncryption"), QStringLiteral("SHA1 with RSA")},
        {QStringLiteral("md5WithRSAEncryption"), QStringLiteral("MD5 with RSA")},
    };
    return classic.value(openSSLName, openSSLName);
}

QMap<QString, QString> expectedName(const QMap<QString, QString>& openSSLName)
{
    // Maps OpenSSL's long names to the labels used as keys by the parser's subject and issuer.
    static const QMap<QString, QString> display = {
        {QStringLiteral("countryName"), QStringLiteral("Country")},
        {QStringLiteral("stateOrProvinceName"), QStringLiteral("State")},
        {QStringLiteral("localityName"), QStringLiteral("Locality")},
        {QStringLiteral("organizationName"), QStringLiteral("Organisation")},
        {QStringLiteral("organizationalUnitName"), QStringLiteral("Organisational Unit Name")},
        {QStringLiteral("commonName"), QStringLiteral("Common Name")},
        {QStringLiteral("emailAddress"), QStringLiteral("Email Address")},
        {QStringLiteral("surname"), QStringLiteral("Surname")},
        {QStringLiteral("givenName"), QStringLiteral("Given Name")},
        {QStringLiteral("title"), QStringLiteral("Title")},
    };
    QMap<QString, QString> name;
    // Attributes without a label all share the key "Unknown", so of several only one would remain.
    // The certificates made here have at most one.
    for (auto it = openSSLName.begin(); it != openSSLName.end(); ++it)
        name.insert(display.value(it.key(), QStringLiteral("Unknown")), it.value());
    return name;
}

// Brings the parser's display form to the form of OpenSSLView::serial: "<00c0ffee 01020304 05>"
// becomes "c0ffee0102030405". Spacing and leading zeros are thus left to the tests that compare
// the serial text directly.
QByteArray serialDigits(const QString& serialNumber)
{
    QByteArray digits = serialNumber.toLatin1();
    digits.replace('<', "").replace('>', "").replace(' ', "");
    while (digits.startsWith('0') && digits.size() > 1)
        digits.remove(0, 1);
    return digits;
}

// Each test gets a fresh fixture and so its own empty directory, where all keys, requests and
// certificates are made. The helpers make a certificate file, then expectAgreement reads it twice,
// once through the parser and once through the openssl command, and compares the two.
class QRSSLCertificateTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Skipping in SetUp also keeps the test body from running, so the helpers can rely on
        // m_openssl being set.
        if (m_openssl.isEmpty())
            GTEST_SKIP() << "the openssl command is not installed to make and read certificates";
        ASSERT_TRUE(m_dir.isValid());
    }

    // Runs one command in the temporary directory, so files are given by bare name, and returns
    // its standard output. A failure is recorded with the command and its error text but does not
    // stop the test: the fatal ASSERT macros need a void function.
    QByteArray openssl(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(m_openssl, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    // For files opened by the test itself, whose working directory is not the temporary one.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Must run before makeSigned, which signs with the ca.key and ca.pem written here. The key is
    // left unencrypted by -nodes, so no command stops to ask for a password.
    void makeCA()
    {
        openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                 QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                 QStringLiteral("/C=GB/ST=Kent/L=Dover/O=Quor Test CA/OU=Testing/CN=Quor Test Root")});
    }

    // A key of the given kind, a request for subject, signed by the test CA with digest; with
    // extensions the certificate is version 3, without version 1.
    QString makeSigned(const QString& name, const QStringList& keyOptions, const QString& subject,
                       const QString& digest, bool extensions)
    {
        // The key options go in as given, which lets one helper make RSA and EC keys. Without
        // -utf8 the non-ASCII organisation name in the subject would be read as Latin-1.
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + keyOptions
                + QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                              QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-utf8"),
                              QStringLiteral("-subj"), subject});
        // The fixed serial makes the description predictable. Its first value byte, 0xc0, has the
        // top bit set, so DER stores a 00 byte ahead of it to keep the number positive; the parser
        // is expected to show that byte.
        QStringList sign{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                         QStringLiteral("-set_serial"), QStringLiteral("0x00c0ffee0102030405"),
                         QStringLiteral("-days"), QStringLiteral("10"), u'-' + digest,
                         QStringLiteral("-out"), name + QStringLiteral(".pem")};
        if (extensions) {
            QFile ext(path(QStringLiteral("ext.cnf")));
            EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
            ext.write("subjectAltName=DNS:irc.example.org\n");
            // Closing flushes the text to disk before the openssl process reads it.
            ext.close();
            sign << QStringLiteral("-extfile") << QStringLiteral("ext.cnf");
        }
        openssl(sign);
        return name + QStringLiteral(".pem");
    }

    // Needs no CA: subject and issuer are the same name, and the key signs its own certificate. A
    // digest may be passed among the key options, as -sha256 is.
    QString makeSelfSigned(const QString& name, const QStringList& keyOptions, const QString& subject)
    {
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + keyOptions
                + QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                              QStringLiteral("-out"), name + QStringLiteral(".pem"), QStringLiteral("-days"),
                              QStringLiteral("5"), QStringLiteral("-subj"), subject});
        return name + QStringLiteral(".pem");
    }

    // The format has to match the file, since QSslCertificate is told how to decode the bytes and
    // does not try the other form.
    QSslCertificate load(const QString& file, QSsl::EncodingFormat format = QSsl::Pem)
    {
        QFile input(path(file));
        EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        return QSslCertificate(input.readAll(), format);
    }

    // The multiline option prints one attribute per line under its long name, the layout
    // readNameLines expects. With utf8 and -esc_msb, characters beyond ASCII arrive as plain UTF-8
    // instead of escapes.
    OpenSSLView openSSLView(const QString& file, const QString& form = QStringLiteral("PEM"))
    {
        const QByteArray text = openssl({QStringLiteral("x509"), QStringLiteral("-inform"), form,
                                         QStringLiteral("-in"), file, QStringLiteral("-noout"),
                                         QStringLiteral("-text"), QStringLiteral("-nameopt"),
                                         QStringLiteral("multiline,utf8,-esc_msb")});
        return parseOpenSSLText(QString::fromUtf8(text));
    }

    // Compares the parser with OpenSSL field by field for one file. The form applies to both
    // readers: "DER" selects binary, anything else PEM for the parser.
    void expectAgreement(const QString& file, const QString& form = QStringLiteral("PEM"))
    {
        // Adds the file name to every failure below, as one test calls this for many certificates.
        SCOPED_TRACE(file.toStdString());
        const auto parser = QRSSLCertificateParser::initWithCertificate(
            load(file, form == u"DER" ? QSsl::Der : QSsl::Pem));
        ASSERT_NE(parser, nullptr);
        const OpenSSLView view = openSSLView(file, form);
        EXPECT_EQ(parser->version(), view.version);
        EXPECT_EQ(serialDigits(parser->serialNumber()), view.serial);
        EXPECT_EQ(parser->subject(), expectedName(view.subject));
        EXPECT_EQ(parser->issuer(), expectedName(view.issuer));
        // For key types such as Ed25519 OpenSSL prints no bit count, so keyBits is still -1 and
        // any number is accepted.
        const QString bits = view.keyBits >= 0 ? QString::number(view.keyBits) : QStringLiteral("\\d+");
        // The name is escaped because it goes into a pattern, while the bits part may itself be
        // the pattern \d+ and must not be.
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^%1 \\(%2 bits\\)$")
                            .arg(QRegularExpression::escape(expectedAlgorithmName(view.keyAlgorithm)), bits))
                        .match(parser->publickey())
                        .hasMatch())
            << parser->publickey().toStdString() << " vs " << view.keyAlgorithm.toStdString();
        EXPECT_EQ(parser->signature(), expectedAlgorithmName(view.signature));
        // Checked first, since two dates that both failed to parse would compare as equal and
        // prove nothing.
        EXPECT_TRUE(view.notBefore.isValid());
        EXPECT_EQ(parser->notBefore(), view.notBefore);
        EXPECT_EQ(parser->notAfter(), view.notAfter);
    }

    QString m_openssl;
    // Removes the directory and everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Covers the combinations where key and signature names can be confused or are unusual: RSA, EC,
// Ed25519, RSA-PSS and DSA keys, signed by the CA or by themselves, with and without extensions.
TEST_F(QRSSLCertificateTest, FieldsAgreeWithOpenSSL)
{
    makeCA();
    const QString subject =
        QStringLiteral("/C=GB/ST=Kent/L=Dover/O=Ex Ünïcode/OU=IRC/CN=irc.example.org/emailAddress=ops@example.org");
    expectAgreement(QStringLiteral("ca.pem"));
    expectAgreement(makeSigned(QStringLiteral("rsa"), {QStringLiteral("-newkey"), QStringLiteral("rsa:2048")},
                               subject, QStringLiteral("sha256"), true));
    // An EC key signed by the RSA CA: the key must read "ECDSA (384 bits)" and the signature "SHA1
    // with RSA", so a parser that took one from the other would fail.
    expectAgreement(makeSigned(QStringLiteral("ec"),
                               {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-384")},
                               subject, QStringLiteral("sha1"), false));
    // Here key and signature are both elliptic curve, and the subject brings in surname, given
    // name and title, which the other subjects lack.
    expectAgreement(makeSelfSigned(QStringLiteral("ecdsa"),
                                   {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                    QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-sha256")},
                                   QStringLiteral("/CN=ecdsa.example.org/SN=Smith/GN=Ann/title=Op")));
    expectAgreement(makeSelfSigned(QStringLiteral("ed25519"), {QStringLiteral("-newkey"), QStringLiteral("ed25519")},
                                   QStringLiteral("/O=Edwards/CN=ed.example.org")));
    expectAgreement(makeSelfSigned(QStringLiteral("pss"),
                                   {QStringLiteral("-newkey"), QStringLiteral("rsa-pss"), QStringLiteral("-pkeyopt"),
                                    QStringLiteral("rsa_keygen_bits:2048")},
                                   QStringLiteral("/CN=pss.example.org")));
    // The parameters must exist first: the next command reads dsa.param to generate its key.
    openssl({QStringLiteral("dsaparam"), QStringLiteral("-out"), QStringLiteral("dsa.param"),
             QStringLiteral("1024")});
    expectAgreement(makeSelfSigned(QStringLiteral("dsa"),
                                   {QStringLiteral("-newkey"), QStringLiteral("dsa:dsa.param"), QStringLiteral("-sha1")},
                                   QStringLiteral("/C=NL/CN=dsa.example.org")));
}

TEST_F(QRSSLCertificateTest, DescriptionBlock)
{
    makeCA();
    // The subject has no ST on purpose, to show that the description keeps the state line with an
    // empty value. The issuer does have one, so a mix-up of the two names would be seen.
    const QString file = makeSigned(QStringLiteral("server"), {QStringLiteral("-newkey"), QStringLiteral("rsa:2048")},
                                    QStringLiteral("/C=GB/L=Dover/O=Ex/OU=IRC/CN=irc.example.org"),
                                    QStringLiteral("sha1"), true);
    const auto parser = QRSSLCertificateParser::initWithCertificate(load(file));
    ASSERT_NE(parser, nullptr);
    // The heading stands between two 0x02 control characters. Version is the stored number, so 2
    // means X.509 version 3, and the serial appears in groups of four bytes with its leading 00.
    // The dates depend on the time and zone of the run, so they are filled in from the parser's
    // own values.
    const QString expected =
        QStringLiteral("\x02Server X509 certificate\x02\n"
                       "Version: 2\n"
                       "Serial number: <00c0ffee 01020304 05>\n"
                       "Subject:\n"
                       "Country= GB\n"
                       "State or province= \n"
                       "Locality= Dover\n"
                       "Organisation= Ex\n"
                       "Organisational unit= IRC\n"
                       "Common name= irc.example.org\n"
                       "Issuer:\n"
                       "Country= GB\n"
                       "State or province= Kent\n"
                       "Locality= Dover\n"
                       "Organisation= Quor Test CA\n"
                       "Organisational unit= Testing\n"
                       "Common name= Quor Test Root\n"
                       "Public key algorithm: RSA (2048 bits)\n"
                       "Signature type SHA1 with RSA\n"
                       "Valid since %1 to %2\n")
            .arg(QRSSLCertificateParser::dateText(parser->notBefore()),
                 QRSSLCertificateParser::dateText(parser->notAfter()));
    EXPECT_EQ(parser->description(), expected);
    // An empty date would match itself in the comparison above, so it is ruled out separately.
    EXPECT_FALSE(QRSSLCertificateParser::dateText(parser->notAfter()).isEmpty());
}

TEST_F(QRSSLCertificateTest, DatesShowInLocalTimeInTheCLibrarysForm)
{
    // Null when TZ is not set, which differs from set but empty. The restore below uses this to
    // remove the variable again instead of leaving an empty one.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // The C library reads TZ here; changing the variable alone need not affect conversions to
    // local time.
    tzset();
    // The day is padded to two places with a space, as ctime does, and there is no newline at the
    // end.
    EXPECT_EQ(QRSSLCertificateParser::dateText(QDateTime(QDate(2024, 3, 5), QTime(14, 0), Qt::UTC)),
              QStringLiteral("Tue Mar  5 14:00:00 2024"));
    EXPECT_EQ(QRSSLCertificateParser::dateText(QDateTime()), QString());
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    // Makes the restored zone take effect for the tests that run afterwards in this process.
    tzset();
}

// Lets unique_ptr release the key through OpenSSL, which counts references to it; plain delete
// would be wrong for these types.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Appends one attribute (position -1) as a name part of its own (set 0). With a V_ASN1 type the
// bytes are stored as they are, without conversion, so a value can break the rules of its type.
// The length is passed explicitly because values may hold zero bytes.
void addEntry(X509_NAME* name, const char* field, int type, const QByteArray& bytes)
{
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, field, type,
                                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                                         int(bytes.size()), -1, 0),
              1)
        << field;
}

// A certificate with name values of many ASN.1 types, a repeated attribute and validity times in
// both time forms, made with OpenSSL's API since the openssl command cannot write them.
QByteArray unusualCertificate()
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Deleter> certificate(X509_new());
    X509* x = certificate.get();
    // The stored number 2 means version 3, the version that has extensions; one is added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x7f01);
    // Points into the certificate, which keeps ownership: entries added through it take effect
    // directly and it must not be freed.
    X509_NAME* subject = X509_get_subject_name(x);
    addEntry(subject, "C", V_ASN1_PRINTABLESTRING, "GB");
    // BMPString uses two bytes per character, high byte first: 00dc, 006e, 00ef give "Ünï". The
    // length 6 is needed because the literal begins with a zero byte.
    addEntry(subject, "O", V_ASN1_BMPSTRING, QByteArray("\x00\xdc\x00n\x00\xef", 6));
    addEntry(subject, "L", V_ASN1_IA5STRING, QByteArray("\xe9t\xe9", 3));   // not ASCII
    // The unit is given twice, in different string types; the parser is expected to report the
    // later one.
    addEntry(subject, "OU", V_ASN1_UTF8STRING, "first");
    addEntry(subject, "OU", V_ASN1_T61STRING, "second");
    // Holds a line break and a control character, to imitate an extra "Issuer:" line in the
    // description. The literal is split because "\x034" would be read as a single hex escape.
    addEntry(subject, "CN", V_ASN1_UTF8STRING, "evil\nIssuer:\x03" "4");
    addEntry(subject, "emailAddress", V_ASN1_IA5STRING, "ops@example.org");
    // An attribute type with no known name and a value that is not text, five bytes long so that
    // the grouping by four shows.
    addEntry(subject, "1.3.6.1.4.1.99999.1", V_ASN1_BIT_STRING, QByteArray("\xde\xad\xbe\xef\x01", 5));
    // Copies the name as it is now, so it comes after the last entry has been added.
    X509_set_issuer_name(x, subject);
    ASN1_TIME* before = ASN1_TIME_new();
    ASN1_GENERALIZEDTIME_set_string(before, "20600102030405Z");
    // The set1 functions copy the time, which is why the local one is freed right after, here and
    // for the end date.
    X509_set1_notBefore(x, before);
    ASN1_TIME_free(before);
    ASN1_TIME* after = ASN1_TIME_new();
    ASN1_UTCTIME_set_string(after, "550607080910Z");   // 1955 by RFC 5280, not 2055
    X509_set1_notAfter(x, after);
    ASN1_TIME_free(after);
    X509_set_pubkey(x, key.get());
    X509_EXTENSION* alternative = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name,
                                                      "DNS:irc.example.org");
    // Stores a copy as well, so the extension made above remains ours to free. Position -1
    // appends.
    X509_add_ext(x, alternative, -1);
    X509_EXTENSION_free(alternative);
    // Has to come last, as the signature covers all the fields set above.
    X509_sign(x, key.get(), EVP_sha256());
    // Starting from null makes i2d_X509 allocate the buffer. QByteArray copies it before it is
    // released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(x, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

TEST_F(QRSSLCertificateTest, NameValuesKeepTheirTypesAndCannotForgeLines)
{
    const QByteArray der = unusualCertificate();
    const QSslCertificate certificate(der, QSsl::Der);
    ASSERT_FALSE(certificate.isNull());
    int error = 0;
    const auto parser = QRSSLCertificateParser::initWithCertificate(certificate, &error);
    ASSERT_NE(parser, nullptr) << error;
    // Readable types become text, and the control characters in the common name become visible
    // escapes: 0x0A turns into \x0A, and 0x03 followed by 4 into \x034. The locality, declared IA5
    // but not ASCII, falls back to its type and hex bytes, as does the bit string.
    const QMap<QString, QString> expected = {
        {QStringLiteral("Country"), QStringLiteral("GB")},
        {QStringLiteral("Organisation"), QString::fromUtf8("Ünï")},
        {QStringLiteral("Locality"), QStringLiteral("(IA5 String) <e974e9>")},
        {QStringLiteral("Organisational Unit Name"), QStringLiteral("second")},
        {QStringLiteral("Common Name"), QStringLiteral("evil\\x0AIssuer:\\x034")},
        {QStringLiteral("Email Address"), QStringLiteral("ops@example.org")},
        {QStringLiteral("Unknown"), QStringLiteral("(Bit String) <deadbeef 01>")},
    };
    EXPECT_EQ(parser->subject(), expected);
    EXPECT_EQ(parser->serialNumber(), QStringLiteral("<7f01>"));
    EXPECT_FALSE(parser->description().contains(u'\x03'));
    // Twenty is the number of lines in an ordinary description block. A raw line break in the
    // common name would raise it, in the subject and again in the issuer.
    EXPECT_EQ(parser->description().count(u'\n'), 20);

    // The times as OpenSSL reads them, the two-digit year included.
    QFile file(m_dir.filePath(QStringLiteral("unusual.der")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(der);
    file.close();
    // Written in DER form, so the form must be named; the default here is PEM.
    const OpenSSLView view = openSSLView(QStringLiteral("unusual.der"), QStringLiteral("DER"));
    EXPECT_EQ(parser->notAfter(), view.notAfter);
    EXPECT_EQ(parser->notAfter().date().year(), 1955);
    EXPECT_EQ(parser->notBefore(), QDateTime(QDate(2060, 1, 2), QTime(3, 4, 5), Qt::UTC));

    EXPECT_EQ(parser->numberOfFields(), 1u);
    const QRSSLCertificateParser::Field* alternative = parser->findOID(QByteArray("\x55\x1d\x11", 3));
    ASSERT_NE(alternative, nullptr);
    EXPECT_TRUE(alternative->value.contains("irc.example.org"));
    // The first two bytes are only a prefix of that identifier; findOID must match whole
    // identifiers.
    EXPECT_EQ(parser->findOID(QByteArray("\x55\x1d", 2)), nullptr);
    EXPECT_NE(parser->cryptoHandle(), nullptr);
}

// A default-constructed certificate and one Qt could not decode are both null, and both give no
// parser. The second call leaves out the error pointer, which is optional.
TEST_F(QRSSLCertificateTest, NoCertificateNoDescription)
{
    int error = -1;
    EXPECT_EQ(QRSSLCertificateParser::initWithCertificate(QSslCertificate(), &error), nullptr);
    EXPECT_EQ(QRSSLCertificateParser::initWithCertificate(
                  QSslCertificate(QByteArray("not a certificate"), QSsl::Der)),
              nullptr);
}

} // namespace
