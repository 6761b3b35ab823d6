// The value converter's script half: QVariant trees as script values and back. Built into the
// scripts module, which alone links Qt Qml.
#include "PWConversion.h"

#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QStringList>
#include <QUrl>
#include <cmath>

namespace {

// Carries values between QVariant trees and JavaScript values with two recursive functions that
// keep nothing between calls. toScriptValue chooses by the stored type and builds arrays and
// objects in the engine it is given; fromScriptValue tests the special kinds before plain objects,
// because arrays, dates and functions are objects too. This test decides which script numbers come
// back as int: NaN, infinities, fractions and minus zero are turned down, since an int would lose
// them, so 5.0 gives int 5 while -0.0 stays a double.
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
    // Kept unsigned, so 4294967295 does not turn into -1.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QJSValue(value.toUInt());
    // JavaScript numbers are doubles, exact for whole numbers only up to 2^53: 9007199254740993
    // arrives as 9007199254740992.
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return QJSValue(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
    // Bytes are read as UTF-8 text, so binary data does not survive this conversion.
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
    // Takes other list types, such as a QList<int>. The new QVariant holds a QVariantList, so the
    // second call ends in that case above and does not come back here.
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
        // 3 gives an int, while 3.5 and 3000000000 stay doubles.
        if (isWhole32(number))
            return int(number);
        return number;
    }
    if (value.isString())
        return value.toString();
    if (value.isDate())
        return value.toDateTime();
    // Must come before the object test below, which would turn these into maps of their
    // properties.
    if (value.isError() || value.isCallable() || value.isRegExp())
        return value.toString();
    if (value.isArray()) {
        const quint32 length = value.property(QStringLiteral("length")).toUInt();
        QVariantList list;
        list.reserve(length);
        // Holes read as undefined and become invalid values, so positions hold: [1,,3] gives three
        // items.
        for (quint32 i = 0; i < length; ++i)
            list.append(fromScriptValue(value.property(i)));
        return list;
    }
    if (value.isObject()) {
        QVariantMap map;
        // Walks the object's own properties, not those of its prototype. The map sorts them by
        // key, so the script's order is lost.
        QJSValueIterator it(value);
        while (it.hasNext()) {
            it.next();
            map.insert(it.name(), fromScriptValue(it.value()));
        }
        return map;
    }
    return value.toVariant();
}

} // namespace PWConversion
