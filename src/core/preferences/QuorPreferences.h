#pragma once
// The one in-memory copy of the user's settings. At start it registers the built-in defaults
// with the store, reads every key into a typed field, and from then on every part of the client
// reads settings through these accessors instead of the store. Editors change fields through the
// setters, call setNeedsSave(true) and synchronize(), which writes the fields back and posts
// "QuorPreferencesDidChange". The saved connection profiles and favourite channels are written
// at once when they change and announced to the observers of their group.
//
// Connection threads read the model while the main thread changes it. Scalar settings live in
// atomics (a read is one relaxed load: no lock, no file access); texts, fonts, colours and
// collections live under the model's mutex and are handed out as copies, so a caller changes its
// copy and gives it back through the setter.

#include "QRObject.h"
#include "QuorPreferencesKeys.h"
#include "QuorPreferencesObserver.h"
#include "QuorPreferencesServices.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

class UserDefaults;

class QuorPreferences : public QRObject {
    Q_OBJECT
public:
    // A model over store (null: no store, every field stays empty and a message is logged).
    // services may be null; it must outlive the model.
    explicit QuorPreferences(std::shared_ptr<UserDefaults> store,
                             QuorPreferencesServices* services = nullptr, QObject* parent = nullptr);
    ~QuorPreferences() override;

    // The application's model over UserDefaults::standardUserDefaults(), made on first use and
    // kept for the whole run. The application makes it at start-up on the main thread (the
    // default font is looked up in the font database), after registering its delegate.
    static QuorPreferences* sharedPreferences();
    // Services for the shared model; register them before the first sharedPreferences().
    static void setSharedServices(QuorPreferencesServices* services);

    // The built-in defaults of every key, in their stored forms.
    static QVariantMap defaultValues();
    static void registerQuorDefaults(UserDefaults& store);
    // The user's account name (the default nickname, user name and ident user).
    static QString loginName();

    // Reads every key from the store into its field.
    void populatePreferences();
    bool needsSave() const { return m_needsSave.load(std::memory_order_acquire); }
    void setNeedsSave(bool needsSave) { m_needsSave.store(needsSave, std::memory_order_release); }
    // When needsSave(): writes every field back, has the store write its file, posts
    // "QuorPreferencesDidChange" and clears needsSave(). False when the file could not be
    // written (needsSave() stays set so a later call tries again; the failure is logged).
    bool synchronize();

    // Observers, kept without ownership in registration order per group.
    void registerPreferenceObserver(QuorPreferencesObserver* observer, const QString& group);
    void unregisterPreferenceObserver(QuorPreferencesObserver* observer);
    void informObserversForChangedInGroup(const QString& group);

