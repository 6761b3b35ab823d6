// The AES engines against the openssl command line tool: the same key derivation (openssl kdf)
// and the same cipher (openssl enc) must give, and read, the same wire text.
#include "CryptTestTools.h"
#include "QRAESEngine.h"

#include <memory>

namespace {

constexpr int kOk = QRCryptEngine::StatusSuccess;
constexpr int kFailed = QRCryptEngine::StatusDecryptFailed;

// All sizes are handed out as QRAES128Engine, so the tests can use one code path. Any number other
// than 128 or 192 gives the 256-bit engine. Without a decoding key the engine also decrypts with
// its encoding key, which the round trips below depend on.
std::unique_ptr<QRAES128Engine> makeEngine(int bits, const QString& encodingKey,
                                           const QString& decodingKey = QString())
{
    switch (bits) {
    case 128: return std::make_unique<QRAES128Engine>(encodingKey, decodingKey);
    case 192: return std::make_unique<QRAES192Engine>(encodingKey, decodingKey);
    default: return std::make_unique<QRAES256Engine>(encodingKey, decodingKey);
    }
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// failure the test goes on with whatever the engine left in the string.
QString encrypted(const QRCryptEngine& engine, const QString& plain)
{
    QString wire;
    EXPECT_EQ(engine.encryptString(plain, wire), kOk) << engine.lastError().toStdString();
    return wire;
}

} // namespace

TEST(QRAESEngine, NamesAndKeySizes)
{
    const std::tuple<int, const char*> cases[] = {
        {128, "AES 128bits"}, {192, "AES 192bits"}, {256, "AES 256bits"}};
    for (auto [bits, name] : cases) {
        auto engine = makeEngine(bits, QStringLiteral("k"));
        EXPECT_EQ(engine->engineName(), QString::fromLatin1(name));
        EXPECT_EQ(engine->keySizeInBits(), bits);
        EXPECT_TRUE(engine->engineDescription().endsWith(
            QStringLiteral("This engine works with a key of %1bits.").arg(bits)));
        EXPECT_TRUE(engine->needsEncodingKey() && engine->needsDecodingKey());
        EXPECT_TRUE(engine->engineAuthor().isEmpty());
    }
}

TEST(QRAESEngine, MatchesTheOpensslPipelineBothWays)
{
    REQUIRE_OPENSSL_TOOL();
    // The second passphrase is not ASCII. The tool gets it as UTF-8, so the engine has to derive
    // its key from the same bytes.
    const QString passphrases[] = {QStringLiteral("secret"),
                                   QStringLiteral("p\u00e4ss \u00fcber \u65e5\u672c")};
    // Lengths 15 and 16 lie on either side of the point where padding needs another block. The 300
    // characters make a long base64 text; trimmed() below strips only its ends, so a line break
    // inside it on one side alone would fail.
    const QString texts[] = {QStringLiteral("hello"), QString(15, QLatin1Char('a')),
                             QString(16, QLatin1Char('a')),
                             QStringLiteral("\u00e7a va? \u2014 \U0001F600"),
                             QString(300, QLatin1Char('z'))};
    for (int bits : {128, 192, 256}) {
        for (const QString& passphrase : passphrases) {
            const auto key = CryptTestTools::opensslPbkdf2Key(passphrase.toUtf8(), bits / 8);
            ASSERT_TRUE(key);
            // The key is compared first and stops the test on a mismatch. Otherwise a wrong
            // derivation would show up as a string of cipher failures.
            ASSERT_EQ(QRAES128Engine::deriveKey(passphrase, bits), *key);
            auto engine = makeEngine(bits, passphrase);
            for (const QString& text : texts) {
                SCOPED_TRACE(testing::Message() << bits << ' ' << text.toStdString());
                const QString wire = encrypted(*engine, text);
                const auto theirs = CryptTestTools::opensslAesCbc(*key, text.toUtf8(), false);
                ASSERT_TRUE(theirs);
                // The wire texts can be compared directly because the same passphrase and text
                // always give the same output. The helper's last argument selects the direction:
                // false encrypts here, true decrypts below.
                EXPECT_EQ(wire, QString::fromLatin1(theirs->trimmed()));
                const auto back =
                    CryptTestTools::opensslAesCbc(*key, wire.toLatin1() + '\n', true);
                ASSERT_TRUE(back);
                EXPECT_EQ(QString::fromUtf8(*back), text);
                QString plain;
                EXPECT_EQ(engine->decryptString(wire, plain), kOk);
                EXPECT_EQ(plain, text);
            }
        }
    }
}

TEST(QRAESEngine, WireLengthFollowsThePadding)
{
    QRAES256Engine engine(QStringLiteral("secret"), QString());
    // Fifteen bytes are padded to one block of 16, which is 24 characters in base64. Sixteen bytes
    // get a whole block of padding, so 32 bytes become 44 characters.
    EXPECT_EQ(encrypted(engine, QString(15, QLatin1Char('a'))).size(), 24);
    EXPECT_EQ(encrypted(engine, QString(16, QLatin1Char('a'))).size(), 44);
    // The wire format stops at a NUL, as a C string would.
    EXPECT_EQ(encrypted(engine, QStringLiteral("abc") + QChar(0) + QStringLiteral("def")),
              encrypted(engine, QStringLiteral("abc")));
}

TEST(QRAESEngine, SameInputSameWireAndSizesDiffer)
{
    QRAES128Engine aes128(QStringLiteral("secret"), QString());
    QRAES256Engine aes256(QStringLiteral("secret"), QString());
    // The second engine is a separate object, which shows that the wire depends on the passphrase
    // and not on the instance. The next check shows that the key size matters as well, so both
    // ends must use the same one.
    EXPECT_EQ(encrypted(aes256, QStringLiteral("hello")),
              encrypted(QRAES256Engine(QStringLiteral("secret"), QString()),
                        QStringLiteral("hello")));
    EXPECT_NE(encrypted(aes128, QStringLiteral("hello")),
              encrypted(aes256, QStringLiteral("hello")));
}

TEST(QRAESEngine, TextsThatAreNotOursFailToDecrypt)
{
    QRAES256Engine engine(QStringLiteral("secret"), QString());
    const QString wire = encrypted(engine, QStringLiteral("hello"));
    QRAES256Engine wrongKey(QStringLiteral("not the secret"), QString());
    // The wire of "hello" is 24 characters for one block. Without its last four only 15 bytes
    // remain, less than a block; four more equals signs break the base64 form, and so does a first
    // character outside its alphabet.
    const QString notEncrypted[] = {
        QStringLiteral("hello world"),     // not base64
        QStringLiteral("test"),            // base64 of 3 bytes: no whole block
        QString(),
        wire.left(wire.size() - 4),
        wire + QStringLiteral("===="),
        QString(wire).replace(0, 1, QChar(0x00e9)),
    };
    for (const QString& text : notEncrypted) {
        SCOPED_TRACE(text.toStdString());
        // The output starts with a known text, so the test can see that a failed call does not
        // write to it. A caller can then go on showing what it had.
        QString output = QStringLiteral("untouched");
        EXPECT_EQ(engine.decryptString(text, output), kFailed);
        EXPECT_EQ(output, QStringLiteral("untouched"));
    }
    QString output = QStringLiteral("untouched");
    // This text is well formed, so only the key is wrong. CBC decryption yields bytes with any
    // key; the mismatch shows in padding that does not add up.
    EXPECT_EQ(wrongKey.decryptString(wire, output), kFailed);
    EXPECT_EQ(output, QStringLiteral("untouched"));
}

// A stray Latin-1 byte is read as a line received in clear reads it.
TEST(QRAESEngine, DecryptedBytesThatAreNotUtf8AreReadAsAReceivedLineIs)
{
    REQUIRE_OPENSSL_TOOL();
    const auto key = CryptTestTools::opensslPbkdf2Key("secret", 32);
    ASSERT_TRUE(key);
    // Byte 0xE9 would start a three-byte UTF-8 sequence, but nothing follows it. The bytes are
    // thus not valid UTF-8 and are expected to come out as Latin-1, where 0xE9 is "é".
    const auto latin1 = CryptTestTools::opensslAesCbc(*key, "caf\xe9", false);
    ASSERT_TRUE(latin1);
    QRAES256Engine engine(QStringLiteral("secret"), QString());
    QString output;
    EXPECT_EQ(engine.decryptString(QString::fromLatin1(latin1->trimmed()), output), kOk);
    EXPECT_EQ(output, QStringLiteral("caf\u00e9"));
}

TEST(QRAESEngine, KeysAndDirections)
{
    // The keys are crossed: what one side encodes with "out", the other has to decode with "out".
    // Swapped roles inside the engine would make the decryption below fail.
    QRAES192Engine sender(QStringLiteral("out"), QStringLiteral("in"));
    QRAES192Engine peer(QStringLiteral("in"), QStringLiteral("out"));
    QString plain;
    EXPECT_EQ(peer.decryptString(encrypted(sender, QStringLiteral("hi")), plain), kOk);
    EXPECT_EQ(plain, QStringLiteral("hi"));
    EXPECT_EQ(sender.encodingKey(), QStringLiteral("out"));
    EXPECT_EQ(sender.decodingKey(), QStringLiteral("in"));

    // The braces are needed, since with parentheses this line would declare a function. An engine
    // without keys can be constructed, but it already reports the error before any call to encrypt
    // or decrypt.
    QRAES128Engine none{QString(), QString()};
    EXPECT_FALSE(none.canEncrypt() || none.canDecrypt());
    EXPECT_EQ(none.lastError(),
              QStringLiteral("Missing both encrypt and decrypt key: at least one is needed"));
    QString output;
    EXPECT_EQ(none.encryptString(QStringLiteral("hi"), output), QRCryptEngine::StatusEncryptFailed);
    EXPECT_EQ(none.decryptString(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), output), kFailed);
}

TEST(QRAESEngine, LongOutputIsRefusedUnderALimit)
{
    QRAES256Engine engine(QStringLiteral("secret"), QString());
    // The limit counts characters of wire text, not of plain text. Fifteen characters give exactly
    // 24 and pass; sixteen give 44 and are refused.
    engine.setMaxEncryptLength(24);
    QString output;
    EXPECT_EQ(engine.encryptString(QString(15, QLatin1Char('a')), output), kOk);
    // The successful call above has overwritten the output, so it is set again before checking
    // that a refused call leaves it alone.
    output = QStringLiteral("untouched");
    EXPECT_EQ(engine.encryptString(QString(16, QLatin1Char('a')), output),
              QRCryptEngine::StatusEncryptFailed);
    EXPECT_EQ(output, QStringLiteral("untouched"));
    EXPECT_EQ(engine.lastError(), QStringLiteral("Data buffer too long"));
}
