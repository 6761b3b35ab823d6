/*
 * Keeps the list of files offered to other users, each under its name in lower case, with a mask
 * of who may have it and an optional end time. Adding and looking up first drop what has expired.
 * Entries without an end time are written to a property list whenever one is added or removed, and
 * load brings them back; those with an end time live in memory only. The methods that touch the
 * table take m_mutex, and the helpers ending in Locked expect their caller to hold it.
 */
#include "QRSharedFileManager.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QuorExtension.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

namespace {

// Stands in for an empty mask, and is also compared as plain text to find the entries open to
// everyone.
const QString AnyUser = QStringLiteral("*!*@*");

// Seconds since the epoch with milliseconds as the fraction, the unit that timeouts and end times
// share.
double systemNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

} // namespace

// An expireTime of 0 means the entry has no end. An empty userMask is replaced here, so later
// comparisons meet AnyUser instead of an empty text.
QRSharedFile::QRSharedFile(const QString& name, const QString& filePath, quint64 fileSize, const QString& userMask,
                           double expireTime)
    : m_name(name), m_filePath(filePath), m_fileSize(fileSize),
      m_userMask(userMask.isEmpty() ? AnyUser : userMask), m_expireTime(expireTime)
{
}

QRSharedFileManager* QRSharedFileManager::defaultSFManager()
{
    // Made and loaded on the first call; the language runs this initializer once even when threads
    // race for it, so no caller gets the manager before its list is read. It is not deleted here.
    static QRSharedFileManager* manager = [] {
        auto* made = new QRSharedFileManager(Paths::appSupportDir() + QStringLiteral("/SharedFiles.plist"));
        made->load();
        return made;
    }();
    return manager;
}

QRSharedFileManager::QRSharedFileManager(const QString& filePath) : m_path(filePath), m_now(systemNow) {}

bool QRSharedFileManager::addSharedFile(const QString& name, const QString& filePath, quint64 fileSize,
                                        const QString& userMask, double timeout)
{
    // The file is looked at before the lock is taken, so a slow disk does not hold up other
    // callers. An empty name, a symbolic link, a directory, a missing file and an empty file are
    // refused.
    const QFileInfo info(filePath);
    if (name.isEmpty() || info.isSymLink() || !info.isFile() || info.size() == 0)
        return false;
    QMutexLocker lock(&m_mutex);
    cleanupLocked();
    // With the clock at 1000, a timeout of 60 gives the end time 1060, while 0 stays 0 and makes
    // the entry permanent. An entry of the same name is kept beside the new one, not replaced.
    const double expire = timeout != 0 ? m_now() + timeout : 0;
    m_table[name.toLower()].append(QRSharedFile(name, filePath, fileSize, userMask, expire));
    if (expire == 0)
        saveLocked();
    return true;
}

void QRSharedFileManager::removeSharedFileWithName(const QString& name, const QString& mask, quint64 size)
{
    QMutexLocker lock(&m_mutex);
    const QString key = name.toLower();
    auto it = m_table.find(key);
    if (it == m_table.end())
        return;
    bool permanent = false;
    it->removeIf([&](const QRSharedFile& file) {
        // The mask is compared as text, not as a pattern: *!*@* removes only entries stored with
        // exactly that mask. A size of 0 stands for any size.
        const bool drop = file.userMask().compare(mask, Qt::CaseInsensitive) == 0
            && (size == 0 || file.fileSize() == size);
        // Only losing a permanent entry changes what the file holds, so removing temporary ones
        // alone writes nothing.
        permanent = permanent || (drop && !file.expires());
        return drop;
    });
    if (it->isEmpty())
        m_table.erase(it);
    if (permanent)
        saveLocked();
}

