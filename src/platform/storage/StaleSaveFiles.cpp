#include "StaleSaveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace StaleSaveFiles {

bool isSaveFileOf(const QString& fileName, const QStringList& ownNames)
{
    constexpr qsizetype TagLength = 6;
    for (const QString& own : ownNames) {
        if (fileName.size() != own.size() + 1 + TagLength || !fileName.startsWith(own)
            || fileName.at(own.size()) != QLatin1Char('.'))
            continue;
        const QStringView tag = QStringView(fileName).right(TagLength);
        if (std::all_of(tag.begin(), tag.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }))
            return true;
    }
    return false;
}

QStringList removeStale(const QString& folder, const QStringList& ownNames, const QDateTime& before)
{
    QStringList removed;
    if (!before.isValid())
        return removed;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!isSaveFileOf(info.fileName(), ownNames) || info.isSymLink() || !info.isFile())
            continue;
        if (info.lastModified() >= before)
            continue;
        if (QFile::remove(info.filePath()))
            removed.append(info.fileName());
    }
    return removed;
}

QDateTime processStartTime()
{
    // Field 22 of /proc/self/stat: the start in clock ticks after the boot, whose time /proc/stat
    // gives ("btime").
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    // After the name: the state is field 3, so the start is the 20th of what follows.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return {};
    qint64 boot = -1;
    for (const QByteArray& entry : system.readAll().split('\n')) {
        if (entry.startsWith("btime "))
            boot = entry.mid(6).trimmed().toLongLong(&ok);
    }
    if (!ok || boot < 0)
        return {};
    // The boot time is in whole seconds: the start found may be up to a second early, which only
    // keeps a file that a save at the start might be writing.
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / perSecond);
}

} // namespace StaleSaveFiles
