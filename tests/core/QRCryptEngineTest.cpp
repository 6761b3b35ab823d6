// The engine manager: the engine table, making engines by name, and the protection of stored keys
// (checked against the openssl tool run with the built-in passphrase).
#include "Base64.h"
#include "CryptTestTools.h"
#include "QRAESEngine.h"
#include "QRCryptManager.h"
#include "QRMIRCryption.h"

namespace {

QRCryptManager& manager()
{
    return QRCryptManager::sharedCryptManager();
}

} // namespace

TEST(QRCryptManager, ListsTheEnginesInMenuOrder)
{
    // The order is part of the check: the list is compared as a whole, so moving an engine fails
    // the test.
    const QStringList names = {"MIRCryption", "AES 128bits", "AES 192bits", "AES 256bits"};
    EXPECT_EQ(QRCryptManager::availableEngines(), names);

    // A QVariantMap sorts by key and cannot keep the menu order, so rows are looked up by name.
    const QVariantMap info = QRCryptManager::enginesInfo();
    const QStringList classes = {"QRMIRCryption", "QRAES128Engine", "QRAES192Engine",
                                 "QRAES256Engine"};
    ASSERT_EQ(info.size(), 4);
    for (int i = 0; i < names.size(); ++i) {
        const QVariantMap row = info.value(names[i]).toMap();
        EXPECT_EQ(row.value("QRCryptEngineClass").toString(), classes[i]);
        EXPECT_EQ(row.value("QRCryptEngineName").toString(), names[i]);
        auto engine = manager().newCryptEngineWithName(names[i], "k", "");
        ASSERT_TRUE(engine) << names[i].toStdString();
        EXPECT_EQ(engine->engineName(), names[i]);
    }
    // The table's class names are only strings; the casts check which class the manager really
    // makes.
    EXPECT_TRUE(std::dynamic_pointer_cast<QRMIRCryption>(
        manager().newCryptEngineWithName("MIRCryption", "k", "")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QRAES256Engine>(
        manager().newCryptEngineWithName("AES 256bits", "k", "")));
}

TEST(QRCryptManager, UnknownNamesGiveNoEngine)
{
    // The last name differs from a valid one by a trailing space, so names must match exactly,
    // with no trimming.
    for (const char* name : {"Blowfish", "", "AES 512bits", "MIRCryption "})
        EXPECT_FALSE(manager().newCryptEngineWithName(QString::fromLatin1(name), "k", "k"))
            << name;
}

TEST(QRCryptManager, OneKeyServesBothDirections)
{
    // With the decoding key left empty, the encoding key has to serve for both, as the expectation
    // on decodingKey() shows.
    auto engine = manager().newCryptEngineWithName("AES 256bits", "k1", "");
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->canEncrypt() && engine->canDecrypt());
    EXPECT_EQ(engine->decodingKey(), QStringLiteral("k1"));
    QString wire;
    QString plain;
    ASSERT_EQ(engine->encryptString("round trip", wire), QRCryptEngine::StatusSuccess);
    EXPECT_EQ(engine->decryptString(wire, plain), QRCryptEngine::StatusSuccess);
    EXPECT_EQ(plain, QStringLiteral("round trip"));

    // No key still gives an engine, unlike an unknown name. It can do neither direction and says
    // so through lastError(), so callers must check more than the pointer.
    auto keyless = manager().newCryptEngineWithName("MIRCryption", "", "");
    ASSERT_TRUE(keyless);
    EXPECT_FALSE(keyless->canEncrypt() || keyless->canDecrypt());
    EXPECT_FALSE(keyless->lastError().isEmpty());
    keyless->clearLastError();
    EXPECT_TRUE(keyless->lastError().isEmpty());
}

TEST(QRCryptManager, ProtectedKeysComeBackUnchanged)
{
    // The set covers a prefix with mixed case, a key longer than one cipher block, and text beyond
    // ASCII including a character that takes two QChars.
    const QString keys[] = {"secret key", "cbc:Mixed Case", QString(200, QLatin1Char('k')),
                            QStringLiteral("\u00fc\u00f1\u00ee\u00e7\u00f8d\u00e9 \U0001F511")};
    for (const QString& key : keys) {
        const auto stored = manager().cryptString(key, true);
        ASSERT_TRUE(stored);
        EXPECT_NE(*stored, key);
        EXPECT_TRUE(QuorExtension::decodeFromBase64(stored->toLatin1()));
        EXPECT_EQ(manager().cryptString(*stored, false), key);
    }
    // Empty input gives no result in either direction, which is why a context cannot store an
    // engine whose encoding key is empty.
    EXPECT_FALSE(manager().cryptString("", true));
    EXPECT_FALSE(manager().cryptString("", false));
    EXPECT_FALSE(manager().cryptString("not a stored key", false));
    // This one is valid Base64 for sixteen bytes, one whole AES block, so it passes the decoding
    // step and has to be refused later.
    EXPECT_FALSE(manager().cryptString("AAAAAAAAAAAAAAAAAAAAAA==", false));
}

TEST(QRCryptManager, ProtectionIsAes256UnderTheBuiltInPassphrase)
{
    REQUIRE_OPENSSL_TOOL();
    // 32 bytes are the 256 bits that the test's name speaks of.
    const auto key = CryptTestTools::opensslPbkdf2Key("vento della roccia", 32);
    ASSERT_TRUE(key);
    const auto theirs = CryptTestTools::opensslAesCbc(*key, "secret key", false);
    ASSERT_TRUE(theirs);
    // The tool's output is trimmed of its line end. Comparing whole texts works because the same
    // key gives the same protected text each time; a change of cipher or derivation would fail
    // here and leave keys stored earlier unreadable.
    EXPECT_EQ(manager().cryptString("secret key", true), QString::fromLatin1(theirs->trimmed()));
}

TEST(QRCryptManager, StoredKeysRemakeAnEngineThatWorksTheSameWay)
{
    // What a context stores and a later run restores: the engine's name and its keys.
    auto original = manager().newCryptEngineWithName("MIRCryption", "CBC:channel key", "");
    ASSERT_TRUE(original);
    // What is stored must include the "CBC:" prefix, since the engine made again from it has
    // nothing else to tell it the mode.
    const auto storedKey = manager().cryptString(original->encodingKey(), true);
    ASSERT_TRUE(storedKey);
    const auto restoredKey = manager().cryptString(*storedKey, false);
    ASSERT_TRUE(restoredKey);
    auto restored = manager().newCryptEngineWithName(original->engineName(), *restoredKey, "");
    ASSERT_TRUE(restored);

    QString wire;
    ASSERT_EQ(restored->encryptString("still CBC", wire), QRCryptEngine::StatusSuccess);
    // The asterisk after "+OK " marks a CBC message, so this shows that the mode survived storage
    // as well as the key.
    EXPECT_TRUE(wire.startsWith(QStringLiteral("+OK *")));
    QString plain;
    // The original engine reads what the restored one wrote, which needs the same key and the same
    // mode on both sides.
    EXPECT_EQ(original->decryptString(wire, plain), QRCryptEngine::StatusSuccess);
    EXPECT_EQ(plain, QStringLiteral("still CBC"));
}
