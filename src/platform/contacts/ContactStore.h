#pragma once
// The user's contacts, as far as the client needs them: the picture of the person behind a nick.
// Contacts are vCard files (3.0 or 4.0, several cards per file allowed) in one folder; a contact
// is linked to IRC nicks by the property X-QUOR-NICKS, a comma-separated list.
//
// The folder is read once and kept parsed; it is read again only after something in it changed
// (the kernel reports changes through inotify), so a look-up with nothing changed touches no
// file. Where the folder cannot be watched (missing, or no inotify watch left) it is looked at
// again at most every RetryMs. Safe to use from any thread: connection threads ask it for every
// new channel member.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

class ContactStore {
public:
    static constexpr qint64 RetryMs = 2000;
    // Larger files are not read: no contact holds that much, and it keeps a stray file from
    // taking the memory.
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

    // The store over folder (default Paths::contactsDir()).
    explicit ContactStore(const QString& folder = QString());
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    QString folder() const { return m_folder; }

    // The PHOTO bytes (as stored, e.g. JPEG) of the first contact, files taken in name order and
    // cards in file order, one of whose X-QUOR-NICKS values equals nick ignoring case. Empty when
    // no contact has the nick, or the first that has it carries no picture in the card itself.
    QByteArray pictureDataForNick(const QString& nick);

    // How many times the folder has been read (each read parses every file once).
    quint64 generation() const;

private:
    void refreshLocked();
    bool watchLocked();
    void dropWatchLocked();
    void drainEventsLocked();
    void loadLocked();

    const QString m_folder;
    mutable QMutex m_mutex;
    int m_inotify = -1;
    int m_watch = -1;
    bool m_dirty = true;
    QElapsedTimer m_lastLook; // when the folder was last looked at without a watch
    QHash<QString, QByteArray> m_pictures; // case-folded nick -> picture
    quint64 m_generation = 0;
};
