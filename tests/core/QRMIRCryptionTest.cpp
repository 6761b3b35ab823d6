// The Blowfish engine against an independent implementation of the mircryption/FiSH wire forms
// (python3 + pycryptodome), both directions, and its handling of malformed received text.
#include "CryptTestTools.h"
#include "QRMIRCryption.h"
#include "SysLog.h"

#include <QJsonObject>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kOk = QRCryptEngine::StatusSuccess;
constexpr int kNotEncrypted = QRCryptEngine::StatusNotEncrypted;
constexpr int kFailed = QRCryptEngine::StatusDecryptFailed;

QString encrypted(const QRMIRCryption& engine, const QString& plain)
{
    QString wire;
    EXPECT_EQ(engine.encryptString(plain, wire), kOk) << engine.lastError().toStdString();
    return wire;
}

QJsonObject request(const char* op, const QByteArray& key, const char* field,
                    const QJsonValue& value)
{
    return QJsonObject{{QStringLiteral("op"), QString::fromLatin1(op)},
                       {QStringLiteral("key"), QString::fromLatin1(key.toHex())},
                       {QString::fromLatin1(field), value}};
}

QJsonValue hexOf(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

QString textOfHex(const QJsonValue& value)
{
    return QString::fromUtf8(QByteArray::fromHex(value.toString().toLatin1()));
}

// Keys as typed and the Blowfish key bytes a FiSH peer would hold for them.
struct KeyCase {
    QString typed;
    QByteArray blowfishKey;
    bool cbc;
};

QList<KeyCase> keyCases()
{
    // Keys of 57 to 72 bytes are used whole, as HexChat's FiSH plug-in uses them. The reference
    // takes keys of at most 56 bytes, but the key schedule cycles a key's bytes over its 72: a key
    // made of one block repeated schedules as the block alone does, so the reference reads such a
    // key through its block. A key cut at 56 bytes would not (60 = 5 x 12, 72 = 2 x 36).
    const QString block12 = QStringLiteral("\u00e4bc12fgh9jk");   // 12 bytes in UTF-8
    const QString block36 = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    return {
        {QStringLiteral("secret"), "secret", false},
        {QStringLiteral("CBC:secret"), "secret", true},
        {QStringLiteral("cbc:p\u00e4ssw\u00f6rd with spaces"),
         QStringLiteral("p\u00e4ssw\u00f6rd with spaces").toUtf8(), true},
        {block12.repeated(5), block12.toUtf8(), false},
        {QStringLiteral("cbc:") + block12.repeated(5), block12.toUtf8(), true},
        {block36.repeated(2), block36.toUtf8(), false},
        {QStringLiteral("cbc:") + block36.repeated(2), block36.toUtf8(), true},
    };
}

const QStringList& sampleTexts()
{
    static const QStringList texts = {
        QStringLiteral("hi there"),                       // exactly one block
        QStringLiteral("hello, world"),
        QStringLiteral("gr\u00fc\u00dfe \u2014 \u65e5\u672c\u8a9e \U0001F600"),
        QString(300, QLatin1Char('x')),
    };
    return texts;
}

} // namespace

TEST(QRMIRCryption, KeyPrefixSelectsCbcPerDirection)
{
    struct Case {
        QString encoding;
        QString decoding;
        bool encryptCbc;
        bool decryptCbc;
    };
    const Case cases[] = {
        {"secret", "", false, false},
        {"CBC:abc", "", true, true},          // one key serves both directions, mode and all
        {"cbc:", "", false, false},           // exactly the prefix: an ECB key of four characters
        {"Cbc:abc", "other", true, false},
        {"", "cbc:x", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.encoding + QLatin1Char('|') + c.decoding).toStdString());
        QRMIRCryption engine(c.encoding, c.decoding);
        EXPECT_EQ(engine.encryptsWithCBC(), c.encryptCbc);
        EXPECT_EQ(engine.decryptsWithCBC(), c.decryptCbc);
        EXPECT_TRUE(engine.canEncrypt());
        EXPECT_TRUE(engine.canDecrypt());
        EXPECT_TRUE(engine.lastError().isEmpty());
    }
    // The keys come back as given, so an engine made again from them works the same way.
    QRMIRCryption cbc(QStringLiteral("CBC:abc"), QString());
    EXPECT_EQ(cbc.encodingKey(), QStringLiteral("CBC:abc"));
    EXPECT_EQ(cbc.decodingKey(), QStringLiteral("CBC:abc"));
    EXPECT_TRUE(QRMIRCryption(cbc.encodingKey(), cbc.decodingKey()).encryptsWithCBC());
}

