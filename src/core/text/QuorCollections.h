#pragma once
// Array and dictionary helpers of the client: null-safe access, joining, and binary search and
// insertion in arrays kept sorted by a comparison. Containers are std::vector or QList.
//
// Identity: the search and removal functions look for the very object, not an equal one. Their
// elements are pointers (raw or std::shared_ptr) and identity is pointer equality, so among
// several users that sort alike the right one is found.
//
// A comparison is a callable compare(a, b) answering < 0 when a sorts before b, 0 when they
// sort alike and > 0 when a sorts after b.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace QuorExtension {

inline constexpr qsizetype NotFound = -1;

namespace CollectionsDetail {
template<typename T>
const void* identity(T* pointer) { return pointer; }
template<typename T>
const void* identity(const std::shared_ptr<T>& pointer) { return pointer.get(); }

// The stepping of the searches: the smallest power of two greater than the count.
inline qsizetype firstStep(qsizetype count)
{
    qsizetype step = 1;
    while (step <= count)
        step <<= 1;
    return step;
}
} // namespace CollectionsDetail

// Element 0, or nullopt for an empty array.
template<typename Container>
std::optional<typename Container::value_type> firstObject(const Container& array)
{
    if (array.empty())
        return std::nullopt;
    return array.front();
}

// The element at index, or the empty value of the element type ("" for strings, null for
// pointers) when index is not below the count.
template<typename Container>
typename Container::value_type safeObjectAtIndex(const Container& array, qsizetype index)
{
    if (index < 0 || index >= qsizetype(array.size()))
        return typename Container::value_type{};
    return array[index];
}
// Property-list arrays answer the empty string, as string arrays do.
inline QVariant safeObjectAtIndex(const QVariantList& array, qsizetype index)
{
    if (index < 0 || index >= array.size())
        return QVariant(QStringLiteral(""));
    return array[index];
}

// True when the very object (pointer identity) is an element.
template<typename Container, typename Pointer>
bool myContainsObject(const Container& array, const Pointer& object)
{
    const void* wanted = CollectionsDetail::identity(object);
    for (const auto& element : array) {
        if (CollectionsDetail::identity(element) == wanted)
            return true;
    }
    return false;
}

// The non-empty strings joined by separator; empty elements are left out rather than joined
// as empty. A null separator (QString()) answers a null string. In a QVariantList only string
// elements take part.
QString stringComponentsJoinedByString(const QStringList& array, const QString& separator);
QString stringComponentsJoinedByString(const QVariantList& array, const QString& separator);

// The elements from start (clamped at 0) to the end joined by separator; "" when start is
// past the end.
QString componentsJoinedByString(const QStringList& array, const QString& separator, qsizetype start);
QString componentsJoinedByString(const QVariantList& array, const QString& separator, qsizetype start);

// The index of the very object in an array sorted by compare, or NotFound. Among elements that
// compare alike the object is looked for by identity.
template<typename Container, typename Compare>
qsizetype indexOfObject(const Container& array, const typename Container::value_type& object,
                        Compare compare)
{
    using CollectionsDetail::identity;
    const qsizetype count = qsizetype(array.size());
    const void* wanted = identity(object);
    qsizetype position = 0;
    for (qsizetype step = CollectionsDetail::firstStep(count); step != 0;) {
        step >>= 1;
        const qsizetype probe = position + step;
        if (probe >= count)
            continue;
        if (identity(array[probe]) == wanted)
            return probe;
        const int order = compare(object, array[probe]);
        if (order > 0) {
            position = probe + 1;
        } else if (order == 0) {
            for (qsizetype i = probe - 1; i >= 0 && compare(object, array[i]) == 0; --i) {
                if (identity(array[i]) == wanted)
                    return i;
            }
            // Forwards to the end rather than to the end of the run: an element whose sort
            // key changed since it was placed is still found.
            for (qsizetype i = probe + 1; i < count; ++i) {
                if (identity(array[i]) == wanted)
                    return i;
            }
            return NotFound;
        }
    }
    return NotFound;
}

// Inserts object at its sorted place, before the elements that compare alike; answers the
// index it went to.
template<typename Container, typename Compare>
qsizetype insertObject(Container& array, const typename Container::value_type& object, Compare compare)
{
    const qsizetype count = qsizetype(array.size());
    qsizetype position = 0;
    for (qsizetype step = CollectionsDetail::firstStep(count); step != 0;) {
        step >>= 1;
        const qsizetype probe = position + step;
        if (probe < count && compare(object, array[probe]) > 0)
            position = probe + 1;
    }
    array.insert(array.begin() + position, object);
    return position;
}

// Removes the very object from an array sorted by compare; nothing happens when it is absent.
template<typename Container, typename Compare>
void removeObject(Container& array, const typename Container::value_type& object, Compare compare)
{
    const qsizetype index = indexOfObject(array, object, compare);
    if (index != NotFound)
        array.erase(array.begin() + index);
}

// Dictionary setters: the value is stored as a number (or boolean) under key.
void setInteger(QVariantMap& dictionary, const QString& key, int value);
void setBool(QVariantMap& dictionary, const QString& key, bool value);
void setFloat(QVariantMap& dictionary, const QString& key, float value);

} // namespace QuorExtension
