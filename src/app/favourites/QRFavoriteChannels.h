#pragma once
// The favourite channels as stored under "Channels": finding one by name, and the per-channel
// settings a favourite carries from one join of its channel to the next (the users table's sort
// order, the message encryption engine with its keys in their protected stored form, and the
// channel key). Pure functions over dictionaries and contexts; main thread (the contexts guard
// their own dictionary and engine).

#include <QList>
#include <QString>
#include <QVariantMap>

class QRContext;

namespace QRFavoriteChannels {

inline const QString ChannelName = QStringLiteral("ChannelName");
inline const QString ChannelDescription = QStringLiteral("ChannelDescription");
inline const QString ChannelOrderedColumn = QStringLiteral("ChannelOrderedColumn");
inline const QString ChannelAscendingOrder = QStringLiteral("ChannelAscendingOrder");
// The key the channel asked for the last time it was left (or the one the user typed in the
// favourite's sheet); a join from the favourites sends it.
inline const QString ChannelKey = QStringLiteral("ChannelKey");

// The index of the first favourite whose "ChannelName" equals name ignoring case; -1 when none.
qsizetype indexOfChannelNamed(const QList<QVariantMap>& favourites, const QString& name);

// Puts the favourite's sort order into the channel's dictionary and, when it names an engine
// whose stored keys can be recovered, gives the channel a new engine of that name. True when an
// engine was set.
bool applyToChannel(const QVariantMap& favourite, QRContext& channel);

// The favourite with the channel's current settings: its sort order, its engine's name and
// stored keys while it still has an engine (all three crypt keys go otherwise, so no key of an
// earlier engine survives), and channelKey when it is not empty.
QVariantMap withSettingsOfChannel(QVariantMap favourite, const QRContext& channel, const QString& channelKey);

// When a favourite has the channel's name: replaces it by withSettingsOfChannel() moved to the
// end of the list, and answers true. The list is unchanged otherwise.
bool storeSettingsOfChannel(QList<QVariantMap>& favourites, const QRContext& channel, const QString& channelKey);

} // namespace QRFavoriteChannels
