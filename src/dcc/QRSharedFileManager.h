#pragma once
// Shared files: the files this client hands out by name to chosen users, when a peer asks for one
// with a DCC GET or answers a reverse send with a DCC RECV. An entry is a name, the file sent, its
// size, the mask (nick!user@host wildcard) of who may ask, and when it lapses; the table keeps the
// entries of a name (compared in lower case) in the order they were added. Entries that never
// lapse are kept in "SharedFiles.plist" in the application support folder, written after every
// change of them; lapsed entries are swept on every use, so no timer thread must stay alive.
//
// Any thread: one lock guards the table.
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <optional>

class QRSharedFile {
public:
    QRSharedFile() = default;
    QRSharedFile(const QString& name, const QString& filePath, quint64 fileSize, const QString& userMask,
                 double expireTime);
    QString name() const { return m_name; }
    QString filePath() const { return m_filePath; }
    quint64 fileSize() const { return m_fileSize; }
    QString userMask() const { return m_userMask; }
    // Seconds since 1970; 0 never.
    double expireTime() const { return m_expireTime; }
    bool expires() const { return m_expireTime != 0; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

private:
    QString m_name;
    QString m_filePath;
    quint64 m_fileSize = 0;
    QString m_userMask;
    bool m_visible = true;
    double m_expireTime = 0;
};

class QRSharedFileManager {
public:
    // The one manager, made on first use, which then reads its file.
    static QRSharedFileManager* defaultSFManager();
    // A manager on a file of its own (tests); an empty path keeps nothing on disk.
    explicit QRSharedFileManager(const QString& filePath);

    // Shares path under name for userMask (empty: "*!*@*") for timeout seconds (0: for good). The
    // path must be a regular file (not a link) of a size other than 0; false otherwise.
    bool addSharedFile(const QString& name, const QString& filePath, quint64 fileSize, const QString& userMask,
                       double timeout);
    // Removes every entry of name whose mask equals mask ignoring case (and whose size is size,
    // when size is not 0).
    void removeSharedFileWithName(const QString& name, const QString& mask, quint64 size);
    // The first entry of name whose mask admits requester (nick!user@host; empty: only "*!*@*"
    // admits) and, when size is not 0, whose size is size; nothing once it has lapsed.
    std::optional<QRSharedFile> sharedFileWithName(const QString& name, const QString& requester, quint64 size);
    // Drops the lapsed entries.
    void cleanup();
    bool load();
    bool save();
    QList<QRSharedFile> entries() const;

    // Seconds since 1970 as the table sees them (tests move it).
    void setClock(double (*now)()) { m_now = now; }

private:
    void cleanupLocked();
    bool saveLocked() const;

    QString m_path;
    mutable QMutex m_mutex;
    QMap<QString, QList<QRSharedFile>> m_table;
    double (*m_now)() = nullptr;
};
