// Life cycle, writing the store, and the accessors of the plain settings.
#include "QuorPreferences.h"
#include "QuorPreferencesStoredForms.h"

#include "NotificationCenter.h"
#include "QRSaveProblems.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QMutexLocker>
#include <mutex>

namespace {

QuorPreferencesServices*& sharedServices()
{
    static QuorPreferencesServices* services = nullptr;
    return services;
}

} // namespace

QuorPreferences::QuorPreferences(std::shared_ptr<UserDefaults> store,
                                 QuorPreferencesServices* services, QObject* parent)
    : QRObject(parent)
    , m_store(std::move(store))
    , m_services(services)
{
    if (m_store) {
        registerQuorDefaults(*m_store);
        // Every write of the settings file, whoever asks for it (this model, a window's saved
        // frame, the toolbar), tells the user when the file could not be written.
        m_store->setWriteObserver([](const QString& path, const QString& error) {
            if (error.isEmpty())
                QRSaveProblems::saved(path);
            else
                QRSaveProblems::failed(path, error);
        });
    }
    populatePreferences();
}

QuorPreferences* QuorPreferences::sharedPreferences()
{
    // Made once and kept for the whole run: connection threads may still read settings while
    // the application shuts down. Every shown line asks for it several times: once made, it is
    // answered by the static's guard alone, with no call into the thread library.
    static QuorPreferences* const shared =
        new QuorPreferences(UserDefaults::standardUserDefaults(), sharedServices());
    return shared;
}

void QuorPreferences::setSharedServices(QuorPreferencesServices* services)
{
    sharedServices() = services;
}

bool QuorPreferences::synchronize()
{
    QMutexLocker syncLock(&m_syncMutex);
    // Cleared before the values are taken: a change marked while we write is kept for the next
    // call instead of being lost.
    if (!m_needsSave.exchange(false, std::memory_order_acq_rel))
        return true;
    if (!m_store) {
        SysLog::log(QStringLiteral("Error: no access to User Defaults"));
        return false;
    }
    const QVariantMap values = storedForms();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_store->setObject(it.value(), it.key());
    const bool written = m_store->synchronize();
    if (!written)
        m_needsSave.store(true, std::memory_order_release);
    NotificationCenter::defaultCenter()->post(QStringLiteral("QuorPreferencesDidChange"), nullptr);
    return written;
}

// Every key in its stored form, except the profile and channel lists and the identity texts,
// which are written when they change, and "DCCFakeAddress", which its editor writes.
QVariantMap QuorPreferences::storedForms() const
{
    using namespace QuorPreferencesStoredForms;
    QVariantMap values;
    values.insert(QStringLiteral("AppleDockIconEnabled"), true);
#define X(key, fallback, getter, setter) values.insert(QStringLiteral(key), getter());
    QUOR_BOOL_PREFERENCES(X)
#undef X
#define X(key, asText, fallback, getter, setter) \
    values.insert(QStringLiteral(key), asText ? QVariant(QString::asprintf("%d", getter())) : QVariant(qlonglong(getter())));
    QUOR_INT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) values.insert(QStringLiteral(key), qlonglong(getter()));
    QUOR_UINT_PREFERENCES(X)
#undef X
#define X(key, fallback, getter, setter) values.insert(QStringLiteral(key), fromFloat(getter()));
    QUOR_FLOAT_PREFERENCES(X)
#undef X
    QMutexLocker lock(&m_mutex);
#define X(key, fallback, getter, setter) \
    values.insert(QStringLiteral(key), m_strings[std::size_t(StringPref::getter)]);
    QUOR_STRING_PREFERENCES(X)
#undef X
#define X(key, getter, setter) \
    values.insert(QStringLiteral(key), fromMessage(m_messages[std::size_t(MessagePref::getter)]));
    QUOR_MESSAGE_PREFERENCES(X)
#undef X
#define X(key, column, getter, setter) \
    values.insert(QStringLiteral(key), m_tableSettings[std::size_t(TablePref::getter)]);
    QUOR_TABLE_SETTINGS_PREFERENCES(X)
#undef X
    values.insert(QStringLiteral("ChannelViewFont"), fromFont(m_channelViewFont));
    values.insert(QStringLiteral("LineViewFont"), fromFont(m_lineViewFont));
    values.insert(QStringLiteral("SystemColors"), fromColors(m_systemColors));
    values.insert(QStringLiteral("IRCColors"), fromColors(m_ircColors));
    QVariantList fileTypes;
    for (const QVariantMap& type : m_dccFileTypes)
        fileTypes.append(type);
    values.insert(QStringLiteral("DCCFileTypes"), fileTypes);
    values.insert(QStringLiteral("RecentChannels"), m_recentChannels);
    values.insert(QStringLiteral("RecentNicks"), m_recentNicks);
    return values;
}