TEST(QRMIRCryption, EcbWritesTwelveCharactersPerBlock)
{
    QRMIRCryption engine(QStringLiteral("secret"), QString());
    const std::pair<int, int> cases[] = {{1, 12}, {8, 12}, {9, 24}, {16, 24}, {300, 456}};
    for (auto [bytes, chars] : cases) {
        const QString wire = encrypted(engine, QString(bytes, QLatin1Char('a')));
        ASSERT_TRUE(wire.startsWith(QStringLiteral("+OK "))) << wire.toStdString();
        EXPECT_EQ(wire.size() - 4, chars) << bytes;
        QString back;
        EXPECT_EQ(engine.decryptString(wire, back), kOk);
        EXPECT_EQ(back, QString(bytes, QLatin1Char('a')));
    }
}

TEST(QRMIRCryption, ReferenceDecryptsWhatWeEncrypt)
{
    REQUIRE_PYTHON_BLOWFISH();
    QJsonArray requests;
    QStringList expected;
    for (const KeyCase& key : keyCases()) {
        QRMIRCryption engine(key.typed, QString());
        for (const QString& text : sampleTexts()) {
            const QString wire = encrypted(engine, text);
            ASSERT_EQ(wire.startsWith(QStringLiteral("+OK *")), key.cbc) << wire.toStdString();
            requests.append(request(key.cbc ? "cbc-decrypt" : "ecb-decrypt", key.blowfishKey,
                                    "wire", wire));
            expected.append(text);
        }
    }
    const auto answers = CryptTestTools::fishReference(requests);
    ASSERT_TRUE(answers);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(textOfHex(answers->at(i)), expected.at(i)) << i;
}

TEST(QRMIRCryption, WeDecryptWhatTheReferenceEncrypts)
{
    REQUIRE_PYTHON_BLOWFISH();
    QJsonArray requests;
    for (const KeyCase& key : keyCases()) {
        for (const QString& text : sampleTexts())
            requests.append(request(key.cbc ? "cbc-encrypt" : "ecb-encrypt", key.blowfishKey,
                                    "plain", hexOf(text)));
    }
    const auto answers = CryptTestTools::fishReference(requests);
    ASSERT_TRUE(answers);
    int i = 0;
    for (const KeyCase& key : keyCases()) {
        QRMIRCryption engine(key.typed, QString());
        for (const QString& text : sampleTexts()) {
            const QString wire = answers->at(i++).toString();
            // "mcps " stands for "+OK " on received text; spaces and tabs that a peer or
            // server leaves around the encrypted text are not part of it.
            const QString received[] = {
                wire,
                QStringLiteral("mcps ") + wire.mid(4),
                wire + QLatin1Char(' '),
                wire + QStringLiteral(" \t "),
                wire.left(4) + QStringLiteral("\t ") + wire.mid(4) + QLatin1Char('\t'),
            };
            for (const QString& line : received) {
                QString plain;
                EXPECT_EQ(engine.decryptString(line, plain), kOk) << line.toStdString();
                EXPECT_EQ(plain, text);
            }
        }
    }
}

TEST(QRMIRCryption, CbcStartsEachLineWithAFreshBlock)
{
    QRMIRCryption engine(QStringLiteral("cbc:secret"), QString());
    const QString first = encrypted(engine, QStringLiteral("same line"));
    const QString second = encrypted(engine, QStringLiteral("same line"));
    EXPECT_NE(first, second);
    for (const QString& wire : {first, second}) {
        QString plain;
        EXPECT_EQ(engine.decryptString(wire, plain), kOk);
        EXPECT_EQ(plain, QStringLiteral("same line"));
    }
}

TEST(QRMIRCryption, TextWithoutPrefixIsReturnedUnchanged)
{
    QRMIRCryption engine(QStringLiteral("secret"), QString());
    for (const QString& text : {QStringLiteral("just chatting"), QStringLiteral("+ok abc"),
                                QStringLiteral("+OK"), QStringLiteral("mcps"), QString()}) {
        QString output = QStringLiteral("preset");
        EXPECT_EQ(engine.decryptString(text, output), kNotEncrypted);
        EXPECT_EQ(output, text);
    }
}

