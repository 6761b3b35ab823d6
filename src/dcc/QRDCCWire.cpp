/*
 * Builds the texts of DCC requests and reads the fields of those a peer sends; the only state is
 * the unfinished acknowledgement an AckReader keeps between calls. The builders put text together
 * and add optional parts (the TLS letter, a passive token, a size) when present. The number
 * readers strip a field with trimmedField first, then answer a limit, 0 or nullopt for what does
 * not fit, so that no value wraps around. Names read from a peer go through withoutHidden both for
 * display (shownName) and for storage (safeFileName).
 */
#include "QRDCCWire.h"

#include "QRNetUtils.h"
#include "QuorExtension.h"

#include <QFileInfo>
#include <cmath>

namespace QRDCCWire {

QString typeWord(const QString& base, bool useSSL, bool turbo)
{
    QString word = base;
    // S is put in front first and T after it, so that T ends up outermost: RECV with both becomes
    // TSRECV.
    if (useSSL)
        word.prepend(u'S');
    if (turbo)
        word.prepend(u'T');
    return word;
}

QString offeredName(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    name.replace(u' ', u'_');
    return name;
}

QString ctcpLine(const QString& nick, const QString& request)
{
    return QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :\x01") + request + u'\x01';
}

QString ctcpReplyLine(const QString& nick, const QString& reply)
{
    return QStringLiteral("NOTICE ") + nick + QStringLiteral(" :\x01") + reply + u'\x01';
}

QString rejectReply(const QString& type, const QString& argument)
{
    return QStringLiteral("DCC REJECT %1 %2").arg(type, argument);
}

QString fileOfferRequest(const QString& type, const QString& name, quint32 address, int port, quint64 size)
{
    return QStringLiteral("DCC %1 %2 %3 %4 %5").arg(type, name).arg(address).arg(port).arg(size);
}

QString chatOfferRequest(bool useSSL, quint32 address, int port)
{
    return QStringLiteral("DCC %1CHAT CHAT %2 %3").arg(useSSL ? QStringLiteral("S") : QString()).arg(address).arg(port);
}

namespace {

QString withToken(QString request, const QString& token)
{
    // An empty token adds nothing, not even a blank, so the request then ends at its last field.
    if (!token.isEmpty())
        request += u' ' + token;
    return request;
}

} // namespace

QString resumeRequest(const QString& name, int port, quint64 position, const QString& token)
{
    return withToken(QStringLiteral("DCC RESUME %1 %2 %3").arg(name).arg(port).arg(position), token);
}

QString acceptRequest(const QString& name, int port, quint64 position, const QString& token)
{
    return withToken(QStringLiteral("DCC ACCEPT %1 %2 %3").arg(name).arg(port).arg(position), token);
}

QString passiveReply(const QString& type, const QString& name, quint32 address, int port, quint64 size,
                     const QString& token)
{
    const QString sent = name.contains(u' ') ? u'"' + name + u'"' : name;
    return withToken(fileOfferRequest(type, sent, address, port, size), token);
}

QString reverseSendRequest(const QString& type, const QString& name, quint64 size)
{
    return QStringLiteral("DCC %1 %2 %3").arg(type, name).arg(size);
}

QString getRequest(const QString& type, const QString& path, std::optional<qint64> size)
{
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.contains(u' '))
        name = u'"' + name + u'"';
    QString request = QStringLiteral("DCC %1 %2").arg(type, name);
    // Tested for presence, not for value: a size of 0 is still sent.
    if (size)
        request += u' ' + QString::number(*size);
    return request;
}

// Only the ends are stripped, each on its own: ("a b") gives a b, while a name such as a (1) loses
// its closing bracket. The second loop stops at from, so a field of nothing but these characters
// gives an empty text.
QString trimmedField(const QString& field)
{
    const auto strip = [](QChar c) { return c == u'(' || c == u')' || c == u'"'; };
    qsizetype from = 0;
    qsizetype to = field.size();
    while (from < to && strip(field[from]))
        ++from;
    while (to > from && strip(field[to - 1]))
        --to;
    return field.mid(from, to - from);
}

QString addressFromField(const QString& field)
{
    bool ok = false;
    const double value = trimmedField(field).toDouble(&ok);
    quint32 address = 0;
    // The bounds are tested before the cast, since converting a double outside the range of
    // quint32 is undefined. Infinity and NaN leave 0. A double holds every 32-bit number exactly,
    // so 3232235777 comes through unchanged.
    if (ok && std::isfinite(value))
        address = value <= 0 ? 0 : value >= 4294967295.0 ? 4294967295u : quint32(value);
    return QRNetUtils::IPAddressFromNetworkAddress(address);
}

