/*
 * Picks the path a received file goes to and opens it, trying an exclusive create first and
 * turning to the preferences, the user or a numbered name when the path is taken. check() wraps
 * decide(), a loop in which a pass builds a path, claims it and tries to create it; an answer ends
 * the loop or changes the folder, name or disk for another pass. Claims sit in one set shared by
 * the targets of this process. After success the target holds an open descriptor and a claim,
 * which whoever runs the transfer must close and give up.
 */
#include "QRDCCReceiveTarget.h"

#include "Paths.h"
#include "QRDCCWire.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<QRDCCUserPrompts*> s_prompts{nullptr};

// The paths running receives write to.
QMutex s_claimsMutex;
// Guarded by s_claimsMutex. Entries are compared as plain strings; hold() enters absolute paths,
// so unclaim() must be given the same string.
QSet<QString> s_claims;

// Overwrite removes the old file and creates a new one, while OverwriteInPlace empties the
// existing file and keeps its permissions and hard links. Ask is replaced by the user's answer
// before it is acted on.
enum class Action { Overwrite, Resume, Refuse, NewName, Ask, OverwriteInPlace };

// The two preferences number their choices differently, and the one not in force is ignored:
// (true, 1, 0) gives Resume, (false, 1, 0) gives Refuse and (false, 0, 1) gives Overwrite.
Action actionFor(bool autoAccept, int autoOperation, int manualOperation)
{
    if (autoAccept) {
        switch (autoOperation) {
        case 0: return Action::Overwrite;
        case 1: return Action::Resume;
        case 3: return Action::NewName;
        default: return Action::Refuse;
        }
    }
    switch (manualOperation) {
    case 0: return Action::Refuse;
    case 1: return Action::Overwrite;
    case 2: return Action::Ask;
    default: return Action::OverwriteInPlace;
    }
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// A new file at path, or -1 (errno EEXIST when the name is taken, a link included).
int createExclusive(const QString& path)
{
    // O_CREAT with O_EXCL tests and creates in one step, so no other process can slip in a file
    // between. The umask may narrow 0644.
    return ::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// An existing regular file, never through a link; -1 otherwise.
int openExisting(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The check is made on the open descriptor, not on the path, so the file tested is the file
    // that will be written.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close(), which may change errno itself; the callers report errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Why a file could not be made or opened, after the program's own sentence.
QString cannotOpen(const QString& path, int error)
{
    return QStringLiteral("I cannot open the file %1! %2.")
        .arg(QRDCCWire::shownName(path), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// The acquire load pairs with the release store in setShared(), so a thread that sees the pointer
// also sees the object as it was built. The pointer is not owned here.
QRDCCUserPrompts* QRDCCUserPrompts::shared() { return s_prompts.load(std::memory_order_acquire); }
void QRDCCUserPrompts::setShared(QRDCCUserPrompts* prompts) { s_prompts.store(prompts, std::memory_order_release); }

bool QRDCCReceiveTarget::claim(const QString& path)
{
    QMutexLocker lock(&s_claimsMutex);
    // The test and the insertion share one lock, so of two threads asking for the same path one
    // gets it.
    if (s_claims.contains(path))
        return false;
    s_claims.insert(path);
    return true;
}

void QRDCCReceiveTarget::unclaim(const QString& path)
{
    QMutexLocker lock(&s_claimsMutex);
    s_claims.remove(path);
}

bool QRDCCReceiveTarget::hold(const QString& path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    // decide() comes back to the same path after an Overwrite, and the target's own claim must not
    // look like another transfer's. For a different path the old claim goes first, so a false
    // result leaves this target holding nothing.
    if (key == claimedPath)
        return true;
    release();
    if (!claim(key))
        return false;
    claimedPath = key;
    return true;
}

void QRDCCReceiveTarget::release()
{
    if (claimedPath.isEmpty())
        return;
    unclaim(claimedPath);
    claimedPath.clear();
}

bool QRDCCReceiveTarget::check(bool autoAccept, int autoOperation, int manualOperation,
                               const std::function<void(const QString&)>& alertLine)
{
    // decide() has many failing exits that may still hold a claim; it is dropped here for all of
    // them.
    const bool ok = decide(autoAccept, autoOperation, manualOperation, alertLine);
    if (!ok)
        release();
    return ok;
}

bool QRDCCReceiveTarget::decide(bool autoAccept, int autoOperation, int manualOperation,
                                const std::function<void(const QString&)>& alertLine)
{
    QRDCCUserPrompts* prompts = QRDCCUserPrompts::shared();
    const auto alert = [&](const QString& text) {
        if (prompts)
            prompts->alert(text);
        else if (alertLine)
            alertLine(text);
    };
    fileName = QRDCCWire::safeFileName(fileName);
    directory = QDir::cleanPath(Paths::expandFolder(directory));
    if (directory.isEmpty())
        return false;
    Paths::ensureDir(directory);
    // Set once the user picked a path in the save panel. It lifts the folder check and turns an
    // existing file there into a question, whatever the preferences say.
    bool userChosen = false;
    bool askAgain = false;
    for (;;) {
        const QString path = completePath();
        // The place is decided here: a name that left the folder (only a chosen path may) is refused.
        if (!userChosen && QFileInfo(path).absolutePath() != QFileInfo(directory).absoluteFilePath())
            return false;
        // Another transfer receives into this file: it is left alone and this one takes a new name.
        const bool taken = !hold(path);
        fd = taken ? -1 : createExclusive(path);
        if (fd >= 0) {
            created = true;
            return true;
        }
        // errno means something only when the create was tried, hence the test of taken. EEXIST
        // goes on to the choices below; other errors, such as a missing permission, end the
        // decision.
        if (!taken && errno != EEXIST) {
            alert(cannotOpen(path, errno));
            return false;
        }
        // isDir() follows links, so isSymLink() is needed to tell a link to a folder from a
        // folder. Such a link goes on to the chosen action: Overwrite unlinks it and
        // openExisting() refuses it.
        const QFileInfo existing(path);
        Action action = actionFor(autoAccept, autoOperation, manualOperation);
        if (userChosen || askAgain)
            action = Action::Ask;
        askAgain = false;
        // A folder of that name is never written over nor into: the file takes a new name.
        if (taken || (existing.isDir() && !existing.isSymLink()))
            action = Action::NewName;
        const bool asked = action == Action::Ask;
        if (asked) {
            if (!prompts) {
                alert(QStringLiteral("File %1 already exists!").arg(QRDCCWire::shownName(path)));
                return false;
            }
            switch (prompts->askExistingFile(path)) {
            case QRDCCUserPrompts::ExistingFileAnswer::Overwrite: action = Action::Overwrite; break;
            case QRDCCUserPrompts::ExistingFileAnswer::Resume: action = Action::Resume; break;
            case QRDCCUserPrompts::ExistingFileAnswer::Cancel: return false;
            case QRDCCUserPrompts::ExistingFileAnswer::ChooseFolder: {
                const QString chosen = prompts->chooseSavePath(directory, fileName);
                if (chosen.isEmpty())
                    return false;
                const QFileInfo info(chosen);
                directory = info.absolutePath();
                fileName = info.fileName();
                userChosen = true;
                // The chosen path takes the same route as the first one: claimed, created
                // exclusively, and asked about if it exists.
                continue;
            }
            }
        }
        switch (action) {
        case Action::Refuse:
            return false;
        case Action::Overwrite:
            // Removing a planted link removes the link, never what it points to.
            if (::unlink(native(path).constData()) != 0) {
                alert(QStringLiteral("I cannot delete the file %1! %2.")
                          .arg(QRDCCWire::shownName(path), QString::fromLocal8Bit(std::strerror(errno))));
                return false;
            }
            // The name is free now, and the next pass creates it exclusively. If something takes
            // it in between, the preferences decide afresh.
            userChosen = false;
            continue;
        case Action::OverwriteInPlace:
            fd = openExisting(path);
            // ftruncate() can fail with the file open, so errno is saved before close() can change
            // it. On success created stays false, and discardUnused() will not remove a file that
            // was there before.
            if (fd < 0 || ::ftruncate(fd, 0) != 0) {
                const int error = errno;
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                alert(cannotOpen(path, error));
                return false;
            }
            return true;
        case Action::Resume: {
            fd = openExisting(path);
            if (fd < 0) {
                alert(cannotOpen(path, errno));
                return false;
            }
            // Gives the size and also leaves the descriptor at the end, where writing goes on.
            // With 1,000 bytes on disk and 5,000 offered, offset becomes 1,000; with 6,000 on disk
            // the file is taken for a different one. Without an announced size the comparison is
            // skipped.
            const off_t end = ::lseek(fd, 0, SEEK_END);
            if (offeredSize && end > 0 && quint64(end) > *offeredSize) {
                // Longer than what is offered: another file, which a resume would call complete.
                ::close(fd);
                fd = -1;
                if (!asked)
                    return takeNewName(alert);
                // The user chose: told why, and asked again with the other choices.
                alert(QStringLiteral("The file %1 is larger than the one offered (%2 bytes against %3): it is a "
                                     "different file, and cannot be resumed.")
                          .arg(QRDCCWire::shownName(path)).arg(quint64(end)).arg(*offeredSize));
                askAgain = true;
                continue;
            }
            offset = end > 0 ? quint64(end) : 0;
            resume = true;
            return true;
        }
        case Action::NewName:
            return takeNewName(alert);
        // Reached only if the prompt returned a value outside its enumeration.
        case Action::Ask:
            return false;
        }
    }
}

bool QRDCCReceiveTarget::takeNewName(const std::function<void(const QString&)>& alert)
{
    const QFileInfo info(completePath());
    // "a.tar.gz" splits into "a.tar" and "gz" and becomes "a.tar-1.gz". ".profile" has an empty
    // base name, so the whole name is the stem and it becomes ".profile-1".
    QString stem = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString extension = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    for (int counter = 1; counter < 100000; ++counter) {
        const QString tail = QStringLiteral("-%1").arg(counter) + (extension.isEmpty() ? QString() : u'.' + extension);
        // The name fits a file system's 255 bytes: the stem gives way, never the number or the extension.
        while (!stem.isEmpty() && (stem + tail).toUtf8().size() > 255) {
            // With 250 ASCII letters and the tail "-1.txt" the name has 256 bytes, so one letter
            // goes. A high surrogate left at the end is half a character and goes too.
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        const QString name = stem + tail;
        if (!hold(directory + u'/' + name))
            continue;
        fd = createExclusive(directory + u'/' + name);
        if (fd >= 0) {
            fileName = name;
            created = true;
            return true;
        }
        // Another error would most likely meet the next number as well, so the search stops here.
        if (errno != EEXIST) {
            alert(cannotOpen(directory + u'/' + name, errno));
            return false;
        }
    }
    return false;
}

void QRDCCReceiveTarget::discardUnused()
{
    const QString path = completePath();
    release();
    // No descriptor is left when the transfer has taken it over or none was opened, and then no
    // file is touched.
    if (fd < 0)
        return;
    struct stat st {};
    const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    ::close(fd);
    fd = -1;
    // Both conditions are needed: a file that existed before stays even when empty, and a new one
    // stays once it has bytes.
    if (created && empty)
        ::unlink(native(path).constData());
}
