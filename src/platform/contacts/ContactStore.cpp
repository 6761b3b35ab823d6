/*
 * Answers nick-to-picture look-ups from a hash built out of the folder's card files, and rebuilds
 * that hash when the folder may have changed. A look-up takes the mutex, lets refreshLocked()
 * drain the inotify queue or retry the watch, reloads if the store is dirty, and then reads the
 * hash. The methods ending in Locked expect the caller to hold the mutex. Nothing runs in the
 * background: changes are noticed at the next look-up.
 */
#include "ContactStore.h"

#include "Paths.h"
#include "SysLog.h"
#include "VCardFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// IN_ONLYDIR makes adding the watch fail when the path is not a directory. IN_ATTRIB matters
// because a permission change can make a card readable or unreadable without touching its bytes.
constexpr quint32 WatchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

ContactStore::ContactStore(const QString& folder)
    : m_folder(folder.isEmpty() ? Paths::contactsDir() : folder)
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        SysLog::log(QStringLiteral("Contacts: changes to %1 cannot be watched (%2); the folder is looked at again "
                                   "every few seconds.")
                        .arg(m_folder, QString::fromLocal8Bit(strerror(errno))));
}

// Closing the inotify descriptor also releases its watch, so no separate removal is needed.
ContactStore::~ContactStore()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

quint64 ContactStore::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

QByteArray ContactStore::pictureDataForNick(const QString& nick)
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    // Tested after the refresh, so even an empty nick brings the store up to date.
    if (nick.isEmpty())
        return QByteArray();
    return m_pictures.value(nick.toCaseFolded());
}

// An unset m_watch means there is no event source, so the store is marked dirty by time instead,
// at most once per RetryMs.
void ContactStore::refreshLocked()
{
    if (m_watch >= 0) {
        drainEventsLocked();
    } else if (!m_lastLook.isValid() || m_lastLook.elapsed() >= RetryMs) {
        m_lastLook.start();
        // Watching first, reading second: a change made while the files are read is reported.
        watchLocked();
        m_dirty = true;
    }
    if (m_dirty) {
        m_dirty = false;
        loadLocked();
    }
}

bool ContactStore::watchLocked()
{
    if (m_inotify < 0)
        return false;
    m_watch = inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(), WatchedEvents);
    return m_watch >= 0;
}

void ContactStore::dropWatchLocked()
{
    if (m_watch >= 0)
        inotify_rm_watch(m_inotify, m_watch);
    m_watch = -1;
}

// The descriptor is non-blocking, so the loop ends once the queue is empty. One event is enough to
// mark the store dirty; a burst costs a single reload.
void ContactStore::drainEventsLocked()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            break; // EAGAIN: nothing (more) happened
        m_dirty = true;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in length: the name that follows the header takes len bytes, so the step
            // must include it.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // The folder itself went away: look for it again later.
            if (m_watch >= 0 && event->wd == m_watch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                dropWatchLocked();
                // Starts the retry interval now; the reload for this event still runs in the
                // current refresh.
                m_lastLook.start();
            }
        }
    }
}

void ContactStore::loadLocked()
{
    ++m_generation;
    m_pictures.clear();
    QDir dir(m_folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // Sorted by code unit, independent of locale, which makes the file that wins a shared nick
    // predictable.
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        if (!VCardFile::isCardFileName(name))
            continue;
        QFile file(dir.filePath(name));
        if (file.size() > MaxFileSize || !file.open(QIODevice::ReadOnly)) {
            SysLog::log(QStringLiteral("Contacts: %1 is skipped (%2).")
                            .arg(file.fileName(), file.size() > MaxFileSize ? QStringLiteral("too large")
                                                                            : file.errorString()));
            continue;
        }
        const VCardFile cards = VCardFile::parse(file.readAll());
        for (const VCardFile::Card& card : cards.cards()) {
            const QStringList nicks = card.nicks();
            if (nicks.isEmpty())
                continue;
            // A card without a usable picture still claims its nicks with an empty value, which
            // keeps later cards from supplying one.
            const QByteArray photo = card.photo().value_or(QByteArray());
            for (const QString& nick : nicks) {
                const QString key = nick.toCaseFolded();
                if (!m_pictures.contains(key))
                    m_pictures.insert(key, photo);
            }
        }
    }
}
