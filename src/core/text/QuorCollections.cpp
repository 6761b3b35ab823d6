/*
 * Joins lists of strings and stores typed values in variant maps. Both joins that skip empty
 * strings deal with a null separator first and then share one helper, the variant form after
 * picking out its string elements. The joins with a start index keep empty elements, and the
 * setters replace a value already stored under the key.
 */
#include "QuorCollections.h"

#include <algorithm>

namespace QuorExtension {

namespace {
QString joinNonEmpty(const QStringList& strings, const QString& separator)
{
    QString joined;
    bool first = true;
    for (const QString& string : strings) {
        if (string.isEmpty())
            continue;
        // The separator goes before each kept string but the first: "a", "", "b" with "," gives
        // "a,b".
        if (!first)
            joined += separator;
        joined += string;
        first = false;
    }
    return joined;
}
} // namespace

QString stringComponentsJoinedByString(const QStringList& array, const QString& separator)
{
    if (separator.isNull())
        return QString();
    return joinNonEmpty(array, separator);
}

QString stringComponentsJoinedByString(const QVariantList& array, const QString& separator)
{
    if (separator.isNull())
        return QString();
    QStringList strings;
    for (const QVariant& element : array) {
        if (element.typeId() == QMetaType::QString)
            strings.append(element.toString());
    }
    return joinNonEmpty(strings, separator);
}

QString componentsJoinedByString(const QStringList& array, const QString& separator, qsizetype start)
{
    start = std::max<qsizetype>(start, 0);
    if (start >= array.size())
        return QStringLiteral("");
    return array.mid(start).join(separator);
}

QString componentsJoinedByString(const QVariantList& array, const QString& separator, qsizetype start)
{
    start = std::max<qsizetype>(start, 0);
    QStringList strings;
    // Elements of other types are converted rather than skipped, so the number 5 joins as "5".
    for (qsizetype i = start; i < array.size(); ++i)
        strings.append(array[i].toString());
    return strings.join(separator);
}

void setInteger(QVariantMap& dictionary, const QString& key, int value)
{
    dictionary.insert(key, QVariant(value));
}

void setBool(QVariantMap& dictionary, const QString& key, bool value)
{
    dictionary.insert(key, QVariant(value));
}

void setFloat(QVariantMap& dictionary, const QString& key, float value)
{
    dictionary.insert(key, QVariant(value));
}

} // namespace QuorExtension