std::optional<quint64> sizeFromField(const QString& field)
{
    const QString text = trimmedField(field);
    if (text.isEmpty())
        return std::nullopt;
    // Plain digits are read as an integer, because a double is exact only up to 2^53 and would
    // round a larger size. isDigit alone also accepts the digits of other scripts, hence the limit
    // of 128.
    bool digits = true;
    for (QChar c : text)
        digits = digits && c.isDigit() && c.unicode() < 128;
    if (digits) {
        bool ok = false;
        const quint64 exact = text.toULongLong(&ok);
        // With digits alone the reading can fail only by overflow: 18446744073709551616 gives
        // 2^64-1.
        return ok ? exact : std::numeric_limits<quint64>::max();
    }
    // Signs, fractions and exponents end up here: 1e3 gives 1000, 2.7 gives 2 and -5 gives 0.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || std::isnan(value))
        return std::nullopt;
    if (value <= 0)
        return 0;
    // As a double this constant is 2^64, so what passes on is below 2^64 and fits the cast.
    if (value >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return quint64(value);
}

int portFromField(const QString& field)
{
    bool ok = false;
    const int port = trimmedField(field).toInt(&ok);
    // 70000, -1 and plain text all give 0, which the caller cannot tell from a port 0 that was
    // really sent.
    return ok && port >= 0 && port <= 65535 ? port : 0;
}

namespace {

// Accepts 0 to 9 only, so a sign or a blank fails. The limit on digits keeps contactPort's toInt
// from overflowing: five digits are at most 99999.
bool isDecimal(const QString& text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

std::optional<int> contactPort(const QString& field)
{
    const QString text = trimmedField(field);
    if (!isDecimal(text, 5))
        return std::nullopt;
    const int port = text.toInt();
    return port >= 1024 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

// The field is not trimmed here, unlike in contactPort: a token in quotes or brackets is refused.
bool isPassiveToken(const QString& field) { return isDecimal(field, 20); }

QString withoutHidden(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    // Works on whole code points: a format character above U+FFFF is a surrogate pair in the
    // QString, and neither half alone has the category that drops it.
    const QList<uint> points = name.toUcs4();
    for (const uint point : points) {
        if (point < 0x20 || point == 0x7f || (point >= 0x80 && point < 0xa0) || point == 0x2028 || point == 0x2029)
            continue;
        // Format characters, and what is no character (lone surrogates, as 0xFFFD).
        if (QChar::category(char32_t(point)) == QChar::Other_Format)
            continue;
        if (QChar::requiresSurrogates(char32_t(point))) {
            clean.append(QChar(QChar::highSurrogate(char32_t(point))));
            clean.append(QChar(QChar::lowSurrogate(char32_t(point))));
        } else {
            clean.append(QChar(char16_t(point)));
        }
    }
    return clean;
}

QString shownName(const QString& name)
{
    // Cleaned before it is wrapped, so that an isolate mark inside name cannot close the isolate
    // put around it.
    const QString clean = withoutHidden(name);
    for (QChar c : clean)
        if (c.unicode() > 0x7e)
            return QuorExtension::bidiIsolate(clean);
    return clean;
}

QString elidedName(const QString& name, int maxCharacters)
{
    // Counted in code points, so that a cut never parts a surrogate pair. With maxCharacters 10
    // the mark takes 1, the tail (10 - 1) / 3 = 3 and the head 6. A limit below 3 leaves the name
    // uncut.
    const QList<uint> points = name.toUcs4();
    if (maxCharacters < 3 || points.size() <= maxCharacters)
        return name;
    // A third of the room for the end, which holds the extension.
    const qsizetype tail = (maxCharacters - 1) / 3;
    const qsizetype head = maxCharacters - 1 - tail;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), head) + QChar(0x2026)
        + QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + points.size() - tail), tail);
}

QString safeFileName(const QString& offered)
{
    const QString name = offered.mid(qMax(offered.lastIndexOf(u'/'), offered.lastIndexOf(u'\\')) + 1);
    // Hidden characters go before the ends are stripped: a zero-width one in front of a dot would
    // stop the loop below at once and the dot would stay.
    QString clean = withoutHidden(name);
    qsizetype from = 0;
    while (from < clean.size() && (clean[from] == u'.' || clean[from] == u'-' || clean[from].isSpace()))
        ++from;
    clean = clean.mid(from);
    while (!clean.isEmpty() && (clean.back() == u'.' || clean.back().isSpace()))
        clean.chop(1);
    // A name of more than 255 bytes cannot be made: cut it between characters, before its
    // extension (a short one), which says what the file is.
    const qsizetype dot = clean.lastIndexOf(u'.');
    // The 16 includes the dot. Only the last part counts (.gz of a.tar.gz); a longer one stays in
    // the stem and is cut with it.
    const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    QString stem = clean.left(clean.size() - extension.size());
    // Measured in UTF-8 bytes but cut in UTF-16 units, so once the low half of a pair is gone its
    // high half has to go too. 200 two-byte letters with .txt are 404 bytes and end as 125
    // letters, 254 bytes.
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > 255) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    clean = stem.isEmpty() ? QString() : stem + extension;
    return clean.isEmpty() ? QStringLiteral("dccrecvfilename") : clean;
}

bool sameOfferedName(const QString& a, const QString& b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    // Both sides are changed, so it does not matter which one has the blanks: My file.txt equals
    // my_file.txt.
    QString left = a;
    QString right = b;
    left.replace(u' ', u'_');
    right.replace(u' ', u'_');
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

void writeAck(quint64 total, char out[4])
{
    // From 4 GiB on the count starts over: 4294967301 keeps 5 and gives the bytes 0, 0, 0, 5.
    const quint32 low = quint32(total);
    out[0] = char(low >> 24);
    out[1] = char(low >> 16);
    out[2] = char(low >> 8);
    out[3] = char(low);
}

QByteArray ackBytes(quint64 total)
{
    char bytes[4];
    writeAck(total, bytes);
    return QByteArray(bytes, 4);
}

std::optional<quint32> AckReader::feed(const char* bytes, qsizetype length)
{
    std::optional<quint32> newest;
    for (qsizetype i = 0; i < length; ++i) {
        // m_partial and m_filled outlast the call: six bytes fed to an empty reader complete one
        // acknowledgement and leave two bytes waiting. m_filled is back at 0 after each fourth
        // byte, which keeps the index within m_partial.
        m_partial[m_filled++] = static_cast<unsigned char>(bytes[i]);
        if (m_filled == 4) {
            newest = (quint32(m_partial[0]) << 24) | (quint32(m_partial[1]) << 16) | (quint32(m_partial[2]) << 8)
                | quint32(m_partial[3]);
            m_filled = 0;
        }
    }
    return newest;
}

} // namespace QRDCCWire
