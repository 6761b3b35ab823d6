// The value converter between QVariant trees, script values and D-Bus values.
#include "PWConversion.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QStringList>
#include <QUrl>
#include <cmath>

namespace {

QVariant fromDBusArgument(const QDBusArgument& argument);

// One element of a D-Bus container, whatever its kind.
QVariant readDBusElement(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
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
            const QString key = readDBusElement(argument).toString();
            map.insert(key, readDBusElement(argument));
            argument.endMapEntry();
        }
        argument.endMap();
        return map;
    }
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

bool isWhole32(double number)
{
    return std::isfinite(number) && number == std::trunc(number) && number >= -2147483648.0 && number <= 2147483647.0
        && !(number == 0 && std::signbit(number));
}

} // namespace

namespace PWConversion {

QJSValue toScriptValue(QJSEngine& engine, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJSValue(QJSValue::NullValue);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJSValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QJSValue(value.toInt());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QJSValue(value.toUInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return QJSValue(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
        return QJSValue(value.toString());
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        return QJSValue(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return engine.toScriptValue(value.toDateTime());
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        QJSValue array = engine.newArray(quint32(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            array.setProperty(quint32(i), list.at(i));
        return array;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QJSValue array = engine.newArray(quint32(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            array.setProperty(quint32(i), toScriptValue(engine, list.at(i)));
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QJSValue object = engine.newObject();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.setProperty(it.key(), toScriptValue(engine, it.value()));
        return object;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QJSValue object = engine.newObject();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            object.setProperty(it.key(), toScriptValue(engine, it.value()));
        return object;
    }
    default:
        break;
    }
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString)
        return toScriptValue(engine, QVariant(value.toList()));
    if (value.canConvert<QString>())
        return QJSValue(value.toString());
    return QJSValue(QJSValue::UndefinedValue);
}

QVariant fromScriptValue(const QJSValue& value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isBool())
        return value.toBool();
    if (value.isNumber()) {
        const double number = value.toNumber();
        if (isWhole32(number))
            return int(number);
        return number;
    }
    if (value.isString())
        return value.toString();
    if (value.isDate())
        return value.toDateTime();
    if (value.isError() || value.isCallable() || value.isRegExp())
        return value.toString();
    if (value.isArray()) {
        const quint32 length = value.property(QStringLiteral("length")).toUInt();
        QVariantList list;
        list.reserve(length);
        for (quint32 i = 0; i < length; ++i)
            list.append(fromScriptValue(value.property(i)));
        return list;
    }
    if (value.isObject()) {
        QVariantMap map;
        QJSValueIterator it(value);
        while (it.hasNext()) {
            it.next();
            map.insert(it.name(), fromScriptValue(it.value()));
        }
        return map;
    }
    return value.toVariant();
}

QVariant toDBus(const QVariant& value)
{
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
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    default:
        break;
    }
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
    return QString::fromLatin1(bytes, 4);
}

quint32 fourCharCodeFromString(const QString& text, bool* ok)
{
    const bool fits = text.size() == 4 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 256; });
    if (ok)
        *ok = fits;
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
