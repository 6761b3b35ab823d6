/*
 * Builds ignore entries, numbers them and turns them to and from their stored form. The default
 * and three-argument constructors draw a new serial number; fromPropertyList uses the private one,
 * which draws none, for values it refuses, so these keep the number 0. Stored bits pass through
 * storedBits, which tells an absent value (0) from an unreadable one (nullopt).
 */
#include "QRIgnore.h"

#include <QVariantMap>
#include <atomic>
#include <limits>
#include <optional>

namespace {

const QString NickKey = QStringLiteral("Nick");
const QString TypeKey = QStringLiteral("Type");
const QString DontKey = QStringLiteral("Dont");

int nextUniqueID()
{
    // Counts from 1, as 0 marks an invalid entry; only uniqueness matters, so relaxed order is
    // enough.
    static std::atomic<int> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Bits stored by this program are 32-bit values written as integers (-1 for "NONE"). Anything
// else (text, a real, a value outside 32 bits) was not written by us and does not read.
std::optional<int> storedBits(const QVariant& value)
{
    if (!value.isValid())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: {
        const qlonglong bits = value.toLongLong();
        // Accepts -2147483648 to 4294967295; the upper half wraps, so 4294967295 reads as -1, the
        // same 32 bits.
        if (bits < std::numeric_limits<int>::min() || bits > qlonglong(std::numeric_limits<quint32>::max()))
            return std::nullopt;
        // An unsigned writer may have kept all bits set as 0xFFFFFFFF.
        return int(quint32(bits));
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong bits = value.toULongLong();
        if (bits > std::numeric_limits<quint32>::max())
            return std::nullopt;
        return int(quint32(bits));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QRIgnore::QRIgnore() : m_uniqueID(nextUniqueID()) {}

QRIgnore::QRIgnore(const QString& nick, int types, int dontTypes)
    : m_uniqueID(nextUniqueID()), m_nick(nick), m_types(types), m_dontTypes(dontTypes)
{
}

QRIgnore QRIgnore::copy() const
{
    return QRIgnore(m_nick, m_types, m_dontTypes);
}

QString QRIgnore::senderMask(const QString& text)
{
    // The "!" test comes first, because a full mask can hold an "@" as well: "a!b@c" stays, "b@c"
    // becomes "*!b@c" and "a" becomes "a!*@*".
    if (text.isEmpty() || text.contains(u'!'))
        return text;
    if (text.contains(u'@'))
        return QStringLiteral("*!") + text;
    return text + QStringLiteral("!*@*");
}

void QRIgnore::setNick(const QString& nick)
{
    if (!nick.isEmpty())
        m_nick = nick;
}

QVariantMap QRIgnore::propertyList() const
{
    return {{NickKey, m_nick}, {TypeKey, qlonglong(m_types)}, {DontKey, qlonglong(m_dontTypes)}};
}

QRIgnore QRIgnore::fromPropertyList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return QRIgnore(Invalid{});
    const QVariantMap map = value.toMap();
    const QVariant nick = map.value(NickKey);
    const std::optional<int> types = storedBits(map.value(TypeKey));
    const std::optional<int> dontTypes = storedBits(map.value(DontKey));
    // !types asks whether the bits were readable, not whether they are zero, so a stored 0 passes.
    if (nick.typeId() != QMetaType::QString || nick.toString().isEmpty() || !types || !dontTypes)
        return QRIgnore(Invalid{});
    return QRIgnore(nick.toString(), *types, *dontTypes);
}
