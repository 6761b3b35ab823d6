// The value converter between QVariant trees and D-Bus values, and the four-character codes. The
// script values' half is PWConversionScript.cpp, built into the scripts module with Qt Qml.
#include "PWConversion.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace {

// Converts QVariant trees into values that Qt can put in a D-Bus message and back, and packs
// four-character codes into 32-bit numbers. toDBus recurses on the way out and wraps the elements
// of maps and lists in QDBusVariant; fromDBus recurses on the way in and unwraps them. Containers
// that arrive still marshalled go through fromDBusArgument and readDBusElement, which call each
// other until plain values are left. A QDBusArgument is read as a stream, so elements must be
// taken in order, between matching begin and end calls.
QVariant fromDBusArgument(const QDBusArgument& argument);

// One element of a D-Bus container, whatever its kind.
QVariant readDBusElement(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        // asVariant also moves the stream past the element. A variant comes out as a QDBusVariant
        // that may hold another container, so fromDBus has to look inside it.
        return PWConversion::fromDBus(argument.asVariant());
    default:
        return fromDBusArgument(argument);
    }
}

QVariant fromDBusArgument(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(readDBusElement(argument));
        argument.endArray();
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // The key comes first in the stream, so it must be read before the value. Keys become
            // text whatever their D-Bus type: the number 5 is stored under "5".
            const QString key = readDBusElement(argument).toString();
            map.insert(key, readDBusElement(argument));
            argument.endMapEntry();
        }
        argument.endMap();
        return map;
    }
    // Fields have no names on the bus, so a structure of 3 and "a" becomes the list [3, "a"], just
    // as an array would.
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(readDBusElement(argument));
        argument.endStructure();
        return fields;
    }
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return PWConversion::fromDBus(argument.asVariant());
    default:
        return {};
    }
}

} // namespace

namespace PWConversion {

QVariant toDBus(const QVariant& value)
{
    // Reached by recursion too, so an empty value inside a map or list keeps its key or position.
    // fromDBus gives it back as empty text, not as an invalid value.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), QVariant::fromValue(QDBusVariant(toDBus(it.value()))));
        return out;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap out;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), QVariant::fromValue(QDBusVariant(toDBus(it.value()))));
        return out;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QVariantList out;
        out.reserve(list.size());
        for (const QVariant& item : list)
            out.append(QVariant::fromValue(QDBusVariant(toDBus(item))));
        return out;
    }
    case QMetaType::QStringList:
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QByteArray:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value;
    // D-Bus has no single-precision type, and the width of long depends on the platform, so these
    // three are widened to types D-Bus carries.
    case QMetaType::Float:
        return double(value.toFloat());
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        return url.isLocalFile() ? url.toLocalFile() : url.toString();
    }
    // D-Bus has no date type; the text stays text when it comes back through fromDBus.
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    default:
        break;
    }
    // This type's ID is only known at run time, so it can't be a case label. Unwrapping before
    // converting keeps a value from being wrapped twice.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return toDBus(value.value<QDBusVariant>().variant());
    return value.toString();
}

QVariant fromDBus(const QVariant& value)
{
    const int type = value.userType();
    if (type == qMetaTypeId<QDBusArgument>())
        return fromDBusArgument(value.value<QDBusArgument>());
    if (type == qMetaTypeId<QDBusVariant>())
        return fromDBus(value.value<QDBusVariant>().variant());
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    // The elements may be wrapped, as toDBus leaves them, so each one is converted again.
    if (type == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : value.toList())
            out.append(fromDBus(item));
        return out;
    }
    if (type == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), fromDBus(it.value()));
        return out;
    }
    return value;
}

QString stringFromFourCharCode(quint32 code)
{
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    // The length is given, so a zero byte in the code does not end the text early.
    return QString::fromLatin1(bytes, 4);
}

quint32 fourCharCodeFromString(const QString& text, bool* ok)
{
    // A character above 255 would spill into its neighbour's byte when shifted. The size is tested
    // first, and at() below relies on it.
    const bool fits = text.size() == 4 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 256; });
    if (ok)
        *ok = fits;
    // Four zero characters also give 0, so only ok tells that code from a failure.
    if (!fits)
        return 0;
    return (quint32(text.at(0).unicode()) << 24) | (quint32(text.at(1).unicode()) << 16)
        | (quint32(text.at(2).unicode()) << 8) | quint32(text.at(3).unicode());
}

QVariantMap eventIdentifier(quint32 eventClass, quint32 eventID)
{
    return {{QStringLiteral("EventClass"), eventClass}, {QStringLiteral("EventID"), eventID}};
}

} // namespace PWConversion