    // Plain settings (see QuorPreferencesKeys.h for keys and defaults).
#define QUOR_DECLARE_BOOL(key, fallback, getter, setter) \
    bool getter() const noexcept { return m_bools[std::size_t(BoolPref::getter)].load(std::memory_order_relaxed); } \
    void setter(bool value) { setBool(BoolPref::getter, value); }
    QUOR_BOOL_PREFERENCES(QUOR_DECLARE_BOOL)
#undef QUOR_DECLARE_BOOL
#define QUOR_DECLARE_INT(key, asText, fallback, getter, setter) \
    int getter() const noexcept { return m_ints[std::size_t(IntPref::getter)].load(std::memory_order_relaxed); } \
    void setter(int value) { m_ints[std::size_t(IntPref::getter)].store(value, std::memory_order_relaxed); }
    QUOR_INT_PREFERENCES(QUOR_DECLARE_INT)
#undef QUOR_DECLARE_INT
#define QUOR_DECLARE_UINT(key, fallback, getter, setter) \
    quint32 getter() const noexcept { return m_uints[std::size_t(UIntPref::getter)].load(std::memory_order_relaxed); } \
    void setter(quint32 value) { m_uints[std::size_t(UIntPref::getter)].store(value, std::memory_order_relaxed); }
    QUOR_UINT_PREFERENCES(QUOR_DECLARE_UINT)
#undef QUOR_DECLARE_UINT
#define QUOR_DECLARE_FLOAT(key, fallback, getter, setter) \
    float getter() const noexcept { return m_floats[std::size_t(FloatPref::getter)].load(std::memory_order_relaxed); } \
    void setter(float value) { setFloat(FloatPref::getter, value); }
    QUOR_FLOAT_PREFERENCES(QUOR_DECLARE_FLOAT)
#undef QUOR_DECLARE_FLOAT
    // A null text is ignored by every text setter.
#define QUOR_DECLARE_STRING(key, fallback, getter, setter) \
    QString getter() const { return string(StringPref::getter); } \
    void setter(const QString& value) { setString(StringPref::getter, value); }
    QUOR_STRING_PREFERENCES(QUOR_DECLARE_STRING)
#undef QUOR_DECLARE_STRING
#define QUOR_DECLARE_MESSAGE(key, getter, setter) \
    QString getter() const { return message(MessagePref::getter); } \
    void setter(const QString& value) { setMessage(MessagePref::getter, value); }
    QUOR_MESSAGE_PREFERENCES(QUOR_DECLARE_MESSAGE)
#undef QUOR_DECLARE_MESSAGE
#define QUOR_DECLARE_TABLE(key, column, getter, setter) \
    QVariantMap getter() const { return tableSettings(TablePref::getter); } \
    void setter(const QVariantMap& value) { setTableSettings(TablePref::getter, value); }
    QUOR_TABLE_SETTINGS_PREFERENCES(QUOR_DECLARE_TABLE)
#undef QUOR_DECLARE_TABLE

    // The identity texts are read from and written to the store directly (at once); a null
    // text leaves the stored one unchanged.
    QString defaultNickname() const;
    void setDefaultNickname(const QString& nickname);
    QString defaultAlternateNickname() const;
    void setDefaultAlternateNickname(const QString& nickname);
    QString defaultUsername() const;
    void setDefaultUsername(const QString& username);
    QString defaultRealname() const;
    void setDefaultRealname(const QString& realname);
    // Written by the DCC settings into the store itself.
    QString dccFakeAddress() const;

    // Fonts. Setting the channel font derives its bold variant and posts
    // "ChannelViewFontDidChange" so every context re-applies its fonts.
    QFont channelViewFont() const;
    void setChannelViewFont(const QFont& font);
    QFont channelViewBoldFont() const;
    // The nick column a context starts with and keeps until it is given one of its own (its
    // profile's, or one the user drags): room for a nick of the usual length (UsualNickLength
    // characters of the widest a nick may hold) and its colon in the channel font, bold or plain,
    // or the stored "IndentWidth" pixels where that is wider. It follows the channel font.
    // Without a QGuiApplication, "IndentWidth" alone. Any thread.
    int nickColumnWidth() const;
    static constexpr int UsualNickLength = 9;
    QFont lineViewFont() const;
    void setLineViewFont(const QFont& font);

