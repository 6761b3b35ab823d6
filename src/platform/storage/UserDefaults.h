#pragma once
// The user's preference store: one XML property list (Preferences.plist) holding the values the
// user changed, over a table of registered defaults that lives in memory only, so a key missing
// from the file reads as its default. Values are property-list trees (bool, qlonglong, double,
// QString, QByteArray, QDateTime, QVariantList, QVariantMap).
//
// Connection threads read the store while the main thread writes it: every member is guarded by
// the store's own mutex and hands out copies.

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults {
public:
    // A store over the property list at path, read at once. A file that exists but cannot be
    // read or parsed is moved aside (see setAsideDamagedFile) and the store starts empty; when it
    // cannot be moved either, the store refuses to write so the file is never replaced. An empty
    // path makes a store that is not available.
    explicit UserDefaults(const QString& path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's store at Paths::preferencesFile(), made on first use.
    static std::shared_ptr<UserDefaults> standardUserDefaults();

    QString path() const { return m_path; }
    bool isAvailable() const { return !m_path.isEmpty(); }
    // True when the file on disk is damaged and could not be moved aside: writes are refused.
    bool isWriteBlocked() const;
    // What went wrong when the file was read (damaged, and where it was kept), for the user;
    // empty when it read well or did not exist.
    QString loadProblem() const;

    // Adds to the registration domain (memory only); later registrations of a key win.
    void registerDefaults(const QVariantMap& defaults);
    QVariant registeredValue(const QString& key) const;

    // The stored value of key, else its registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // The stored value only (invalid when the file does not hold the key).
    QVariant persistentValue(const QString& key) const;
    bool hasPersistentValue(const QString& key) const;
    QVariantMap persistentValues() const;

    // Stores value under key (an invalid value removes the key). The file changes at the next
    // synchronize(). A value with no property-list form is refused (false, logged).
    bool setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Typed reads of objectForKey() with the tolerant conversions below; nullopt when the key
    // has no value at all or its value does not convert.
    std::optional<bool> boolForKey(const QString& key) const;
    std::optional<qlonglong> integerForKey(const QString& key) const;
    std::optional<double> doubleForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;

    // Writes the whole file atomically (mode 0600, folder created) when anything changed since
    // the last write. False, with the reason logged and in *error, when it could not be written;
    // the changes are then kept for the next attempt.
    bool synchronize(QString* error = nullptr);

    // Told after each write of the file, on the writing thread: the path and, when the write
    // failed, the reason naming the file (empty when it was written). One observer; a later call
    // replaces it.
    using WriteObserver = std::function<void(const QString& path, const QString& error)>;
    void setWriteObserver(WriteObserver observer);

    // Conversions shared by every reader of property-list values. Booleans accept numbers (non-
    // zero is true) and the texts "YES"/"NO", "true"/"false" and decimal integers; integers
    // accept booleans, whole reals in range and decimal text (also "75.000000"); reals accept
    // numbers and decimal text; strings accept strings and numbers. Anything else is nullopt.
    static std::optional<bool> toBool(const QVariant& value);
    static std::optional<qlonglong> toInteger(const QVariant& value);
    static std::optional<double> toReal(const QVariant& value);
    static std::optional<QString> toString(const QVariant& value);

    // Moves a damaged settings file out of the way by renaming it to
    // "<path>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3", ... when taken) so the user's data
    // is kept. Answers the new path, or an empty string when the rename failed.
    static QString setAsideDamagedFile(const QString& path);

private:
    void load();

    const QString m_path;
    mutable QMutex m_mutex;      // guards the members below
    QMutex m_writeMutex;         // orders whole-file writes: a later snapshot is written later
    QVariantMap m_registered;
    QVariantMap m_persistent;
    bool m_dirty = false;
    bool m_writeBlocked = false;
    QString m_loadProblem;
    std::shared_ptr<const WriteObserver> m_writeObserver;
};
