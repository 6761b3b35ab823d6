// The libcrypto wrappers against the published Blowfish vectors and against the openssl command
// line tool run on the same inputs.
#include "Crypto.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Accepts digits in either case. The way back differs: toHex gives lower case, so the tests call
// toUpper before comparing with the tables.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Eric Young's Blowfish ECB table: key, plain text, cipher text.
struct EcbVector {
    // Each of the three is 16 hex digits, that is 8 bytes. For plain and cipher this is exactly
    // one Blowfish block, so ECB needs no padding.
    const char* key;
    const char* plain;
    const char* cipher;
};

const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The same author's variable-key-length table: the first n bytes of one key (n = 1..24)
// encrypting FEDCBA9876543210.
const char* const kSetKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Runs the openssl tool; gives its standard output, or nothing when it did not run cleanly.
std::optional<QByteArray> runOpenssl(const QStringList& args, const QByteArray& input = {})
{
    // A tool that does not start gives nothing without recording a failure here, so callers must
    // check the result with ASSERT_TRUE before using it.
    QProcess process;
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    // "openssl enc" reads its input to the end. Without closing the channel it would go on
    // waiting, and the call would run into the 30 second limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // ADD_FAILURE does not leave the function, so nothing is returned explicitly afterwards.
        // The tool's error text goes into the message because the caller sees only that there is
        // no output.
        ADD_FAILURE() << "openssl " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would go on. The do/while makes it a single
// statement that ends with a semicolon.
#define REQUIRE_OPENSSL()                                                                 \
    do {                                                                                  \
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())          \
            GTEST_SKIP() << "the openssl command line tool is not installed";             \
    } while (0)

} // namespace

TEST(CryptoBlowfish, EcbMatchesPublishedVectors)
{
    for (const EcbVector& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        Crypto::BlowfishKey key(hex(v.key));
        ASSERT_TRUE(key.isValid());
        // Encryption and decryption work in place. The same array holds the plain text, then the
        // cipher text, then the plain text again, so the second check also proves that decryption
        // undoes what encryption really wrote.
        QByteArray block = hex(v.plain);
        ASSERT_TRUE(key.encryptEcb(block));
        EXPECT_EQ(block.toHex().toUpper(), QByteArray(v.cipher));
        ASSERT_TRUE(key.decryptEcb(block));
        EXPECT_EQ(block, hex(v.plain));
    }
}

TEST(CryptoBlowfish, KeysOfEveryLengthMatchPublishedVectors)
{
    // 24 bytes, one for each length tried. Round n takes the first n bytes and compares with entry
    // n - 1: n = 1 uses only the byte F0 and the first cipher text, n = 24 the whole key and the
    // last.
    const QByteArray longKey = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        Crypto::BlowfishKey key(longKey.left(n));
        QByteArray block = hex("FEDCBA9876543210");
        ASSERT_TRUE(key.encryptEcb(block));
        EXPECT_EQ(block.toHex().toUpper(), QByteArray(kSetKeyCiphers[n - 1]));
    }
}

