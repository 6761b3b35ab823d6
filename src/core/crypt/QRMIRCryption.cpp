#include "QRMIRCryption.h"

#include "Base64.h"
#include "Crypto.h"
#include "SysLog.h"

#include <array>
#include <cstdint>

namespace {

const QLatin1String kCbcPrefix("cbc:");
const QLatin1String kOkPrefix("+OK ");
const QLatin1String kMcpsPrefix("mcps ");
constexpr int kBlock = Crypto::BlowfishKey::blockSize;
constexpr int kCharsPerBlock = 12;
static_assert(QRMIRCryption::maxKeyBytes == Crypto::BlowfishKey::maxKeyLength);

// FiSH's base64 alphabet; each 32-bit half of a block is written as 6 characters of it, least
// significant bits first.
const char kAlphabet[] = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Index of c in kAlphabet, or -1.
int alphabetIndex(QChar c)
{
    static const std::array<int8_t, 128> table = [] {
        std::array<int8_t, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[uint8_t(kAlphabet[i])] = int8_t(i);
        return t;
    }();
    const char16_t u = c.unicode();
    return u < 128 ? table[u] : -1;
}

void appendHalf(QString& out, uint32_t half)
{
    for (int i = 0; i < 6; ++i) {
        out.append(QLatin1Char(kAlphabet[half & 0x3f]));
        half >>= 6;
    }
}

// Reads 6 characters back into a 32-bit half; bits past 31 fall away as in every FiSH peer.
std::optional<uint32_t> readHalf(QStringView chars)
{
    uint64_t half = 0;
    for (int k = 0; k < 6; ++k) {
        const int v = alphabetIndex(chars[k]);
        if (v < 0)
            return std::nullopt;
        half |= uint64_t(v) << (6 * k);
    }
    return uint32_t(half & 0xffffffffu);
}

uint32_t readBigEndian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void writeBigEndian(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (24 - 8 * i)) & 0xff);
}

// Splits a key as given into its mode and the key proper.
struct ParsedKey {
    QString key;
    bool cbc = false;
};

ParsedKey parseKey(const QString& given)
{
    // A key of exactly "cbc:" is an ECB key of four characters.
    if (given.size() > kCbcPrefix.size() && given.startsWith(kCbcPrefix, Qt::CaseInsensitive))
        return {given.mid(kCbcPrefix.size()), true};
    return {given, false};
}

// The Blowfish key: the key's UTF-8 bytes up to the first NUL. Null when none are left, or when
// there are more than the cipher takes (error then says so).
std::shared_ptr<const Crypto::BlowfishKey> makeSchedule(const QString& key, QString& error)
{
    QByteArray bytes = key.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (bytes.size() > QRMIRCryption::maxKeyBytes) {
        error = QStringLiteral("The key is %1 bytes long: a Blowfish key is at most %2 bytes")
                    .arg(bytes.size())
                    .arg(QRMIRCryption::maxKeyBytes);
        return nullptr;
    }
    if (bytes.isEmpty())
        return nullptr;
    return std::make_shared<const Crypto::BlowfishKey>(bytes);
}

QByteArray paddedToBlock(QByteArray data)
{
    const qsizetype rest = data.size() % kBlock;
    if (rest != 0)
        data.append(kBlock - rest, '\0');
    return data;
}

QByteArray upToFirstZero(QByteArray data)
{
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return data;
}

} // namespace

QRMIRCryption::QRMIRCryption(const QString& encodingKey, const QString& decodingKey)
{
    const KeyPair keys = presentKeys(encodingKey, decodingKey);
    m_givenEncodingKey = keys.encoding;
    m_givenDecodingKey = keys.decoding;

    const ParsedKey enc = parseKey(keys.encoding);
    const ParsedKey dec = parseKey(keys.decoding);
    m_encryptKey = enc.key;
    m_encryptCBC = enc.cbc;
    m_decryptKey = dec.key;
    m_decryptCBC = dec.cbc;
    m_fencKey = makeSchedule(m_encryptKey, m_keyError);
    m_fdecKey = m_decryptKey == m_encryptKey ? m_fencKey : makeSchedule(m_decryptKey, m_keyError);
}

QRMIRCryption::~QRMIRCryption() = default;

QString QRMIRCryption::staticEngineName()
{
    return QStringLiteral("MIRCryption");
}

QString QRMIRCryption::staticEngineDescription()
{
    return QStringLiteral(
        "Popular cryptographic engine based on the old Blowfish encryption algorithm."
        "The text is first encrypted with Blowfish ECB/CBC mode and then converted to base64 "
        "notation.The keys used have variable length and are specified as character strings."
        "You can specify keys long up to 72 bytes (576 bits). If only one key is provided, this "
        "engine will use it for both encrypting and decrypting.This engine works in ECB mode by "
        "default: if you want to use CBC mode you must prefix your key(s) with \"cbc:\".");
}

