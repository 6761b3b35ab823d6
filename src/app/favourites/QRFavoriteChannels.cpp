/*
 * Carries a channel's list ordering, encryption setup and channel key between saved favourites,
 * held as variant maps, and a live channel context. One direction applies a favourite to a
 * channel, decrypting its stored keys to build an engine; the other copies the channel's container
 * values back into the favourite with the same name.
 */
#include "QRFavoriteChannels.h"

#include "QRContext.h"
#include "QRCryptManager.h"

namespace QRFavoriteChannels {

// Ignores case, so "#Qt" finds "#qt"; the first of several matches wins, and -1 means none.
qsizetype indexOfChannelNamed(const QList<QVariantMap>& favourites, const QString& name)
{
    for (qsizetype i = 0; i < favourites.size(); ++i) {
        if (favourites.at(i).value(ChannelName).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// True only when an engine was set; the ordering values are applied even when the result is false.
bool applyToChannel(const QVariantMap& favourite, QRContext& channel)
{
    for (const QString& key : {ChannelAscendingOrder, ChannelOrderedColumn}) {
        if (favourite.contains(key))
            channel.setContainerValue(key, favourite.value(key));
    }
    const QString engineName = favourite.value(QRCryptEngineName).toString();
    if (engineName.isEmpty())
        return false;
    const QRCryptManager& manager = QRCryptManager::sharedCryptManager();
    // A failed decryption becomes an empty string, and one non-empty key is enough to go on.
    const QString encodingKey =
        manager.cryptString(favourite.value(QRCryptEngineEncodingKey).toString(), false).value_or(QString());
    const QString decodingKey =
        manager.cryptString(favourite.value(QRCryptEngineDecodingKey).toString(), false).value_or(QString());
    // A favourite whose keys no longer decrypt (another installation's) gives no engine rather
    // than one that garbles every line.
    if (encodingKey.isEmpty() && decodingKey.isEmpty())
        return false;
    std::shared_ptr<QRCryptEngine> engine = manager.newCryptEngineWithName(engineName, encodingKey, decodingKey);
    if (!engine)
        return false;
    channel.setCryptEngine(std::move(engine));
    return true;
}

QVariantMap withSettingsOfChannel(QVariantMap favourite, const QRContext& channel, const QString& channelKey)
{
    const QVariantMap container = channel.container();
    for (const QString& key : {ChannelAscendingOrder, ChannelOrderedColumn}) {
        if (container.contains(key))
            favourite.insert(key, container.value(key));
    }
    // Cleared first, so a channel without an engine leaves no old encryption settings behind.
    for (const QString& key : {QRCryptEngineName, QRCryptEngineEncodingKey, QRCryptEngineDecodingKey})
        favourite.remove(key);
    if (container.contains(QRCryptEngineName) && channel.cryptEngine()) {
        // Copied exactly as the container holds them, though applyToChannel decrypts them when
        // reading.
        for (const QString& key : {QRCryptEngineName, QRCryptEngineEncodingKey, QRCryptEngineDecodingKey}) {
            if (container.contains(key))
                favourite.insert(key, container.value(key));
        }
    }
    // An empty key keeps the one already stored.
    if (!channelKey.isEmpty())
        favourite.insert(ChannelKey, channelKey);
    return favourite;
}

bool storeSettingsOfChannel(QList<QVariantMap>& favourites, const QRContext& channel, const QString& channelKey)
{
    const qsizetype index = indexOfChannelNamed(favourites, channel.contextName());
    if (index < 0)
        return false;
    // The entry moves to the end: updating index 0 of three leaves it at index 2, so earlier
    // indexes go stale.
    const QVariantMap updated = withSettingsOfChannel(favourites.takeAt(index), channel, channelKey);
    favourites.append(updated);
    return true;
}

} // namespace QRFavoriteChannels
