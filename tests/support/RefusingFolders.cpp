/*
 * Uses Linux mounts to give tests folders where writes fail because the disk is full or the file
 * system is read-only. Both constructors record a refused mount in m_whyNot, and m_mounted decides
 * whether there is something to unmount later. fill() and makeRoom() work on the same filler file,
 * one taking the space and the other giving it back.
 */
#include "RefusingFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void unmount(const QString& folder)
{
    // Detached: a program the test started may still hold a file open there.
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace

FullDisk::FullDisk(qint64 size)
{
    if (!m_dir.isValid()) {
        m_whyNot = QStringLiteral("no temporary folder for the tmpfs");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        m_whyNot = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(m_dir.path(), systemText(errno));
        return;
    }
    m_mounted = true;
}

// This body runs before m_dir is destroyed, so the tmpfs is detached before the temporary folder
// itself is removed.
FullDisk::~FullDisk()
{
    if (m_mounted)
        unmount(m_dir.path());
}

bool FullDisk::fill()
{
    const QByteArray filler = QFile::encodeName(QDir(path()).filePath(QStringLiteral(".filler")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    // Whole blocks, then single bytes: what is left below a block is taken too.
    for (qsizetype step : {block.size(), qsizetype(1)}) {
        for (;;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(step));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                // Each pass sets this anew, so the single-byte pass decides the answer; an error
                // other than ENOSPC gives false.
                full = errno == ENOSPC;
                break;
            }
        }
    }
    ::close(fd);
    return full;
}

void FullDisk::makeRoom()
{
    QFile::remove(QDir(path()).filePath(QStringLiteral(".filler")));
}

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : m_folder(QDir(folder).absolutePath())
{
    const QByteArray path = QFile::encodeName(m_folder);
    // Two steps are needed: the kernel ignores MS_RDONLY while creating a bind mount, so the
    // remount below applies it.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_whyNot = QStringLiteral("cannot bind %1 over itself: %2").arg(m_folder, systemText(errno));
        return;
    }
    // Set before the remount, so that release() undoes the bind if the remount fails.
    m_mounted = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m_whyNot = QStringLiteral("cannot make the bind mount of %1 read-only: %2").arg(m_folder, systemText(errno));
        release();
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    release();
}

void ReadOnlyFolder::release()
{
    if (!m_mounted)
        return;
    // Cleared first, so a second call, such as the destructor's after an explicit release(), does
    // nothing.
    m_mounted = false;
    unmount(m_folder);
}