    // Colour tables: 17 system colours by role and the 16 IRC colours. The setters take a full
    // table of valid colours and refuse anything else.
    QList<QColor> systemColors() const;
    bool setSystemColors(const QList<QColor>& colors);
    QList<QColor> ircColors() const;
    bool setIRCColors(const QList<QColor>& colors);
    static QList<QColor> defaultSystemColors();
    static QList<QColor> defaultIRCColors();
    // The IRC colour at index; an invalid QColor when index is not in 0..15.
    QColor colorAtIndex(int index) const;
    // The index of the first IRC colour equal to color, or -1.
    int indexForIRCColor(const QColor& color) const;
    QColor backgroundColor() const { return systemColor(0); }
    QColor serverColor() const { return systemColor(1); }
    QColor standardColor() const { return systemColor(2); }
    QColor privateMsgColor() const { return systemColor(3); }
    QColor notifyColor() const { return systemColor(4); }
    QColor ctcpColor() const { return systemColor(5); }
    QColor quorColor() const { return systemColor(6); }
    QColor noticeColor() const { return systemColor(7); }
    QColor kickUserColor() const { return systemColor(8); }
    QColor kickYouColor() const { return systemColor(9); }
    QColor chanModeColor() const { return systemColor(10); }
    QColor userModeColor() const { return systemColor(11); }
    QColor ctcpActionColor() const { return systemColor(12); }
    QColor joinColor() const { return systemColor(13); }
    QColor leaveColor() const { return systemColor(14); }
    QColor nickColor() const { return systemColor(15); }
    QColor quitColor() const { return systemColor(16); }
    // The IRC control bytes: bold, colour, underline, plain, reverse and line feed.
    QString ircColorTags() const;
    // The server-message prefix followed by text; a null text gives a null text.
    QString stringWithPrefix(const QString& text) const;

    // Saved connection profiles, each with a numeric "ConnectionID". The setters write
    // "Connections" to the file at once and inform the "Connections" group.
    QList<QVariantMap> connections() const;
    void setConnections(const QList<QVariantMap>& connections);
    void addConnection(const QVariantMap& connection);
    // Replaces the profile whose "ConnectionID" equals profileID with attributes (keeping that
    // id) and writes the list at once; observers are not informed.
    void saveConnectionAttributes(qlonglong profileID, const QVariantMap& attributes);
    // Sets one key of the profile whose "ConnectionID" equals profileID (an invalid value
    // removes it), keeping every other key as stored, and writes the list at once; observers are
    // not informed. False when no profile has that id (the list is written all the same).
    bool saveConnectionAttribute(qlonglong profileID, const QString& key, const QVariant& value);
    void saveConnections();

    // Favourite channels; the setter writes "Channels" at once and informs the "Channels" group.
    QList<QVariantMap> channels() const;
    void setChannels(const QList<QVariantMap>& channels);
    void saveChannels();

    QStringList recentChannels() const;
    void setRecentChannels(const QStringList& channels);
    QStringList recentNicks() const;
    void setRecentNicks(const QStringList& nicks);

    // DCC file types: {"Type": wildcard pattern, "Ignore": "1" or "0"}.
    QList<QVariantMap> dccFileTypes() const;
    void setDCCFileTypes(const QList<QVariantMap>& fileTypes);
    static QList<QVariantMap> defaultDCCFileTypes();
    // True when fileName matches the pattern of an entry marked "Ignore" = "1" (an offer the
    // client refuses while dccFileTypesEnabled() is on).
    bool fileNameMatchDCCFileTypes(const QString& fileName) const;

    // Anti-spam words, kept in "AntiSpamWords.plist" in the application-support folder and read
    // on first use; a missing or empty list gives the built-in words.
    QStringList antiSpamWords() const;
    void setAntiSpamWords(const QStringList& words);
    bool saveAntiSpamWords() const;
    static QStringList defaultAntiSpamWords();
    static QString antiSpamWordsFile();
    // The first listed word found anywhere in text, ignoring case; a null text when none is.
    QString messageContainsSpamWord(const QString& text) const;

    // Opaque media-capture settings: "SGSoundSettings" for the type 'soun', "SGVideoSettings"
    // for any other type; written to the store at once.
    std::optional<QByteArray> sgSettingsForChannelType(quint32 channelType) const;
    void setSGSettingsForChannelType(quint32 channelType, const QByteArray& settings);

