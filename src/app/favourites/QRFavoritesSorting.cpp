/*
 * The sorts are stable, so entries that compare equal keep the order they came in. The settings
 * functions work on the stored dictionary and never change the one they are given; the caller has
 * to keep the returned copy.
 */
#include "QRFavoritesSorting.h"

#include "UserDefaults.h"

#include <algorithm>

namespace QRFavoritesSorting {

namespace {

// An entry without nameKey compares as an empty string and so comes before the named ones in
// ascending order.
int compareNames(const QVariantMap& a, const QVariantMap& b, const QString& nameKey)
{
    return a.value(nameKey).toString().compare(b.value(nameKey).toString(), Qt::CaseInsensitive);
}

} // namespace

void sortByName(QList<QVariantMap>& list, const QString& nameKey, bool ascending)
{
    std::stable_sort(list.begin(), list.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        const int order = compareNames(a, b, nameKey);
        // Both directions use a strict comparison, as std::stable_sort requires; answering true
        // for equal names would break its ordering rule.
        return ascending ? order < 0 : order > 0;
    });
}

void sortByState(QList<QVariantMap>& list, const std::function<bool(const QVariantMap&)>& state,
                 const QString& nameKey, bool ascending)
{
    // The state is asked once per entry: it may look through every connection.
    QList<std::pair<bool, QVariantMap>> keyed;
    keyed.reserve(list.size());
    for (const QVariantMap& entry : std::as_const(list))
        keyed.append({state(entry), entry});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        // Different states decide alone: ascending puts a true "z" before a false "a". The names
        // count only within one state.
        if (a.first != b.first)
            return ascending ? a.first : b.first;
        return compareNames(a.second, b.second, nameKey) < 0;
    });
    // keyed holds copies of the entries, so the list can be emptied and refilled by moving them
    // back.
    list.clear();
    for (auto& [on, entry] : keyed)
        list.append(std::move(entry));
}

void sortIgnoresByNick(QList<QRIgnore>& list, bool ascending)
{
    std::stable_sort(list.begin(), list.end(), [&](const QRIgnore& a, const QRIgnore& b) {
        const int order = a.nick().compare(b.nick(), Qt::CaseInsensitive);
        return ascending ? order < 0 : order > 0;
    });
}

QString orderedColumn(const QVariantMap& settings, const QString& firstColumn)
{
    const QString column = settings.value(OrderedColumn).toString();
    return column.isEmpty() ? firstColumn : column;
}

bool ascendingOrder(const QVariantMap& settings)
{
    return UserDefaults::toBool(settings.value(AscendingOrder)).value_or(true);
}

QVariantMap settingsAfterHeaderClick(const QVariantMap& settings, const QString& column, const QString& firstColumn)
{
    // With nothing stored, a click on firstColumn stores it as descending, while a click on
    // another column stores that one as ascending.
    bool ascending = ascendingOrder(settings);
    if (orderedColumn(settings, firstColumn) == column)
        ascending = !ascending;
    QVariantMap changed = settings;
    changed.insert(AscendingOrder, ascending);
    changed.insert(OrderedColumn, column);
    return changed;
}

} // namespace QRFavoritesSorting