TEST(QRMIRCryption, MalformedEncryptedTextFailsWithoutOutput)
{
    QRMIRCryption ecb(QStringLiteral("secret"), QString());
    QRMIRCryption cbc(QStringLiteral("cbc:secret"), QString());
    const QString validEcb = encrypted(ecb, QStringLiteral("hello"));
    const QString oneBlock = QString::fromLatin1(QByteArray(8, 'x').toBase64());
    const QString misaligned = QString::fromLatin1(QByteArray(20, 'x').toBase64());
    struct Case {
        const QRMIRCryption* engine;
        QString wire;
    };
    const Case cases[] = {
        {&ecb, QStringLiteral("+OK ")},
        {&ecb, QStringLiteral("+OK  \t ")},                     // only whitespace
        {&ecb, QStringLiteral("+OK abc")},                       // not whole groups
        {&ecb, validEcb.left(validEcb.size() - 1)},             // cut short
        {&ecb, validEcb.left(10) + QLatin1Char('!') + validEcb.mid(11)},
        {&ecb, validEcb.left(10) + QChar(0x00e9) + validEcb.mid(11)},
        {&ecb, QStringLiteral("+OK *") + misaligned},            // CBC text, ECB key
        {&cbc, QStringLiteral("+OK *")},
        {&cbc, QStringLiteral("+OK *QQ==")},                     // shorter than one block
        {&cbc, QStringLiteral("+OK *") + oneBlock},              // a starting block, no text
        {&cbc, QStringLiteral("+OK *") + misaligned},            // not whole blocks
        {&cbc, QStringLiteral("+OK *not base64!")},
        {&cbc, QStringLiteral("+OK *QUJD=")},                    // bad padding
        {&cbc, QStringLiteral("mcps *\u00e9\u00e9\u00e9\u00e9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire.toStdString());
        QString output = QStringLiteral("untouched");
        EXPECT_EQ(c.engine->decryptString(c.wire, output), kFailed);
        EXPECT_EQ(output, QStringLiteral("untouched"));
        EXPECT_FALSE(c.engine->lastError().isEmpty());
    }
}

TEST(QRMIRCryption, DecryptedBytesThatAreNotUtf8AreReadAsAReceivedLineIs)
{
    REQUIRE_PYTHON_BLOWFISH();
    // A peer's stray Latin-1 byte is read as its character, the UTF-8 around it as UTF-8, as in
    // a line received in clear.
    const QByteArray key = "secret";
    const QJsonArray requests = {
        request("ecb-encrypt", key, "plain", QStringLiteral("636166e9")),          // "caf", 0xe9
        request("cbc-encrypt", key, "plain", QStringLiteral("e920c3a9")),          // 0xe9, " ", "é" in UTF-8
        request("ecb-encrypt", key, "plain", QStringLiteral("6869c3")),            // cut UTF-8
    };
    const auto answers = CryptTestTools::fishReference(requests);
    ASSERT_TRUE(answers);
    QRMIRCryption ecb(QStringLiteral("secret"), QString());
    QRMIRCryption cbc(QStringLiteral("cbc:secret"), QString());
    const struct {
        const QRMIRCryption* engine;
        QString plain;
    } cases[] = {
        {&ecb, QStringLiteral("caf\u00e9")},
        {&cbc, QStringLiteral("\u00e9 \u00e9")},
        {&ecb, QStringLiteral("hi\u00c3")},
    };
    for (int i = 0; i < 3; ++i) {
        QString output;
        EXPECT_EQ(cases[i].engine->decryptString(answers->at(i).toString(), output), kOk) << i;
        EXPECT_EQ(output, cases[i].plain) << i;
    }
}

TEST(QRMIRCryption, CbcKeyFallsBackToEcbTextWithAWarning)
{
    QStringList logged;
    SysLog::setSinkForTesting([&logged](const QString& line) { logged.append(line); });
    QRMIRCryption ecb(QStringLiteral("secret"), QString());
    QRMIRCryption cbc(QStringLiteral("cbc:secret"), QString());
    QString plain;
    const int status = cbc.decryptString(encrypted(ecb, QStringLiteral("from an ECB peer")), plain);
    SysLog::setSinkForTesting({});
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(plain, QStringLiteral("from an ECB peer"));
    EXPECT_EQ(logged, QStringList{QStringLiteral(
                          "WARNING: Specified a CBC key but the incoming message doesn't seem "
                          "to be a CBC one")});
}

TEST(QRMIRCryption, EncodingKeyAloneDecryptsToo)
{
    QRMIRCryption sender(QStringLiteral("cbc:shared"), QStringLiteral("other"));
    QRMIRCryption receiver(QStringLiteral("cbc:shared"), QString());
    QString plain;
    EXPECT_EQ(receiver.decryptString(encrypted(sender, QStringLiteral("ping")), plain), kOk);
    EXPECT_EQ(plain, QStringLiteral("ping"));
    // The sender's own decoding key is the other one.
    EXPECT_EQ(sender.decryptString(encrypted(sender, QStringLiteral("ping")), plain), kFailed);
}

TEST(QRMIRCryption, LongOutputIsRefusedUnderALimit)
{
    QRMIRCryption engine(QStringLiteral("secret"), QString());
    engine.setMaxEncryptLength(16);
    QString output = QStringLiteral("untouched");
    EXPECT_EQ(engine.encryptString(QStringLiteral("hello"), output), 0);   // 4 + 12 characters
    EXPECT_EQ(output.size(), 16);
    output = QStringLiteral("untouched");
    EXPECT_EQ(engine.encryptString(QStringLiteral("hello world"), output),
              QRCryptEngine::StatusEncryptFailed);
    EXPECT_EQ(output, QStringLiteral("untouched"));
    EXPECT_EQ(engine.lastError(), QStringLiteral("Data buffer too long"));
}

TEST(QRMIRCryption, EngineWithoutUsableKeyFailsCleanly)
{
    QRMIRCryption none{QString(), QString()};
    EXPECT_FALSE(none.canEncrypt());
    EXPECT_FALSE(none.canDecrypt());
    EXPECT_EQ(none.lastError(),
              QStringLiteral("Missing both encrypt and decrypt key: at least one is needed"));

    // A key whose first character is NUL gives no Blowfish key bytes at all.
    QRMIRCryption nulKey(QString(QChar(0)) + QStringLiteral("abc"), QString());
    for (const QRMIRCryption* engine : {&none, &nulKey}) {
        QString output;
        EXPECT_EQ(engine->encryptString(QStringLiteral("hi"), output),
                  QRCryptEngine::StatusEncryptFailed);
        EXPECT_EQ(engine->decryptString(QStringLiteral("+OK LkKg81I6uZY."), output), kFailed);
        EXPECT_EQ(engine->decryptString(QStringLiteral("plain"), output), kNotEncrypted);
    }
}

// A key longer than Blowfish takes (72 bytes of UTF-8) is refused, not cut: the engine says why,
// and encrypts and decrypts nothing with it, so no line goes out in clear or under another key.
TEST(QRMIRCryption, KeyLongerThanBlowfishTakesIsRefused)
{
    const QString longest = QString(35, QChar(0xE4)) + QStringLiteral("ab");   // 72 bytes
    const QString tooLong = longest + u'c';
    for (const QString& prefix : {QString(), QStringLiteral("cbc:")}) {
        SCOPED_TRACE(prefix.toStdString());
        QRMIRCryption whole(prefix + longest, QString());
        EXPECT_TRUE(whole.keyError().isEmpty()) << whole.keyError().toStdString();
        QString back;
        EXPECT_EQ(whole.decryptString(encrypted(whole, QStringLiteral("whole key")), back), kOk);
        EXPECT_EQ(back, QStringLiteral("whole key"));

        QRMIRCryption refused(prefix + tooLong, QString());
        EXPECT_EQ(refused.keyError(), QStringLiteral("The key is 73 bytes long: a Blowfish key is at most 72 bytes"));
        QString output = QStringLiteral("untouched");
        EXPECT_EQ(refused.encryptString(QStringLiteral("hi"), output), QRCryptEngine::StatusEncryptFailed);
        EXPECT_EQ(refused.lastError(), refused.keyError());
        EXPECT_EQ(refused.decryptString(QStringLiteral("+OK LkKg81I6uZY."), output), kFailed);
        EXPECT_EQ(output, QStringLiteral("untouched"));
    }
    // Only the decoding key too long: the engine still says so.
    EXPECT_FALSE(QRMIRCryption(QStringLiteral("short"), tooLong).keyError().isEmpty());
}

TEST(QRMIRCryption, OneEngineServesSeveralThreads)
{
    const QRMIRCryption ecb(QStringLiteral("secret"), QString());
    const QRMIRCryption cbc(QStringLiteral("cbc:secret"), QString());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const QRMIRCryption& engine = t % 2 ? cbc : ecb;
            for (int i = 0; i < 200; ++i) {
                const QString text = QStringLiteral("thread %1 line %2").arg(t).arg(i);
                QString wire;
                QString back;
                if (engine.encryptString(text, wire) != kOk
                    || engine.decryptString(wire, back) != kOk || back != text)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