int QRMIRCryption::encryptString(const QString& plain, QString& output) const
{
    if (!m_fencKey) {
        setLastError(m_keyError.isEmpty() ? QStringLiteral("No key to encrypt with") : m_keyError);
        return StatusEncryptFailed;
    }
    const QByteArray bytes = plain.toUtf8();
    const std::optional<QString> wire = m_encryptCBC ? encryptCbc(bytes) : encryptEcb(bytes);
    if (!wire)
        return StatusEncryptFailed;
    if (exceedsMaxEncryptLength(*wire))
        return StatusEncryptFailed;
    output = *wire;
    return StatusSuccess;
}

std::optional<QString> QRMIRCryption::encryptEcb(QByteArray plain) const
{
    plain = paddedToBlock(std::move(plain));
    if (!m_fencKey->encryptEcb(plain)) {
        setLastError(QStringLiteral("Blowfish encryption failed"));
        return std::nullopt;
    }
    QString wire;
    wire.reserve(kOkPrefix.size() + plain.size() / kBlock * kCharsPerBlock);
    wire.append(kOkPrefix);
    for (qsizetype i = 0; i < plain.size(); i += kBlock) {
        appendHalf(wire, readBigEndian(plain.constData() + i + 4));   // R first, then L
        appendHalf(wire, readBigEndian(plain.constData() + i));
    }
    return wire;
}

std::optional<QString> QRMIRCryption::encryptCbc(const QByteArray& plain) const
{
    // The first block stands in for the vector and is dropped by every receiver; random bytes
    // keep equal lines from giving equal wire texts, across runs as well.
    std::optional<QByteArray> buffer = Crypto::randomBytes(kBlock);
    if (!buffer) {
        setLastError(QStringLiteral("No random bytes for the CBC starting block"));
        return std::nullopt;
    }
    buffer->append(plain);
    *buffer = paddedToBlock(std::move(*buffer));
    const QByteArray zeroVector(kBlock, '\0');
    if (!m_fencKey->encryptCbc(*buffer, zeroVector)) {
        setLastError(QStringLiteral("Blowfish encryption failed"));
        return std::nullopt;
    }
    return kOkPrefix + QLatin1Char('*')
        + QString::fromLatin1(QuorExtension::encodeBase64(*buffer));
}

int QRMIRCryption::decryptString(const QString& wire, QString& output) const
{
    QStringView rest;
    if (wire.startsWith(kMcpsPrefix))
        rest = QStringView(wire).mid(kMcpsPrefix.size());
    else if (wire.startsWith(kOkPrefix))
        rest = QStringView(wire).mid(kOkPrefix.size());
    else {
        output = wire;
        return StatusNotEncrypted;
    }
    if (!m_fdecKey) {
        setLastError(m_keyError.isEmpty() ? QStringLiteral("No key to decrypt with") : m_keyError);
        return StatusDecryptFailed;
    }
    // Peers and servers leave stray spaces or tabs around the encrypted text; they are never
    // part of it, and the strict group check below would otherwise refuse a good line.
    rest = rest.trimmed();

    std::optional<QByteArray> plain;
    if (m_decryptCBC && rest.startsWith(QLatin1Char('*'))) {
        plain = decryptCbc(rest.mid(1));
    } else {
        if (m_decryptCBC)
            SysLog::log(QStringLiteral("WARNING: Specified a CBC key but the incoming message "
                                       "doesn't seem to be a CBC one"));
        plain = decryptEcb(rest);
    }
    if (!plain || plain->isEmpty()) {
        setLastError(QStringLiteral("The message could not be decrypted"));
        return StatusDecryptFailed;
    }
    output = textFromDecryptedBytes(*plain);
    return StatusSuccess;
}

std::optional<QByteArray> QRMIRCryption::decryptEcb(QStringView text) const
{
    // Every sender writes whole 12-character groups of the alphabet; anything else is not an
    // encrypted line (or one cut short), and guessing at it would only show garbage.
    if (text.isEmpty() || text.size() % kCharsPerBlock != 0)
        return std::nullopt;
    QByteArray data(text.size() / kCharsPerBlock * kBlock, Qt::Uninitialized);
    for (qsizetype g = 0; g < text.size() / kCharsPerBlock; ++g) {
        const QStringView group = text.mid(g * kCharsPerBlock, kCharsPerBlock);
        const std::optional<uint32_t> right = readHalf(group.left(6));
        const std::optional<uint32_t> left = readHalf(group.mid(6));
        if (!right || !left)
            return std::nullopt;
        writeBigEndian(data.data() + g * kBlock, *left);
        writeBigEndian(data.data() + g * kBlock + 4, *right);
    }
    if (!m_fdecKey->decryptEcb(data))
        return std::nullopt;
    return upToFirstZero(std::move(data));
}

std::optional<QByteArray> QRMIRCryption::decryptCbc(QStringView text) const
{
    const std::optional<QByteArray> decoded =
        QuorExtension::decodeFromBase64(text.toLatin1());
    // A CBC text holds the starting block and at least one block of text, in whole blocks.
    if (!decoded || decoded->size() < 2 * kBlock || decoded->size() % kBlock != 0)
        return std::nullopt;
    QByteArray data = *decoded;
    if (!m_fdecKey->decryptCbc(data, QByteArray(kBlock, '\0')))
        return std::nullopt;
    return upToFirstZero(data.mid(kBlock));
}
