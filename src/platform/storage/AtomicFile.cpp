#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the temporary file could not be made beside target, in the system's words: Qt's own text for
// an existing file it will not replace ("Existing file … is not writable") does not say why.
QString openRefusal(const QString& target, const QString& qtText)
{
    const QFileInfo info(target);
    if (info.exists() && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
        return systemText(errno);
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        return systemText(errno);
    return qtText;
}

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_file(path) {}

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    cancel();
    return false;
}

bool AtomicFile::open(std::optional<QFileDevice::Permissions> permissions)
{
    m_error.clear();
    // Unbuffered: each write reaches the system at once, so its failure is seen by that write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(openRefusal(m_file.fileName(), m_file.errorString()));
    m_open = true;
    if (permissions && !m_file.setPermissions(*permissions))
        return fail(m_file.errorString());
    return true;
}

bool AtomicFile::write(QByteArrayView bytes)
{
    if (!m_open)
        return fail(m_error.isEmpty() ? QStringLiteral("The file is not open") : m_error);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = m_file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return fail(m_file.errorString());
        done += qsizetype(written);
    }
    return true;
}

bool AtomicFile::commit()
{
    if (!m_open)
        return fail(m_error.isEmpty() ? QStringLiteral("The file is not open") : m_error);
    if (!m_file.flush())
        return fail(m_file.errorString());
    // A file system that allocates late (ext4, NFS) may refuse the blocks only now.
    if (::fsync(m_file.handle()) != 0 && errno != EINVAL)
        return fail(systemText(errno));
    m_open = false;
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("Unknown error");
        return false;
    }
    return true;
}

void AtomicFile::cancel()
{
    if (!m_open)
        return;
    m_open = false;
    m_file.cancelWriting();
    m_file.commit(); // removes the temporary file; the target is not touched
}

bool AtomicFile::writeWhole(const QString& path, QByteArrayView bytes, QString* reason,
                            std::optional<QFileDevice::Permissions> permissions)
{
    AtomicFile file(path);
    if (file.open(permissions) && file.write(bytes) && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}