void QuorPreferences::setBool(BoolPref pref, bool value)
{
    const bool previous = m_bools[std::size_t(pref)].exchange(value, std::memory_order_relaxed);
    // Connections restart or stop their lag timers on this.
    if (pref == BoolPref::lagMeterEnabled && previous != value)
        NotificationCenter::defaultCenter()->post(QStringLiteral("CheckingLagTimeDidChange"), this);
    // The open channels, queries, consoles and chats start or stop their logs on this.
    const bool logs = pref == BoolPref::enableLogs || pref == BoolPref::channelLog || pref == BoolPref::queryLog
        || pref == BoolPref::connectionLog || pref == BoolPref::dccChatLog;
    if (logs && previous != value)
        NotificationCenter::defaultCenter()->postOnMainThread(QStringLiteral("LogsDidChange"), this, {}, false);
}

void QuorPreferences::setFloat(FloatPref pref, float value)
{
    m_floats[std::size_t(pref)].store(value, std::memory_order_relaxed);
    if (pref == FloatPref::soundVolume)
        writeToStoreAtOnce(QStringLiteral("SoundVolume"), QuorPreferencesStoredForms::fromFloat(value));
}

QString QuorPreferences::string(StringPref pref) const
{
    QMutexLocker lock(&m_mutex);
    return m_strings[std::size_t(pref)];
}

void QuorPreferences::setString(StringPref pref, const QString& value)
{
    if (value.isNull())
        return;
    QMutexLocker lock(&m_mutex);
    m_strings[std::size_t(pref)] = value;
}

QString QuorPreferences::message(MessagePref pref) const
{
    QMutexLocker lock(&m_mutex);
    return m_messages[std::size_t(pref)];
}

void QuorPreferences::setMessage(MessagePref pref, const QString& value)
{
    if (value.isNull())
        return;
    QMutexLocker lock(&m_mutex);
    m_messages[std::size_t(pref)] = value;
}

QVariantMap QuorPreferences::tableSettings(TablePref pref) const
{
    QMutexLocker lock(&m_mutex);
    return m_tableSettings[std::size_t(pref)];
}

void QuorPreferences::setTableSettings(TablePref pref, const QVariantMap& value)
{
    QMutexLocker lock(&m_mutex);
    m_tableSettings[std::size_t(pref)] = value;
}

QString QuorPreferences::storeText(const QString& key) const
{
    if (!m_store)
        return {};
    const std::optional<QString> stored = m_store->stringForKey(key);
    if (stored)
        return *stored;
    // A stored value of the wrong kind reads as the default.
    return UserDefaults::toString(m_store->registeredValue(key)).value_or(QString());
}

void QuorPreferences::setStoreText(const QString& key, const QString& value)
{
    if (!value.isNull())
        writeToStoreAtOnce(key, value);
}

void QuorPreferences::writeToStoreAtOnce(const QString& key, const QVariant& value)
{
    if (!m_store) {
        SysLog::log(QStringLiteral("Error: no access to User Defaults"));
        return;
    }
    m_store->setObject(value, key);
    m_store->synchronize();
}

QString QuorPreferences::defaultNickname() const
{
    return storeText(QStringLiteral("DefaultNickname"));
}

void QuorPreferences::setDefaultNickname(const QString& nickname)
{
    setStoreText(QStringLiteral("DefaultNickname"), nickname);
}

QString QuorPreferences::defaultAlternateNickname() const
{
    return storeText(QStringLiteral("DefaultAlternateNickname"));
}

void QuorPreferences::setDefaultAlternateNickname(const QString& nickname)
{
    setStoreText(QStringLiteral("DefaultAlternateNickname"), nickname);
}

QString QuorPreferences::defaultUsername() const
{
    return storeText(QStringLiteral("DefaultUsername"));
}

void QuorPreferences::setDefaultUsername(const QString& username)
{
    setStoreText(QStringLiteral("DefaultUsername"), username);
}

QString QuorPreferences::defaultRealname() const
{
    return storeText(QStringLiteral("DefaultRealname"));
}

void QuorPreferences::setDefaultRealname(const QString& realname)
{
    setStoreText(QStringLiteral("DefaultRealname"), realname);
}

QString QuorPreferences::dccFakeAddress() const
{
    return storeText(QStringLiteral("DCCFakeAddress"));
}

QString QuorPreferences::stringWithPrefix(const QString& text) const
{
    if (text.isNull())
        return {};
    return serverMessagePrefix() + text;
}

QString QuorPreferences::ircColorTags() const
{
    return QStringLiteral("\x02\x03\x1F\x0F\x16\n");
}

void QuorPreferences::externalIPDidGet(const QString& address)
{
    setDCCLocalAddress(address);
}
