#pragma once
// The channels typed into the join field, newest first, at most ten, each name once whatever its
// letter case. Kept in the preferences ("RecentChannels"). Plain functions; any thread.

#include <QString>
#include <QStringList>

namespace QRRecentChannels {

constexpr int Limit = 10;

// list with name at the front: a name already listed in any letter case moves there (keeping
// the case first typed); the oldest goes when there are more than Limit.
QStringList adding(QStringList list, const QString& name);
// A list read from the preferences: empty names and repeats left out, at most Limit.
QStringList cleaned(const QStringList& list);

} // namespace QRRecentChannels
