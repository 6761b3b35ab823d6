/*
 * Reads and searches files with plain Qt calls, keeping no state between them.
 */
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order; sorting makes the list comparable with an expected one.
    files.sort();
    return files;
}

bool someFileContains(const QString& folder, const QString& what)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is passed over and the search goes on.
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(what))
            return true;
    }
    return false;
}
