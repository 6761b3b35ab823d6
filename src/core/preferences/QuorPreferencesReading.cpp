// Reading the store into the fields. A value of the wrong kind never stops the client: it reads
// as the key's default and the system log names the key.
#include "QuorPreferences.h"
#include "QuorPreferencesStoredForms.h"

#include "QRExternalIP.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QMutexLocker>
#include <limits>

namespace {

void logUnreadable(const QString& key, const char* expected)
{
    SysLog::log(QStringLiteral("Preferences: the stored value of \"%1\" is not %2; the default is "
                               "used.")
                    .arg(key, QLatin1String(expected)));
}

// The stored value of key converted by convert; a stored value that does not convert is logged
// and the registered default is used in its place.
template <class T, class Convert>
T readSetting(const UserDefaults& store, const QString& key, const char* expected,
              Convert convert)
{
    const QVariant stored = store.persistentValue(key);
    if (stored.isValid()) {
        if (const std::optional<T> value = convert(stored))
            return *value;
        logUnreadable(key, expected);
    }
    return convert(store.registeredValue(key)).value_or(T{});
}

std::optional<int> toInt(const QVariant& value)
{
    const std::optional<qlonglong> number = UserDefaults::toInteger(value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

std::optional<quint32> toUInt(const QVariant& value)
{
    const std::optional<qlonglong> number = UserDefaults::toInteger(value);
    if (!number || *number < 0 || *number > qlonglong(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(*number);
}

std::optional<float> toFloat(const QVariant& value)
{
    const std::optional<double> real = UserDefaults::toReal(value);
    if (!real || *real > double(std::numeric_limits<float>::max())
        || *real < -double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*real);
}

std::optional<QVariantMap> toMap(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QStringList> toStringList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

// Lists of profiles, channels and file types keep every entry that is a dictionary: one damaged
// entry must not cost the user the others.
auto mapListOf(const QString& key)
{
    return [key](const QVariant& value) -> std::optional<QList<QVariantMap>> {
        if (value.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QList<QVariantMap> maps;
        qsizetype skipped = 0;
        for (const QVariant& item : value.toList()) {
            if (item.typeId() == QMetaType::QVariantMap)
                maps.append(item.toMap());
            else
                ++skipped;
        }
        if (skipped > 0)
            SysLog::log(QStringLiteral("Preferences: %1 entries of the stored \"%2\" are not "
                                       "dictionaries and were left out.")
                            .arg(skipped)
                            .arg(key));
        return maps;
    };
}

} // namespace

void QuorPreferences::populatePreferences()
{
    if (!m_store || !m_store->isAvailable()) {
        SysLog::log(QStringLiteral("Error: no access to User Defaults"));
        return;
    }
    readScalars();
    readTexts();
    readFontsAndColors();
    readCollections();
    readConnections();
    startServices();
}

void QuorPreferences::readScalars()
{
    const UserDefaults& store = *m_store;
#define X(key, fallback, getter, setter) \
    m_bools[std::size_t(BoolPref::getter)].store( \
        readSetting<bool>(store, QStringLiteral(key), "a boolean", UserDefaults::toBool), \
        std::memory_order_relaxed);
    QUOR_BOOL_PREFERENCES(X)
#undef X
#define X(key, asText, fallback, getter, setter) \
    m_ints[std::size_t(IntPref::getter)].store( \
        readSetting<int>(store, QStringLiteral(key), "an integer", toInt), std::memory_order_relaxed);
    QUOR_INT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) \
    m_uints[std::size_t(UIntPref::getter)].store( \
        readSetting<quint32>(store, QStringLiteral(key), "an unsigned integer", toUInt), \
        std::memory_order_relaxed);
    QUOR_UINT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) \
    m_floats[std::size_t(FloatPref::getter)].store( \
        readSetting<float>(store, QStringLiteral(key), "a number", toFloat), std::memory_order_relaxed);
    QUOR_FLOAT_PREFERENCES(X)
#undef X
}

void QuorPreferences::readTexts()
{
    const UserDefaults& store = *m_store;
    QMutexLocker lock(&m_mutex);
#define X(key, fallback, getter, setter) \
    m_strings[std::size_t(StringPref::getter)] = \
        readSetting<QString>(store, QStringLiteral(key), "a text", UserDefaults::toString);
    QUOR_STRING_PREFERENCES(X)
#undef X
#define X(key, getter, setter) \
    m_messages[std::size_t(MessagePref::getter)] = readSetting<QString>( \
        store, QStringLiteral(key), "Latin-1 text data", QuorPreferencesStoredForms::toMessage);
    QUOR_MESSAGE_PREFERENCES(X)
#undef X
#define X(key, column, getter, setter) \
    m_tableSettings[std::size_t(TablePref::getter)] = \
        readSetting<QVariantMap>(store, QStringLiteral(key), "a dictionary", toMap);
    QUOR_TABLE_SETTINGS_PREFERENCES(X)
#undef X
    QString& logs = m_strings[std::size_t(StringPref::logsPath)];
    if (logs.isEmpty())
        logs = QStringLiteral("~/Documents/");
}

void QuorPreferences::readFontsAndColors()
{
    using namespace QuorPreferencesStoredForms;
    const UserDefaults& store = *m_store;
    const QFont channelFont =
        readSetting<QFont>(store, QStringLiteral("ChannelViewFont"), "a font", toFont);
    const QFont lineFont = readSetting<QFont>(store, QStringLiteral("LineViewFont"), "a font", toFont);
    // Tables are read entry by entry, so one damaged colour does not cost the user the others.
    const auto readColors = [&store](const QString& key, const QList<QColor>& defaults) {
        bool replaced = false;
        const QVariant stored = store.persistentValue(key);
        const QList<QColor> colors =
            toColors(stored.isValid() ? stored : store.registeredValue(key), defaults, &replaced);
        if (stored.isValid() && replaced)
            SysLog::log(QStringLiteral("Preferences: the stored \"%1\" is not a table of %2 "
                                       "colours; missing or damaged entries take their defaults.")
                            .arg(key)
                            .arg(defaults.size()));
        return colors;
    };
    const QList<QColor> system = readColors(QStringLiteral("SystemColors"), defaultSystemColors());
    const QList<QColor> irc = readColors(QStringLiteral("IRCColors"), defaultIRCColors());

    QMutexLocker lock(&m_mutex);
    m_channelViewFont = channelFont;
    m_channelViewBoldFont = channelFont;
    m_channelViewBoldFont.setBold(true);
    m_fontNickColumn.store(-1, std::memory_order_relaxed);
    m_lineViewFont = lineFont;
    m_systemColors = system;
    m_ircColors = irc;
}

void QuorPreferences::readCollections()
{
    const UserDefaults& store = *m_store;
    const QString fileTypesKey = QStringLiteral("DCCFileTypes");
    const QString channelsKey = QStringLiteral("Channels");
    QList<QVariantMap> fileTypes = readSetting<QList<QVariantMap>>(
        store, fileTypesKey, "an array of dictionaries", mapListOf(fileTypesKey));
    // Earlier versions shipped the built-in rows all ticked, which refused the commonest files out
    // of the box; a stored list that is exactly that was never chosen by the user.
    QList<QVariantMap> formerDefaults = defaultDCCFileTypes();
    for (QVariantMap& row : formerDefaults)
        row.insert(QStringLiteral("Ignore"), QStringLiteral("1"));
    if (fileTypes == formerDefaults)
        fileTypes = defaultDCCFileTypes();
    const QList<QVariantMap> channels = readSetting<QList<QVariantMap>>(
        store, channelsKey, "an array of dictionaries", mapListOf(channelsKey));
    const QStringList recentChannels = readSetting<QStringList>(
        store, QStringLiteral("RecentChannels"), "an array of texts", toStringList);
    const QStringList recentNicks = readSetting<QStringList>(
        store, QStringLiteral("RecentNicks"), "an array of texts", toStringList);
    QMutexLocker lock(&m_mutex);
    m_dccFileTypes = fileTypes;
    m_channels = channels;
    m_recentChannels = recentChannels;
    m_recentNicks = recentNicks;
}

// Profiles written without a "ConnectionID" (by hand, or by an older version) get one now and
// the list is written back at once, so the ids stay the same at the next start.
void QuorPreferences::readConnections()
{
    const QString key = QStringLiteral("Connections");
    QList<QVariantMap> connections =
        readSetting<QList<QVariantMap>>(*m_store, key, "an array of dictionaries", mapListOf(key));
    bool added = false;
    {
        QMutexLocker lock(&m_mutex);
        added = assignConnectionIDsLocked(connections);
        m_connections = connections;
    }
    if (added)
        saveConnections();
}

void QuorPreferences::startServices()
{
    if (m_services)
        m_services->setDefaultEmoticons(emoticonsFileName());
    // The public-address lookup asks a service outside this machine: only when the user set one
    // up. Its answer arrives on this thread, and only while the model exists.
    const QString service = externalAddressBaseURL();
    if (dccAutoConfLocalAddress() && !service.trimmed().isEmpty()) {
        QRExternalIP::getExternalIPWithDelegate(
            service, this, [this](const QString& address) { externalIPDidGet(address); });
    }
}