    // The answer of the public-address lookup (started at start-up while "DCCAutoConfLocalAddress"
    // is on and an address service is set up): becomes the DCC local address.
    void externalIPDidGet(const QString& address);

private:
    enum class BoolPref : int {
#define X(key, fallback, getter, setter) getter,
        QUOR_BOOL_PREFERENCES(X)
#undef X
        Count
    };
    enum class IntPref : int {
#define X(key, asText, fallback, getter, setter) getter,
        QUOR_INT_PREFERENCES(X)
#undef X
        Count
    };
    enum class UIntPref : int {
#define X(key, fallback, getter, setter) getter,
        QUOR_UINT_PREFERENCES(X)
#undef X
        Count
    };
    enum class FloatPref : int {
#define X(key, fallback, getter, setter) getter,
        QUOR_FLOAT_PREFERENCES(X)
#undef X
        Count
    };
    enum class StringPref : int {
#define X(key, fallback, getter, setter) getter,
        QUOR_STRING_PREFERENCES(X)
#undef X
        Count
    };
    enum class MessagePref : int {
#define X(key, getter, setter) getter,
        QUOR_MESSAGE_PREFERENCES(X)
#undef X
        Count
    };
    enum class TablePref : int {
#define X(key, column, getter, setter) getter,
        QUOR_TABLE_SETTINGS_PREFERENCES(X)
#undef X
        Count
    };

    void setBool(BoolPref pref, bool value);
    void setFloat(FloatPref pref, float value);
    QString string(StringPref pref) const;
    void setString(StringPref pref, const QString& value);
    QString message(MessagePref pref) const;
    void setMessage(MessagePref pref, const QString& value);
    QVariantMap tableSettings(TablePref pref) const;
    void setTableSettings(TablePref pref, const QVariantMap& value);
    QColor systemColor(int index) const;

    // Reading the store (QuorPreferencesReading.cpp).
    void readScalars();
    void readTexts();
    void readFontsAndColors();
    void readCollections();
    void readConnections();
    bool assignConnectionIDsLocked(QList<QVariantMap>& profiles);
    void startServices();
    QString storeText(const QString& key) const;
    void setStoreText(const QString& key, const QString& value);
    void writeToStoreAtOnce(const QString& key, const QVariant& value);

    // Writing the store (QuorPreferences.cpp).
    QVariantMap storedForms() const;
    void loadAntiSpamWordsLocked() const;

    std::shared_ptr<UserDefaults> m_store;
    QuorPreferencesServices* m_services = nullptr;
    std::atomic<bool> m_needsSave{false};
    QMutex m_syncMutex;   // one synchronize() at a time

    std::array<std::atomic<bool>, std::size_t(BoolPref::Count)> m_bools{};
    std::array<std::atomic<int>, std::size_t(IntPref::Count)> m_ints{};
    std::array<std::atomic<quint32>, std::size_t(UIntPref::Count)> m_uints{};
    std::array<std::atomic<float>, std::size_t(FloatPref::Count)> m_floats{};

    // Guards everything below. The store's own lock may be taken inside it, never the reverse.
    mutable QMutex m_mutex;
    std::array<QString, std::size_t(StringPref::Count)> m_strings;
    std::array<QString, std::size_t(MessagePref::Count)> m_messages;
    std::array<QVariantMap, std::size_t(TablePref::Count)> m_tableSettings;
    QFont m_channelViewFont;
    QFont m_channelViewBoldFont;
    // The room the channel font gives a nick of the usual length; -1 until measured for the
    // current font. Outside the mutex: read for every line shown.
    mutable std::atomic<int> m_fontNickColumn{-1};
    QFont m_lineViewFont;
    QList<QColor> m_systemColors;
    QList<QColor> m_ircColors;
    QList<QVariantMap> m_connections;
    // The highest "ConnectionID" held or handed out in this run: a new id is always above it.
    std::optional<qlonglong> m_highestConnectionID;
    QList<QVariantMap> m_channels;
    QList<QVariantMap> m_dccFileTypes;
    QStringList m_recentChannels;
    QStringList m_recentNicks;
    mutable std::optional<QStringList> m_antiSpamWords;   // read on first use

    // Observers per group, guarded by the process-wide observer lock.
    QHash<QString, QList<QuorPreferencesObserver*>> m_observers;
};