TEST(CryptoBlowfish, CbcMatchesPublishedVectorAndLeavesTheVectorAlone)
{
    Crypto::BlowfishKey key(hex("0123456789ABCDEFF0E1D2C3B4A59687"));
    const QByteArray iv = hex("FEDCBA9876543210");
    // The length is given because the text ends in zero bytes, at which a plain C string would
    // stop. 28 characters and 4 zeros make 32 bytes, four whole blocks, and the cipher text has
    // the same length: nothing is padded.
    QByteArray data("7654321 Now is the time for \0\0\0\0", 32);
    ASSERT_TRUE(key.encryptCbc(data, iv));
    EXPECT_EQ(data.toHex().toUpper(),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // CBC carries a chaining value from block to block. If it were written back into iv, the
    // decryption below would start from the wrong vector and get the first block wrong.
    EXPECT_EQ(iv, hex("FEDCBA9876543210"));
    ASSERT_TRUE(key.decryptCbc(data, iv));
    EXPECT_EQ(data, QByteArray("7654321 Now is the time for \0\0\0\0", 32));
}

TEST(CryptoBlowfish, RefusesBadKeysAndPartialBlocks)
{
    // Together these fix the accepted range at its edges: an empty key and 73 bytes are refused,
    // 72 bytes are accepted.
    EXPECT_FALSE(Crypto::BlowfishKey(QByteArray()).isValid());
    EXPECT_FALSE(Crypto::BlowfishKey(QByteArray(73, 'k')).isValid());
    EXPECT_TRUE(Crypto::BlowfishKey(QByteArray(72, 'k')).isValid());

    // The braces matter: with round brackets outside, this line would declare a function instead
    // of a key.
    Crypto::BlowfishKey invalid{QByteArray()};
    QByteArray block(8, 'x');
    EXPECT_FALSE(invalid.encryptEcb(block));
    // A refused call must leave the caller's data as it was, since it works in place.
    EXPECT_EQ(block, QByteArray(8, 'x'));

    Crypto::BlowfishKey key(QByteArrayLiteral("secret"));
    // One and a half blocks. The whole call has to be refused, not just the last 4 bytes; the
    // final check shows that the first 8 were not touched by either call.
    QByteArray partial(12, 'x');
    EXPECT_FALSE(key.encryptEcb(partial));
    EXPECT_FALSE(key.decryptCbc(partial, QByteArray(8, '\0')));
    // The data is a whole block here, so the 7-byte vector is the only reason to refuse.
    EXPECT_FALSE(key.encryptCbc(block, QByteArray(7, '\0')));
    EXPECT_EQ(partial, QByteArray(12, 'x'));
}

TEST(CryptoPbkdf2, MatchesRfc6070AndOpensslKdf)
{
    // RFC 6070, first vector.
    auto rfc = Crypto::pbkdf2HmacSha1("password", "salt", 2, 20);
    ASSERT_TRUE(rfc);
    EXPECT_EQ(rfc->toHex(), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");

    // Placed after the fixed vector so that this check still runs on a machine without the tool;
    // only the comparisons below are skipped.
    REQUIRE_OPENSSL();
    // The password is a byte array because it need not be ASCII text: one case has accented
    // letters and a currency sign as UTF-8 bytes.
    struct Case {
        QByteArray password;
        int iterations;
        int length;
    };
    // HMAC-SHA1 gives 20 bytes at a time, so the lengths cover both sides of that: 16 is cut from
    // the first block, while 24 and 32 need a second block and use part of it.
    const Case cases[] = {
        {"secret", 1000, 16},
        {"vento della roccia", 1000, 32},
        {QByteArray("caf\xc3\xa9 \xe2\x82\xac"), 1000, 24},
        {"", 7, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        auto ours = Crypto::pbkdf2HmacSha1(c.password, "twigMoss", c.iterations, c.length);
        ASSERT_TRUE(ours);
        // Passing the bytes as hex keeps the accented password independent of how the command line
        // is encoded. The empty password has no hex digits to pass and is given as "pass:" with
        // nothing after it.
        const QString pass = c.password.isEmpty()
            ? QStringLiteral("pass:")
            : QStringLiteral("hexpass:") + QString::fromLatin1(c.password.toHex());
        auto theirs = runOpenssl({"kdf", "-keylen", QString::number(c.length), "-kdfopt",
                                  "digest:SHA1", "-kdfopt", pass, "-kdfopt", "salt:twigMoss",
                                  "-kdfopt", "iter:" + QString::number(c.iterations), "PBKDF2"});
        ASSERT_TRUE(theirs);
        // The tool prints upper-case hex pairs with colons between them and a line end, such as
        // "0A:1B", which becomes "0A1B" before it is compared.
        EXPECT_EQ(ours->toHex().toUpper(), theirs->trimmed().replace(':', ""));
    }
}

TEST(CryptoPbkdf2, RefusesNonPositiveSizes)
{
    QString error;
    // Zero iterations must fail and explain why. The zero length below is asked without an error
    // string, so that argument may be left out.
    EXPECT_FALSE(Crypto::pbkdf2HmacSha1("p", "s", 0, 16, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Crypto::pbkdf2HmacSha1("p", "s", 1, 0));
}

TEST(CryptoAes, CbcAgreesWithOpensslEncBothWays)
{
    REQUIRE_OPENSSL();
    const QByteArray iv = hex("000102030405060708090A0B0C0D0E0F");
    // Lengths around the block size: padding adds a whole block to a multiple of 16.
    const int plainLengths[] = {0, 1, 15, 16, 17, 300};
    // The three AES key sizes in bytes. Times 8 they name the tool's cipher: 16 gives -aes-128-cbc
    // and 32 gives -aes-256-cbc.
    for (int keyLength : {16, 24, 32}) {
        const QByteArray keyBytes = *Crypto::randomBytes(keyLength);
        Crypto::AesCbcKey key(keyBytes);
        ASSERT_TRUE(key.isValid()) << key.error().toStdString();
        const QString cipherName = QStringLiteral("-aes-%1-cbc").arg(keyLength * 8);
        // Shared by both directions so that they cannot drift apart. -K and -iv give the raw key
        // and vector, so the tool derives nothing from a password.
        const QStringList common = {cipherName, "-K", QString::fromLatin1(keyBytes.toHex()), "-iv",
                                    QString::fromLatin1(iv.toHex())};
        for (int n : plainLengths) {
            SCOPED_TRACE(testing::Message() << keyLength << " byte key, " << n << " byte text");
            const QByteArray plain = *Crypto::randomBytes(n);
            auto ours = key.encrypt(plain, iv);
            ASSERT_TRUE(ours);
            // Padding always adds 1 to 16 bytes: 0 and 15 bytes of text become 16, 16 and 17
            // become 32, and 300 become 304.
            EXPECT_EQ(ours->size(), (n / 16 + 1) * 16);
            // Three checks per text: both sides produce the same bytes, the tool decrypts ours,
            // and ours decrypts the tool's.
            auto theirs = runOpenssl(QStringList{"enc"} + common, plain);
            ASSERT_TRUE(theirs);
            EXPECT_EQ(*ours, *theirs);
            auto back = runOpenssl(QStringList{"enc", "-d"} + common, *ours);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, plain);
            // Compares an optional with a plain value. A failed decryption is unset and therefore
            // unequal, even when the plain text is empty.
            EXPECT_EQ(key.decrypt(*theirs, iv), plain);
        }
    }
}

TEST(CryptoAes, RefusesBadKeysAndBadCipherTexts)
{
    // AES takes 16, 24 or 32 bytes, not 20. The object is still built; it reports the problem
    // through isValid() and error() and refuses to encrypt.
    Crypto::AesCbcKey badKey(QByteArray(20, 'k'));
    EXPECT_FALSE(badKey.isValid());
    EXPECT_FALSE(badKey.error().isEmpty());
    EXPECT_FALSE(badKey.encrypt("text", QByteArray(16, '\0')));

    Crypto::AesCbcKey key(QByteArray(32, 'k'));
    const QByteArray iv(16, '\0');
    // 14 bytes of text give a single block of 16, so the 15 bytes tried below are an incomplete
    // block.
    auto cipher = key.encrypt("attack at dawn", iv);
    ASSERT_TRUE(cipher);

    QString error;
    EXPECT_FALSE(key.decrypt(QByteArray(), iv, &error));
    EXPECT_FALSE(key.decrypt(cipher->left(15), iv));
    EXPECT_FALSE(key.decrypt(*cipher, QByteArray(8, '\0')));
    // With this wrong key the last block does not end in valid padding.
    Crypto::AesCbcKey otherKey(QByteArray(32, 'j'));
    // Both keys are fixed, so the result is the same in every run. With random keys, roughly one
    // wrong key in 256 would happen to give an ending that looks like valid padding.
    EXPECT_FALSE(otherKey.decrypt(*cipher, iv, &error));
    EXPECT_FALSE(error.isEmpty());
    // The refusals above must not have spoiled the key object: it still decrypts the good text.
    EXPECT_EQ(key.decrypt(*cipher, iv), QByteArray("attack at dawn"));
}

TEST(CryptoRandom, GivesFreshBytesOfTheAskedLength)
{
    auto a = Crypto::randomBytes(16);
    auto b = Crypto::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16);
    // Two honest draws of 16 bytes are equal with a chance of one in 2 to the power of 128, so
    // this does not fail by accident.
    EXPECT_NE(*a, *b);
    // Asking for no bytes succeeds with an empty array, while a negative length fails. An unset
    // result would not compare equal to the empty array.
    EXPECT_EQ(Crypto::randomBytes(0), QByteArray());
    EXPECT_FALSE(Crypto::randomBytes(-1));
}

// The client may return from main while a connection thread still encrypts, or is still ending
// (QThread::wait() returns before a thread's thread-local destructors have run). OpenSSL must not
// free at exit what such a thread still uses: with its exit clean-up, about one run of this
// program in three reports a use after free from the working thread. Each run is a fresh race.
// The program loads OpenSSL at its thread's first key, as the client does, and ends while that
// thread still encrypts.
TEST(CryptoLibrary, IsLoadedOnFirstUseAndAProcessEndsCleanlyWhileAThreadStillEncrypts)
{
    // If one run in three shows the fault, eight runs all miss it with a chance of about 4
    // percent, (2/3) to the power of 8.
    for (int run = 0; run < 8; ++run) {
        QProcess program;
        // Sanitizers write to standard error by default; merged, one readAll gets their reports
        // along with the normal output.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QUOR_END_WHILE_ENCRYPTING), {});
        // A sanitizer report from the thread can deadlock against the leak check at exit.
        const bool ended = program.waitForFinished(60000);
        // A program that could not be started also ends up here, since waiting for it fails too.
        // After kill, the second wait lets the process really end before its output is collected
        // for the message.
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(program.readAll());
        ASSERT_TRUE(ended) << "run " << run << " did not end:\n" << output.toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        // Searched for in addition to the exit code, because a sanitizer can be set to report a
        // problem and let the program carry on.
        EXPECT_FALSE(output.contains(QLatin1String("Sanitizer"))) << output.toStdString();
    }
}