// Entries are tried in the order they were added and the first that fits is answered, as a copy
// that stays valid after the lock is released.
std::optional<QRSharedFile> QRSharedFileManager::sharedFileWithName(const QString& name, const QString& requester,
                                                                   quint64 size)
{
    QMutexLocker lock(&m_mutex);
    cleanupLocked();
    const auto it = m_table.constFind(name.toLower());
    if (it == m_table.constEnd())
        return std::nullopt;
    for (const QRSharedFile& file : *it) {
        // Without a requester there is nothing to match a mask against, so only entries open to
        // everyone are given.
        const bool admits = requester.isEmpty() ? file.userMask() == AnyUser
                                                : QuorExtension::stringMatchWild(requester, file.userMask()) != 0;
        if (admits && (size == 0 || file.fileSize() == size))
            return file;
    }
    return std::nullopt;
}

void QRSharedFileManager::cleanup()
{
    QMutexLocker lock(&m_mutex);
    cleanupLocked();
}

void QRSharedFileManager::cleanupLocked()
{
    // The clock is read once, so that all entries are judged at the same moment. An entry ends at
    // its end time itself: 1060 is dropped when now is 1060. Nothing is saved, since entries with
    // an end time are not in the file.
    const double now = m_now();
    for (auto it = m_table.begin(); it != m_table.end();) {
        it->removeIf([now](const QRSharedFile& file) { return file.expires() && file.expireTime() <= now; });
        it = it->isEmpty() ? m_table.erase(it) : std::next(it);
    }
}

bool QRSharedFileManager::load()
{
    if (m_path.isEmpty())
        return true;
    const std::optional<QVariant> root = PropertyList::readFile(m_path);
    if (!root)
        return true;
    // Built aside without the lock and put in place at the end. It replaces the whole table,
    // temporary entries included, but a file that yields no usable entry leaves the table as it
    // was.
    QMap<QString, QList<QRSharedFile>> table;
    const QVariantMap names = root->toMap();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        for (const QVariant& item : it.value().toList()) {
            const QVariantMap entry = item.toMap();
            QRSharedFile file(entry.value(QStringLiteral("SFName")).toString(),
                              entry.value(QStringLiteral("SFFilePath")).toString(),
                              entry.value(QStringLiteral("SFFileSize")).toULongLong(),
                              entry.value(QStringLiteral("SFUserMask")).toString(), 0);
            // An entry stored without this key counts as visible.
            file.setVisible(entry.value(QStringLiteral("SFVisible"), true).toBool());
            // The key is made anew from the name; the one in the file is not used.
            if (!file.name().isEmpty() && !file.filePath().isEmpty())
                table[file.name().toLower()].append(file);
        }
    }
    QMutexLocker lock(&m_mutex);
    if (!table.isEmpty())
        m_table = std::move(table);
    return true;
}

bool QRSharedFileManager::save()
{
    QMutexLocker lock(&m_mutex);
    return saveLocked();
}

bool QRSharedFileManager::saveLocked() const
{
    // Without a path the list lives in memory only, which counts as success.
    if (m_path.isEmpty())
        return true;
    QVariantMap root;
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it) {
        QVariantList list;
        for (const QRSharedFile& file : it.value()) {
            if (file.expires())
                continue;
            list.append(QVariantMap{{QStringLiteral("SFName"), file.name()},
                                    {QStringLiteral("SFFilePath"), file.filePath()},
                                    {QStringLiteral("SFFileSize"), qlonglong(file.fileSize())},
                                    {QStringLiteral("SFUserMask"), file.userMask()},
                                    {QStringLiteral("SFVisible"), file.isVisible()}});
        }
        // A name whose entries are all temporary gets no key in the file.
        if (!list.isEmpty())
            root.insert(it.key(), list);
    }
    return PropertyList::writeXmlFile(m_path, root);
}

// A snapshot the caller may keep. Nothing is cleaned up first, so it can hold entries whose time
// has passed.
QList<QRSharedFile> QRSharedFileManager::entries() const
{
    QMutexLocker lock(&m_mutex);
    QList<QRSharedFile> all;
    for (const QList<QRSharedFile>& list : m_table)
        all += list;
    return all;
}
