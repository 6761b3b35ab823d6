#pragma once
// How the drawer's lists are ordered: by a name, case ignored (reversed when descending), or by a
// state (joined, registered) where the true ones come first when ascending and ties always go by
// the name ascending; and how a click on a column header changes a table's stored sort settings
// {"OrderedColumn", "AscendingOrder"}. Pure functions; any thread.

#include "QRIgnore.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace QRFavoritesSorting {

inline const QString OrderedColumn = QStringLiteral("OrderedColumn");
inline const QString AscendingOrder = QStringLiteral("AscendingOrder");

void sortByName(QList<QVariantMap>& list, const QString& nameKey, bool ascending);
void sortByState(QList<QVariantMap>& list, const std::function<bool(const QVariantMap&)>& state,
                 const QString& nameKey, bool ascending);
void sortIgnoresByNick(QList<QRIgnore>& list, bool ascending);

// The stored column, or firstColumn when none is stored; the stored direction (ascending when
// none is stored).
QString orderedColumn(const QVariantMap& settings, const QString& firstColumn);
bool ascendingOrder(const QVariantMap& settings);
// A click on column: the highlighted column reverses the direction, another column takes the
// highlight and keeps the direction.
QVariantMap settingsAfterHeaderClick(const QVariantMap& settings, const QString& column, const QString& firstColumn);

} // namespace QRFavoritesSorting
