#pragma once
// The fixed table of the named script events: each event's name and the help texts of its
// positional parameters, in order. Read-only after first use, so any thread reads it without a lock.
#include <QMap>
#include <QString>
#include <QStringList>

namespace QREventTable {

// The number of named events (101).
int count();
// The event's row (0 .. count()-1), -1 for a name the table does not know (exact case).
int indexOf(const QString& type);
const QString& nameAt(int index);
const QStringList& parametersAt(int index);
// The whole table: event name -> parameter descriptions.
QMap<QString, QStringList> dictionary();

} // namespace QREventTable
