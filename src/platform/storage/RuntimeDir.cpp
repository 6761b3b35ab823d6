#include "RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Paths {

QString privateRuntimeDir(QString* why)
{
    const QString variable = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool fromVariable = !variable.isEmpty() && QDir::isAbsolutePath(variable);
    const QString folder = fromVariable
        ? QDir::cleanPath(variable)
        : QDir::cleanPath(QDir::tempPath() + QStringLiteral("/quor-%1").arg(::getuid()));
    const QByteArray name = QFile::encodeName(folder);
    const auto refuse = [&](const QString& reason) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(folder, reason);
        return QString();
    };
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    // The folder made here is taken as it is, never through a link someone else may have put in
    // its place; the one the session names may be a link the user made.
    const int got = fromVariable ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (got != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("not a folder"));
    if (info.st_uid != ::getuid())
        return refuse(QStringLiteral("owned by user %1, not by user %2").arg(info.st_uid).arg(::getuid()));
    if ((info.st_mode & 077) != 0)
        return refuse(QStringLiteral("others may enter it (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return folder;
}

} // namespace Paths
